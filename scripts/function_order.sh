#!/usr/bin/env bash
# Writes tools/shader/function-order.txt: the functions that runs of `shader`
# execute, in the order in which the program's link lays them out (the top
# CMakeLists.txt). A run touches a small part of the program's code, and each
# page of it that a run touches first is a fault; laid out together, the code
# that runs is fewer pages.
#
# Every output is run under callgrind, from GLSL and from SPIR-V, over the
# shipped example shaders and those of bench/glsl. A function comes earlier
# the more kinds of run execute it, so start-up and the reader come first;
# those that the same kinds of run share follow one another. Names the program
# no longer has are passed over by the link, so a stale list costs speed, not
# correctness; run this again when the code has moved much.
#
# usage: scripts/function_order.sh [shader program]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shader=${1:-$root/build/shader}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
[ -x "$shader" ] || { echo "no program at $shader (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

outputs=(-d -o -gl -glsl -glsles -hlsl -hlslbc -wgsl -msl -cu -hip)
runs=()
for file in "$root"/examples/*.comp "$root"/examples/*.frag "$root"/bench/glsl/*; do
	case $file in
	*.comp) stage=-compute ;;
	*.frag) stage=-fragment ;;
	*.vert) stage=-vertex ;;
	*.geom) stage=-geometry ;;
	*) continue ;;
	esac
	name=$(basename "$file")
	"$shader" "$stage" "$file" -o "$work/$name.spv" >/dev/null 2>&1 || { echo "shader cannot compile $file" >&2; exit 1; }
	for output in "${outputs[@]}"; do
		runs+=("glsl$output $stage $file $output $work/out")
		runs+=("spirv$output $stage $work/$name.spv $output $work/out")
	done
done

# each run's profile is named by its number and its kind: the command gets
# the folder and the program, then a line of runs: number, kind, stage, input,
# output and the output's file
printf '%s\n' "${runs[@]}" | awk '{print NR, $0}' | xargs -P "$jobs" -L 1 sh -c '
	valgrind --tool=callgrind --demangle=no --callgrind-out-file="$0/$2.$3.out" "$1" "$4" "$5" "$6" "$7.$2" >/dev/null 2>&1 || true
' "$work" "$shader"

python3 - "$work" "$root/tools/shader/function-order.txt" <<'EOF'
import collections, glob, os, re, sys
work, out = sys.argv[1], sys.argv[2]
kinds = collections.defaultdict(set)
all_kinds = set()
for path in glob.glob(os.path.join(work, '*.out')):
    kind = os.path.basename(path).split('.')[1]
    all_kinds.add(kind)
    names, ran = {}, set()
    with open(path, errors='replace') as f:
        for line in f:
            m = re.match(r'c?fn=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
            if not m:
                continue
            if m.group(2):
                names[m.group(1)] = m.group(2)
            if line.startswith('fn='):
                ran.add(m.group(1))
    for i in ran:
        # a recursive call's name carries its depth ("f'2"); callgrind names
        # code outside any symbol by its address or in parentheses
        name = names.get(i, '').split("'")[0]
        if name and not name.startswith(('(', '0x')):
            kinds[name].add(kind)
if not all_kinds:
    sys.exit('no run was profiled')
order = sorted(kinds, key=lambda n: (-len(kinds[n]), sorted(kinds[n]), n))
with open(out, 'w') as f:
    f.write(''.join(n + '\n' for n in order))
print('%d functions from %d kinds of run written to %s' % (len(order), len(all_kinds), out))
EOF
