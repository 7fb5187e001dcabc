// What the tests of the HLSL outputs share to judge a written text. Two HLSL
// compilers must take it: the reference compiler's HLSL front end, whose
// module spirv-val must pass too, and glslc. Taking it is not enough: a text
// may compile and still bind its resources elsewhere, pack its constant
// buffers otherwise or interpolate its inputs differently from the module it
// was rendered from. So the module that the first checker makes of the text
// comes back for a round trip: a small walker of SPIR-V reads both modules
// and says what of the interface differs: registers (bindings and sets),
// constant-buffer layouts, inputs and outputs by location, and the workgroup
// size. Code is not compared; the checkers and the other tests judge it.
#pragma once

#include "backends/backend_fixtures.h"
#include "shader/ShaderTypes.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hlsl_test {

using backend_test::have_tool;
using test_tools::TempFile;

// an output option of the program and the flavour it writes
struct Mode {
	const char *option;
	const char *name;
	bool dxil; // shader model 6: 16-bit types, a register space per set
};

const Mode modes[] = {{"-hlsl", "DXIL", true}, {"-hlslbc", "DXBC", false}};

inline bool have_checkers() {
	return have_tool("glslangValidator") && have_tool("spirv-val") && have_tool("glslc");
}

// glslc's name of a stage that HLSL renders, by its extension
inline std::string glslc_stage(const std::string &extension) {
	if (extension == "vert") return "vertex";
	if (extension == "frag") return "fragment";
	if (extension == "comp") return "compute";
	if (extension == "geom") return "geometry";
	if (extension == "tesc") return "tesscontrol";
	if (extension == "tese") return "tesseval";
	return extension;
}

// What the checkers made of a text: empty `complaint` when both take it; the
// module of the reference compiler's HLSL front end in `back` when it made one.
struct Checked {
	std::string complaint;
	std::vector<uint32_t> back;
	// why neither checker judged the text (empty when they did)
	std::string unjudged;
};

// Why the checkers cannot judge a text: neither takes the 16- and 64-bit
// integer types of DXIL, the templated Load and Store of byte-address
// buffers, or the asuint that splits a double into two words; golden texts
// pin those instead. Empty when they can.
inline std::string unjudged_reason(const std::string &text, bool dxil, const std::string &stage = std::string()) {
	static const std::regex split("\\basuint\\([^(),]*,[^(),]*,[^(),]*\\)");
	if (std::regex_search(text, split)) return "the asuint of a double into two words, which neither checker takes";
	if (text.find("RayQuery<") != std::string::npos || text.find("RaytracingAccelerationStructure") != std::string::npos) {
		return "ray queries and acceleration structures, which neither checker parses";
	}
	bool distances = text.find("SV_ClipDistance") != std::string::npos || text.find("SV_CullDistance") != std::string::npos;
	if (distances && (stage == "geom" || stage == "tesc" || stage == "tese")) return "clip or cull distances outside a vertex shader, which neither checker has";
	if (text.find(".Load<") != std::string::npos || text.find(".Store<") != std::string::npos) return "templated Load or Store, which neither checker takes";
	if (text.find("GetRenderTargetSamplePosition") != std::string::npos) return "the render target's sample positions, which neither checker has";
	if (text.find("SV_StencilRef") != std::string::npos) return "the stencil reference of SV_StencilRef, which neither checker has";
	if (!dxil) return std::string();
	static const std::regex types("\\b(u?int16_t|u?int64_t)[1-4]?(x[1-4])?\\b");
	if (std::regex_search(text, types)) return "16- or 64-bit integers, which neither checker takes";
	return std::string();
}

// Runs both checkers on a text of a stage (by its extension). A checker that
// crashes or fails without a word refuses the text all the same: any exit
// status but 0 is a refusal. One that runs out of time, twice, gives no
// verdict, and its complaint says so (test_tools::timeout_note).
inline Checked check_hlsl(const std::string &text, const std::string &stage, bool dxil) {
	// the seconds a checker takes at most on an idle machine
	const unsigned limit = 30;
	const std::string define = " '-DNonUniformResourceIndex(x)=(x)'";
	TempFile source("check.hlsl");
	TempFile module("back.spv");
	std::ofstream(source.path, std::ios::binary) << text;
	Checked ret;
	ret.unjudged = unjudged_reason(text, dxil, stage);
	if (!ret.unjudged.empty()) return ret;
	test_tools::TimedRun run = test_tools::capture_timed("glslangValidator -D -V --target-env vulkan1.1 -S " + stage + " -e main" + define +
			(dxil ? " --hlsl-enable-16bit-types" : "") + " -o " + module.path + " " + source.path,
		limit);
	if (run.timed_out) {
		ret.complaint += test_tools::timeout_note("glslangValidator", run.seconds);
	} else if (run.status == 0) {
		ret.back = test_tools::read_words(module.path);
		std::string val = test_tools::spirv_val(ret.back, "vulkan1.1");
		if (!val.empty()) ret.complaint += "spirv-val of glslangValidator's module: " + val;
	} else {
		ret.complaint += "glslangValidator (exit " + std::to_string(run.status) + "): " + (run.output.empty() ? std::string("no message\n") : run.output);
	}
	// glslc refuses every input that the interpolation functions take
	// (its legalization wants a pointer to the input where HLSL reads its
	// value): the first checker alone judges texts that call them
	if (text.find("EvaluateAttribute") != std::string::npos) return ret;
	run = test_tools::capture_timed("glslc --target-env=vulkan1.1 -x hlsl -fshader-stage=" + glslc_stage(stage) + " -fentry-point=main" + define +
			(dxil ? " -fhlsl-16bit-types" : "") + " -o /dev/null " + source.path,
		limit);
	if (run.timed_out) ret.complaint += test_tools::timeout_note("glslc", run.seconds);
	else if (run.status != 0) ret.complaint += "glslc (exit " + std::to_string(run.status) + "): " + (run.output.empty() ? std::string("no message\n") : run.output);
	return ret;
}

// The numbers of SPIR-V that the walker reads.
namespace op {
enum : uint32_t {
	Name = 5, MemberName = 6, EntryPoint = 15, ExecutionMode = 16, TypeFirst = 19, TypeBool = 20, TypeInt = 21, TypeFloat = 22,
	TypeVector = 23, TypeMatrix = 24, TypeImage = 25, TypeSampler = 26, TypeSampledImage = 27, TypeArray = 28, TypeRuntimeArray = 29,
	TypeStruct = 30, TypePointer = 32, TypeLast = 39, Constant = 43, ConstantComposite = 44, SpecConstant = 50,
	SpecConstantComposite = 51, Function = 54, FunctionCall = 57, Variable = 59, ImageTexelPointer = 60, Load = 61, Store = 62,
	CopyMemory = 63, AccessChain = 65, InBoundsAccessChain = 66, PtrAccessChain = 67, ArrayLength = 68, CopyObject = 83,
	AtomicFirst = 227, AtomicStore = 228, AtomicLast = 242, Decorate = 71, MemberDecorate = 72, ExecutionModeId = 331,
	TypeAccelerationStructure = 5341,
};
} // namespace op

namespace decoration {
enum : uint32_t {
	Block = 2, BufferBlock = 3, RowMajor = 4, ColMajor = 5, ArrayStride = 6, MatrixStride = 7, BuiltIn = 11, NoPerspective = 13,
	Flat = 14, Patch = 15, Centroid = 16, Sample = 17, Location = 30, Binding = 33, DescriptorSet = 34, Offset = 35,
};
} // namespace decoration

namespace model {
enum : uint32_t { TessellationControl = 1, TessellationEvaluation = 2, Geometry = 3, Fragment = 4, GLCompute = 5 };
} // namespace model

namespace storage {
enum : uint32_t { UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, PushConstant = 9, StorageBuffer = 12 };
} // namespace storage

// What the round trip reads of a module: names, decorations, types,
// constants, the global variables and which of them the functions use, and
// the execution modes of the last entry point (the one the program renders).
struct Module {
	using Decorations = std::map<uint32_t, std::vector<uint32_t>>;
	struct Variable {
		uint32_t id = 0;
		uint32_t type = 0; // the pointee
		uint32_t storage = 0;
	};

	uint32_t model = ~0u;
	std::map<uint32_t, std::vector<uint32_t>> types; // the words of each OpType*, by result id
	std::map<uint32_t, uint32_t> values;             // the first word of each scalar constant, specialized or not
	std::map<uint32_t, std::vector<uint32_t>> composites;
	std::map<uint32_t, std::string> names;
	std::map<std::pair<uint32_t, uint32_t>, std::string> member_names;
	std::map<uint32_t, Decorations> decorations;
	std::map<std::pair<uint32_t, uint32_t>, Decorations> member_decorations;
	std::vector<Variable> variables;
	std::set<uint32_t> used; // globals that a function loads, stores, indexes, passes or takes apart
	std::set<uint32_t> written; // globals that a function stores to, whole or through access chains
	std::map<uint32_t, std::vector<uint32_t>> modes;

	explicit Module(const std::vector<uint32_t> &words) {
		uint32_t entry = ~0u;
		std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> all_modes;
		std::map<uint32_t, uint32_t> chains; // access chain -> what it indexes
		auto base_of = [&](uint32_t pointer) {
			for (auto it = chains.find(pointer); it != chains.end(); it = chains.find(pointer)) pointer = it->second;
			return pointer;
		};
		bool in_functions = false;
		for (size_t at = 5; at < words.size();) {
			uint32_t size = words[at] >> 16, code = words[at] & 0xffffu;
			if (size == 0 || at + size > words.size()) break;
			std::vector<uint32_t> w(words.begin() + static_cast<long>(at), words.begin() + static_cast<long>(at + size));
			at += size;
			auto word = [&](size_t k) { return k < w.size() ? w[k] : 0u; };
			if (code == op::Name && size > 2) names[w[1]] = text_of(w, 2);
			else if (code == op::MemberName && size > 3) member_names[{w[1], w[2]}] = text_of(w, 3);
			else if (code == op::EntryPoint && size > 3) {
				model = w[1];
				entry = w[2];
			} else if ((code == op::ExecutionMode || code == op::ExecutionModeId) && size > 2) {
				all_modes[w[1]][w[2]] = std::vector<uint32_t>(w.begin() + 3, w.end());
			} else if (code == op::Decorate && size > 2) {
				decorations[w[1]][w[2]] = std::vector<uint32_t>(w.begin() + 3, w.end());
			} else if (code == op::MemberDecorate && size > 3) {
				member_decorations[{w[1], w[2]}][w[3]] = std::vector<uint32_t>(w.begin() + 4, w.end());
			} else if ((code >= op::TypeFirst && code <= op::TypeLast) || code == op::TypeAccelerationStructure) {
				if (size > 1) types[w[1]] = w;
			} else if ((code == op::Constant || code == op::SpecConstant) && size > 3) {
				values[w[2]] = w[3];
			} else if ((code == op::ConstantComposite || code == op::SpecConstantComposite) && size > 2) {
				composites[w[2]] = std::vector<uint32_t>(w.begin() + 3, w.end());
			} else if (code == op::Function) {
				in_functions = true;
			} else if (code == op::Variable && !in_functions && size > 3) {
				auto pointer = types.find(w[1]);
				Variable variable;
				variable.id = w[2];
				variable.storage = w[3];
				variable.type = (pointer != types.end() && pointer->second.size() > 3) ? pointer->second[3] : 0;
				variables.push_back(variable);
			} else if (in_functions) {
				// the operands that may be a global variable
				switch (code) {
					case op::AccessChain: case op::InBoundsAccessChain: case op::PtrAccessChain:
						chains[word(2)] = word(3);
						used.insert(word(3));
						break;
					case op::Load: case op::ArrayLength: case op::ImageTexelPointer: case op::CopyObject:
						used.insert(word(3));
						break;
					case op::Store: case op::AtomicStore:
						used.insert(word(1));
						written.insert(base_of(word(1)));
						break;
					case op::CopyMemory:
						used.insert(word(1));
						used.insert(word(2));
						written.insert(base_of(word(1)));
						break;
					case op::FunctionCall:
						for (size_t k = 4; k < w.size(); k++) used.insert(w[k]);
						break;
					default:
						if (code >= op::AtomicFirst && code <= op::AtomicLast) used.insert(word(3));
						break;
				}
			}
		}
		modes = all_modes[entry];
	}

	static std::string text_of(const std::vector<uint32_t> &w, size_t from) {
		std::string ret;
		for (size_t k = from; k < w.size(); k++) {
			for (uint32_t b = 0; b < 4; b++) {
				char c = static_cast<char>((w[k] >> (8 * b)) & 0xffu);
				if (c == 0) return ret;
				ret += c;
			}
		}
		return ret;
	}

	const std::vector<uint32_t> *decoration_of(uint32_t id, uint32_t which) const {
		auto it = decorations.find(id);
		if (it == decorations.end()) return nullptr;
		auto found = it->second.find(which);
		return found == it->second.end() ? nullptr : &found->second;
	}
	const std::vector<uint32_t> *member_decoration(uint32_t structure, uint32_t member, uint32_t which) const {
		auto it = member_decorations.find({structure, member});
		if (it == member_decorations.end()) return nullptr;
		auto found = it->second.find(which);
		return found == it->second.end() ? nullptr : &found->second;
	}
	// the first operand of a decoration, or `absent`
	uint32_t decoration_value(uint32_t id, uint32_t which, uint32_t absent = ~0u) const {
		const std::vector<uint32_t> *operands = decoration_of(id, which);
		return (operands && !operands->empty()) ? (*operands)[0] : absent;
	}
	uint32_t member_value(uint32_t structure, uint32_t member, uint32_t which, uint32_t absent = ~0u) const {
		const std::vector<uint32_t> *operands = member_decoration(structure, member, which);
		return (operands && !operands->empty()) ? (*operands)[0] : absent;
	}
	const std::vector<uint32_t> &type(uint32_t id) const {
		static const std::vector<uint32_t> none;
		auto it = types.find(id);
		return it == types.end() ? none : it->second;
	}
	uint32_t opcode(uint32_t id) const {
		const std::vector<uint32_t> &t = type(id);
		return t.empty() ? 0 : (t[0] & 0xffffu);
	}
	// the type below every level of arrays
	uint32_t element(uint32_t id) const {
		while (opcode(id) == op::TypeArray || opcode(id) == op::TypeRuntimeArray) id = type(id)[2];
		return id;
	}
	std::string name(uint32_t id) const {
		auto it = names.find(id);
		return (it == names.end() || it->second.empty()) ? "%" + std::to_string(id) : it->second;
	}
	std::string member_name(uint32_t structure, uint32_t member) const {
		auto it = member_names.find({structure, member});
		return (it == member_names.end() || it->second.empty()) ? std::to_string(member) : it->second;
	}

	// A type as the round trip compares it: component kinds, counts and
	// array lengths, and the widths when `widths` (DXBC's minimum-precision
	// types have none of their own); a structure by its members' types.
	std::string describe(uint32_t id, bool widths) const {
		const std::vector<uint32_t> &t = type(id);
		auto at = [&](size_t k) { return k < t.size() ? t[k] : 0u; };
		switch (opcode(id)) {
			case op::TypeBool: return "bool";
			case op::TypeInt: return std::string(at(3) ? "int" : "uint") + (widths ? std::to_string(at(2)) : "");
			case op::TypeFloat: return "float" + (widths ? std::to_string(at(2)) : "");
			case op::TypeVector: return describe(at(2), widths) + "x" + std::to_string(at(3));
			case op::TypeMatrix: return "matrix of " + std::to_string(at(3)) + " columns of " + describe(at(2), widths);
			case op::TypeArray: {
				auto length = values.find(at(3));
				return "array[" + (length == values.end() ? std::string("?") : std::to_string(length->second)) + "] of " + describe(at(2), widths);
			}
			case op::TypeRuntimeArray: return "array[] of " + describe(at(2), widths);
			case op::TypeStruct: {
				std::string ret = "struct {";
				for (size_t k = 2; k < t.size(); k++) ret += (k > 2 ? ", " : " ") + describe(t[k], widths);
				return ret + " }";
			}
			case op::TypeImage: return "image";
			case op::TypeSampler: return "sampler";
			default: return "type " + std::to_string(id);
		}
	}
	// whether the components of a type (through arrays, matrices and vectors) are floats
	bool is_float(uint32_t id) const {
		id = element(id);
		if (opcode(id) == op::TypeMatrix) id = type(id)[2];
		if (opcode(id) == op::TypeVector) id = type(id)[2];
		return opcode(id) == op::TypeFloat;
	}
	// the locations a value of the type takes (a 64-bit vector of more than two components takes two)
	uint32_t locations(uint32_t id) const {
		const std::vector<uint32_t> &t = type(id);
		switch (opcode(id)) {
			case op::TypeArray: {
				auto length = values.find(t[3]);
				return (length == values.end() ? 1u : length->second) * locations(t[2]);
			}
			case op::TypeMatrix: return t[3] * locations(t[2]);
			case op::TypeVector: return (t[3] > 2 && opcode(t[2]) != op::TypeBool && type(t[2])[2] == 64) ? 2u : 1u;
			case op::TypeStruct: {
				uint32_t ret = 0;
				for (size_t k = 2; k < t.size(); k++) ret += locations(t[k]);
				return ret;
			}
			default: return 1;
		}
	}
	bool is_builtin(uint32_t variable, uint32_t type_id) const {
		if (decoration_of(variable, decoration::BuiltIn)) return true;
		uint32_t structure = element(type_id);
		const std::vector<uint32_t> &t = type(structure);
		if (opcode(structure) != op::TypeStruct) return false;
		for (uint32_t k = 0; k + 2 < t.size(); k++) {
			if (member_decoration(structure, k, decoration::BuiltIn)) return true;
		}
		return false;
	}
};

// A resource of a module: its register letter (b constant buffers, t
// textures and texel buffers, s samplers, u storage images, texel and storage
// buffers), the offset that moves its binding, its set and binding.
struct Resource {
	uint32_t id = 0;
	std::string name;
	char letter = 0;
	int kind = -1; // the BindingOffsets kind; -1 for push constants
	bool push = false;
	uint32_t set = 0;
	uint32_t binding = 0;
	uint32_t block = 0; // the structure of a uniform or push-constant block
	bool used = false;
};

inline std::string register_name(char letter, uint32_t number, uint32_t space) {
	return std::string(1, letter) + std::to_string(number) + " space" + std::to_string(space);
}

inline std::vector<Resource> resources_of(const Module &module) {
	using Kind = Vexa::BindingOffsets;
	std::vector<Resource> ret;
	for (const Module::Variable &variable : module.variables) {
		if (variable.storage != storage::UniformConstant && variable.storage != storage::Uniform &&
			variable.storage != storage::StorageBuffer && variable.storage != storage::PushConstant) {
			continue;
		}
		Resource resource;
		resource.id = variable.id;
		resource.name = module.name(variable.id);
		resource.set = module.decoration_value(variable.id, decoration::DescriptorSet, 0);
		resource.binding = module.decoration_value(variable.id, decoration::Binding, 0);
		resource.used = module.used.count(variable.id) != 0;
		uint32_t element = module.element(variable.type);
		const std::vector<uint32_t> &t = module.type(element);
		// a block without an instance name goes by its type's
		if (!module.names.count(variable.id) || module.names.at(variable.id).empty()) resource.name = module.name(element);
		uint32_t code = module.opcode(element);
		if (variable.storage == storage::PushConstant) {
			resource.letter = 'b';
			resource.push = true;
			resource.block = element;
		} else if (variable.storage == storage::StorageBuffer || module.decoration_of(element, decoration::BufferBlock)) {
			resource.letter = 'u';
			resource.kind = Kind::Storage;
		} else if (variable.storage == storage::Uniform) {
			resource.letter = 'b';
			resource.kind = Kind::Uniform;
			resource.block = element;
		} else if (code == op::TypeSampler) {
			resource.letter = 's';
			resource.kind = Kind::Sampler;
		} else if (code == op::TypeAccelerationStructure) {
			resource.letter = 't';
			resource.kind = Kind::Tracing;
		} else if (code == op::TypeImage || code == op::TypeSampledImage) {
			const std::vector<uint32_t> &image = code == op::TypeImage ? t : module.type(t[2]);
			bool buffer = image.size() > 3 && image[3] == 5;
			bool storage_image = image.size() > 7 && image[7] == 2;
			resource.letter = storage_image ? 'u' : 't';
			resource.kind = storage_image ? Kind::Surface : buffer ? Kind::Texel : Kind::Texture;
		} else {
			continue;
		}
		ret.push_back(resource);
	}
	return ret;
}

// Compares the members of a block of the original module with those of the
// text's module, in order and into structures: offsets, matrix strides,
// majorness, array strides and types. Each difference is a line of `out`.
inline void compare_members(const Module &a, uint32_t sa, const Module &b, uint32_t sb, const std::string &path, bool widths,
	std::string &out) {
	const std::vector<uint32_t> &ta = a.type(sa), &tb = b.type(sb);
	if (a.opcode(sa) != op::TypeStruct || b.opcode(sb) != op::TypeStruct) {
		out += path + ": not a structure in both modules\n";
		return;
	}
	if (ta.size() != tb.size()) {
		out += path + ": " + std::to_string(ta.size() - 2) + " members, " + std::to_string(tb.size() - 2) + " in the text's module\n";
	}
	auto number = [](uint32_t value) { return value == ~0u ? std::string("none") : std::to_string(value); };
	for (uint32_t k = 0; k + 2 < ta.size() && k + 2 < tb.size(); k++) {
		const std::string member = path + "." + a.member_name(sa, k);
		uint32_t ma = ta[k + 2], mb = tb[k + 2];
		std::string da = a.describe(ma, widths), db = b.describe(mb, widths);
		if (da != db) {
			out += member + ": type " + da + ", " + db + " in the text's module\n";
			continue;
		}
		for (uint32_t which : {uint32_t(decoration::Offset), uint32_t(decoration::MatrixStride)}) {
			uint32_t va = a.member_value(sa, k, which), vb = b.member_value(sb, k, which);
			if (va != vb) {
				out += member + ": " + (which == decoration::Offset ? "Offset " : "MatrixStride ") + number(va) + ", " + number(vb) +
					" in the text's module\n";
			}
		}
		uint32_t ea = a.element(ma), eb = b.element(mb);
		if (a.opcode(ea) == op::TypeMatrix) {
			// without a decoration a matrix is column-major
			auto major = [](const Module &m, uint32_t s, uint32_t i) {
				return m.member_decoration(s, i, decoration::RowMajor) ? "RowMajor" : "ColMajor";
			};
			if (std::string(major(a, sa, k)) != major(b, sb, k)) {
				out += member + ": " + major(a, sa, k) + ", " + major(b, sb, k) + " in the text's module\n";
			}
		}
		// the strides of every level of arrays
		std::string level;
		for (uint32_t xa = ma, xb = mb; a.opcode(xa) == op::TypeArray || a.opcode(xa) == op::TypeRuntimeArray;
			 xa = a.type(xa)[2], xb = b.type(xb)[2], level += "[]") {
			uint32_t va = a.decoration_value(xa, decoration::ArrayStride), vb = b.decoration_value(xb, decoration::ArrayStride);
			if (va != vb) out += member + level + ": ArrayStride " + number(va) + ", " + number(vb) + " in the text's module\n";
		}
		if (a.opcode(ea) == op::TypeStruct) compare_members(a, ea, b, eb, member, widths, out);
	}
}

// An input or output of the entry point, apart from the built-ins.
struct Interface {
	uint32_t storage = 0;
	uint32_t location = 0;
	std::string name;
	std::string type;
	bool is_float = false;
	std::set<uint32_t> interpolation; // Flat, NoPerspective, Centroid, Sample
	bool used = false;
	bool patch = false; // once per patch, not per vertex
};

// Whether an input or output is an array over the vertices of a primitive
// or patch: the inputs of geometry shaders, the inputs and outputs of
// tessellation control shaders and the inputs of tessellation evaluation
// shaders, apart from the patch ones.
inline bool per_vertex(const Module &module, const Module::Variable &variable) {
	if (module.decoration_of(variable.id, decoration::Patch) || module.opcode(variable.type) != op::TypeArray) return false;
	switch (module.model) {
		case model::Geometry: case model::TessellationEvaluation: return variable.storage == storage::Input;
		case model::TessellationControl: return true;
		default: return false;
	}
}

// The inputs and outputs of a module by (storage, location). The reference
// compiler's HLSL front end splits an array of an interface structure into
// a variable per element ("name[k]"), each with a location; they are
// gathered back into the array they were, at the location of the first.
// A block or structure is a member of the text's interface structure per
// member of its own, so it is taken apart here: each member ("name.member")
// at the next location (the variable's, then past the locations of the
// members before it; a member's own Location wins), with the member's
// interpolation over the variable's. The HLSL outputs refuse arrays of them
// and members that are structures, which stay whole. A per-vertex variable
// counts by its element: a GLSL module sizes the inputs of a tessellation
// stage by the most vertices a patch may have, the HLSL front end by the
// patch's. Patch variables have keys of their own, so that a value of the
// patch never matches one of each vertex.
inline std::map<std::pair<uint32_t, uint32_t>, Interface> interfaces_of(const Module &module, bool widths) {
	std::map<std::pair<uint32_t, uint32_t>, Interface> ret;
	struct Split {
		uint32_t storage = 0;
		std::map<uint32_t, uint32_t> elements; // index -> variable
		uint32_t type = 0;
	};
	std::map<std::pair<uint32_t, std::string>, Split> splits;
	const uint32_t kinds[] = {decoration::Flat, decoration::NoPerspective, decoration::Centroid, decoration::Sample};
	auto key = [](const Interface &entry) { return std::make_pair(entry.storage | (entry.patch ? 0x100u : 0u), entry.location); };
	auto make = [&](uint32_t variable, uint32_t storage_class, const std::string &type) {
		Interface entry;
		entry.storage = storage_class;
		entry.patch = module.decoration_of(variable, decoration::Patch) != nullptr;
		entry.location = module.decoration_value(variable, decoration::Location);
		entry.name = module.name(variable);
		entry.type = type;
		entry.used = module.used.count(variable) != 0;
		for (uint32_t kind : kinds) {
			if (module.decoration_of(variable, kind)) entry.interpolation.insert(kind);
		}
		return entry;
	};
	// The HLSL front end takes a domain shader's SV_PrimitiveID for an input
	// of its own, at a location of the counter the other inputs share: it is
	// no input of the text, and the inputs after it move back one place.
	uint32_t primitive = ~0u;
	for (const Module::Variable &variable : module.variables) {
		if (module.model == model::TessellationEvaluation && variable.storage == storage::Input && module.name(variable.id) == "gl_PrimitiveID" &&
			!module.is_builtin(variable.id, variable.type)) {
			primitive = module.decoration_value(variable.id, decoration::Location);
		}
	}
	auto place = [&](const Interface &entry) {
		Interface moved = entry;
		if (primitive != ~0u && entry.storage == storage::Input && entry.location != ~0u && entry.location > primitive) moved.location--;
		return moved;
	};
	for (const Module::Variable &variable : module.variables) {
		if (variable.storage != storage::Input && variable.storage != storage::Output) continue;
		if (module.is_builtin(variable.id, variable.type)) continue;
		const std::string name = module.name(variable.id);
		if (primitive != ~0u && variable.storage == storage::Input && name == "gl_PrimitiveID") continue;
		// nor does it know SV_Barycentrics: the weights of the entry point's
		// parameters become inputs of their own after the others
		if (module.model == model::Fragment && variable.storage == storage::Input && (name == "gl_BaryCoordEXT" || name == "gl_BaryCoordNoPerspEXT")) continue;
		const uint32_t type = per_vertex(module, variable) ? module.type(variable.type)[2] : variable.type;
		size_t open = name.rfind('[');
		if (name.size() > 2 && name.back() == ']' && open != std::string::npos && open + 2 < name.size() &&
			name.find_first_not_of("0123456789", open + 1) == name.size() - 1) {
			Split &split = splits[{variable.storage, name.substr(0, open)}];
			split.storage = variable.storage;
			split.type = type;
			split.elements[static_cast<uint32_t>(std::stoul(name.substr(open + 1)))] = variable.id;
			continue;
		}
		if (module.opcode(type) == op::TypeStruct) {
			const std::vector<uint32_t> &t = module.type(type);
			uint32_t next = module.decoration_value(variable.id, decoration::Location);
			for (uint32_t k = 0; k + 2 < t.size(); k++) {
				Interface entry = make(variable.id, variable.storage, module.describe(t[k + 2], widths));
				entry.name = name + "." + module.member_name(type, k);
				entry.is_float = module.is_float(t[k + 2]);
				next = module.member_value(type, k, decoration::Location, next);
				entry.location = next;
				for (uint32_t kind : kinds) {
					if (module.member_decoration(type, k, kind)) entry.interpolation.insert(kind);
				}
				if (module.member_decoration(type, k, decoration::Patch)) entry.patch = true;
				entry = place(entry);
				ret[key(entry)] = entry;
				if (next != ~0u) next += module.locations(t[k + 2]);
			}
			continue;
		}
		Interface entry = make(variable.id, variable.storage, module.describe(type, widths));
		entry.is_float = module.is_float(type);
		entry = place(entry);
		ret[key(entry)] = entry;
	}
	for (const auto &split : splits) {
		uint32_t first = split.second.elements.begin()->first;
		uint32_t variable = split.second.elements.begin()->second;
		uint32_t count = split.second.elements.rbegin()->first + 1;
		Interface entry = make(variable, split.second.storage, "array[" + std::to_string(count) + "] of " + module.describe(split.second.type, widths));
		entry.is_float = module.is_float(split.second.type);
		entry.name = split.first.second;
		// the elements may all stand at the array's location, or each at its own
		std::set<uint32_t> places;
		for (const auto &element : split.second.elements) places.insert(module.decoration_value(element.second, decoration::Location));
		if (places.size() > 1) entry.location -= first * module.locations(split.second.type);
		entry = place(entry);
		ret[key(entry)] = entry;
	}
	return ret;
}

// The workgroup size of a compute module: its WorkgroupSize constant, else
// its LocalSize or LocalSizeId mode (specialization constants at their
// default values). Empty for no size.
inline std::vector<uint32_t> local_size(const Module &module) {
	for (const auto &composite : module.composites) {
		if (module.decoration_value(composite.first, decoration::BuiltIn) != 25u) continue;
		std::vector<uint32_t> ret;
		for (uint32_t id : composite.second) ret.push_back(module.values.count(id) ? module.values.at(id) : ~0u);
		return ret;
	}
	auto mode = module.modes.find(17);
	if (mode != module.modes.end()) return mode->second;
	mode = module.modes.find(38);
	std::vector<uint32_t> ret;
	if (mode != module.modes.end()) {
		for (uint32_t id : mode->second) ret.push_back(module.values.count(id) ? module.values.at(id) : ~0u);
	}
	return ret;
}

// The execution modes of the primitives of a stage, with their literals,
// that a text must keep: of a geometry shader its input and output
// primitives, its vertex count and its instances (the front end says
// Invocations 1 where GLSL may say none); of a hull shader its domain,
// spacing, winding, point mode and control points; of a domain shader its
// domain alone, as HLSL says the rest in the hull shader.
inline std::map<uint32_t, std::vector<uint32_t>> primitive_modes(const Module &module) {
	static const std::set<uint32_t> geometry = {0, 19, 20, 21, 22, 23, 26, 27, 28, 29};
	static const std::set<uint32_t> control = {1, 2, 3, 4, 5, 10, 22, 24, 25, 26};
	static const std::set<uint32_t> evaluation = {22, 24, 25};
	const std::set<uint32_t> *kept = module.model == model::Geometry ? &geometry
		: module.model == model::TessellationControl                   ? &control
		: module.model == model::TessellationEvaluation                ? &evaluation
																	   : nullptr;
	std::map<uint32_t, std::vector<uint32_t>> ret;
	if (!kept) return ret;
	for (const auto &mode : module.modes) {
		if (kept->count(mode.first)) ret.insert(mode);
	}
	if (module.model == model::Geometry && !ret.count(0)) ret[0] = {1};
	return ret;
}

inline std::string mode_text(uint32_t mode, const std::vector<uint32_t> &literals) {
	static const std::map<uint32_t, const char *> names = {{0, "Invocations"}, {1, "SpacingEqual"}, {2, "SpacingFractionalEven"},
		{3, "SpacingFractionalOdd"}, {4, "VertexOrderCw"}, {5, "VertexOrderCcw"}, {10, "PointMode"}, {19, "InputPoints"}, {20, "InputLines"},
		{21, "InputLinesAdjacency"}, {22, "Triangles"}, {23, "InputTrianglesAdjacency"}, {24, "Quads"}, {25, "Isolines"},
		{26, "OutputVertices"}, {27, "OutputPoints"}, {28, "OutputLineStrip"}, {29, "OutputTriangleStrip"}};
	auto name = names.find(mode);
	std::string ret = name == names.end() ? "mode " + std::to_string(mode) : std::string(name->second);
	for (uint32_t literal : literals) ret += " " + std::to_string(literal);
	return ret;
}

// whether a function stores to a variable of the built-in, whole or through an access chain
inline bool writes_builtin(const Module &module, uint32_t builtin) {
	for (const Module::Variable &variable : module.variables) {
		if (module.decoration_value(variable.id, decoration::BuiltIn) == builtin && module.written.count(variable.id)) return true;
	}
	return false;
}

// What differs between the module a text was rendered from (`original`) and
// the module the reference compiler's HLSL front end made of the text
// (`back`), a line each; empty when nothing does. A resource the original's
// functions use must stand on the register of its kind that its binding,
// moved by `offsets`, gives (in DXIL in the space of its set, moved by the
// space offset; in DXBC in space 0), and a uniform block keeps its members'
// layout. A push-constant block comes back as a constant buffer of the same
// layout, on a register of its own. The text's module has no resource the
// original lacks. Inputs and outputs compare by location, blocks and
// structures member by member (those the original's functions use must be
// there): type and interpolation, Flat only on floats (the front end makes
// integer inputs Flat itself); per-vertex ones by their elements, and patch
// ones apart. A compute module keeps its workgroup size; a geometry or
// tessellation module the modes of its primitives, and a hull shader writes
// the tessellation levels that the original writes.
// Resources match by register alone: the text's names are not the module's.
inline std::string round_trip(const std::vector<uint32_t> &original_words, const std::vector<uint32_t> &back_words, bool dxil,
	const Vexa::BindingOffsets &offsets = Vexa::BindingOffsets()) {
	const Module a(original_words), b(back_words);
	std::string out;
	if (a.model != b.model) out += "execution model " + std::to_string(a.model) + ", " + std::to_string(b.model) + " in the text's module\n";

	// resources
	std::vector<Resource> ra = resources_of(a), rb = resources_of(b);
	std::vector<bool> matched(rb.size(), false);
	std::vector<const Resource *> pushes;
	for (const Resource &resource : ra) {
		if (resource.push) {
			if (resource.used) pushes.push_back(&resource);
			continue;
		}
		int64_t binding = static_cast<int64_t>(resource.binding) + offsets.offsets[resource.kind];
		int64_t space = dxil ? static_cast<int64_t>(resource.set) + offsets.offsets[Vexa::BindingOffsets::Space] : 0;
		const std::string what = "'" + resource.name + "' (set " + std::to_string(resource.set) + ", binding " + std::to_string(resource.binding) + ")";
		size_t found = rb.size(), elsewhere = rb.size();
		for (size_t i = 0; i < rb.size(); i++) {
			if (rb[i].letter != resource.letter || rb[i].binding != binding) continue;
			if (rb[i].set == space) found = i;
			else elsewhere = i;
		}
		if (found == rb.size()) {
			if (!resource.used) continue;
			out += what + ": not on " + register_name(resource.letter, static_cast<uint32_t>(binding), static_cast<uint32_t>(space)) + " in the text's module";
			if (elsewhere < rb.size()) out += " (" + rb[elsewhere].name + " is on space" + std::to_string(rb[elsewhere].set) + ")";
			out += "\n";
			continue;
		}
		matched[found] = true;
		if (resource.block) compare_members(a, resource.block, b, rb[found].block, "'" + resource.name + "'", dxil, out);
	}
	for (const Resource *push : pushes) {
		std::string best;
		size_t chosen = rb.size();
		for (size_t i = 0; i < rb.size(); i++) {
			if (matched[i] || rb[i].letter != 'b' || !rb[i].block) continue;
			std::string differences;
			compare_members(a, push->block, b, rb[i].block, "push constants '" + push->name + "'", dxil, differences);
			if (chosen == rb.size() || differences.size() < best.size()) {
				chosen = i;
				best = differences;
			}
		}
		if (chosen == rb.size()) {
			out += "push constants '" + push->name + "': no constant buffer of them in the text's module\n";
			continue;
		}
		matched[chosen] = true;
		out += best;
	}
	for (size_t i = 0; i < rb.size(); i++) {
		if (!matched[i]) {
			out += "'" + rb[i].name + "' on " + register_name(rb[i].letter, rb[i].binding, rb[i].set) + " of the text's module is no resource of the module\n";
		}
	}

	// inputs and outputs
	std::map<std::pair<uint32_t, uint32_t>, Interface> ia = interfaces_of(a, dxil), ib = interfaces_of(b, dxil);
	auto where = [](const Interface &entry) {
		return std::string(entry.patch ? "patch " : "") + (entry.storage == storage::Input ? "input" : "output") + " '" + entry.name +
			"' at location " + std::to_string(entry.location);
	};
	static const std::map<uint32_t, const char *> kind_names = {
		{decoration::Flat, "Flat"}, {decoration::NoPerspective, "NoPerspective"}, {decoration::Centroid, "Centroid"}, {decoration::Sample, "Sample"}};
	for (const auto &entry : ia) {
		const Interface &x = entry.second;
		auto other = ib.find(entry.first);
		if (other == ib.end()) {
			if (x.used) out += where(x) + ": not in the text's module\n";
			continue;
		}
		const Interface &y = other->second;
		if (x.type != y.type) out += where(x) + ": type " + x.type + ", " + y.type + " in the text's module\n";
		for (const auto &kind : kind_names) {
			if (kind.first == decoration::Flat && !x.is_float) continue;
			bool in_a = x.interpolation.count(kind.first) != 0, in_b = y.interpolation.count(kind.first) != 0;
			if (in_a != in_b) out += where(x) + ": " + (in_a ? "" : "no ") + kind.second + ", " + (in_b ? "" : "no ") + kind.second + " in the text's module\n";
		}
	}
	for (const auto &entry : ib) {
		if (!ia.count(entry.first)) out += where(entry.second) + " of the text's module is not in the module\n";
	}

	// the workgroup size
	if (a.model == model::GLCompute) {
		std::vector<uint32_t> sa = local_size(a), sb = local_size(b);
		auto text = [](const std::vector<uint32_t> &size) {
			std::string ret;
			for (uint32_t n : size) ret += (ret.empty() ? "" : " ") + std::to_string(n);
			return ret.empty() ? std::string("none") : ret;
		};
		if (sa != sb) out += "LocalSize " + text(sa) + ", " + text(sb) + " in the text's module\n";
	}

	// the primitives
	std::map<uint32_t, std::vector<uint32_t>> ma = primitive_modes(a), mb = primitive_modes(b);
	for (const auto &mode : ma) {
		auto other = mb.find(mode.first);
		if (other == mb.end()) out += "execution mode " + mode_text(mode.first, mode.second) + ": not in the text's module\n";
		else if (other->second != mode.second) out += "execution mode " + mode_text(mode.first, mode.second) + ", " + mode_text(mode.first, other->second) + " in the text's module\n";
	}
	for (const auto &mode : mb) {
		if (!ma.count(mode.first)) out += "execution mode " + mode_text(mode.first, mode.second) + " of the text's module is not in the module\n";
	}
	if (a.model == model::TessellationControl) {
		for (const auto &level : {std::make_pair(11u, "TessLevelOuter"), std::make_pair(12u, "TessLevelInner")}) {
			if (writes_builtin(a, level.first) && !writes_builtin(b, level.first)) out += std::string(level.second) + ": not written in the text's module\n";
		}
	}
	return out;
}

} // namespace hlsl_test
