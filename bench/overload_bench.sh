#!/usr/bin/env bash
# Cost of calls among many overloads of one name, against an independent
# compiler: generates compute shaders of n structures and n functions that
# each take one of them, called once each from main, with every function
# named alike (n overloads of one name) or each named apart (n names), at
# half and at the whole count, and compiles each with
# `shader -c x -o out.spv` and, in the same run, with
# `glslangValidator -V x -o ref.spv`, one whole process per shader and tool.
# Prints for each shader the best time of both over the rounds and their
# ratio, then how the time grows from half the count to the whole (linear
# cost doubles it) and how the overloads compare with as many names. The
# independent compiler takes minutes over the larger shaders, hence one
# round by default.
#
# usage: bench/overload_bench.sh [shader program] [rounds] [functions]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shader=${1:-$root/build/shader}
rounds=${2:-1}
count=${3:-32000}

command -v glslangValidator >/dev/null || { echo "glslangValidator is not installed" >&2; exit 1; }
[ -x "$shader" ] || { echo "no program at $shader (build it first)" >&2; exit 1; }
# times are microseconds from EPOCHREALTIME (bash 5), so that taking them
# starts no process
[ -n "${EPOCHREALTIME:-}" ] || { echo "bash 5 or later is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# generate COUNT overloads|names FILE
generate() {
	awk -v n="$1" -v mode="$2" 'BEGIN {
		printf "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer Values { float values[]; } result;\n"
		for (i = 0; i < n; i++) {
			name = mode == "overloads" ? "f" : sprintf("f%d", i)
			printf "struct S%d {\n\tfloat v;\n};\nfloat %s(S%d s) {\n\treturn s.v + %d.0;\n}\n", i, name, i, i
		}
		printf "void main() {\n\tfloat sum = 0.0;\n"
		for (i = 0; i < n; i++) {
			name = mode == "overloads" ? "f" : sprintf("f%d", i)
			printf "\tsum += %s(S%d(result.values[%d]));\n", name, i, i
		}
		printf "\tresult.values[0] = sum;\n}\n"
	}' >"$3"
}

half=$((count / 2))
names=("overloads-$half" "overloads-$count" "names-$half" "names-$count")
generate "$half" overloads "$work/${names[0]}.comp"
generate "$count" overloads "$work/${names[1]}.comp"
generate "$half" names "$work/${names[2]}.comp"
generate "$count" names "$work/${names[3]}.comp"

declare -a ours theirs
failed=()
for ((round = 0; round < rounds; round++)); do
	for i in "${!names[@]}"; do
		file=$work/${names[$i]}.comp
		t0=${EPOCHREALTIME/[.,]/}
		"$shader" -c "$file" -o "$work/out.spv" >/dev/null 2>&1 || failed+=("shader: ${names[$i]}")
		t1=${EPOCHREALTIME/[.,]/}
		glslangValidator -V "$file" -o "$work/ref.spv" >/dev/null 2>&1 || failed+=("glslangValidator: ${names[$i]}")
		t2=${EPOCHREALTIME/[.,]/}
		# the fastest of the rounds stands for each shader
		a=$((t1 - t0))
		b=$((t2 - t1))
		if [ "$round" -eq 0 ] || [ "$a" -lt "${ours[$i]}" ]; then ours[i]=$a; fi
		if [ "$round" -eq 0 ] || [ "$b" -lt "${theirs[$i]}" ]; then theirs[i]=$b; fi
	done
done

echo "best of $rounds rounds; times in ms of the whole process"
printf '%-18s %9s %10s %10s %7s %s\n' shader bytes shader glslang ratio valid
for i in "${!names[@]}"; do
	file=$work/${names[$i]}.comp
	# the module the compiler wrote, checked by the independent validator;
	# it takes minutes over the modules of the whole count, so only those of
	# half the count (of the same form) are checked
	valid=-
	if [ $((i % 2)) -eq 0 ] && command -v spirv-val >/dev/null && "$shader" -c "$file" -o "$work/out.spv" >/dev/null 2>&1; then
		if spirv-val --target-env vulkan1.0 "$work/out.spv" >/dev/null 2>&1; then valid=yes; else valid=NO; fi
	fi
	awk -v f="${names[$i]}" -v s="$(stat -c %s "$file")" -v a="${ours[$i]}" -v b="${theirs[$i]}" -v v="$valid" 'BEGIN {
		printf "%-18s %9d %10.2f %10.2f %7.2f %s\n", f, s, a / 1000, b / 1000, (a > 0) ? b / a : 0, v
	}'
done
echo "ratio is glslang / shader (above 1: shader is faster)"

awk -v n="$count" -v h="$half" -v oh="${ours[0]}" -v ow="${ours[1]}" -v nh="${ours[2]}" -v nw="${ours[3]}" \
	-v goh="${theirs[0]}" -v gow="${theirs[1]}" 'BEGIN {
	printf "overloads %d -> %d: shader time x%.2f, glslang time x%.2f\n", h, n, ow / oh, gow / goh
	printf "names %d -> %d: shader time x%.2f\n", h, n, nw / nh
	printf "shader, %d overloads of one name against %d names: x%.2f; against %d names: x%.2f\n", n, n, ow / nw, h, ow / nh
}'

if [ ${#failed[@]} -ne 0 ]; then
	echo "failed compilations:"
	printf '  %s\n' "${failed[@]}" | sort | uniq -c
	exit 1
fi
