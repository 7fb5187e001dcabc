#!/usr/bin/env bash
# Builds the OpenGL SPIR-V output's libFuzzer target with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs it for a short time on seeds made
# from the backend fixtures of the tests. Skips, and says so, without clang or
# its fuzzer runtime.
# Usage: run_gl_fuzz.sh [seconds] [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "OpenGL SPIR-V output" "$root/build-fuzz-gl" "$@"

mkdir -p "$build/gl-seeds" "$build/gl-corpus"
fuzz_build spirv_gl_fuzz

if command -v glslangValidator >/dev/null 2>&1; then
	for src in "$root"/tests/data/backends/*.*; do
		name=$(basename "$src")
		case "$name" in
			*.task | *.mesh | *.r*) continue ;;
			subgroup_*) env=vulkan1.1 ;;
			*.comp) env=vulkan1.2 ;;
			*) env=vulkan1.0 ;;
		esac
		fuzz_seed "$env" "$src" "$build/gl-seeds/$name.spv"
	done
fi

fuzz_run "the OpenGL SPIR-V output" spirv_gl_fuzz 65536 "$build/gl-corpus" "$build/gl-seeds"
