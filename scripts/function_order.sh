#!/usr/bin/env bash
# Writes tools/shader/function-order.txt: the functions that runs of `shader`
# execute, in the order in which the program's link lays them out (the top
# CMakeLists.txt). A run touches a small part of the program's code, and each
# page of it that a run touches first is a fault; laid out together, the code
# that runs is fewer pages.
#
# Every output is run under callgrind, from GLSL and from SPIR-V, over the
# shipped example shaders, those of bench/glsl and the listing fixtures of
# the tests. The kinds of run are taken in an order, the listing of SPIR-V
# and the compile first: the functions that the first kind executes come
# first, those that the second adds follow, and so on, so that each of the
# first kinds runs code that lies together. Start-up and the reader, which
# every kind executes, lead. Names the program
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
# every other shader's outputs go to standard output ("-"), as the benches
# take them, the others to files, as build scripts do
to=-
for file in "$root"/examples/*.comp "$root"/examples/*.frag "$root"/bench/glsl/* "$root"/tests/data/shaders/*; do
	case $file in
	*.comp) stage=-compute ;;
	*.frag) stage=-fragment ;;
	*.vert) stage=-vertex ;;
	*.geom) stage=-geometry ;;
	*.tesc) stage=-control ;;
	*.tese) stage=-evaluate ;;
	*.task) stage=-task ;;
	*.mesh) stage=-mesh ;;
	*.rgen) stage=-raygen ;;
	*.rint) stage=-intersection ;;
	*) continue ;;
	esac
	name=$(basename "$file")
	"$shader" "$stage" "$file" -o "$work/$name.spv" >/dev/null 2>&1 || { echo "shader cannot compile $file" >&2; exit 1; }
	if [ "$to" = - ]; then to=$work/out; else to=-; fi
	for output in "${outputs[@]}"; do
		runs+=("glsl$output $stage $file $output $to")
		runs+=("spirv$output $stage $work/$name.spv $output $to")
	done
done

# each run's profile is named by its number and its kind: the command gets
# the folder and the program, then a line of runs: number, kind, stage, input,
# output and where the output goes
printf '%s\n' "${runs[@]}" | awk '{print NR, $0}' | xargs -P "$jobs" -L 1 sh -c '
	to=$7
	[ "$to" = - ] || to=$to.$2
	valgrind --tool=callgrind --demangle=no --callgrind-out-file="$0/$2.$3.out" "$1" "$4" "$5" "$6" "$to" >/dev/null 2>&1 || true
' "$work" "$shader"

python3 - "$work" "$root/tools/shader/function-order.txt" "$shader" <<'EOF'
import collections, glob, os, re, subprocess, sys
work, out, program = sys.argv[1], sys.argv[2], sys.argv[3]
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
# The kinds of run that build scripts and the benches time most come first:
# the functions that the first executes lie together, then those that the
# second adds to them, and so on; the other kinds follow, the largest first.
first = ['spirv-d', 'glsl-o', 'spirv-glsl', 'spirv-glsles', 'spirv-hlsl', 'spirv-msl', 'spirv-o']
rest = sorted(all_kinds - set(first), key=lambda k: (-sum(1 for n in kinds if k in kinds[n]), k))
priority = [k for k in first if k in all_kinds] + rest
order = sorted(kinds, key=lambda n: (tuple(k not in kinds[n] for k in priority), n))
# start-up code of the C runtime that the profiler does not name, and the
# constants that the C library's start-up reads (the list orders any section
# that holds a name it gives, constants too)
runtime = ['frame_dummy', 'register_tm_clones', 'deregister_tm_clones', '__do_global_dtors_aux',
           'intel_02_known', 'system_dirs', 'system_dirs_len', 'sigall_set', 'blanks', '___m128i_shift_right']
order = runtime + [n for n in order if n not in runtime]
# The C library picks among versions of its string functions by the
# processor, and the profiler's processor is not the one the program runs
# on: the wider versions of each one that ran follow it.
symbols = set()
for line in subprocess.run(['nm', '--defined-only', program], capture_output=True, text=True).stdout.splitlines():
    fields = line.split()
    if len(fields) == 3 and fields[1] in 'tT':
        symbols.add(fields[2])
listed, names = set(order), []
for n in order:
    names.append(n)
    m = re.match(r'(__\w+?)_(?:sse2|ssse3|avx|avx2|evex|avx512)(_.*)?$', n)
    if not m:
        continue
    for s in (m.group(1) + '_' + w + e for w in ('avx2', 'evex', 'avx512') for e in dict.fromkeys((m.group(2) or '', ''))):
        if s in symbols and s not in listed:
            listed.add(s)
            names.append(s)
with open(out, 'w') as f:
    f.write(''.join(n + '\n' for n in names))
print('%d functions from %d kinds of run written to %s' % (len(names), len(all_kinds), out))
EOF
