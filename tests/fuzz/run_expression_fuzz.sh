#!/usr/bin/env bash
# Builds the libFuzzer target of the HLSL backend's byte addresses with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a
# short time on a few index texts and address steps written here, with a
# dictionary of index pieces. Skips, and says so, without clang or its
# fuzzer runtime.
# Usage: run_expression_fuzz.sh [seconds] [build directory]
set -euo pipefail
# shellcheck source=tests/fuzz/fuzz_common.sh
. "$(dirname "$0")/fuzz_common.sh"
fuzz_start "HLSL expression" "$root/build-fuzz-expression" "$@"

seeds="$build/expression-seeds"
corpus="$build/expression-corpus"
mkdir -p "$seeds" "$corpus"
fuzz_build hlsl_expression_fuzz

# seeds: index texts followed by address steps
printf 'i' >"$seeds/index"
printf '(i & 7u)\0\x11\0\0\0\x04\0\0\0' >"$seeds/masked"
printf 'index\0\x11\0\0\0\x04\0\0\0\xfd\xff\xff\xff\xf0\xff\xff\xff' >"$seeds/address"
dictionary="$build/expression.dict"
printf '"("\n")"\n"u"\n"\\xff\\xff\\xff\\xff"\n"\\x01\\x00\\x00\\x80"\n' >"$dictionary"

fuzz_run "the HLSL byte addresses" hlsl_expression_fuzz 4096 "$corpus" "$seeds" -dict="$dictionary"
