# shellcheck shell=bash
# What every libFuzzer target of the tests needs besides its own seeds: the
# check for clang and its fuzzer runtime, the CMake build of the target and
# the fuzzing run, kept in one place so that the targets cannot drift apart.
# Sourced by the run_*_fuzz.sh scripts, which set `set -euo pipefail` first;
# a target script only names its target, its seeds and what it fuzzes.

# a folder without seeds adds nothing, not its pattern
shopt -s nullglob
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# fuzz_start LABEL DEFAULT_BUILD [seconds] [build directory]
# Sets `seconds` and `build`. Ends the calling script with success, saying so,
# where fuzzing cannot run: a missing fuzzer is no failure of the project.
fuzz_start() {
	local label=$1
	seconds=${3:-30}
	build=${4:-$2}
	if ! command -v clang++ >/dev/null 2>&1; then
		echo "$label fuzzing skipped: clang++ is not installed"
		exit 0
	fi
	if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' |
		clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then
		echo "$label fuzzing skipped: clang's libFuzzer runtime is missing (libclang-rt-dev)"
		exit 0
	fi
}

# fuzz_build TARGET...
# Builds the libFuzzer targets TARGET (tests/fuzz/TARGET.cpp) in $build, a CMake
# build of the library with clang, the fuzzer's coverage and the sanitizers
# (-DVEXA_FUZZ=ON), and sets `fuzzer` to the path of the first. The targets
# share the build, and CMake keeps its objects up to date. With
# VEXA_FUZZ_BUILT set, the targets are built already (build_fuzz_targets.sh),
# and runs that go on at the same time must not build in the same folder:
# only `fuzzer` is set.
fuzz_build() {
	local target=$1
	fuzzer="$build/tests/fuzz/$target"
	[ -z "${VEXA_FUZZ_BUILT:-}" ] || return 0
	if [ ! -f "$build/CMakeCache.txt" ]; then
		CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
			-DVEXA_SANITIZE=ON -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF >/dev/null
	fi
	cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "$@" >/dev/null
}

# fuzz_run WHAT TARGET MAX_LEN CORPUS SEEDS [libFuzzer options...]
# Runs the target that fuzz_build built for `seconds`, growing CORPUS from SEEDS; crashes are
# kept in $build for reproduction and fail the script.
fuzz_run() {
	local what=$1 target=$2 max_len=$3 corpus=$4 seeds=$5
	shift 5
	echo "fuzzing $what for $seconds s"
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/fuzz/$target" \
		-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
		-artifact_prefix="$build/" "$@" "$corpus" "$seeds" 2>&1 | tail -n 25
}

# fuzz_seed ENV SOURCE OUT
# Writes to OUT, unless it is there already, the module that glslangValidator
# makes of SOURCE for the target environment ENV. Several targets take the
# same modules as seeds, so each is made once per build, in $build/seed-cache,
# and copied; the runs that go on at the same time each write a file of their
# own there and rename it, so that none reads a module half written. A source
# that glslangValidator refuses gives no seed.
fuzz_seed() {
	local env=$1 src=$2 out=$3
	[ -f "$out" ] && return 0
	local cached
	cached="$build/seed-cache/$env/$(basename "$src").spv"
	if [ ! -f "$cached" ]; then
		mkdir -p "$build/seed-cache/$env"
		glslangValidator -V --target-env "$env" -o "$cached.$$" "$src" >/dev/null 2>&1 || { rm -f "$cached.$$"; return 0; }
		mv -f "$cached.$$" "$cached"
	fi
	cp "$cached" "$out"
}
