#!/usr/bin/env bash
# Builds the WGSL backend's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a short time on seeds made from
# the fixtures of the backend tests of the stages WGSL has: vertex, fragment
# and compute. Skips, and says so, without clang or its fuzzer runtime.
# Usage: run_wgsl_fuzz.sh [seconds] [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "WGSL backend" "$root/build-fuzz-wgsl" "$@"

mkdir -p "$build/wgsl-seeds" "$build/wgsl-corpus"
fuzz_build spirv_wgsl_fuzz

if command -v glslangValidator >/dev/null 2>&1; then
	for src in "$root"/tests/data/backends/*.vert "$root"/tests/data/backends/*.frag "$root"/tests/data/backends/*.comp; do
		name=$(basename "$src")
		case "$name" in
			subgroup_* | *.comp) env=vulkan1.1 ;;
			*) env=vulkan1.0 ;;
		esac
		fuzz_seed "$env" "$src" "$build/wgsl-seeds/$name.spv"
	done
fi

fuzz_run "the WGSL backend" spirv_wgsl_fuzz 65536 "$build/wgsl-corpus" "$build/wgsl-seeds"
