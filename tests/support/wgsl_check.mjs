// The WGSL checker of the tests: the WebGPU implementation of the npm package
// `webgpu` on its null backend (no GPU needed) compiles each file, and with
// --pipeline makes a pipeline of every entry point, which adds the checks of
// stage interfaces, binding layouts and limits. `wgsl_reflect` finds the entry
// points and their inputs and outputs.
//
//   node wgsl_check.mjs --packages DIR [--pipeline] file.wgsl...
//
// DIR holds the node_modules of webgpu@0.6.2 and wgsl_reflect@1.6.0
// (scripts/test.sh installs them in build/wgsl-checker). Lines that begin with
// "#pragma " are our own metadata, which the implementation refuses: they are
// blanked before checking, so that line numbers stay those of the file.
//
// For each file, in order: its messages, one line each,
//   ERROR: file:line:col: message        (WARNING: and INFO: alike)
//   ERROR: file: message                 (no place: module or pipeline creation)
// then its verdict, "OK: file" or "FAIL: file". Exit status 0 when every file
// passes, 1 when one fails, 2 when the checker could not start (a line
// "ERROR: wgsl_check: ..." says why, and no file has a verdict). The
// implementation prints compilation logs of its own among these lines, in
// other shapes, which readers pass over.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const argv = process.argv.slice(2);
let packages = null;
let pipeline = false;
const files = [];
for (let i = 0; i < argv.length; i++) {
	if (argv[i] === '--packages') packages = argv[++i];
	else if (argv[i] === '--pipeline') pipeline = true;
	else files.push(argv[i]);
}

function giveUp(message) {
	console.log(`ERROR: wgsl_check: ${message}`);
	process.exit(2);
}

if (!packages) giveUp('no --packages folder');
const load = async name => {
	try {
		return await import(pathToFileURL(join(packages, 'node_modules', name)).href);
	} catch (e) {
		giveUp(`can't load ${name} from ${packages}: ${oneLine(e.message ?? e)}`);
	}
};

// a message of several lines (the implementation's error scopes say where the
// error arose on lines of their own) on one line
function oneLine(text) {
	return String(text).split('\n').map(s => s.trim()).filter(s => s.length).join(' ');
}

const { create, globals } = await load('webgpu/index.js');
const { WgslReflect, WgslParser } = pipeline ? await load('wgsl_reflect/wgsl_reflect.module.js') : {};
Object.assign(globalThis, globals);
// the instance must outlive the device: were it collected, the device's
// threads would go on with a dead instance and crash the process
const gpu = create(['backend=null']);
const adapter = await gpu.requestAdapter();
if (!adapter) giveUp('no adapter on the null backend');
const wanted = ['shader-f16', 'subgroups'];
const device = await adapter.requestDevice({ requiredFeatures: wanted.filter(f => adapter.features.has(f)) });

// The element type of an input or output by reflect's type name ("vec3f",
// "vec4<i32>", "u32"): 'float', 'sint' or 'uint'; and its component count.
function kindOf(typeName) {
	const suffix = /^vec[234]([fhiu])$/.exec(typeName);
	const template = /<\s*(\w+)\s*>/.exec(typeName);
	const element = suffix ? { f: 'f32', h: 'f16', i: 'i32', u: 'u32' }[suffix[1]] : template ? template[1] : typeName;
	return element === 'i32' ? 'sint' : element === 'u32' ? 'uint' : 'float';
}
const countOf = typeName => (/^vec([234])/.exec(typeName) ?? [0, 1])[1] * 1;
const vertexFormat = typeName => {
	const n = countOf(typeName);
	return { float: 'float32', sint: 'sint32', uint: 'uint32' }[kindOf(typeName)] + (n > 1 ? `x${n}` : '');
};
const targetFormat = typeName => ({ float: 'r8unorm', sint: 'r8sint', uint: 'r8uint' })[kindOf(typeName)];
const userIO = list => list.filter(v => typeof v.location === 'number');
const depthState = { format: 'depth32float', depthWriteEnabled: true, depthCompare: 'always' };

// The @interpolate arguments of a fragment entry point's inputs by location,
// as written: reflect keeps only the first ("linear" of "linear, centroid"),
// and the stage in front must say the same.
function interpolations(ast, entry) {
	const ret = new Map();
	const structs = new Map(ast.filter(n => n.astNodeType === 'struct').map(s => [s.name, s]));
	const fn = ast.find(n => n.astNodeType === 'function' && n.name === entry);
	const take = attributes => {
		const location = attributes?.find(a => a.name === 'location');
		const interpolate = attributes?.find(a => a.name === 'interpolate');
		if (location && interpolate) ret.set(Number([location.value].flat()[0]), [interpolate.value].flat().join(', '));
	};
	for (const arg of fn?.args ?? []) {
		take(arg.attributes);
		for (const member of structs.get(arg.type?.name)?.members ?? []) take(member.attributes);
	}
	return ret;
}

// The pipelines to make of a module, as [name, make]: a compute pipeline per
// compute entry point; a vertex stage with an attribute of its type for each
// input and a depth target; a fragment stage behind a vertex stage made to
// write its inputs, with a color target of its kind for each output, and the
// depth target when it writes frag_depth or no color.
function pipelines(module, code) {
	const reflect = new WgslReflect(code);
	const made = [];
	for (const e of reflect.entry.compute) {
		made.push([e.name, () => device.createComputePipeline({ layout: 'auto', compute: { module, entryPoint: e.name } })]);
	}
	for (const e of reflect.entry.vertex) {
		const attributes = userIO(e.inputs).map((v, k) => ({ shaderLocation: v.location, offset: 16 * k, format: vertexFormat(v.type.getTypeName()) }));
		const buffers = attributes.length ? [{ arrayStride: 16 * attributes.length, attributes }] : [];
		made.push([e.name, () => device.createRenderPipeline({ layout: 'auto', vertex: { module, entryPoint: e.name, buffers },
			depthStencil: depthState, primitive: { topology: 'point-list' } })]);
	}
	const ast = reflect.entry.fragment.length ? new WgslParser().parse(code) : [];
	for (const e of reflect.entry.fragment) {
		const interpolate = interpolations(ast, e.name);
		const members = userIO(e.inputs).map(v => {
			const how = interpolate.has(v.location) ? ` @interpolate(${interpolate.get(v.location)})` : '';
			return `\t@location(${v.location})${how} v${v.location} : ${v.type.getTypeName()},\n`;
		}).join('');
		const front = `${/\bf16\b|vec[234]h\b/.test(members) ? 'enable f16;\n' : ''}struct Out {\n\t@builtin(position) position : vec4f,\n${members}};\n` +
			`@vertex fn main() -> Out {\n\tvar out : Out;\n\treturn out;\n}\n`;
		const targets = [];
		for (const v of userIO(e.outputs)) targets[v.location] = { format: targetFormat(v.type.getTypeName()) };
		for (let k = 0; k < targets.length; k++) targets[k] ??= null;
		// a pipeline needs an attachment: one that writes no color has the depth target
		const depth = e.outputs.some(v => v.location === 'frag_depth') || targets.length === 0;
		made.push([e.name, () => device.createRenderPipeline({ layout: 'auto',
			vertex: { module: device.createShaderModule({ code: front }), entryPoint: 'main' },
			fragment: { module, entryPoint: e.name, targets },
			depthStencil: depth ? depthState : undefined, primitive: { topology: 'triangle-list' } })]);
	}
	return made;
}

// checks a file; its messages are printed, and whether it passed returned
async function check(file) {
	let code;
	try {
		code = readFileSync(file, 'utf8');
	} catch (e) {
		console.log(`ERROR: ${file}: can't read: ${oneLine(e.message)}`);
		return false;
	}
	code = code.split('\n').map(line => (line.startsWith('#pragma ') ? '' : line)).join('\n');
	device.pushErrorScope('validation');
	const module = device.createShaderModule({ code });
	const info = await module.getCompilationInfo();
	const scope = await device.popErrorScope();
	let ok = true;
	for (const m of info.messages) {
		console.log(`${m.type.toUpperCase()}: ${file}:${m.lineNum}:${m.linePos}: ${oneLine(m.message)}`);
		if (m.type === 'error') ok = false;
	}
	if (scope) {
		// the compilation messages have said it already when there are some
		if (ok) console.log(`ERROR: ${file}: ${oneLine(scope.message)}`);
		ok = false;
	}
	if (!ok || !pipeline) return ok;
	let list;
	try {
		list = pipelines(module, code);
	} catch (e) {
		console.log(`ERROR: ${file}: wgsl_reflect can't read the entry points: ${oneLine(e.message ?? e)}`);
		return false;
	}
	if (list.length === 0) {
		console.log(`ERROR: ${file}: no entry point`);
		return false;
	}
	for (const [name, make] of list) {
		device.pushErrorScope('validation');
		make();
		const error = await device.popErrorScope();
		if (error) {
			console.log(`ERROR: ${file}: pipeline of '${name}': ${oneLine(error.message)}`);
			ok = false;
		}
	}
	return ok;
}

let failed = 0;
for (const file of files) {
	const ok = await check(file);
	if (!ok) failed++;
	console.log(`${ok ? 'OK' : 'FAIL'}: ${file}`);
}
device.destroy();
process.exit(failed ? 1 : 0);
