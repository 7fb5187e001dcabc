// Runs WGSL compute shaders on the WebGPU implementation of the npm package
// `webgpu` over Vulkan, so that a test can compare the buffers a WGSL text
// leaves with those the SPIR-V module it came from leaves on the same device
// (the CPU driver, through tests/support/lavapipe_for_webgpu.c).
//
//   node wgsl_run.mjs --packages DIR jobs.json results.txt
//
// DIR holds the node_modules of webgpu@0.6.2. jobs.json is an array of jobs:
//   { "code": "shader.wgsl", "entry": "main", "groups": [x, y, z],
//     "buffers": [{ "binding": 0, "type": "storage" | "uniform",
//                   "in": "b0.bin", "out": "b0.out" }, ...] }
// Every buffer is at @group(0) @binding(N) of a bind group layout made of the
// list (not taken from the shader), holds the bytes of its "in" file, and after
// the dispatch its bytes are written to its "out" file. Lines of the text that
// begin with "#pragma " (our own metadata, which the implementation refuses)
// are blanked before compiling, so that line numbers stay those of the file.
//
// Each job appends to results.txt, as it starts and as it ends:
//   start <index>
//   done <index> ok
//   done <index> <stage> <message on one line>
// where stage is "read", "compile", "pipeline" or "run". Jobs are taken from
// --from <index> on (0 by default), so that a caller whose run stopped on a
// job (a crash of the driver, or a job past --limit seconds, after which the
// process exits with 3) can go on after it. Exit status 0 when every job was
// run, whatever its verdict; 2 when the runner could not start (a line
// "ERROR: wgsl_run: ..." on the output says why).
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const argv = process.argv.slice(2);
let packages = null;
let from = 0;
let limit = 60;
const files = [];
for (let i = 0; i < argv.length; i++) {
	if (argv[i] === '--packages') packages = argv[++i];
	else if (argv[i] === '--from') from = Number(argv[++i]);
	else if (argv[i] === '--limit') limit = Number(argv[++i]);
	else files.push(argv[i]);
}

function giveUp(message) {
	console.log(`ERROR: wgsl_run: ${message}`);
	process.exit(2);
}

// a message of several lines on one line
const oneLine = text => String(text).split('\n').map(s => s.trim()).filter(s => s.length).join(' ');

if (!packages) giveUp('no --packages folder');
if (files.length !== 2) giveUp('usage: wgsl_run.mjs --packages DIR [--from N] [--limit S] jobs.json results.txt');
const [jobsFile, resultsFile] = files;
let jobs;
try {
	jobs = JSON.parse(readFileSync(jobsFile, 'utf8'));
} catch (e) {
	giveUp(`can't read ${jobsFile}: ${oneLine(e.message)}`);
}
let webgpu;
try {
	webgpu = await import(pathToFileURL(join(packages, 'node_modules', 'webgpu/index.js')).href);
} catch (e) {
	giveUp(`can't load webgpu from ${packages}: ${oneLine(e.message ?? e)}`);
}
Object.assign(globalThis, webgpu.globals);
// the instance must outlive the device: were it collected, the device's
// threads would go on with a dead instance and crash the process
const gpu = webgpu.create(['backend=vulkan']);
const adapter = await gpu.requestAdapter();
if (!adapter) giveUp('no Vulkan adapter (VK_ICD_FILENAMES must name the manifest of lavapipe_for_webgpu)');
const wanted = ['shader-f16', 'subgroups'];
const device = await adapter.requestDevice({ requiredFeatures: wanted.filter(f => adapter.features.has(f)) });
let lost = null;
device.lost.then(info => { lost = `the device is lost: ${oneLine(info.message)}`; });

const note = line => appendFileSync(resultsFile, line + '\n');

// a failure of a stage, thrown to the loop below
class Failure extends Error {
	constructor(stage, message) {
		super(message);
		this.stage = stage;
	}
}

// what an error scope caught, as a failure of the stage
async function scoped(stage, what) {
	device.pushErrorScope('internal');
	device.pushErrorScope('out-of-memory');
	device.pushErrorScope('validation');
	let thrown = null;
	let value;
	try {
		value = await what();
	} catch (e) {
		thrown = e;
	}
	const errors = [await device.popErrorScope(), await device.popErrorScope(), await device.popErrorScope()].filter(e => e);
	if (thrown) throw thrown instanceof Failure ? thrown : new Failure(stage, oneLine(thrown.message ?? thrown));
	if (errors.length) throw new Failure(stage, errors.map(e => oneLine(e.message)).join(' '));
	return value;
}

async function run(job) {
	let code;
	try {
		code = readFileSync(job.code, 'utf8');
	} catch (e) {
		throw new Failure('read', oneLine(e.message));
	}
	code = code.split('\n').map(line => (line.startsWith('#pragma ') ? '' : line)).join('\n');
	const module = await scoped('compile', async () => {
		const made = device.createShaderModule({ code });
		const info = await made.getCompilationInfo();
		const errors = info.messages.filter(m => m.type === 'error');
		if (errors.length) throw new Failure('compile', errors.map(m => `${m.lineNum}:${m.linePos}: ${oneLine(m.message)}`).join(' '));
		return made;
	});
	const buffers = job.buffers.map(b => {
		const data = readFileSync(b.in);
		return { ...b, data, size: (data.length + 3) & ~3 };
	});
	// a storage buffer that the text declares for reading takes a read-only
	// binding: the layout's access must be the text's
	const readOnly = new Set([...code.matchAll(/@group\(0\)\s*@binding\((\d+)\)\s*var<storage,\s*read>/g)].map(m => Number(m[1])));
	const entries = buffers.map(b => ({ binding: b.binding, visibility: GPUShaderStage.COMPUTE,
		buffer: { type: b.type === 'storage' && readOnly.has(b.binding) ? 'read-only-storage' : b.type } }));
	const pipeline = await scoped('pipeline', async () => {
		const layout = device.createBindGroupLayout({ entries });
		return [layout, await device.createComputePipelineAsync({
			layout: device.createPipelineLayout({ bindGroupLayouts: [layout] }),
			compute: { module, entryPoint: job.entry ?? 'main' },
		})];
	});
	await scoped('run', async () => {
		const usage = GPUBufferUsage.STORAGE | GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST;
		for (const b of buffers) {
			b.gpu = device.createBuffer({ size: b.size, usage });
			const padded = new Uint8Array(b.size);
			padded.set(b.data);
			device.queue.writeBuffer(b.gpu, 0, padded);
			b.back = device.createBuffer({ size: b.size, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
		}
		const group = device.createBindGroup({
			layout: pipeline[0],
			entries: buffers.map(b => ({ binding: b.binding, resource: { buffer: b.gpu } })),
		});
		const encoder = device.createCommandEncoder();
		const pass = encoder.beginComputePass();
		pass.setPipeline(pipeline[1]);
		pass.setBindGroup(0, group);
		pass.dispatchWorkgroups(...(job.groups ?? [1, 1, 1]));
		pass.end();
		for (const b of buffers) encoder.copyBufferToBuffer(b.gpu, 0, b.back, 0, b.size);
		device.queue.submit([encoder.finish()]);
		for (const b of buffers) {
			await b.back.mapAsync(GPUMapMode.READ);
			writeFileSync(b.out, new Uint8Array(b.back.getMappedRange().slice(0, b.data.length)));
			b.back.unmap();
		}
	});
	for (const b of buffers) {
		b.gpu.destroy();
		b.back.destroy();
	}
}

for (let i = from; i < jobs.length; i++) {
	note(`start ${i}`);
	if (lost) {
		note(`done ${i} run ${lost}`);
		continue;
	}
	const timer = setTimeout(() => {
		note(`done ${i} run no result in ${limit} s`);
		process.exit(3);
	}, limit * 1000);
	try {
		await run(jobs[i]);
		note(`done ${i} ok`);
	} catch (e) {
		note(`done ${i} ${e instanceof Failure ? e.stage : 'run'} ${oneLine(e.message ?? e)}`);
	}
	clearTimeout(timer);
}
device.destroy();
process.exit(0);
