#!/usr/bin/env bash
# Installs what the tests need (only when missing), builds, and runs every test
# tier in a normal build; then the unit tier and a sample of the corpus tier
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets.
# The tiers are ctest labels (tests/CMakeLists.txt): unit, oracle, corpus,
# vulkan. For the edit-compile-test loop, the unit tier alone:
#   cmake --build build -j && (cd build && ctest -L unit -j)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Debian packages: build tools, libraries, the SPIR-V grammar files, the
# independent checkers the tests use as oracles, clang for the fuzz targets,
# the CPU Vulkan driver with the Vulkan loader and headers, on which the
# tests under tests/vulkan/ run compute shaders, and the CPU OpenGL driver with
# EGL and the OpenGL headers, on which they run OpenGL SPIR-V modules.
packages=(cmake g++ make libgtest-dev libgmock-dev zlib1g-dev spirv-headers spirv-tools glslang-tools glslc spirv-cross clang libclang-rt-14-dev mesa-vulkan-drivers libvulkan-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0)
missing=()
for p in "${packages[@]}"; do
	dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
	echo "installing: ${missing[*]}"
	sudo_cmd=""
	[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
	$sudo_cmd apt-get update -qq
	DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

# Debian's hipcc, which checks the HIP output (tests/backends/cuda_fixtures.h):
# apart from the packages above, since it is optional and large (about 15 s
# here, apt-get update included). Only as root with apt-get; when it cannot be
# installed the HIP tests skip, saying so. nvcc comes with the CUDA toolkit,
# which this script does not install: without it the CUDA tests skip.
if ! command -v hipcc >/dev/null 2>&1; then
	if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
		echo "installing: hipcc"
		mkdir -p "$root/build"
		{ apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hipcc; } >"$root/build/hipcc-install.log" 2>&1 ||
			{ tail -n 5 "$root/build/hipcc-install.log"; echo "hipcc install failed: the HIP checker tests will skip"; }
	else
		echo "hipcc not found and not installable here (needs root and apt-get): the HIP checker tests will skip"
	fi
fi

# Debian's clang-19, which checks the MSL output against the model of the
# Metal standard library in tests/backends/msl/ (tests/backends/msl_fixtures.h):
# clang 14 has no 16-bit float on x86. Apart from the packages above, since it
# is large (about 500 MB, 10 s here); when it cannot be installed the MSL
# tests skip, saying so.
if ! command -v clang++-19 >/dev/null 2>&1; then
	if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
		echo "installing: clang-19"
		mkdir -p "$root/build"
		{ apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-19; } >"$root/build/clang-19-install.log" 2>&1 ||
			{ tail -n 5 "$root/build/clang-19-install.log"; echo "clang-19 install failed: the MSL checker tests will skip"; }
	else
		echo "clang++-19 not found and not installable here (needs root and apt-get): the MSL checker tests will skip"
	fi
fi

# npm packages: the WebGPU implementation that checks the WGSL output, and the
# reflection library that finds its entry points (tests/support/wgsl_check.mjs),
# in the build tree, where tests/CMakeLists.txt points the tests. The same
# implementation runs the WGSL compute shaders of tests/vulkan/ on the CPU
# Vulkan device (tests/support/wgsl_run.mjs). Without npm or the registry the
# tests of the WGSL output skip, saying so.
wgsl_checker="$root/build/wgsl-checker"
wgsl_packages=(webgpu@0.6.2 wgsl_reflect@1.6.0)
wgsl_missing=()
for p in "${wgsl_packages[@]}"; do
	grep -qs "\"version\": \"${p#*@}\"" "$wgsl_checker/node_modules/${p%@*}/package.json" || wgsl_missing+=("$p")
done
if [ ${#wgsl_missing[@]} -ne 0 ]; then
	if command -v npm >/dev/null 2>&1; then
		echo "installing in $wgsl_checker: ${wgsl_missing[*]}"
		mkdir -p "$wgsl_checker"
		npm install --prefix "$wgsl_checker" --no-save --no-audit --no-fund --loglevel=error --fetch-retries=1 --fetch-timeout=60000 \
			"${wgsl_packages[@]}" >"$wgsl_checker/npm.log" 2>&1 ||
			{ head -n 5 "$wgsl_checker/npm.log"; echo "npm install failed: the WGSL checker tests will skip"; }
	else
		echo "npm not found: the WGSL checker tests will skip"
	fi
fi

# each phase says when it starts, in seconds since the script started
phase() {
	echo "== $* (at ${SECONDS} s)"
}

configure() {
	local dir=$1
	shift
	cmake -S "$root" -B "$dir" "$@" >/dev/null
}

# The tests' own code (not the library's) is compiled for build time: -O1
# without debug information here, and without debug information under the
# sanitizers (VEXA_TEST_COMPILE_OPTIONS, tests/CMakeLists.txt). The library
# and the program keep the optimisation of their build type without its debug
# information, which no test reads and which costs a fifth of their build.
phase "normal build"
configure "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
	"-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DVEXA_TEST_COMPILE_OPTIONS=-O1;-g0"
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" | tee "$root/build/ctest.log")

# Whether the corpus tests ran: each one that ran says Passed, each that found
# no corpus (or, with the corpus there, no checker: the WGSL ones without node
# or its packages) says Skipped.
mapfile -t corpus_names < <(cd "$root/build" && ctest -N -L corpus | awk '/Test +#/ {print $3}')
corpus_ran=0
corpus_skipped=0
skipped_names=()
for name in "${corpus_names[@]}"; do
	if grep -qE "Test +#[0-9]+: $name \.+ +Passed" "$root/build/ctest.log"; then
		corpus_ran=$((corpus_ran + 1))
	else
		corpus_skipped=$((corpus_skipped + 1))
		skipped_names+=("$name")
	fi
done

# A clone without ../shared/corpus: every test that reads the corpus must skip
# with its reason rather than fail, so the suites of the test files that read
# it run once more with the corpus pointed at a folder that does not exist.
phase "corpus tests without the corpus"
program_of() {
	case "${1#"$root"/tests/}" in
		core/*) echo core_tests ;;
		shader/spirv_*) echo spirv_tests ;;
		shader/*) echo frontend_tests ;;
		backends/*) echo backends_tests ;;
		tools/*) echo program_tests ;;
		vulkan/*) echo vulkan_tests ;;
	esac
}
mapfile -t corpus_sources < <(grep -rl "corpus_dir()" "$root/tests" --include='*_test.cpp' | sort)
[ ${#corpus_sources[@]} -ne 0 ] || { echo "no test reads the corpus: the check has nothing to run"; exit 1; }
# the files' suites run $jobs at a time, each into a log of its own; the logs
# are read in the files' order when all have ended
no_corpus_log() {
	echo "$root/build/no-corpus-$(basename "$1" .cpp).log"
}
run_without_corpus() {
	local source=$1 program filter
	program=$(program_of "$source")
	filter=$(sed -nE 's/^(TEST|TEST_F|TEST_P)\(([A-Za-z0-9_]+),.*/\2.*:*\/\2.*/p' "$source" | sort -u | paste -sd: -)
	VEXA_CORPUS="$root/build/no-corpus" "$root/build/tests/$program" --gtest_filter="$filter" --gtest_brief=1 >"$(no_corpus_log "$source")" 2>&1
}
running=()
failed=()
for source in "${corpus_sources[@]}"; do
	if [ $((${#running[@]} / 2)) -ge "$jobs" ]; then
		wait "${running[0]}" || failed+=("${running[1]}")
		running=("${running[@]:2}")
	fi
	run_without_corpus "$source" &
	running+=("$!" "$source")
done
while [ ${#running[@]} -ne 0 ]; do
	wait "${running[0]}" || failed+=("${running[1]}")
	running=("${running[@]:2}")
done
for source in "${failed[@]}"; do
	cat "$(no_corpus_log "$source")"
	echo "$(basename "$source") fails without the corpus"
done
[ ${#failed[@]} -eq 0 ] || exit 1
for source in "${corpus_sources[@]}"; do
	grep -h "skipped" "$(no_corpus_log "$source")" | sort -u || true
done

# The sanitizers run the unit tier and every n-th module of the corpus: the
# oracle and vulkan tiers run the same code through slow external tools, and
# the normal build has run them already. Where clang-19 (installed above) and
# its fuzzer runtime are there, the same build, with clang-19, holds the
# libFuzzer targets too (-DVEXA_FUZZ=ON), so that the library is compiled
# under the sanitizers once for both phases: the tests need a clang that has
# 16-bit floats on x86, which clang 14 lacks. Elsewhere the sanitizer build
# takes the default compiler, and the fuzz targets a build of their own
# (build_fuzz_targets.sh, with clang).
phase "sanitizer build (ASan + UBSan): unit tier and a corpus sample"
asan="$root/build-asan"
fuzz="$root/tests/fuzz"
fuzz_build="$root/build-fuzz"
asan_targets=(shader core_tests frontend_tests spirv_tests backends_tests program_tests)
if command -v clang++-19 >/dev/null 2>&1 && echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' |
	clang++-19 -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then
	CC=clang-19 CXX=clang++-19 configure "$asan" -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_FUZZ=ON -DVEXA_WGSL_CHECKER="$wgsl_checker" -DVEXA_TEST_COMPILE_OPTIONS=-g0
	for source in "$fuzz"/*_fuzz.cpp; do
		asan_targets+=("$(basename "$source" .cpp)")
	done
	fuzz_build=$asan
else
	configure "$asan" -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_WGSL_CHECKER="$wgsl_checker" -DVEXA_TEST_COMPILE_OPTIONS=-g0
fi
cmake --build "$asan" -j"$jobs" --target "${asan_targets[@]}"
(
	cd "$asan"
	export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
	# one run of both tiers, so that neither waits for the other's longest
	# test; the sample only concerns the corpus tier
	VEXA_CORPUS_SAMPLE=8 ctest --output-on-failure -j"$jobs" -L '^(unit|corpus)$'
)

phase "fuzzing (libFuzzer, ASan + UBSan)"
# Every target is built first, in one build (the sanitizer build, where
# build_fuzz_targets.sh finds them up to date; or a build of their own), so
# that the targets can fuzz two at a time, each for its own time on a core of its own: two lanes
# of runs, each run's output kept apart and shown when both lanes have ended.
# The SPIR-V reader and the listing share their seeds and corpus, so they run
# in the same lane. Every module the compiler makes of the fuzzing corpus, the
# seeds and the regression shaders must pass spirv-val (run_compiler_fuzz.sh).
bash "$fuzz/build_fuzz_targets.sh" "$fuzz_build"
fuzz_lane() {
	local lane=$1 run seconds
	shift
	for run in "$@"; do
		seconds=12
		[ "$run" = expression ] && seconds=10
		VEXA_FUZZ_BUILT=1 bash "$fuzz/run_${run}_fuzz.sh" "$seconds" "$fuzz_build" >>"$fuzz_build/lane-$lane.log" 2>&1 ||
			{ echo "the fuzzing of $run failed" >>"$fuzz_build/lane-$lane.log"; return 1; }
	done
}
mkdir -p "$fuzz_build"
rm -f "$fuzz_build/lane-1.log" "$fuzz_build/lane-2.log"
fuzz_lane 1 spirv listing preprocessor glsl gl &
lane1=$!
fuzz_lane 2 hlsl wgsl cuda msl expression compiler &
lane2=$!
fuzz_status=0
wait "$lane1" || fuzz_status=1
wait "$lane2" || fuzz_status=1
cat "$fuzz_build/lane-1.log" "$fuzz_build/lane-2.log"
[ "$fuzz_status" -eq 0 ] || { echo "fuzzing failed"; exit 1; }

corpus="$root/../shared/corpus"
echo "== done in ${SECONDS} s"
if [ "$corpus_skipped" -eq 0 ]; then
	echo "all tests passed; the corpus checks ran ($corpus_ran tests over $corpus)"
elif [ -f "$corpus/spv.tsv" ]; then
	echo "all tests passed; $corpus_skipped of the ${#corpus_names[@]} corpus checks skipped with the corpus at $corpus, for want of a checker: ${skipped_names[*]}"
else
	echo "all tests passed; $corpus_skipped of the ${#corpus_names[@]} corpus checks skipped (no corpus at $corpus)"
fi
