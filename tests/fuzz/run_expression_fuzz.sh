#!/usr/bin/env bash
# Builds the libFuzzer target of the HLSL backend's own expressions with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a
# short time on a few value texts and address steps written here, with a
# dictionary of the casts. Skips, and says so, without clang or its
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

# seeds: the casts a store takes off, and texts followed by address steps
printf 'asint(v).x' >"$seeds/cast"
printf 'asfloat(b.Load(i * 4u))' >"$seeds/load"
printf 'index\0\x11\0\0\0\x04\0\0\0\xfd\xff\xff\xff\xf0\xff\xff\xff' >"$seeds/address"
dictionary="$build/expression.dict"
printf '"asint("\n"asuint("\n"asfloat("\n".x"\n")"\n"("\n' >"$dictionary"

fuzz_run "the HLSL expressions" hlsl_expression_fuzz 4096 "$corpus" "$seeds" -dict="$dictionary"
