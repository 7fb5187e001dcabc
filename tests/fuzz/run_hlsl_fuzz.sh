#!/usr/bin/env bash
# Builds the HLSL backend's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a short time on seeds made from
# the vertex, fragment and compute fixtures of the backend tests, the stages
# HLSL renders. Skips, and says so, without clang or its fuzzer runtime.
# Usage: run_hlsl_fuzz.sh [seconds] [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "HLSL backend" "$root/build-fuzz-hlsl" "$@"

mkdir -p "$build/hlsl-seeds" "$build/hlsl-corpus"
fuzz_build spirv_hlsl_fuzz

if command -v glslangValidator >/dev/null 2>&1; then
	for src in "$root"/tests/data/backends/*.vert "$root"/tests/data/backends/*.frag "$root"/tests/data/backends/*.comp; do
		name=$(basename "$src")
		case "$name" in
			subgroup_* | *.comp) env=vulkan1.1 ;;
			*) env=vulkan1.0 ;;
		esac
		[ -f "$build/hlsl-seeds/$name.spv" ] || glslangValidator -V --target-env "$env" -o "$build/hlsl-seeds/$name.spv" "$src" >/dev/null || true
	done
	# seeds of both sizes' lowest bits: the DXIL and the DXBC object
	for seed in "$build"/hlsl-seeds/*.spv; do
		[ -f "$seed.dxbc" ] || { cat "$seed"; printf '\001'; } >"$seed.dxbc"
	done
fi

fuzz_run "the HLSL backend" spirv_hlsl_fuzz 65536 "$build/hlsl-corpus" "$build/hlsl-seeds"
