#!/usr/bin/env python3
"""Source backends over the SPIR-V corpus: renders every module of
../shared/corpus/spv.tsv (or $VEXA_CORPUS) with each output option of a
backend, checks every written text with the target's own checker, and counts
per format:

  rendered+accepted    exit 0, and the checker takes the text
  rendered+REJECTED    exit 0, and the checker refuses the text (must be 0)
  failed, named error  exit 1 with an error line that names what the target
                       cannot express ("ShaderSpirv...::f(): unknown ...",
                       "... collides ...", or a buffer's "can't load ..." and
                       "can't assign ...")
  failed, no name      any other failure: no named error, a crash, a hang
                       (should be 0)

and the most common named errors (numbers and names that vary from module to
module replaced by N and X; each error counted once per module). Beside each
format, an oracle (an independent cross-compiler) renders the same modules and
its texts go through the same checker: only the number it gets accepted is
reported, as a measure to compare with.

usage: scripts/source_corpus.py [--backend glsl|gl|hlsl|wgsl|cuda|msl] [--program build/shader]
         [--corpus DIR] [--jobs N] [--top 15] [--limit N] [--no-oracle]
         [--wgsl-packages DIR] [--list FILE]
         (--list writes "format<TAB>outcome<TAB>path<TAB>error" lines)

A later backend adds an entry to BACKENDS: its formats, each with the option,
the checker command and the oracle command.

The OpenGL SPIR-V output ("gl") writes modules: its checker is this script
again (--check-gl), which asks of each module that the form check, spirv-val
--target-env opengl4.5, the OpenGL driver (build/tests/vexa_gl_check, or
$VEXA_GL_CHECK; left out where it is not built) and the path back through
GLSL (spirv-cross, then glslangValidator -G) all take it. Its oracle is the
independent path spirv-cross --version 450, then glslangValidator -G, whose
modules meet the same checker. A module that only the driver refuses, and
that the driver refuses as the Vulkan input too, is counted apart ("refused
as its input"), and so is one that only the path through GLSL refuses where
it refuses the input too.

The HLSL outputs ("hlsl": -hlsl for DXIL, -hlslbc for DXBC) render the
classic stages in both flavours, and mesh, task and ray-tracing modules in
DXIL alone, whose texts no checker here parses: those are counted as "not
judged", without an oracle. A DXBC module of those stages must fail naming
"unknown execution model": those are counted apart ("other stages"),
outside the four counts above, and have no oracle. The checker of a written
text is this script again (--check-hlsl dxil|dxbc STAGE PATH...), which runs
both HLSL checkers on each text and reports what each says: the reference
compiler's HLSL front end (glslangValidator -D -V --target-env vulkan1.1
-e main, with --hlsl-enable-16bit-types in DXIL), whose module spirv-val
--target-env vulkan1.1 must pass too, and glslc (-fhlsl-16bit-types in
DXIL). A checker that crashes or hangs refuses the text. Two limits of the
checkers, not of the texts, are applied on top of what they say: glslc's
refusal of a text that calls EvaluateAttribute* does not count (it refuses
every such call), and a DXIL text that uses int16_t, uint16_t, int64_t or
uint64_t, or a text of either flavour with the templated Load or Store of a
byte-address buffer or the asuint that splits a double into two words, is
counted apart as "not judged" (neither checker takes those). The oracle is spirv-cross --hlsl --shader-model 60 beside DXIL and
--shader-model 50 beside DXBC, given the entry point and stage the program
renders (the module's last entry point; spirv-cross's default is the first);
it names the entry function of every text it writes "main", whatever the
module calls it, so its texts meet the checkers with -e main as ours do. For
the oracle, what each checker takes is reported separately, as each checker
says it with none of the two limits above, and then under the same rules as
the program's texts.

The WGSL output ("wgsl": -wgsl) renders the vertex, fragment and compute
modules alone, the only stages WGSL has; the modules of the other stages
are left out and only counted. Its checker is tests/support/wgsl_check.mjs
under node, with the packages that scripts/test.sh installs in
build/wgsl-checker (--wgsl-packages DIR for others), run with --pipeline over
many texts at once: the WebGPU implementation compiles each text and makes a
pipeline of each of its entry points. A text it says FAIL of is rejected,
with its ERROR lines as the complaint. It has no oracle. For this format, and
for any other that has them, the commonest rejections and the commonest
failures without a name are tallied beside the named errors, each with a
module that shows it.

The CUDA outputs ("cuda": -cu for CUDA, -hip for HIP) render compute modules
alone. A module of any other stage must fail naming "unknown execution
model": those are counted apart ("other stages"), as DXBC's mesh, task and
ray-tracing modules are. The checker of a CUDA text is nvcc -std=c++17
--cubin -arch=sm_75 (the first on the PATH, in $CUDA_HOME/bin or in
/usr/local/cuda/bin), whose cubin goes through ptxas, so that inline PTX is
judged too; of a HIP text, hipcc --offload-arch=gfx900 -include
hip/hip_runtime.h --cuda-device-only -c, device code only, the runtime's
header included ahead of the text. Each text has a run of its own, and since
a run takes a second or more, the runs go side by side (--jobs). A text the
compiler refuses has its error lines as the complaint, and the commonest of
them are tallied as for WGSL. No oracle writes these languages: the report
says so.

The MSL output ("msl": -msl) renders the vertex, fragment, compute, task
and mesh modules alone; the others are left out and only counted. No Metal compiler
runs here: clang-19 checks each text as C++17 against the model of the Metal
standard library in tests/backends/msl (its metal_stdlib says what the model
checks), each function constant given "= {}" first, which C++ wants of a
const. A text it refuses has clang's error lines as the complaint. The
oracle is spirv-cross --msl --msl-version 20100 --msl-decoration-binding
--msl-force-native-arrays, whose texts meet the same check.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# the program's option for each stage of spv.tsv
STAGE_OPTIONS = {
    "vert": "-v", "tesc": "-tc", "tese": "-te", "geom": "-g", "frag": "-f", "comp": "-c",
    "task": "-t", "mesh": "-m", "rgen": "-rg", "rmiss": "-rm", "rchit": "-rc", "rahit": "-rf",
    "rint": "-ri", "rcall": "-rcall",
}

# the stages of shader model 6 that no HLSL checker here parses: their texts
# are counted apart as not judged (golden texts pin them in the tests)
UNCHECKED_HLSL_STAGES = ("task", "mesh", "rgen", "rint", "rahit", "rchit", "rmiss", "rcall")


def find_nvcc():
    """the nvcc of the PATH, else $CUDA_HOME's, else the toolkit's usual
    place; "nvcc" when there is none (the check of the tools says so)"""
    for path in (shutil.which("nvcc"), os.path.join(os.environ.get("CUDA_HOME", ""), "bin", "nvcc"), "/usr/local/cuda/bin/nvcc"):
        if path and os.access(path, os.X_OK) and os.path.isfile(path):
            return path
    return "nvcc"


def find_clang19():
    """clang++-19 of the PATH, else Debian's; "clang++-19" when there is none
    (the check of the tools says so)"""
    for path in (shutil.which("clang++-19"), "/usr/lib/llvm-19/bin/clang++"):
        if path and os.access(path, os.X_OK):
            return path
    return "clang++-19"


# Formats of each backend: the output option, the checker of a written text
# ({stage} and {path} filled in) and the oracle's command that writes the same
# format ({input} and {output}).
BACKENDS = {
    "glsl": [
        {"name": "GLSL_GL", "option": "-glsl",
         "checker": ["glslangValidator", "-S", "{stage}", "{path}"],
         "oracle": ["spirv-cross", "--version", "450", "{input}", "--output", "{output}"],
         "oracle_name": "spirv-cross --version 450"},
        {"name": "GLSL_GLES", "option": "-glsles",
         "checker": ["glslangValidator", "-S", "{stage}", "{path}"],
         "oracle": ["spirv-cross", "--es", "--version", "320", "{input}", "--output", "{output}"],
         "oracle_name": "spirv-cross --es --version 320"},
    ],
    "gl": [
        {"name": "GL_SPV", "option": "-gl",
         "checker": [sys.executable, os.path.abspath(__file__), "--check-gl", "{stage}", "{path}"],
         "oracle": ["sh", "-c", "spirv-cross --version 450 --no-es --stage \"$3\" \"$1\" --output \"$2.$3\" && "
                    "glslangValidator -G -S \"$3\" -o \"$2\" \"$2.$3\" >/dev/null", "oracle", "{input}", "{output}", "{stage}"],
         "oracle_name": "spirv-cross --version 450, then glslangValidator -G"},
    ],
    "hlsl": [
        {"name": "HLSL_DXIL", "option": "-hlsl", "stages": ("vert", "tesc", "tese", "geom", "frag", "comp") + UNCHECKED_HLSL_STAGES, "dxil": True,
         "checker": [sys.executable, os.path.abspath(__file__), "--check-hlsl", "dxil", "{stage}", "{path}"],
         "oracle": ["spirv-cross", "--hlsl", "--shader-model", "60", "--entry", "{entry}", "--stage", "{stage}",
                    "{input}", "--output", "{output}"],
         "oracle_name": "spirv-cross --hlsl --shader-model 60", "batch": 16},
        {"name": "HLSL_DXBC", "option": "-hlslbc", "stages": ("vert", "tesc", "tese", "geom", "frag", "comp"), "dxil": False,
         "checker": [sys.executable, os.path.abspath(__file__), "--check-hlsl", "dxbc", "{stage}", "{path}"],
         "oracle": ["spirv-cross", "--hlsl", "--shader-model", "50", "--entry", "{entry}", "--stage", "{stage}",
                    "{input}", "--output", "{output}"],
         "oracle_name": "spirv-cross --hlsl --shader-model 50", "batch": 16},
    ],
    # "only": the stages the format has; modules of the others are left out.
    # "{packages}" is --wgsl-packages. No oracle.
    "wgsl": [
        {"name": "WGSL", "option": "-wgsl", "only": ("vert", "frag", "comp"), "wgsl": True,
         "checker": ["node", os.path.join(ROOT, "tests", "support", "wgsl_check.mjs"), "--packages", "{packages}", "--pipeline", "{path}"],
         "batch": 64},
    ],
    # "compiler": the checker compiles one text ({path}, which ends in
    # "extension") into {output}, and takes it when it exits with 0 and writes
    # the output. No oracle.
    "cuda": [
        {"name": "CU", "option": "-cu", "stages": ("comp",), "compiler": True, "extension": ".cu",
         "checker": [find_nvcc(), "-std=c++17", "--cubin", "-arch=sm_75", "{path}", "-o", "{output}"], "batch": 1},
        {"name": "HIP", "option": "-hip", "stages": ("comp",), "compiler": True, "extension": ".hip",
         "checker": ["hipcc", "--offload-arch=gfx900", "-include", "hip/hip_runtime.h", "--cuda-device-only", "-c", "{path}", "-o", "{output}"],
         "batch": 1},
    ],
    # the model of the Metal standard library: clang-19 checks the text as
    # C++17 ("compiler"), each function constant given "= {}" first
    "msl": [
        {"name": "MSL", "option": "-msl", "only": ("vert", "frag", "comp", "task", "mesh"), "compiler": True, "extension": ".metal",
         "checker": ["sh", "-c", "sed -E 's/(\\bconstant\\b[^;={{}}]*\\[\\[ *function_constant *\\( *[0-9]+ *\\) *\\]\\]) *;/\\1 = {{}};/' \"$1\" > \"$2.cpp\" && "
                     "\"$3\" -x c++ -std=c++17 -fsyntax-only -I \"$4\" -Xclang -cl-single-precision-constant -flax-vector-conversions=none "
                     "-Werror=missing-variable-declarations -Werror=shift-count-negative -Werror=shift-count-overflow \"$2.cpp\" && rm -f \"$2.cpp\" && touch \"$2\"",
                     "msl", "{path}", "{output}", find_clang19(), os.path.join(ROOT, "tests", "backends", "msl")],
         "oracle": ["spirv-cross", "--msl", "--msl-version", "20100", "--msl-decoration-binding", "--msl-force-native-arrays", "{input}", "--output", "{output}"],
         "oracle_name": "spirv-cross --msl --msl-version 20100", "batch": 1},
    ],
}

# A format with "stages" renders those alone: a module of another stage must
# fail with this named error.
OTHER_STAGE_ERROR = "unknown execution model"

# the classic stages, the only ones OpenGL has
GL_STAGES = ("vert", "tesc", "tese", "geom", "frag", "comp")

TIMEOUT = 60  # seconds for one process

# a line of a named error: the operation of a SPIR-V renderer, then what it
# cannot express
NAMED = re.compile(r"(ShaderSpirv\w*::\w+\(\): .*(?:\b(?:unknown|collides)\b|can't load |can't assign ).*)")


def named_errors(stderr):
    return [m.group(1).strip() for m in map(NAMED.search, stderr.splitlines()) if m]


# the numbers that say what kind of thing is missing stay; sizes, offsets,
# bindings and the names of the module's own variables and types go
KEEP_NUMBER_AFTER = ("opcode", "model", "class", "format", "instruction", "dimension", "operands", "capability", "decoration", "builtin", "type")


def normalise(error):
    text = re.sub(r'"[^"]*"', '"X"', error)  # quoted names and registers
    text = re.sub(r"\bbinding \d+ of \S* ?collides with ?\S*", "binding N of X collides with X", text)
    # resource, member and parameter names: what follows these words
    text = re.sub(r"\b(of|image|texture|sampler|parameter|buffer|attachment) (?!storage\b|and\b|with\b|image\b|the\b)[A-Za-z_][\w.\[\]]*(?= that| sampled|$| of)",
                  r"\1 X", text)
    # the same where a kind of thing ends the line, or a register collides
    text = re.sub(r"\b(buffer|buffers|attachment|variable|structure|block|blocks|outputs|groupshared) [A-Za-z_][\w.\[\]]*$", r"\1 X", text)
    text = re.sub(r"\b(member|input) [A-Za-z_][\w.\[\]]*(?= in | of )", r"\1 X", text)
    text = re.sub(r"\bregister [a-z]\d+ of \S+ collides with \S+", "register X of X collides with X", text)

    def number(m):
        before = text[:m.start()].split()
        if before and before[-1].lower() in KEEP_NUMBER_AFTER:
            return m.group(0)
        return "N"
    return re.sub(r"(?<![\w.])\d+(?![\w.])", number, text)


def failure_kind(note):
    """the kind of a rejection or of a failure without a name, for a tally:
    its first line without the file, the place in it, the log's time and the
    candidates that a checker lists after "no matching ...", numbers replaced
    by N"""
    text = note.splitlines()[0] if note else "no message"
    text = re.sub(r" \d+ candidate (functions?|operators?):.*", "", text)
    text = re.sub(r"^(ERROR|WARNING): \S+?(:\d+:\d+)?: ", r"\1: ", text)
    # a compiler's line that says "error" itself
    text = re.sub(r"^ERROR: (?=(fatal |catastrophic )?error\b)", "", text)
    text = re.sub(r"^(exit \S+: )?[EWI]: +\d+ [mu]?s: ", r"\1", text)
    text = re.sub(r"\S*/vexa_corpus_\S*", "FILE", text)
    return re.sub(r"(?<!exit )(?<![\w.])\d+(?![\w.])", "N", text)


def run(command, timeout=TIMEOUT, env=None):
    """(exit status or "crash"/"timeout", standard output and error together)"""
    try:
        p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return "timeout", ""
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode < 0:
        return "crash", out
    return p.returncode, out


def check_batch(fmt, stage, paths, packages=""):
    """The checker's complaint of each path, "" for an accepted text. The
    checker runs once over many files and reports each under its path (the
    path on a line of its own, then that file's ERROR lines), so that its
    start-up is paid once per batch; it exits 0 when it takes them all."""
    if fmt.get("wgsl"):
        return check_wgsl_batch(fmt, paths, packages)
    if fmt.get("compiler"):
        return {path: check_compiled(fmt, path) for path in paths}
    command = [a.format(stage=stage, path="{path}") for a in fmt["checker"]]
    at = command.index("{path}")
    status, out = run(command[:at] + paths + command[at + 1:], timeout=TIMEOUT * max(4, len(paths)))
    if status == 0:
        return {path: "" for path in paths}
    ret = {path: None for path in paths}
    current = None
    for line in out.splitlines():
        if line in ret:
            current = line
            ret[current] = ret[current] or ""
        elif line.startswith("ERROR") and current is not None:
            ret[current] += line + "\n"
    blamed = any(ret.values())
    for path in paths:
        if ret[path] is None or not blamed:
            ret[path] = "not checked (%s): %s" % (status, out[:200])
    return ret


def wgsl_verdicts(out, paths):
    """what the WGSL checker said of each path it gave a verdict ("OK: path"
    or "FAIL: path"): "" when it passed, its ERROR lines (the path and place
    left in) when it failed. Its messages come before the verdict, and the
    implementation's own log lines, which name no path, are passed over."""
    said = {path: "" for path in paths}
    verdicts = {}
    for line in out.splitlines():
        for verdict in ("OK: ", "FAIL: "):
            if line.startswith(verdict) and line[len(verdict):] in said:
                path = line[len(verdict):]
                verdicts[path] = "" if verdict == "OK: " else (said[path] or "ERROR: refused without a message\n")
        if line.startswith("ERROR: "):
            path = line[7:].split(":", 1)[0]
            if path in said:
                said[path] += line + "\n"
    return verdicts


def check_wgsl_batch(fmt, paths, packages):
    """The WGSL checker's complaint of each path, "" for an accepted text. It
    judges the files in order, so where a run ends early (the implementation
    crashed or hung on a text) the first file without a verdict is the one it
    stopped on: that file is refused with the end of the run's output, and a
    new run takes the files after it. A run that ends with exit status 2 and
    no verdict could not start: it leaves them all unchecked."""
    command = [a.format(packages=packages, path="{path}") for a in fmt["checker"]]
    at = command.index("{path}")
    ret = {}
    todo = list(paths)
    while todo:
        try:
            p = subprocess.run(command[:at] + todo + command[at + 1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=TIMEOUT * max(2, len(todo) // 8))
            status, out = ("crash" if p.returncode < 0 else p.returncode), p.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired as e:
            # the verdicts given before it hung stand
            status, out = "timeout", (e.output or b"").decode("utf-8", "replace")
        verdicts = wgsl_verdicts(out, todo)
        ret.update(verdicts)
        rest = [path for path in todo if path not in verdicts]
        if not rest:
            break
        tail = " ".join(l.strip() for l in out.splitlines()[-3:])
        if not verdicts and status == 2:
            for path in rest:
                ret[path] = "not checked (%s): %s" % (status, tail[:200])
            break
        ret[rest[0]] = "ERROR: the checker stopped on this text (%s): %s\n" % (status, tail[:200])
        todo = rest[1:]
    return ret


def check_compiled(fmt, path):
    """A compiler's complaint of one text, "" when it takes it: its error
    lines (the first of them first), each after "ERROR: ", where the text's
    path reads k.cu (k.hip) and ptxas's temporary file k.ptx, the same for
    every text so that the tallies add them up"""
    output = path + ".out"
    # the compiler's temporary files in a folder of its own, which goes with
    # what hipcc leaves behind there
    with tempfile.TemporaryDirectory(prefix="vexa_compiler_") as scratch:
        status, out = run([a.format(path=path, output=output) for a in fmt["checker"]], env=dict(os.environ, TMPDIR=scratch))
    written = os.path.exists(output)
    if written:
        os.remove(output)
    if status == 0 and written:
        return ""
    out = re.sub(r"\S*/tmpxft_\S*?\.ptx\b", "k.ptx", out.replace(path, "k" + fmt["extension"]))
    what = {0: ["exit 0 without the output"], "crash": ["the compiler crashed"], "timeout": ["the compiler timed out"]}.get(status, [])
    return "".join("ERROR: %s\n" % line for line in what + checker_lines(out))


def render_module(args, formats, index, path, stage, tmp):
    """each format's outcome on one module: "written" with the file,
    "named" with the named errors or "unnamed" with what happened; and the
    oracle's file (None when it wrote none)"""
    results = []
    source = os.path.join(args.corpus, path)
    entry = None
    for fmt in formats:
        if stage not in fmt.get("only", (stage,)):
            continue
        out = os.path.join(tmp, "%s.%d.%s%s" % (fmt["name"], index, stage, fmt.get("extension", "")))
        status, err = run([args.program, STAGE_OPTIONS.get(stage, "-f"), source, fmt["option"], out])
        errors = named_errors(err)
        if stage not in fmt.get("stages", (stage,)):
            # a stage the format has not: only the failure's name is judged
            if status == 1 and any(OTHER_STAGE_ERROR in e for e in errors):
                outcome, note = "other stage", errors
            else:
                first = next((l for l in err.splitlines() if l.strip()), "")
                outcome, note = "other stage, not refused", "exit %s: %s" % (status, first)
            results.append((fmt, outcome, note, None))
            continue
        if status == 0 and os.path.exists(out):
            outcome, note = "written", out
        elif status == 1 and errors:
            outcome, note = "named", errors
        else:
            what = {0: "exit 0 without output", "crash": "crashed", "timeout": "timed out"}.get(status, "exit %s" % status)
            first = next((l for l in err.splitlines() if l.strip()), "")
            outcome, note = "unnamed", what + (": " + first if first else "")
        theirs = None
        if "dxil" in fmt and stage in UNCHECKED_HLSL_STAGES:
            if outcome == "written":
                outcome, note = "not judged", "no HLSL checker here parses mesh, task or ray-tracing shaders"
            results.append((fmt, outcome, note, None))
            continue
        if not args.no_oracle and "oracle" in fmt:
            theirs = os.path.join(tmp, "oracle.%s.%d.%s" % (fmt["name"], index, stage))
            if entry is None:
                entry = entry_name(read_words(source))
            status, _ = run([a.format(input=source, output=theirs, stage=stage, entry=entry) for a in fmt["oracle"]])
            if status != 0 or not os.path.exists(theirs):
                theirs = None
        results.append((fmt, outcome, note, theirs))
    return path, stage, results


# stage of each SPIR-V execution model
MODEL_STAGES = {
    0: "vert", 1: "tesc", 2: "tese", 3: "geom", 4: "frag", 5: "comp", 5364: "task", 5365: "mesh",
    5313: "rgen", 5314: "rint", 5315: "rahit", 5316: "rchit", 5317: "rmiss", 5318: "rcall",
}


def module_stage(path):
    """the stage of the module's last OpEntryPoint (the one the program
    renders), None when the words do not tell"""
    with open(path, "rb") as f:
        data = f.read()
    count = len(data) // 4
    words = struct.unpack("<%dI" % count, data[:count * 4])
    model = None
    at = 5
    while at < count:
        size, opcode = words[at] >> 16, words[at] & 0xFFFF
        if size == 0:
            break
        if opcode == 15 and at + 1 < count:
            model = words[at + 1]
        at += size
    return MODEL_STAGES.get(model)


def read_corpus(corpus):
    """(path, stage) of every module; the stage is the module's own where the
    list's column names another one (a vertex shader filed as a fragment
    shader is still judged as the vertex shader it is)"""
    rows = []
    with open(os.path.join(corpus, "spv.tsv")) as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) >= 2 and cols[0]:
                stage = module_stage(os.path.join(corpus, cols[0])) or cols[1]
                rows.append((cols[0], stage))
    return rows


def read_words(path):
    with open(path, "rb") as f:
        data = f.read()
    count = len(data) // 4
    return struct.unpack("<%dI" % count, data[:count * 4])


def gl_form(words):
    """what a module holds that OpenGL has not though spirv-val's OpenGL rules
    pass it; empty when there is none"""
    if len(words) < 5:
        return "too short"
    if words[1] != 0x00010000:
        return "version 0x%x" % words[1]
    at = 5
    while at < len(words):
        size, op = words[at] >> 16, words[at] & 0xFFFF
        if size == 0 or at + size > len(words):
            return "bad word count"
        w = lambda k: words[at + k] if k < size else None
        if op == 15 and w(1) is not None and w(1) > 5:
            return "execution model %d" % w(1)
        if op == 26:
            return "OpTypeSampler"
        if op == 32 and w(2) in (9, 12):
            return "pointer of storage class %d" % w(2)
        if op == 59 and w(3) in (9, 12):
            return "variable of storage class %d" % w(3)
        if op == 71 and w(2) == 34 and w(3) != 0:
            return "DescriptorSet %d" % w(3)
        if op == 71 and w(2) == 11 and w(3) in (42, 43):
            return "BuiltIn %d" % w(3)
        at += size
    return ""


def entry_name(words):
    """the name of the module's last entry point"""
    name, at = "", 5
    while at < len(words):
        size = words[at] >> 16
        if size == 0:
            break
        if words[at] & 0xFFFF == 15 and size > 3:
            raw = struct.pack("<%dI" % (size - 3), *words[at + 3:at + size])
            name = raw.split(b"\0")[0].decode("utf-8", "replace")
        at += size
    return name


def gl_checker():
    path = os.environ.get("VEXA_GL_CHECK") or os.path.join(ROOT, "build", "tests", "vexa_gl_check")
    return path if os.access(path, os.X_OK) else None


def gl_driver(stage, path, words):
    """what the OpenGL driver says of a module it refuses, "" when it takes it
    or is not built here"""
    checker = gl_checker()
    if not checker:
        return ""
    status, out = run([checker, "-S", stage, "-e", entry_name(words), path])
    return "" if status in (0, 77) else "driver: " + out


def gl_cross(stage, path, words):
    """the path back through GLSL: spirv-cross, then the reference compiler's
    OpenGL front end; "" when both take the module, or where spirv-cross
    cannot name a built-in (it does so for the input module alike)"""
    with tempfile.TemporaryDirectory(prefix="vexa_cross_") as tmp:
        text = os.path.join(tmp, "cross." + stage)
        entry = entry_name(words)
        status, out = run(["spirv-cross", "--version", "450", "--no-es", "--entry", entry, "--stage", stage, path, "--output", text])
        if status != 0:
            return "spirv-cross: " + out
        with open(text, encoding="utf-8", errors="replace") as f:
            if "gl_BuiltIn_" in f.read():
                return ""
        status, out = run(["glslangValidator", "-G", "-S", stage, "-o", os.path.join(tmp, "cross.spv"), text])
        return "" if status == 0 else "glslangValidator -G: " + out


def check_gl(stage, path):
    """the complaint of every check of an OpenGL SPIR-V module, "" when all take it"""
    words = read_words(path)
    issue = gl_form(words)
    if issue:
        return "form: " + issue
    status, out = run(["spirv-val", "--target-env", "opengl4.5", path])
    if status != 0:
        return "spirv-val: " + out
    return gl_driver(stage, path, words) or gl_cross(stage, path, words)


def refused_as_input(stage, complaint, source):
    """whether the driver or the path through GLSL that refuses a written
    module refuses its Vulkan input too: then it is theirs, not the rewrite's"""
    words = read_words(source)
    if complaint.startswith("ERROR: driver:"):
        return gl_driver(stage, source, words) != ""
    if complaint.startswith("ERROR: spirv-cross:") or complaint.startswith("ERROR: glslangValidator -G:"):
        return gl_cross(stage, source, words) != ""
    return False


def check_gl_main(stage, paths):
    """checker mode, in the reference compiler's form: every path on a line of
    its own, then the ERROR lines of one that fails; exit 0 when all pass"""
    bad = 0
    for path in paths:
        complaint = check_gl(stage, path)
        print(path)
        if complaint:
            bad += 1
            for line in complaint.splitlines() or ["refused"]:
                print("ERROR: " + line)
    return 1 if bad else 0


# glslc's names of the stages HLSL has
GLSLC_STAGES = {"vert": "vertex", "frag": "fragment", "comp": "compute", "geom": "geometry", "tesc": "tesscontrol", "tese": "tesseval"}

# the integer types of DXIL that neither checker takes
WIDE_INTEGERS = re.compile(r"\b(u?int16_t|u?int64_t)[1-4]?(x[1-4])?\b")
# and, in either flavour, the templated Load and Store of byte-address
# buffers and the asuint that splits a double into two words
UNTAKEN_FORMS = re.compile(r"\.(?:Load|Store)<|\basuint\([^(),]*,[^(),]*,[^(),]*\)|\bRayQuery<|\bRaytracingAccelerationStructure\b")
# the distances the first checker takes in vertex shaders alone
STAGE_DISTANCES = re.compile(r"\bSV_(?:Clip|Cull)Distance")


def checker_lines(out, limit=5):
    """the lines of a checker's output worth keeping: its error lines (the
    first of them first), or its first line where it names none"""
    lines = [l.strip() for l in out.splitlines() if l.strip()]
    errors = [l for l in lines if "error" in l.lower()]
    return (errors or lines or ["no message"])[:limit]


def check_hlsl(dxil, stage, path):
    """(checker, complaint lines) of each HLSL checker that refuses the text"""
    refusals = []
    define = "-DNonUniformResourceIndex(x)=(x)"
    with tempfile.TemporaryDirectory(prefix="vexa_hlsl_") as tmp:
        back = os.path.join(tmp, "back.spv")
        status, out = run(["glslangValidator", "-D", "-V", "--target-env", "vulkan1.1", "-S", stage, "-e", "main", define]
                          + (["--hlsl-enable-16bit-types"] if dxil else []) + ["-o", back, path])
        if status == 0:
            status, out = run(["spirv-val", "--target-env", "vulkan1.1", back])
            if status != 0:
                refusals.append(("spirv-val (%s)" % status, checker_lines(out)))
        else:
            refusals.append(("glslangValidator (%s)" % status, checker_lines(out)))
        status, out = run(["glslc", "--target-env=vulkan1.1", "-x", "hlsl", "-fshader-stage=" + GLSLC_STAGES.get(stage, stage),
                           "-fentry-point=main", define] + (["-fhlsl-16bit-types"] if dxil else []) + ["-o", "/dev/null", path])
        if status != 0:
            refusals.append(("glslc (%s)" % status, checker_lines(out)))
    return refusals


def check_hlsl_main(mode, stage, paths):
    """checker mode, in the reference compiler's form: every path on a line of
    its own, then "ERROR: <checker> (<exit>): <line>" for each line of each
    checker that refuses it; exit 0 when both take every text. What each
    checker says is reported as it is: hlsl_verdict applies their limits."""
    bad = 0
    for path in paths:
        refusals = check_hlsl(mode == "dxil", stage, path)
        print(path)
        bad += bool(refusals)
        for checker, lines in refusals:
            for line in lines:
                print("ERROR: %s: %s" % (checker, line))
    return 1 if bad else 0


def hlsl_verdict(text_path, dxil, complaint, stage="vert"):
    """what the HLSL checkers' complaint of a text comes to: (refused by the
    first checker, refused by glslc, the complaint that counts under the
    checkers' limits, whether the text is judged at all). A batch that was
    not checked is a refusal by both."""
    lines = complaint.splitlines()
    if complaint and not any(l.startswith("ERROR: ") for l in lines):
        return True, True, complaint, True
    first = [l for l in lines if l.startswith("ERROR: glslangValidator") or l.startswith("ERROR: spirv-val")]
    second = [l for l in lines if l.startswith("ERROR: glslc")]
    with open(text_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    judged = not (dxil and WIDE_INTEGERS.search(text)) and not UNTAKEN_FORMS.search(text) and \
        not (stage in ("tesc", "tese", "geom") and STAGE_DISTANCES.search(text))
    counted = first + ([] if "EvaluateAttribute" in text else second)
    return bool(first), bool(second), "\n".join(counted), judged


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--check-gl":
        return check_gl_main(sys.argv[2], sys.argv[3:])
    if len(sys.argv) > 4 and sys.argv[1] == "--check-hlsl":
        return check_hlsl_main(sys.argv[2], sys.argv[3], sys.argv[4:])
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--backend", default="glsl", choices=sorted(BACKENDS))
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "shader"))
    parser.add_argument("--corpus", default=os.environ.get("VEXA_CORPUS") or os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--top", type=int, default=15)
    parser.add_argument("--limit", type=int, default=0, help="the first N modules only")
    parser.add_argument("--no-oracle", action="store_true")
    parser.add_argument("--list", help="write every outcome to this file")
    parser.add_argument("--wgsl-packages", default=os.path.join(ROOT, "build", "wgsl-checker"),
                        help="the folder of the WGSL checker's node_modules")
    args = parser.parse_args()

    formats = BACKENDS[args.backend]
    if not os.path.isfile(os.path.join(args.corpus, "spv.tsv")):
        print("no corpus: %s/spv.tsv not found" % args.corpus, file=sys.stderr)
        return 2
    if not os.access(args.program, os.X_OK):
        print("no program at %s (build it first)" % args.program, file=sys.stderr)
        return 2
    tools = {fmt["checker"][0] for fmt in formats} | (set() if args.no_oracle else {fmt["oracle"][0] for fmt in formats if "oracle" in fmt})
    missing = [t for t in sorted(tools) if shutil.which(t) is None]
    if any(fmt.get("wgsl") for fmt in formats):
        for package in ("webgpu/index.js", "wgsl_reflect/wgsl_reflect.module.js"):
            if not os.path.isfile(os.path.join(args.wgsl_packages, "node_modules", package)):
                missing.append("%s in %s (scripts/test.sh installs it)" % (package.split("/")[0], args.wgsl_packages))
    if missing:
        print("not installed: %s" % " ".join(missing), file=sys.stderr)
        return 2

    rows = read_corpus(args.corpus)
    if args.limit:
        rows = rows[:args.limit]
    counts = {f["name"]: collections.Counter() for f in formats}
    oracle = {f["name"]: 0 for f in formats}
    # the HLSL oracle's texts: written, taken by each checker as it says it,
    # using integer types that no checker takes, calling EvaluateAttribute*
    oracle_hlsl = {f["name"]: collections.Counter() for f in formats}
    errors = collections.defaultdict(collections.Counter)
    # a module that shows each kind of named error, rejection and unnamed failure
    shown = {}
    examples = {f["name"]: collections.defaultdict(list) for f in formats}
    listing = []
    with tempfile.TemporaryDirectory(prefix="vexa_corpus_") as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        rendered = list(pool.map(lambda row: render_module(args, formats, row[0], row[1][0], row[1][1], tmp), enumerate(rows)))
        # every written text through the checker, in batches of one format and stage
        batches = collections.defaultdict(list)
        for path, stage, results in rendered:
            for fmt, outcome, note, theirs in results:
                if outcome == "written":
                    batches[(fmt["name"], stage)].append(note)
                if theirs:
                    batches[(fmt["name"], stage)].append(theirs)
        by_name = {f["name"]: f for f in formats}
        jobs = []
        for (name, stage), paths in sorted(batches.items()):
            size = by_name[name].get("batch", 64)
            for i in range(0, len(paths), size):
                jobs.append(pool.submit(check_batch, by_name[name], stage, paths[i:i + size], args.wgsl_packages))
        verdicts = {}
        for job in jobs:
            verdicts.update(job.result())
        for path, stage, results in rendered:
            for fmt, outcome, note, theirs in results:
                name = fmt["name"]
                if "dxil" in fmt:
                    if theirs:
                        first, second, counted, judged = hlsl_verdict(theirs, fmt["dxil"], verdicts.get(theirs, "not checked"), stage)
                        c = oracle_hlsl[name]
                        c["written"] += 1
                        c["first"] += not first
                        c["glslc"] += not second
                        c["both"] += not first and not second
                        c["not judged"] += not judged
                        c["accepted"] += judged and not counted
                        with open(theirs, encoding="utf-8", errors="replace") as f:
                            c["evaluate"] += "EvaluateAttribute" in f.read()
                    if outcome == "written":
                        _, _, counted, judged = hlsl_verdict(note, fmt["dxil"], verdicts.get(note, "not checked"), stage)
                        verdicts[note] = counted
                        if not judged:
                            outcome, note = "not judged", "16- or 64-bit integers, templated loads, doubles split into words, ray queries, or distances of a stage the checker lacks them in"
                else:
                    oracle[name] += bool(theirs) and verdicts.get(theirs) == ""
                if outcome == "written":
                    complaint = verdicts.get(note, "not checked")
                    outcome = "accepted" if complaint == "" else "rejected"
                    if outcome == "rejected" and name == "GL_SPV" and refused_as_input(stage, complaint, os.path.join(args.corpus, path)):
                        outcome = "refused as its input"
                    # the reflection library parses for itself, and fails on
                    # texts the WebGPU implementation compiled: no verdict
                    if outcome == "rejected" and name == "WGSL" and "wgsl_reflect can't read the entry points" in complaint:
                        outcome = "not judged"
                    note = next((l for l in complaint.splitlines() if l.strip()), "")
                counts[name][outcome] += 1
                if outcome in ("named", "other stage"):
                    for kind in sorted(set(map(normalise, note))):
                        tally = name if outcome == "named" else name + " other"
                        errors[tally][kind] += 1
                        shown.setdefault((tally, kind), path)
                    note = note[0]
                elif outcome in ("rejected", "unnamed", "refused as its input", "other stage, not refused"):
                    examples[name][outcome].append("%s: %s" % (path, note))
                    if outcome in ("rejected", "unnamed"):
                        kind = failure_kind(note)
                        errors[name + " " + outcome][kind] += 1
                        shown.setdefault((name + " " + outcome, kind), path)
                if outcome in ("other stage", "other stage, not refused"):
                    counts[name]["stage " + stage] += 1
                else:
                    counts[name]["by stage %s %s" % (stage, outcome)] += 1
                listing.append("%s\t%s\t%s\t%s" % (name, outcome, path, note))

    total = len(rows)
    print("modules: %d (%s)" % (total, args.corpus))
    only = sorted({s for fmt in formats for s in fmt.get("only", ())})
    if only:
        print("  of the stages %s: %d; of the others: %d (left out: the format has not their stages)" % (
            " ".join(only), sum(stage in only for _, stage in rows), sum(stage not in only for _, stage in rows)))
    if any("stages" in fmt for fmt in formats):
        rendered_stages = sorted({s for fmt in formats for s in fmt.get("stages", ())})
        print("  of the stages %s: %d; of the others: %d (counted apart)" % (
            " ".join(rendered_stages), sum(stage in rendered_stages for _, stage in rows),
            sum(stage not in rendered_stages for _, stage in rows)))
    bad = 0
    for fmt in formats:
        name = fmt["name"]
        c = counts[name]
        print("\n%s (%s)" % (name, fmt["option"]))
        print("  rendered+accepted    %5d" % c["accepted"])
        print("  rendered+REJECTED    %5d" % c["rejected"])
        print("  failed, named error  %5d" % c["named"])
        print("  failed, no name      %5d" % c["unnamed"])
        if name == "WGSL":
            print("  not judged           %5d  (texts whose entry points the reflection library cannot read)" % c["not judged"])
        if "dxil" in fmt:
            print("  not judged           %5d  (forms or stages neither checker takes: 16- or 64-bit integers, templated loads and stores, doubles split into words, ray queries, distances outside vertex shaders, mesh, task and ray-tracing shaders)" % c["not judged"])
        by_stage = collections.defaultdict(collections.Counter)
        for k, n in c.items():
            if k.startswith("by stage "):
                stage, outcome = k[9:].split(" ", 1)
                by_stage[stage][outcome] += n
        if len(by_stage) > 1:
            for stage in sorted(by_stage):
                print("    %-6s %s" % (stage, ", ".join("%s %d" % (o, n) for o, n in sorted(by_stage[stage].items()))))
        if c["refused as its input"]:
            print("  REJECTED as its input %5d  (the checker refuses the Vulkan input alike)" % c["refused as its input"])
        if "stages" in fmt:
            others = sorted((k[6:], n) for k, n in c.items() if k.startswith("stage "))
            print("  other stages         %5d  (%s): %d fail naming \"%s\", %d do not" % (
                c["other stage"] + c["other stage, not refused"], ", ".join("%s %d" % o for o in others),
                c["other stage"], OTHER_STAGE_ERROR, c["other stage, not refused"]))
        if not args.no_oracle and "dxil" in fmt:
            o = oracle_hlsl[name]
            print("  %s: %d written; taken by glslangValidator+spirv-val %d, by glslc %d, by both %d;"
                  % (fmt["oracle_name"], o["written"], o["first"], o["glslc"], o["both"]))
            print("    under the rules above %d accepted, %d not judged (%d call EvaluateAttribute*)"
                  % (o["accepted"], o["not judged"], o["evaluate"]))
        elif not args.no_oracle and "oracle" in fmt:
            print("  %s: %d accepted" % (fmt["oracle_name"], oracle[name]))
        elif "oracle" not in fmt:
            print("  no oracle")
        for outcome in ("rejected", "unnamed", "refused as its input", "other stage, not refused"):
            for line in sorted(examples[name][outcome])[:10]:
                print("    %s %s" % (outcome, line))
        print("  the %d most common named errors (modules):" % args.top)
        for kind, n in errors[name].most_common(args.top):
            print("    %5d  %s  (%s)" % (n, kind, shown[(name, kind)]))
        for outcome, title in (("rejected", "rejections"), ("unnamed", "failures without a name")):
            if errors[name + " " + outcome]:
                print("  the %d most common %s (modules):" % (args.top, title))
                for kind, n in errors[name + " " + outcome].most_common(args.top):
                    print("    %5d  %s  (%s)" % (n, kind, shown[(name + " " + outcome, kind)]))
        bad += c["rejected"] + c["unnamed"] + c["other stage, not refused"]
    if args.list:
        with open(args.list, "w") as f:
            f.write("\n".join(sorted(listing)) + "\n")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
