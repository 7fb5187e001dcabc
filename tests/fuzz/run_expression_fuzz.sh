#!/usr/bin/env bash
# Builds the libFuzzer target of the HLSL backend's expression simplifier with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a
# short time on a few expression texts written here, with a dictionary of the
# operators and literals it folds. Skips, and says so, without clang or its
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

# seeds: the shapes the backend writes, the folds, the limits of 32 bits
printf 'index * 16u + 4u' >"$seeds/address"
printf '(x + 1 + 2) * 4 << 33 | ~5u & -(3) ^ a %% 7' >"$seeds/operators"
printf '2147483647 + 1 - -2147483648 / -1 + 7 / 0 + 99999999999 + 010' >"$seeds/limits"
printf 'b.Load(i * 4u) + a[i + 1].x * 2.0 - f(a, "b)") * 0.5e-3f' >"$seeds/names"
printf 'asint(v).x' >"$seeds/cast"
printf '((((-x)))) - - ~y + + 1.5 %% 2.0' >"$seeds/unary"
dictionary="$build/expression.dict"
printf '"<<"\n">>"\n"0u"\n"1"\n"4294967295u"\n"2147483648"\n"0x"\n".x"\n"1e"\n"f("\n"["\n"asint("\n"asuint("\n"asfloat("\n' >"$dictionary"

fuzz_run "the HLSL expression simplifier" hlsl_expression_fuzz 4096 "$corpus" "$seeds" -dict="$dictionary"
