#!/usr/bin/env bash
# Speed of every output of a SPIR-V module against its peer among the
# independent tools: renders every module of bench/listing_modules.txt with
# `shader` and with the peer, all in the same run and interleaved, one whole
# process per module, output and tool, and prints the times and their ratios,
# whole-process and beyond start (less the time of a bare process, /bin/true,
# taken beside each module in the same rounds: its best there, as the runs'
# own times are their best):
#   -d       the listing        against spirv-dis (a disassembly), and against
#                               spirv-cross --vulkan-semantics
#   -glsl    GL 4.50 GLSL       against spirv-cross --version 450
#   -glsles  GLSL ES 3.20       against spirv-cross --es --version 320
#   -hlsl    HLSL               against spirv-cross --hlsl --shader-model 60
#   -msl     MSL                against spirv-cross --msl
#   -wgsl, -cu, -hip            no peer renders them from SPIR-V here: their
#                               times are given against the listing's own
# A ratio is given over all modules and over those both tools render (a
# module that an output refuses fails early, which is no speed of
# rendering). A tiny module (an empty compute shader) is timed beside the
# bare process, which shows what starting the program costs.
#
# usage: bench/listing_bench.sh [shader program] [corpus directory] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shader=${1:-$root/build/shader}
corpus=${2:-${VEXA_CORPUS:-$root/../shared/corpus}}
rounds=${3:-3}
list=$root/bench/listing_modules.txt

for tool in spirv-cross spirv-dis; do
	command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$shader" ] || { echo "no program at $shader (build it first)" >&2; exit 1; }
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }

# times are microseconds from EPOCHREALTIME (bash 5), so that taking them
# starts no process
[ -n "${EPOCHREALTIME:-}" ] || { echo "bash 5 or later is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# the outputs: a label, the options of shader, the peer's command (empty:
# none, the listing's time stands in for it)
labels=(listing listing-cross glsl glsles hlsl msl wgsl cu hip)
ours_args=("-d" "-d" "-glsl" "-glsles" "-hlsl" "-msl" "-wgsl" "-cu" "-hip")
peer_cmds=("spirv-dis" "spirv-cross --vulkan-semantics" "spirv-cross --version 450" "spirv-cross --es --version 320"
	"spirv-cross --hlsl --shader-model 60" "spirv-cross --msl" "" "" "")
peer_names=("spirv-dis" "spirv-cross" "spirv-cross" "spirv-cross" "spirv-cross" "spirv-cross" "shader -d" "shader -d" "shader -d")

modules=()
while read -r path; do
	[ -n "$path" ] && modules+=("$path")
done < "$list"

# the tiny module
printf '#version 450\nlayout(local_size_x = 1) in;\nvoid main() {\n}\n' > "$work/tiny.comp"
"$shader" -c "$work/tiny.comp" -o "$work/tiny.spv" >/dev/null 2>&1 || { echo "shader cannot compile the tiny module" >&2; exit 1; }

# best time of each (output, module) in ours[k], theirs[k] (k = output * modules + module),
# and whether both tools rendered it
declare -a ours theirs both bares
nmod=${#modules[@]}
best() { # best ARRAY INDEX TIME ROUND
	local -n array=$1
	if [ "$4" -eq 0 ] || [ "$3" -lt "${array[$2]}" ]; then array[$2]=$3; fi
}
bare=0
tiny=0
for ((round = 0; round < rounds; round++)); do
	for m in "${!modules[@]}"; do
		file=$corpus/${modules[$m]}
		for o in "${!labels[@]}"; do
			k=$((o * nmod + m))
			ok=1
			t0=${EPOCHREALTIME/[.,]/}
			# shellcheck disable=SC2086
			"$shader" -f "$file" ${ours_args[$o]} >/dev/null 2>&1 || ok=0
			t1=${EPOCHREALTIME/[.,]/}
			if [ -n "${peer_cmds[$o]}" ]; then
				# shellcheck disable=SC2086
				${peer_cmds[$o]} "$file" >/dev/null 2>&1 || ok=0
			else
				"$shader" -f "$file" -d >/dev/null 2>&1 || ok=0
			fi
			t2=${EPOCHREALTIME/[.,]/}
			best ours "$k" $((t1 - t0)) "$round"
			best theirs "$k" $((t2 - t1)) "$round"
			if [ "$round" -eq 0 ] || [ "$ok" -eq 0 ]; then both[$k]=$ok; fi
		done
		# a bare process and the tiny module, beside every module
		t0=${EPOCHREALTIME/[.,]/}
		/bin/true
		t1=${EPOCHREALTIME/[.,]/}
		"$shader" -c "$work/tiny.spv" -d >/dev/null 2>&1
		t2=${EPOCHREALTIME/[.,]/}
		if [ "$round$m" = 00 ] || [ $((t1 - t0)) -lt "$bare" ]; then bare=$((t1 - t0)); fi
		best bares "$m" $((t1 - t0)) "$round"
		if [ "$round$m" = 00 ] || [ $((t2 - t1)) -lt "$tiny" ]; then tiny=$((t2 - t1)); fi
	done
done

# report OUTPUT ONLY_BOTH: the totals of an output over its modules (those
# both rendered, or all), the per-process median ratio and the ratios of the
# totals, whole-process and beyond start
report() {
	local o=$1 only=$2 m k total_ours=0 total_theirs=0 total_bare=0 ratios=() count=0
	for ((m = 0; m < nmod; m++)); do
		k=$((o * nmod + m))
		[ "$only" -eq 1 ] && [ "${both[$k]}" -ne 1 ] && continue
		total_ours=$((total_ours + ours[k]))
		total_bare=$((total_bare + bares[m]))
		total_theirs=$((total_theirs + theirs[k]))
		ratios+=("$(awk -v a="${ours[$k]}" -v b="${theirs[$k]}" 'BEGIN { printf "%.4f", (a > 0) ? b / a : 0 }')")
		count=$((count + 1))
	done
	[ "$count" -gt 0 ] || { printf '%-14s %-12s no modules\n' "${labels[$o]}" "${peer_names[$o]}"; return; }
	local median
	median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
	awk -v a="$total_ours" -v b="$total_theirs" -v n="$count" -v med="$median" -v z="$total_bare" \
		-v l="${labels[$o]}" -v p="${peer_names[$o]}" -v s="$([ "$only" -eq 1 ] && echo both || echo all)" 'BEGIN {
		beyond = "-"
		if (a > z && b > z) beyond = sprintf("%.2f", (b - z) / (a - z))
		printf "%-14s %-12s %-4s %4d %9.2f %9.2f %8.2f %8.2f %8s\n", l, p, s, n, a / 1000 / n, b / 1000 / n, med, b / a, beyond
	}'
}

echo "modules: $nmod, best of $rounds rounds; ms per process; ratios are peer / shader (above 1: shader is faster)"
printf '%-14s %-12s %-4s %4s %9s %9s %8s %8s %8s\n' output peer mods n shader peer median total beyond
for o in "${!labels[@]}"; do
	report "$o" 0
	[ -n "${peer_cmds[$o]}" ] && report "$o" 1
done
awk -v z="$bare" -v t="$tiny" 'BEGIN {
	printf "bare process (/bin/true): %.3f ms; tiny module listed: %.3f ms, %.2f times the bare process\n", z / 1000, t / 1000, (z > 0) ? t / z : 0
}'
echo "beyond: the ratio of the totals less, for each run, the best time of a bare process beside its module (a goal of 2 for the source outputs, 4 for the listing)"
