#!/usr/bin/env bash
# Builds the MSL backend's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a short time on seeds made from
# the fixtures of the backend tests of the stages MSL has: vertex, fragment
# and compute, each for Vulkan 1.1 (storage buffers of their own storage
# class) and, but for the subgroup ones, for Vulkan 1.0 (uniform blocks
# decorated BufferBlock); task and mesh for Vulkan 1.2. Skips, and says so, without clang or its fuzzer
# runtime.
# Usage: run_msl_fuzz.sh [seconds] [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "MSL backend" "$root/build-fuzz-msl" "$@"

mkdir -p "$build/msl-seeds" "$build/msl-corpus"
fuzz_build spirv_msl_fuzz

if command -v glslangValidator >/dev/null 2>&1; then
	for src in "$root"/tests/data/backends/*.vert "$root"/tests/data/backends/*.frag "$root"/tests/data/backends/*.comp; do
		name=$(basename "$src")
		fuzz_seed vulkan1.1 "$src" "$build/msl-seeds/$name.spv"
		case "$name" in
			subgroup_*) ;;
			*) fuzz_seed vulkan1.0 "$src" "$build/msl-seeds/$name.vulkan1.0.spv" ;;
		esac
	done
	for src in "$root"/tests/data/backends/*.task "$root"/tests/data/backends/*.mesh; do
		name=$(basename "$src")
		fuzz_seed vulkan1.2 "$src" "$build/msl-seeds/$name.spv"
	done
fi

# the first words of the instructions of textures, atomics, barriers and
# subgroups (word count and opcode, little-endian), at their usual lengths
dictionary="$build/msl.dict"
: >"$dictionary"
word() {
	printf '"\\x%02x\\x%02x\\x%02x\\x00"\n' $(($2 & 255)) $(($2 >> 8)) "$1" >>"$dictionary"
}
for op in 86 87 88 89 90 91 92 93 94 95 96 97 98 99 100 103 104 106 107; do
	for count in 4 5 6 7 8; do word "$count" "$op"; done
done
for op in 224 225 227 228 229 230 231 232 233 234 235 236 237 238 239 240 241 242; do
	for count in 4 6 7 9; do word "$count" "$op"; done
done
for op in $(seq 333 366); do
	for count in 4 5 6 7; do word "$count" "$op"; done
done
fuzz_run "the MSL backend" spirv_msl_fuzz 65536 "$build/msl-corpus" "$build/msl-seeds" -dict="$dictionary"
