#!/usr/bin/env bash
# Builds the HLSL backend's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a short time on seeds made from
# the fixtures of the backend tests, of every stage: the geometry, hull and
# domain stages of both flavours and the mesh, task and ray-tracing stages of
# DXIL among them. Skips, and says so, without clang or its fuzzer runtime.
# Usage: run_hlsl_fuzz.sh [seconds] [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "HLSL backend" "$root/build-fuzz-hlsl" "$@"

mkdir -p "$build/hlsl-seeds" "$build/hlsl-corpus"
fuzz_build spirv_hlsl_fuzz

if command -v glslangValidator >/dev/null 2>&1; then
	for src in "$root"/tests/data/backends/*.*; do
		name=$(basename "$src")
		case "$name" in
			*.task | *.mesh | *.r*) env=vulkan1.2 ;;
			subgroup_* | *.comp) env=vulkan1.1 ;;
			*) env=vulkan1.0 ;;
		esac
		fuzz_seed "$env" "$src" "$build/hlsl-seeds/$name.spv"
	done
	# a hull shader with its domain, which the GLSL control shaders leave to the evaluation stage
	[ -f "$build/hlsl-seeds/hull.tesc.spv" ] || glslangValidator -D -V --target-env vulkan1.1 -S tesc -e main '-DDOMAIN="quad"' \
		'-DPARTITIONING="fractional_even"' '-DTOPOLOGY="triangle_ccw"' -DPOINTS=4 -DEDGES=4 -DINSIDE=2 \
		-o "$build/hlsl-seeds/hull.tesc.spv" "$root/tests/data/backends/hlsl/hull.hlsl" >/dev/null || true
	# seeds of both sizes' lowest bits: the DXIL and the DXBC object
	for seed in "$build"/hlsl-seeds/*.spv; do
		[ -f "$seed.dxbc" ] || { cat "$seed"; printf '\001'; } >"$seed.dxbc"
	done
fi

fuzz_run "the HLSL backend" spirv_hlsl_fuzz 65536 "$build/hlsl-corpus" "$build/hlsl-seeds"
