#!/usr/bin/env bash
# Builds the CUDA backend's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a short time on seeds made from
# the compute fixtures of the backend tests, the only stage the CUDA and HIP
# outputs have, each seed in both sizes' lowest bits: the CUDA and the HIP
# object. Skips, and says so, without clang or its fuzzer runtime.
# Usage: run_cuda_fuzz.sh [seconds] [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "CUDA backend" "$root/build-fuzz-cuda" "$@"

mkdir -p "$build/cuda-seeds" "$build/cuda-corpus"
fuzz_build spirv_cuda_fuzz

if command -v glslangValidator >/dev/null 2>&1; then
	for src in "$root"/tests/data/backends/*.comp; do
		name=$(basename "$src")
		fuzz_seed vulkan1.1 "$src" "$build/cuda-seeds/$name.spv"
	done
	for seed in "$build"/cuda-seeds/*.spv; do
		[ -f "$seed.hip" ] || { cat "$seed"; printf '\001'; } >"$seed.hip"
	done
fi

fuzz_run "the CUDA backend" spirv_cuda_fuzz 65536 "$build/cuda-corpus" "$build/cuda-seeds"
