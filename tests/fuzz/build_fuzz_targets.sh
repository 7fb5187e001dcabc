#!/usr/bin/env bash
# Builds every libFuzzer target of tests/fuzz/ in one build, for the run
# scripts to find up to date, so that several of them can then run at once
# without building in the same folder at the same time. Skips, and says so,
# where fuzzing cannot run (fuzz_start).
# Usage: build_fuzz_targets.sh [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "every target's" "$root/build-fuzz" 0 "${1:-$root/build-fuzz}"

targets=()
for source in "$root"/tests/fuzz/*_fuzz.cpp; do
	name=$(basename "$source" .cpp)
	targets+=("$name")
done
fuzz_build "${targets[@]}"
