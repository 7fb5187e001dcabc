// The resources unit of the base renderer: the kind of each resource (checked
// against an independent reflection of the same module), its binding with the
// offsets of its kind, the assignment of bindings across descriptor sets under
// a target's namespaces and the placement of targets that keep or share sets,
// read-only buffers, the reads and writes of storage images, the depth
// comparisons of textures, where the texture and sampler of a combination
// come from through function parameters, the built-ins the functions use and
// the variables that functions other than the entry point name. The modules
// are the reference compiler's, or assembled, and every one passes spirv-val.
#include <gtest/gtest.h>

#include "spirv_fixtures.h"

#include "shader/ShaderSpirvNumbers.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace spirv_resources_test {

using namespace spirv_test;
using namespace Vexa;

// Widens ShaderSpirv's protected members to public through using-declarations, so the tests can
// call them on a loaded module. It adds lookups by name over the records and a scan of the
// instruction stream.
class ResourceProbe : public ShaderSpirv {
public:
	using ShaderSpirv::assign_bindings;
	using ShaderSpirv::find_outside_entry_variables;
	using ShaderSpirv::has_interface_outside_entry;
	using ShaderSpirv::is_read_only_buffer;
	using ShaderSpirv::place_bindings;
	using ShaderSpirv::get_resource_binding;
	using ShaderSpirv::get_resource_kind;
	using ShaderSpirv::records;
	using ShaderSpirv::resources;

	// the variable of a name, 0 for none
	uint32_t variable(const std::string &name) const {
		// Scans every id from 0 up to the size of records and returns the first OpVariable whose
		// record name matches. SPIR-V result ids start at 1, so 0 can stand for no match, and
		// callers assert a nonzero result before using it.
		for (uint32_t id = 0; id < records.size(); id++) {
			if (find_target(id).get_opcode() == Spirv::OpVariable && name == records[id].name.get()) return id;
		}
		return 0;
	}
	// An id past the records yields "?" instead of reading out of range, so issue texts can print
	// whatever id an issue carries.
	std::string name(uint32_t id) const { return id < records.size() ? records[id].name.get() : "?"; }
	// the block type's name of a block variable, else empty
	std::string block_name(uint32_t id) const {
		// Word 1 of an OpTypeStruct is its result id, so the name looked up is the struct type's.
		// Any other element type gives the empty string, which then matches no reflected name.
		Iterator element = get_element_type(get_target_type(id));
		return element.get_opcode() == Spirv::OpTypeStruct ? name(element[1]) : std::string();
	}
	// the record of member k of a block variable's structure
	const Record &member_records(uint32_t id, uint32_t k) const { return members[get_element_type(get_target_type(id))[1]][k]; }
	// True only when the variable's element type is OpTypeSampledImage. category_of uses it to
	// tell a samplerBuffer from a textureBuffer, which share one kind.
	bool is_combined(uint32_t id) const { return get_element_type(get_target_type(id)).get_opcode() == Spirv::OpTypeSampledImage; }
	// the results and operands of the module's instructions of an opcode
	std::vector<Iterator> instructions(int32_t opcode) const {
		std::vector<Iterator> ret;
		// The walk starts at word 5, past the five header words, and steps by each instruction's
		// word count. A count of 0 ends it, because advancing by 0 would never move.
		for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
			if (it.get_opcode() == opcode) ret.push_back(it);
		}
		return ret;
	}
};

// the uses of a loaded module, found by the analysis alone over the module
struct FoundUses {
	// Members are initialized in declaration order, so errors, quiet and work exist before lookups
	// and uses take them by reference, and lookups is built before uses. The analysis runs once
	// here, so every accessor reads a finished result.
	explicit FoundUses(const ShaderSpirvModule &module) : lookups(module, errors, quiet), uses(lookups, work) { uses.find(); }
	uint32_t errors = 0;
	const bool quiet = false;
	uint64_t work = 0;
	ShaderSpirvLookups lookups;
	ShaderSpirvResourceUses uses;
};

// the built-ins a module's functions use, found over the module alone
struct FoundBuiltins {
	// Same order as FoundUses, without the work counter: lookups first, then the built-in
	// analysis, which runs at construction.
	explicit FoundBuiltins(const ShaderSpirvModule &module) : lookups(module, errors, quiet), uses(lookups) { uses.find(); }
	uint32_t errors = 0;
	const bool quiet = false;
	ShaderSpirvLookups lookups;
	ShaderSpirvBuiltinUses uses;
};

// the reference compiler's module of a shader, checked by spirv-val; empty
// after a failure
std::vector<uint32_t> compile(const std::string &stage, const std::string &env, const std::string &source) {
	// glslangValidator picks the stage from the file extension, so the input file is named after
	// the stage, for example resources.frag.
	std::string input = temp_path("resources." + stage);
	std::string output = temp_path("resources.spv");
	// The temporary stream is flushed and closed at the end of this statement, before the compiler
	// runs.
	std::ofstream(input) << source;
	std::string errors;
	std::vector<uint32_t> words;
	// Words are read only when the compiler reports success. Otherwise they stay empty, and the
	// expectation below prints the compiler's errors along with the source.
	if (run("glslangValidator -V --target-env " + env + " -o " + output + " " + input, &errors)) words = read_words(output);
	EXPECT_FALSE(words.empty()) << errors << source;
	if (!words.empty()) {
		// spirv_val returns the validator's messages, so an empty string means the module
		// validated for the same environment it was compiled for.
		EXPECT_EQ(spirv_val(words, env), "");
	}
	// Both temporary files are removed whether compiling succeeded or not.
	std::remove(input.c_str());
	std::remove(output.c_str());
	return words;
}

// spirv-cross is not among these tools; the kinds test checks for it on its own and, without it,
// skips only the reflection comparison.
bool have_tools() {
	return have_tool("glslangValidator") && have_tool("spirv-val") && have_tool("spirv-as");
}

// every kind of resource, in a module of the ray query's environment
const char *const kinds_source =
	"#version 460\n"
	"#extension GL_EXT_ray_query : require\n"
	"layout(set = 0, binding = 0) uniform U { vec4 u; } ubo;\n"
	"layout(set = 0, binding = 1) buffer S { vec4 s[]; } ssbo;\n"
	"layout(push_constant) uniform P { vec4 p; } pc;\n"
	"layout(set = 0, binding = 2) uniform sampler2D combined[3];\n"
	"layout(set = 0, binding = 5) uniform texture2D tex;\n"
	"layout(set = 0, binding = 6) uniform sampler smp;\n"
	"layout(set = 0, binding = 7, rgba8) uniform image2D img;\n"
	"layout(set = 0, binding = 8) uniform samplerBuffer texels;\n"
	"layout(set = 0, binding = 9) uniform textureBuffer bare_texels;\n"
	"layout(set = 0, binding = 10, r32f) uniform imageBuffer storage_texels;\n"
	"layout(set = 0, binding = 11) uniform accelerationStructureEXT scene;\n"
	"layout(input_attachment_index = 0, set = 0, binding = 12) uniform subpassInput attachment;\n"
	"layout(location = 0) in vec2 uv;\n"
	"layout(location = 0) out vec4 color;\n"
	"void main() {\n"
	"\trayQueryEXT q;\n"
	"\trayQueryInitializeEXT(q, scene, 0u, 0xffu, vec3(0.0), 0.0, vec3(1.0), 1.0);\n"
	"\tcolor = ubo.u + ssbo.s[0] + pc.p + texture(combined[1], uv) + texture(sampler2D(tex, smp), uv) + imageLoad(img, ivec2(0))\n"
	"\t\t+ texelFetch(texels, 0) + texelFetch(bare_texels, 0) + imageLoad(storage_texels, 0) + subpassLoad(attachment);\n"
	"}\n";

// storage blocks of the older form: Uniform blocks decorated BufferBlock
const char *const buffer_block_source =
	"#version 450\n"
	"layout(set = 0, binding = 0) buffer Old { vec4 o[]; } old;\n"
	"layout(set = 0, binding = 1) buffer Olds { vec4 o; } olds[2];\n"
	"layout(set = 0, binding = 3) uniform Plain { vec4 p; } plain;\n"
	"layout(location = 0) out vec4 color;\n"
	"void main() { color = old.o[0] + olds[1].o + plain.p; }\n";

// The names that a reflection of the module lists under each of its
// categories of resources: the variable's, or a block's type name.
std::map<std::string, std::string> reflected_categories(const std::vector<uint32_t> &words) {
	// Maps each listed name to its category. A name listed in two categories keeps the later one,
	// in the order of the categories array.
	std::map<std::string, std::string> ret;
	std::string module = temp_path("reflect.spv");
	std::string json = temp_path("reflect.json");
	write_words(module, words);
	std::string errors;
	// spirv-cross writes its reflection as JSON to a file, which is read back as plain text. On
	// failure the text is empty, and every find below misses.
	bool ok = run("spirv-cross " + module + " --reflect --output " + json, &errors);
	EXPECT_TRUE(ok) << errors;
	std::string text = ok ? read_text(json) : std::string();
	std::remove(module.c_str());
	std::remove(json.c_str());
	static const char *const categories[] = {"ubos", "ssbos", "push_constants", "textures", "separate_images", "separate_samplers", "images",
		"acceleration_structures", "subpass_inputs"};
	for (const char *category : categories) {
		// The key is matched with the exact spacing of the reflection's output, as in `"ubos" :
		// [`. A category that is absent adds nothing.
		size_t at = text.find(std::string("\"") + category + "\" : [");
		if (at == std::string::npos) continue;
		// the names of the entries, one level inside the list
		int depth = 0;
		// Depth counts brackets and braces from the list's '[': 1 inside the list, 2 inside one
		// entry, 3 and deeper inside an entry's nested members or arrays. For `"ssbos" : [ {
		// "name" : "S" } ]`, the '{' brings depth to 2, where the key matches and S maps to ssbos;
		// the closing ']' returns depth to 0 and ends the scan.
		for (size_t i = text.find('[', at); i < text.size(); i++) {
			char c = text[i];
			if (c == '[' || c == '{') depth++;
			if (c == ']' || c == '}') depth--;
			if (depth == 0) break;
			static const std::string key = "\"name\" : \"";
			// Only depth 2 takes a name, so the names of a block's members, nested deeper, are
			// never taken for resources.
			if (depth == 2 && text.compare(i, key.size(), key) == 0) {
				// The name runs from the end of the key up to the next quote.
				size_t end = text.find('"', i + key.size());
				ret[text.substr(i + key.size(), end - i - key.size())] = category;
			}
		}
	}
	return ret;
}

// the reflection's category of a kind of resource
std::string category_of(ResourceKind kind, bool combined) {
	switch (kind) {
		case ResourceUniformBlock: return "ubos";
		case ResourceStorageBlock: return "ssbos";
		case ResourcePushConstant: return "push_constants";
		case ResourceSampledImage: return "separate_images";
		case ResourceStorageImage: return "images";
		case ResourceSampler: return "separate_samplers";
		case ResourceCombinedImageSampler: return "textures";
		case ResourceUniformTexelBuffer: return combined ? "textures" : "separate_images";
		case ResourceStorageTexelBuffer: return "images";
		case ResourceAccelerationStructure: return "acceleration_structures";
		case ResourceInputAttachment: return "subpass_inputs";
		default: return "";
	}
}

// Each module is compiled for its environment, and each named variable's kind is checked. With
// spirv-cross present, every entry of resources must also sit in the reflection's category of its
// kind. uv and color, the stage's input and output, are expected to be no resources.
TEST(SpirvResources, KindsAsTheReflectionHasThem) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	struct Module {
		const char *env;
		const char *source;
		std::vector<std::pair<const char *, ResourceKind>> kinds;
	};
	const Module modules[] = {
		{"vulkan1.2", kinds_source,
			{{"ubo", ResourceUniformBlock}, {"ssbo", ResourceStorageBlock}, {"pc", ResourcePushConstant}, {"combined", ResourceCombinedImageSampler},
				{"tex", ResourceSampledImage}, {"smp", ResourceSampler}, {"img", ResourceStorageImage}, {"texels", ResourceUniformTexelBuffer},
				{"bare_texels", ResourceUniformTexelBuffer}, {"storage_texels", ResourceStorageTexelBuffer}, {"scene", ResourceAccelerationStructure},
				{"attachment", ResourceInputAttachment}, {"uv", ResourceNone}, {"color", ResourceNone}}},
		{"vulkan1.0", buffer_block_source, {{"old", ResourceStorageBlock}, {"olds", ResourceStorageBlock}, {"plain", ResourceUniformBlock}}},
	};
	bool reflect = have_tool("spirv-cross");
	for (const Module &m : modules) {
		SCOPED_TRACE(m.env);
		// Both modules are compiled as fragment shaders. Under vulkan1.0 the buffers of
		// buffer_block_source come out as Uniform blocks decorated BufferBlock.
		std::vector<uint32_t> words = compile("frag", m.env, m.source);
		ASSERT_FALSE(words.empty());
		ResourceProbe probe;
		ASSERT_TRUE(probe.load(to_array(words)));
		for (const auto &expected : m.kinds) {
			uint32_t id = probe.variable(expected.first);
			// A name the module lacks gives 0, which would make the kind check meaningless, so the
			// loop stops here.
			ASSERT_NE(id, 0u) << expected.first;
			EXPECT_EQ(probe.get_resource_kind(id), expected.second) << expected.first;
		}
		// every resource of the module is in the reflection's category of its kind
		if (!reflect) continue;
		std::map<std::string, std::string> categories = reflected_categories(words);
		for (uint32_t i = 0; i < probe.resources.size(); i++) {
			uint32_t id = probe.resources[i];
			// The variable's own name is tried first, then the block type's name.
			std::string name = probe.name(id);
			auto found = categories.find(name);
			// A block may be listed under its type name rather than its variable's, so a miss on
			// the variable's name retries with the name from block_name.
			if (found == categories.end()) found = categories.find(probe.block_name(id));
			ASSERT_NE(found, categories.end()) << name;
			EXPECT_EQ(category_of(probe.get_resource_kind(id), probe.is_combined(id)), found->second) << name;
		}
	}
	// ids that are no variables are no resources
	ResourceProbe probe;
	// A fresh probe on the vulkan1.0 module checks ids that have no variable behind them.
	ASSERT_TRUE(probe.load(to_array(compile("frag", "vulkan1.0", buffer_block_source))));
	// 0 is never a result id, 0xffffffff lies past any id bound, and 1 names no variable in this
	// module. Each must give ResourceNone rather than an out-of-range read.
	for (uint32_t id : {0u, 1u, 0xffffffffu}) EXPECT_EQ(probe.get_resource_kind(id), ResourceNone) << id;
}

// Three probes load the same words: one without offsets, one with a distinct offset per offset
// kind, and one with two negative offsets. Each expected binding then shows which offset its kind
// took.
TEST(SpirvResources, BindingsTakeTheOffsetsOfTheirKinds) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	struct Module {
		const char *env;
		const char *source;
	};
	const Module modules[] = {{"vulkan1.2", kinds_source}, {"vulkan1.0", buffer_block_source}};
	// distinct offsets, so that each binding names the one it took
	BindingOffsets offsets;
	// Offsets in hundreds keep the original binding visible in the last two digits. For example,
	// ssbo at binding 1 becomes 501, so it took the 500 entry.
	const int16_t values[BindingOffsets::NumKinds] = {100, 200, 300, 400, 500, 600, 700, 800};
	for (uint32_t k = 0; k < BindingOffsets::NumKinds; k++) offsets.offsets[k] = values[k];
	// Only the Surface and Storage offsets are set here; the rest keep the BindingOffsets
	// defaults.
	BindingOffsets lowering;
	lowering.offsets[BindingOffsets::Surface] = -7;
	lowering.offsets[BindingOffsets::Storage] = -1;
	struct Case {
		const char *variable;
		uint32_t plain;
		uint32_t offset;    // with `offsets`
		uint32_t lowered;   // with `lowering`
	};
	// Under `offsets`, ssbo, old and olds take 500, and under `lowering` they take -1, so old's 0
	// - 1 wraps to 0xffffffff. img, storage_texels and attachment take 300 and -7, so img's 7
	// becomes 307 and 0. texels takes 700, but only with `offsets`. ubo, combined, tex, smp,
	// bare_texels, scene and plain keep their bindings under both. pc and uv have no binding and
	// give ~0u.
	const Case cases[] = {
		{"ubo", 0, 0, 0},
		{"ssbo", 1, 501, 0},
		{"pc", ~0u, ~0u, ~0u},
		{"combined", 2, 2, 2},
		{"tex", 5, 5, 5},
		{"smp", 6, 6, 6},
		{"img", 7, 307, 0},
		{"texels", 8, 708, 8},             // combined with its sampler
		{"bare_texels", 9, 9, 9},          // a texture
		{"storage_texels", 10, 310, 3},
		{"scene", 11, 11, 11},
		{"attachment", 12, 312, 5},
		{"uv", ~0u, ~0u, ~0u},
		{"old", 0, 500, static_cast<uint32_t>(-1)},
		{"olds", 1, 501, 0},
		{"plain", 3, 3, 3},
	};
	for (const Module &m : modules) {
		std::vector<uint32_t> words = compile("frag", m.env, m.source);
		ASSERT_FALSE(words.empty());
		ResourceProbe plain, offset, lowered;
		// Offsets are given before each probe loads the words, so the three probes differ only in
		// their offsets.
		offset.setBindingOffsets(offsets);
		lowered.setBindingOffsets(lowering);
		ASSERT_TRUE(plain.load(to_array(words)));
		ASSERT_TRUE(offset.load(to_array(words)));
		ASSERT_TRUE(lowered.load(to_array(words)));
		for (const Case &c : cases) {
			uint32_t id = plain.variable(c.variable);
			// The cases cover the variables of both modules; those absent from the module at hand
			// give 0 and are skipped.
			if (id == 0) continue;
			SCOPED_TRACE(c.variable);
			EXPECT_EQ(plain.get_resource_binding(id), c.plain);
			EXPECT_EQ(offset.get_resource_binding(id), c.offset);
			EXPECT_EQ(lowered.get_resource_binding(id), c.lowered);
		}
	}
}

// GL's namespaces: uniform and push-constant blocks, storage blocks, textures
// (with the texel buffers that go with a sampler), images
const BindingPolicy four_spaces = {
	{NoBindingSpace, 0, 1, NoBindingSpace, 2, 3, NoBindingSpace, 2, 2, 3, NoBindingSpace, 3},
	0,
};
// one namespace for every kind with a binding, samplers too
const BindingPolicy one_space = {
	{NoBindingSpace, 0, 0, NoBindingSpace, 0, 0, 0, 0, 0, 0, 0, 0},
	0,
};
// no binding for the push-constant blocks
const BindingPolicy no_push = {
	{NoBindingSpace, 0, 1, NoBindingSpace, 2, 3, NoBindingSpace, 2, 2, 3, NoBindingSpace, 3},
	NoBindingSpace,
};

// The sets overlap in bindings. Set 0 has a, b and rows over 2 to 4, set 1 has c, t and d on 0 to
// 2, and set 2 has late on 3. Folding the sets into one range of bindings must therefore move some
// of them.
const char *const sets_source =
	"#version 450\n"
	"layout(set = 0, binding = 0) uniform A { vec4 v; } a;\n"
	"layout(set = 0, binding = 1) uniform B { vec4 v; } b;\n"
	"layout(set = 1, binding = 0) uniform C { vec4 v; } c;\n"
	"layout(set = 1, binding = 1) uniform texture2D t;\n"
	"layout(set = 0, binding = 2) uniform sampler2D rows[3];\n"
	"layout(set = 2, binding = 3) uniform sampler2D late;\n"
	"layout(set = 1, binding = 2) buffer D { vec4 v[]; } d;\n"
	"layout(push_constant) uniform P { vec4 v; } pc;\n"
	"void main() {}\n";

// a and t share set 0, binding 0 but differ in kind. Whether they collide depends on whether the
// policy puts their kinds in one namespace.
const char *const collision_source =
	"#version 450\n"
	"layout(set = 0, binding = 0) uniform A { vec4 v; } a;\n"
	"layout(set = 0, binding = 0) uniform texture2D t;\n"
	"layout(set = 1, binding = 0) uniform E { vec4 v; } e;\n"
	"layout(push_constant) uniform P { vec4 v; } pc;\n"
	"void main() {}\n";

// Holds arrays whose binding count cannot be fixed: a runtime array, an array of 5000 elements,
// and an array sized by a specialization constant. after and smp are plain resources beside them.
const char *const counts_source =
	"#version 450\n"
	"#extension GL_EXT_nonuniform_qualifier : require\n"
	"layout(set = 0, binding = 0) uniform texture2D many[];\n"
	"layout(set = 0, binding = 1) uniform texture2D huge[5000];\n"
	"layout(set = 0, binding = 2) uniform sampler smp;\n"
	"layout(set = 1, binding = 1) uniform texture2D after;\n"
	"layout(constant_id = 0) const int N = 4;\n"
	"layout(set = 1, binding = 4) uniform texture2D specialized[N];\n"
	"layout(push_constant) uniform P { int k; } pc;\n"
	"layout(location = 0) in vec2 uv;\n"
	"layout(location = 0) out vec4 color;\n"
	"void main() { color = texture(sampler2D(many[pc.k], smp), uv); }\n";

// the issues of an assignment as text: "runtime many", "size huge 5000",
// "specialized many", "collision 0 a t" (the two names in order)
std::vector<std::string> issue_texts(const ResourceProbe &probe, const BindingAssignment &assignment) {
	// Turns each issue into a short text, so a case can list its expected issues as strings in
	// order.
	std::vector<std::string> ret;
	for (uint32_t i = 0; i < assignment.issues.size(); i++) {
		const BindingIssue &issue = assignment.issues[i];
		switch (issue.kind) {
			case BindingIssueRuntimeArray:
				ret.push_back("runtime " + probe.name(issue.variable));
				break;
			case BindingIssueArraySize:
				ret.push_back("size " + probe.name(issue.variable) + " " + std::to_string(issue.count));
				break;
			case BindingIssueSpecializedSize:
				ret.push_back("specialized " + probe.name(issue.variable));
				break;
			case BindingIssueCollision: {
				std::string first = probe.name(issue.variable), second = probe.name(issue.other);
				// The two names of a collision are put in alphabetical order, so the text does not
				// depend on which of the pair the issue names first.
				if (second < first) std::swap(first, second);
				ret.push_back("collision " + std::to_string(issue.binding) + " " + first + " " + second);
				break;
			}
		}
	}
	return ret;
}

// In the first case, set 0 keeps a on 0, b on 1 and rows on 2 to 4. In set 1, c's uniform binding
// 0 is a's, so c moves past the highest taken, to 2. t and d keep 1 and 2, which are free in their
// namespaces. late's 3 lies within rows in the texture namespace and moves to 5, and the push
// block follows c at 3. With one namespace, every set-1 resource moves, up to late at 8 and push
// at 9.
TEST(SpirvResources, AssignmentAcrossSetsInTheTargetsNamespaces) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	struct Case {
		const char *name;
		const char *source;
		const BindingPolicy *policy;
		// every resource that takes part, with the binding it is given
		std::vector<std::pair<const char *, uint32_t>> assigned;
		std::vector<const char *> moved;   // in the order of the assignment
		uint32_t push;                     // ~0u for none
		std::vector<std::string> issues;
	};
	// After the collision within set 0, nothing later moves and no push binding is given, so e
	// keeps 0. In the counts case the three uncountable arrays are reported and take no part. smp
	// has no namespace under four_spaces, so only after takes part, and the push block takes
	// uniform binding 0.
	const Case cases[] = {
		{"lower sets keep, namespaces apart", sets_source, &four_spaces,
			{{"a", 0}, {"b", 1}, {"rows", 2}, {"c", 2}, {"t", 1}, {"d", 2}, {"late", 5}}, {"c", "late"}, 3, {}},
		{"one namespace moves more", sets_source, &one_space,
			{{"a", 0}, {"b", 1}, {"rows", 2}, {"c", 5}, {"t", 6}, {"d", 7}, {"late", 8}}, {"c", "t", "d", "late"}, 9, {}},
		{"push constants without a binding", sets_source, &no_push,
			{{"a", 0}, {"b", 1}, {"rows", 2}, {"c", 2}, {"t", 1}, {"d", 2}, {"late", 5}}, {"c", "late"}, ~0u, {}},
		{"namespaces apart do not collide", collision_source, &four_spaces, {{"a", 0}, {"t", 0}, {"e", 1}}, {"e"}, 2, {}},
		{"a collision within a set ends it", collision_source, &one_space, {{"a", 0}, {"t", 0}, {"e", 0}}, {}, ~0u, {"collision 0 a t"}},
		{"arrays that cannot be counted", counts_source, &four_spaces, {{"after", 1}}, {}, 0, {"runtime many", "size huge 5000", "specialized specialized"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32_t> words = compile("frag", "vulkan1.0", c.source);
		ASSERT_FALSE(words.empty());
		ResourceProbe probe;
		ASSERT_TRUE(probe.load(to_array(words)));
		BindingAssignment assignment;
		probe.assign_bindings(*c.policy, assignment);
		std::map<std::string, uint32_t> assigned;
		std::vector<std::string> moved;
		for (uint32_t i = 0; i < assignment.resources.size(); i++) {
			const ResourceBinding &entry = assignment.resources[i];
			assigned[probe.name(entry.variable)] = entry.assigned;
			// sorted by set, then binding
			if (i > 0) {
				const ResourceBinding &before = assignment.resources[i - 1];
				EXPECT_TRUE(before.set < entry.set || (before.set == entry.set && before.binding <= entry.binding)) << probe.name(entry.variable);
			}
			// moved holds an entry exactly for the resources whose assigned binding differs from
			// their own, and the entry's value is the assigned binding.
			const uint32_t *to = assignment.moved.get(entry.variable);
			EXPECT_EQ(to != nullptr, entry.assigned != entry.binding) << probe.name(entry.variable);
			if (to) {
				moved.push_back(probe.name(entry.variable));
				EXPECT_EQ(*to, entry.assigned);
			}
		}
		std::map<std::string, uint32_t> expected(c.assigned.begin(), c.assigned.end());
		EXPECT_EQ(assigned, expected);
		EXPECT_EQ(moved, std::vector<std::string>(c.moved.begin(), c.moved.end()));
		uint32_t pc = probe.variable("pc");
		const uint32_t *push = nullptr;
		// push is iterated to its last entry; each case expects at most one entry, for pc.
		for (auto it = assignment.push.begin(); it != assignment.push.end(); ++it) push = &it->value;
		if (c.push == ~0u) {
			EXPECT_EQ(push, nullptr);
		} else {
			ASSERT_NE(pc, 0u);
			ASSERT_NE(push, nullptr);
			EXPECT_EQ(*push, c.push);
		}
		EXPECT_EQ(issue_texts(probe, assignment), c.issues);
	}
}

// A placement's resources as "set:binding+count" by name, the push-constant
// block as "pc", and its issues in order as text.
struct PlacementTexts {
	std::map<std::string, std::string> placed;
	std::vector<std::string> issues;
};

// Placed bindings print as set:binding+count, where count is the number of bindings taken; rows,
// three elements at set 0, binding 2, prints as 0:2+3. Issue texts name the resource left out. For
// a collision, they also name the resource holding the binding, then set:binding.
PlacementTexts placement_texts(const ResourceProbe &probe, const BindingPlacement &placement) {
	PlacementTexts ret;
	for (uint32_t i = 0; i < placement.placed.size(); i++) {
		const PlacedBinding &entry = placement.placed[i];
		ret.placed[probe.name(entry.variable)] = std::to_string(entry.set) + ":" + std::to_string(entry.binding) + "+" + std::to_string(entry.count);
		// the push-constant blocks come last
		if (i > 0) {
			EXPECT_FALSE(placement.placed[i - 1].kind == ResourcePushConstant && entry.kind != ResourcePushConstant);
		}
	}
	for (uint32_t i = 0; i < placement.issues.size(); i++) {
		const PlacementIssue &issue = placement.issues[i];
		std::string name = probe.name(issue.variable), value = std::to_string(issue.value);
		switch (issue.kind) {
			case PlacementNoBinding: ret.issues.push_back("no binding " + name); break;
			case PlacementBadBinding: ret.issues.push_back("binding " + name + " " + value); break;
			case PlacementBadSet: ret.issues.push_back("set " + name + " " + value); break;
			case PlacementArrayLength: ret.issues.push_back("length " + name); break;
			case PlacementRuntimeArray: ret.issues.push_back("runtime " + name); break;
			case PlacementPastLimit: ret.issues.push_back("limit " + name + " " + value); break;
			case PlacementCollision:
				ret.issues.push_back("collision " + name + " " + probe.name(issue.other) + " " + std::to_string(issue.set) + ":" + value);
				break;
		}
	}
	return ret;
}

// Each case sets the command-line offsets before loading, places the bindings under its policy,
// and compares both the placed texts and the issue texts.
TEST(SpirvResources, PlacementThatKeepsOrSharesSets) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	constexpr uint32_t None = NoBindingSpace, NoOffset = NoBindingOffset;
	// every kind in one namespace, arrays counted, sets 0 to 7 apart
	const PlacementPolicy kept = {
		{None, 0, 0, None, 0, 0, 0, 0, 0, 0, 0, 0},
		{NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset},
		BindingSetsKept, false, 7, 0xffffffffu, true, false, 0,
	};
	// Shared sets fold every set onto one range, which the placed texts show as set 0.
	PlacementPolicy shared = kept;
	shared.sets = BindingSetsShared;
	// sets 0 and 1, bindings 0 to 3
	PlacementPolicy small = kept;
	small.max_set = 1;
	small.max_binding = 3;
	// a resource a binding whatever its array
	PlacementPolicy single = kept;
	single.arrays = false;
	// uniform blocks apart from the rest, with the uniform and storage
	// offsets, and signed sets with the space offset
	PlacementPolicy offsets = kept;
	offsets.spaces[ResourceUniformBlock] = 1;
	offsets.offsets[ResourceUniformBlock] = BindingOffsets::Uniform;
	offsets.offsets[ResourceStorageBlock] = BindingOffsets::Storage;
	offsets.set_offset = true;
	// push_space 1 puts the push block in the uniform blocks' namespace, apart from the other
	// kinds.
	offsets.push_space = 1;
	PlacementPolicy runtime = kept;
	// Lets a runtime array be placed instead of refused.
	runtime.runtime_arrays = true;
	PlacementPolicy no_push = kept;
	// Push-constant blocks get no namespace, so pc is not placed at all.
	no_push.push_space = NoBindingSpace;
	// the command-line offsets of uniform, storage and space
	struct Offsets {
		int32_t uniform, storage, space;
	};
	// the resources go in module order, where the reference compiler puts
	// the opaque ones first: of two on one binding, the first keeps it
	struct Case {
		const char *name;
		const char *source;
		const PlacementPolicy *policy;
		Offsets given;
		std::map<std::string, std::string> placed;
		std::vector<std::string> issues;
	};
	// With kept, pc follows set 0's highest binding, rows' last at 4, and lands on 0:5. With
	// shared, late's 3 falls inside rows' 2 to 4, and c, b and d land on a, t and rows, so each is
	// left out in a collision with the holder. With small, rows would need bindings 2 to 4, past
	// binding 3, and late's set 2 is past set 1; pc then follows b at 0:2.
	const Case cases[] = {
		{"sets apart, push above set 0", sets_source, &kept, {0, 0, 0},
			{{"a", "0:0+1"}, {"b", "0:1+1"}, {"c", "1:0+1"}, {"t", "1:1+1"}, {"rows", "0:2+3"}, {"late", "2:3+1"}, {"d", "1:2+1"}, {"pc", "0:5+1"}}, {}},
		{"one range for every set", sets_source, &shared, {0, 0, 0},
			{{"a", "0:0+1"}, {"t", "0:1+1"}, {"rows", "0:2+3"}, {"pc", "0:5+1"}},
			{"collision late rows 0:3", "collision c a 0:0", "collision b t 0:1", "collision d rows 0:2"}},
		{"the target's sets and bindings", sets_source, &small, {0, 0, 0},
			{{"a", "0:0+1"}, {"b", "0:1+1"}, {"c", "1:0+1"}, {"t", "1:1+1"}, {"d", "1:2+1"}, {"pc", "0:2+1"}}, {"limit rows 2", "set late 2"}},
		{"arrays take one binding", sets_source, &single, {0, 0, 0},
			{{"a", "0:0+1"}, {"b", "0:1+1"}, {"c", "1:0+1"}, {"t", "1:1+1"}, {"rows", "0:2+1"}, {"late", "2:3+1"}, {"d", "1:2+1"}, {"pc", "0:3+1"}}, {}},
		{"offsets of kinds and sets", sets_source, &offsets, {10, -3, 2},
			{{"a", "2:10+1"}, {"b", "2:11+1"}, {"c", "3:10+1"}, {"t", "3:1+1"}, {"rows", "2:2+3"}, {"late", "4:3+1"}, {"pc", "0:0+1"}}, {"binding d -1"}},
		{"a space offset below set 0", sets_source, &offsets, {0, 0, -1},
			{{"c", "0:0+1"}, {"t", "0:1+1"}, {"d", "0:2+1"}, {"late", "1:3+1"}, {"pc", "0:1+1"}}, {"set rows -1", "set a -1", "set b -1"}},
		{"namespaces apart do not collide", collision_source, &offsets, {0, 0, 0}, {{"a", "0:0+1"}, {"t", "0:0+1"}, {"e", "1:0+1"}, {"pc", "0:1+1"}}, {}},
		{"a collision leaves one out", collision_source, &kept, {0, 0, 0}, {{"t", "0:0+1"}, {"e", "1:0+1"}, {"pc", "0:1+1"}}, {"collision a t 0:0"}},
		{"push constants without a binding", collision_source, &no_push, {0, 0, 0}, {{"t", "0:0+1"}, {"e", "1:0+1"}}, {"collision a t 0:0"}},
		{"arrays refused", counts_source, &kept, {0, 0, 0}, {{"smp", "0:2+1"}, {"after", "1:1+1"}, {"pc", "0:3+1"}},
			{"runtime many", "length huge", "length specialized"}},
		{"a runtime array holds what follows", counts_source, &runtime, {0, 0, 0}, {{"many", "0:0+1"}, {"after", "1:1+1"}, {"pc", "0:1+1"}},
			{"length huge", "collision smp many 0:2", "length specialized"}},
	};
	// With offsets, uniform blocks take +10 and sets +2, so a is 2:10 and c is 3:10. d's 2 - 3 =
	// -1 is refused as a binding. pc stays on set 0, untouched by the set offset, at 0, since no
	// uniform block lands on set 0. A space offset of -1 sends set 0 to -1, refusing rows, a and
	// b, and moves set 1 to 0, where pc follows c at 0:1.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32_t> words = compile("frag", "vulkan1.0", c.source);
		ASSERT_FALSE(words.empty());
		ResourceProbe probe;
		// The offsets are set before the module loads. Under runtime, many is placed as 0:0+1 yet
		// still holds the bindings after it, so smp on 2 collides with it. huge and specialized
		// are refused for their lengths under both array policies.
		probe.setUniformOffset(c.given.uniform);
		probe.setStorageOffset(c.given.storage);
		probe.setSpaceOffset(c.given.space);
		ASSERT_TRUE(probe.load(to_array(words)));
		BindingPlacement placement;
		probe.place_bindings(*c.policy, placement);
		PlacementTexts texts = placement_texts(probe, placement);
		EXPECT_EQ(texts.placed, c.placed);
		EXPECT_EQ(texts.issues, c.issues);
	}
}

// push-constant blocks on the bindings past a target's last
TEST(SpirvResources, PushConstantsPastTheLimit) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	const char *source =
		"#version 450\n"
		"layout(set = 0, binding = 2) uniform A { vec4 v; } a;\n"
		"layout(push_constant) uniform P { vec4 v; } pc;\n"
		"void main() {}\n";
	std::vector<uint32_t> words = compile("frag", "vulkan1.0", source);
	ASSERT_FALSE(words.empty());
	ResourceProbe probe;
	ASSERT_TRUE(probe.load(to_array(words)));
	// The sets are shared and only set 0 is allowed. a keeps 0:2, the last binding the policy
	// allows, so the push block's next binding, 3, is past the limit and is reported instead of
	// placed.
	PlacementPolicy policy = {
		{NoBindingSpace, 0, 0, NoBindingSpace, 0, 0, 0, 0, 0, 0, 0, 0},
		{NoBindingOffset, NoBindingOffset, NoBindingOffset, NoBindingOffset, NoBindingOffset, NoBindingOffset, NoBindingOffset, NoBindingOffset,
			NoBindingOffset, NoBindingOffset, NoBindingOffset, NoBindingOffset},
		BindingSetsShared, false, 0, 2, false, false, 0,
	};
	BindingPlacement placement;
	probe.place_bindings(policy, placement);
	PlacementTexts texts = placement_texts(probe, placement);
	EXPECT_EQ(texts.placed, (std::map<std::string, std::string>{{"a", "0:2+1"}}));
	EXPECT_EQ(texts.issues, std::vector<std::string>{"limit pc 3"});
	ASSERT_EQ(placement.issues.size(), 1u);
	// The issue carries the push-constant kind in resource, which tells a push block past the
	// limit from any other resource.
	EXPECT_EQ(placement.issues[0].resource, ResourcePushConstant);
}

TEST(SpirvResources, ReadOnlyBuffers) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	const char *source =
		"#version 450\n"
		"layout(set = 0, binding = 0) readonly buffer R { vec4 r[]; } whole;\n"
		"layout(set = 0, binding = 1) buffer M { readonly vec4 a; readonly vec4 b; } members;\n"
		"layout(set = 0, binding = 2) buffer H { readonly vec4 a; vec4 b; } half_read;\n"
		"layout(set = 0, binding = 3) buffer W { vec4 w[]; } written;\n"
		"layout(set = 0, binding = 4) readonly buffer Rows { vec4 r; } rows[2];\n"
		"layout(set = 0, binding = 6) uniform U { vec4 u; } ubo;\n"
		"layout(location = 0) out vec4 color;\n"
		"void main() {\n"
		"\tcolor = whole.r[0] + members.a + half_read.a + written.w[0] + rows[1].r + ubo.u;\n"
		"\thalf_read.b = color;\n"
		"\twritten.w[1] = color;\n"
		"}\n";
	std::vector<uint32_t> words = compile("frag", "vulkan1.0", source);
	ASSERT_FALSE(words.empty());
	ResourceProbe probe;
	ASSERT_TRUE(probe.load(to_array(words)));
	// A block counts as read-only when the whole block is readonly or every member is. One
	// writable member, as in half_read, makes it not read-only. An array of readonly blocks
	// counts, and a uniform block answers false.
	const std::pair<const char *, bool> cases[] = {
		{"whole", true}, {"members", true}, {"half_read", false}, {"written", false}, {"rows", true}, {"ubo", false},
	};
	for (const auto &c : cases) {
		uint32_t variable = probe.variable(c.first);
		ASSERT_NE(variable, 0u) << c.first;
		EXPECT_EQ(probe.is_read_only_buffer(variable), c.second) << c.first;
	}
	// An id past the module gives false rather than a read out of range.
	EXPECT_FALSE(probe.is_read_only_buffer(0xffffffu));
}

TEST(SpirvResources, VariablesNamedOutsideTheEntryPoint) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	struct Case {
		const char *name;
		const char *source;
		std::vector<std::string> outside;   // sorted
		bool interface;
	};
	// f takes uv only as its argument v. So in the third case only kept, a global, and local, f's
	// function variable, are named outside main, and no interface variable is.
	const Case cases[] = {
		{"an input read by a callee",
			"#version 450\n"
			"layout(location = 0) in vec4 uv;\n"
			"layout(location = 0) out vec4 color;\n"
			"layout(set = 0, binding = 0) uniform U { vec4 u; } ubo;\n"
			"vec4 f() { return uv + ubo.u; }\n"
			"void main() { color = f(); }\n",
			{"ubo", "uv"}, true},
		{"an output written by a callee",
			"#version 450\n"
			"layout(location = 0) out vec4 color;\n"
			"void f() { color = vec4(1.0); }\n"
			"void main() { f(); }\n",
			{"color"}, true},
		{"the interface in the entry point alone",
			"#version 450\n"
			"layout(location = 0) in vec4 uv;\n"
			"layout(location = 0) out vec4 color;\n"
			"vec4 kept;\n"
			"vec4 f(vec4 v) { vec4 local = v * 2.0; kept = local; return local; }\n"
			"void main() { color = f(uv); }\n",
			{"kept", "local"}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32_t> words = compile("frag", "vulkan1.0", c.source);
		ASSERT_FALSE(words.empty());
		ResourceProbe probe;
		ASSERT_TRUE(probe.load(to_array(words)));
		Set<uint32_t> variables;
		// Fills the set with each variable that some function other than the entry point names.
		// The set's order is not relied on, so the names are sorted before comparing.
		probe.find_outside_entry_variables(variables);
		std::vector<std::string> names;
		for (auto it = variables.begin(); it != variables.end(); ++it) names.push_back(probe.name(it->key));
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, c.outside);
		// Expected true in the first two cases, where a callee reads an input or writes an output.
		EXPECT_EQ(probe.has_interface_outside_entry(), c.interface);
	}
}

// The built-ins the functions use, alone and with the storage class of the
// input or output that holds them: through a vertex array of blocks, a block
// of built-ins, a variable read whole or passed to a function, and the
// constant of the work group size, which no variable holds.
TEST(SpirvResources, BuiltInsTheFunctionsUse) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	using namespace Spirv;
	struct Case {
		const char *stage;
		const char *source;
		std::set<uint32_t> builtins;
		std::set<std::string> by_storage;   // "in N", "out N"
	};
	// In SPIR-V's numbering, 0 is Position, 1 PointSize, 7 PrimitiveId, 27 LocalInvocationId and
	// 42 VertexIndex. The geometry shader reads Position through the gl_in array of blocks and
	// PrimitiveId as gl_PrimitiveIDIn, then writes both, so each shows as in and out. The work
	// group size is a constant, so it is used with no storage class.
	const Case cases[] = {
		{"geom",
			"#version 450\n"
			"layout(triangles) in;\n"
			"layout(points, max_vertices = 1) out;\n"
			"void main() {\n"
			"\tgl_Position = gl_in[1].gl_Position;\n"
			"\tgl_PrimitiveID = gl_PrimitiveIDIn;\n"
			"\tEmitVertex();\n"
			"}\n",
			{BuiltInPosition, BuiltInPrimitiveId}, {"in 0", "out 0", "in 7", "out 7"}},
		{"vert",
			"#version 450\n"
			"float scale(int index) { return float(index); }\n"
			"void main() { gl_Position = vec4(scale(gl_VertexIndex)); gl_PointSize = 1.0; }\n",
			{BuiltInPosition, BuiltInPointSize, BuiltInVertexIndex}, {"out 0", "out 1", "in 42"}},
		{"comp",
			"#version 450\n"
			"layout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0) buffer S { uvec3 v[]; } s;\n"
			"void main() { s.v[gl_LocalInvocationID.x] = gl_WorkGroupSize; }\n",
			{BuiltInWorkgroupSize, BuiltInLocalInvocationId}, {"in 27"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.stage);
		std::vector<uint32_t> words = compile(c.stage, "vulkan1.0", c.source);
		ASSERT_FALSE(words.empty());
		ResourceProbe probe;
		ASSERT_TRUE(probe.load(to_array(words)));
		// The analysis gets only the loaded module from the probe.
		FoundBuiltins found_builtins(probe.getModule());
		const ShaderSpirvBuiltinUses &uses = found_builtins.uses;
		std::set<uint32_t> found;
		std::set<std::string> pairs;
		for (auto it = uses.get_builtins().begin(); it != uses.get_builtins().end(); ++it) {
			uint32_t builtin = it->key;
			found.insert(builtin);
			// Every listed built-in must also answer uses when asked without a storage class.
			EXPECT_TRUE(uses.uses(builtin));
			if (uses.uses(StorageInput, builtin)) pairs.insert("in " + std::to_string(builtin));
			if (uses.uses(StorageOutput, builtin)) pairs.insert("out " + std::to_string(builtin));
		}
		EXPECT_EQ(found, c.builtins);
		EXPECT_EQ(pairs, c.by_storage);
		// None of the three stages reads FragCoord, so it must be unused.
		EXPECT_FALSE(uses.uses(BuiltInFragCoord));
		// The lookups' error count is expected to stay 0.
		EXPECT_EQ(found_builtins.errors, 0u);
	}
}

// Words that are literals are no uses, whatever ids they happen to equal:
// beside built-in inputs numbered 1, 2 and 7 that no function reads stand a
// local variable's storage class (Function, 7), a function's control
// (DontInline, 2), a runtime array's member (1) and a group operation
// (ExclusiveScan, 2).
TEST(SpirvResources, LiteralsAreNoUses) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	using namespace Spirv;
	// spirv-as gives %1, %2 and %7 exactly those ids. The helper's literals equal the ids of three
	// built-in inputs that no function reads: Function (7), DontInline (2), member 1 and
	// ExclusiveScan (2). main's store to %position is the only real use.
	std::vector<uint32_t> words = assemble(R"(
               OpCapability Shader
               OpCapability DrawParameters
               OpCapability Groups
               OpCapability GroupNonUniformArithmetic
               OpMemoryModel Logical GLSL450
               OpEntryPoint Vertex %main "main" %1 %2 %7 %position
               OpDecorate %1 BuiltIn BaseInstance
               OpDecorate %2 BuiltIn VertexIndex
               OpDecorate %7 BuiltIn InstanceIndex
               OpDecorate %position BuiltIn Position
               OpDecorate %block Block
               OpMemberDecorate %block 0 Offset 0
               OpMemberDecorate %block 1 Offset 4
               OpDecorate %runtime ArrayStride 4
               OpDecorate %buffer DescriptorSet 0
               OpDecorate %buffer Binding 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
        %int = OpTypeInt 32 1
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
       %vec4 = OpTypeVector %float 4
    %runtime = OpTypeRuntimeArray %int
      %block = OpTypeStruct %int %runtime
  %input_int = OpTypePointer Input %int
  %local_int = OpTypePointer Function %int
%output_vec4 = OpTypePointer Output %vec4
 %block_data = OpTypePointer StorageBuffer %block
          %1 = OpVariable %input_int Input
          %2 = OpVariable %input_int Input
          %7 = OpVariable %input_int Input
   %position = OpVariable %output_vec4 Output
     %buffer = OpVariable %block_data StorageBuffer
       %zero = OpConstantNull %vec4
   %subgroup = OpConstant %uint 3
        %one = OpConstant %int 1
     %helper = OpFunction %void DontInline %fn
      %entry = OpLabel
      %local = OpVariable %local_int Function
     %length = OpArrayLength %uint %buffer 1
       %scan = OpGroupIAdd %int %subgroup ExclusiveScan %one
               OpReturn
               OpFunctionEnd
       %main = OpFunction %void None %fn
      %start = OpLabel
       %call = OpFunctionCall %void %helper
               OpStore %position %zero
               OpReturn
               OpFunctionEnd
)");
	ASSERT_EQ(spirv_val(words), "");
	ResourceProbe probe;
	ASSERT_TRUE(probe.load(to_array(words)));
	FoundBuiltins found(probe.getModule());
	const ShaderSpirvBuiltinUses &uses = found.uses;
	// Only Position, through main's store, is found; any literal taken for an id would add an
	// input.
	EXPECT_EQ(uses.get_builtins().size(), 1u);
	EXPECT_TRUE(uses.uses(StorageOutput, BuiltInPosition));
	for (uint32_t builtin : {BuiltInBaseInstance, BuiltInVertexIndex, BuiltInInstanceIndex}) EXPECT_FALSE(uses.uses(builtin)) << builtin;
	// nor does the helper touch the inputs
	EXPECT_FALSE(probe.has_interface_outside_entry());
	EXPECT_EQ(found.errors, 0u);
}

// Each image is used one way: loaded, stored, both, by an atomic, not at all, or through an array
// element. Each texture is sampled with a depth reference, without one, both ways through separate
// combinations, fetched, or gathered with a reference. plain and comparing serve only as samplers.
const char *const uses_source =
	"#version 450\n"
	"layout(set = 0, binding = 0, r32f) uniform image2D read_only;\n"
	"layout(set = 0, binding = 1, r32f) uniform image2D write_only;\n"
	"layout(set = 0, binding = 2, r32f) uniform image2D read_write;\n"
	"layout(set = 0, binding = 3, r32ui) uniform uimage2D atomic;\n"
	"layout(set = 0, binding = 4, r32f) uniform image2D untouched;\n"
	"layout(set = 0, binding = 5, r32f) uniform image2D rows[2];\n"
	"layout(set = 0, binding = 7) uniform sampler2DShadow compared;\n"
	"layout(set = 0, binding = 8) uniform sampler2D uncompared;\n"
	"layout(set = 0, binding = 9) uniform texture2D both;\n"
	"layout(set = 0, binding = 10) uniform sampler plain;\n"
	"layout(set = 0, binding = 11) uniform samplerShadow comparing;\n"
	"layout(set = 0, binding = 12) uniform texture2D fetched;\n"
	"layout(set = 0, binding = 13) uniform sampler2DShadow gathered;\n"
	"layout(location = 0) in vec2 uv;\n"
	"layout(location = 0) out vec4 color;\n"
	"void main() {\n"
	"\tfloat r = imageLoad(read_only, ivec2(0)).x;\n"
	"\timageStore(write_only, ivec2(0), vec4(r));\n"
	"\timageStore(read_write, ivec2(1), imageLoad(read_write, ivec2(0)));\n"
	"\timageAtomicAdd(atomic, ivec2(0), 1u);\n"
	"\timageStore(rows[1], ivec2(0), vec4(r));\n"
	"\tcolor = vec4(texture(compared, vec3(uv, 0.5))) + texture(uncompared, uv) + texture(sampler2D(both, plain), uv)\n"
	"\t\t+ vec4(texture(sampler2DShadow(both, comparing), vec3(uv, 0.5))) + texelFetch(sampler2D(fetched, plain), ivec2(0), 0)\n"
	"\t\t+ textureGather(gathered, uv, 0.5);\n"
	"}\n";

TEST(SpirvResources, ImageAccessAndDepthComparisons) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	std::vector<uint32_t> words = compile("frag", "vulkan1.0", uses_source);
	ASSERT_FALSE(words.empty());
	ResourceProbe probe;
	ASSERT_TRUE(probe.load(to_array(words)));
	// FoundUses runs the use analysis at construction, so the image access and texture sampling
	// maps are ready here.
	FoundUses found(probe.getModule());
	struct Case {
		const char *variable;
		uint32_t access;
		uint32_t sampling;
	};
	const Case cases[] = {
		{"read_only", ImageRead, 0},
		{"write_only", ImageWrite, 0},
		{"read_write", ImageRead | ImageWrite, 0},
		{"atomic", ImageRead | ImageWrite, 0},     // through its texel pointer
		{"untouched", 0, 0},
		{"rows", ImageWrite, 0},                   // an element of an array
		{"compared", 0, TextureCompared},
		{"uncompared", 0, TextureUncompared},
		{"both", 0, TextureCompared | TextureUncompared},
		{"fetched", 0, TextureUncompared},         // a fetch compares nothing
		{"gathered", 0, TextureCompared},
		{"plain", 0, 0},
		{"comparing", 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.variable);
		uint32_t id = probe.variable(c.variable);
		ASSERT_NE(id, 0u);
		// A variable with no entry in a map counts as 0, meaning no access or no sampling.
		const uint32_t *access = found.uses.get_image_access().get(id);
		const uint32_t *sampling = found.uses.get_texture_sampling().get(id);
		EXPECT_EQ(access ? *access : 0u, c.access);
		EXPECT_EQ(sampling ? *sampling : 0u, c.sampling);
	}
	// the combinations that sampling uses; the fetch takes its texture back
	std::vector<ShaderSpirv::Iterator> combinations = probe.instructions(Spirv::OpSampledImage);
	// Two OpSampledImage combine both with a sampler. The third combines fetched with plain, and
	// texelFetch takes the image back out of that combination.
	ASSERT_EQ(combinations.size(), 3u);
	uint32_t sampled = 0;
	// Word 2 of each OpSampledImage is its result id and word 3 its image operand. The image's
	// place gives the texture variable behind it.
	for (const ShaderSpirv::Iterator &it : combinations) {
		ResourcePlace texture;
		ASSERT_TRUE(found.uses.get_value_place(it[3], texture));
		bool fetch = texture.root == probe.variable("fetched");
		// fetched's combination, whose image is only taken back for a fetch, must answer false;
		// the two combinations of both must answer true.
		EXPECT_EQ(found.uses.is_sampled(it[2]), !fetch) << probe.name(texture.root);
		sampled += fetch ? 0 : 1;
	}
	EXPECT_EQ(sampled, 2u);
}

// a texture and a sampler passed into a function, once directly and through
// a second function with a constant and a run-time element of an array
const char *const places_source =
	"#version 450\n"
	"layout(set = 0, binding = 0) uniform texture2D single;\n"
	"layout(set = 0, binding = 1) uniform texture2D row[4];\n"
	"layout(set = 0, binding = 5) uniform sampler smp;\n"
	"layout(push_constant) uniform P { int k; } pc;\n"
	"layout(location = 0) in vec2 uv;\n"
	"layout(location = 0) out vec4 color;\n"
	"vec4 look(texture2D t, sampler s) { return texture(sampler2D(t, s), uv); }\n"
	"vec4 through(texture2D t) { return look(t, smp); }\n"
	"void main() { color = look(single, smp) + through(row[2]) + through(row[pc.k]); }\n";

// a texture passed by value, once as a texture and once as an undefined value
const char *const undefined_argument_module =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint Fragment %main \"main\" %uv %color\n"
	"OpExecutionMode %main OriginUpperLeft\n"
	"OpName %t \"t\"\n"
	"OpName %tex \"tex\"\n"
	"OpDecorate %tex DescriptorSet 0\n"
	"OpDecorate %tex Binding 0\n"
	"OpDecorate %smp DescriptorSet 0\n"
	"OpDecorate %smp Binding 1\n"
	"OpDecorate %uv Location 0\n"
	"OpDecorate %color Location 0\n"
	"%void = OpTypeVoid\n"
	"%fn = OpTypeFunction %void\n"
	"%float = OpTypeFloat 32\n"
	"%v2 = OpTypeVector %float 2\n"
	"%v4 = OpTypeVector %float 4\n"
	"%img = OpTypeImage %float 2D 0 0 0 1 Unknown\n"
	"%pimg = OpTypePointer UniformConstant %img\n"
	"%sam = OpTypeSampler\n"
	"%psam = OpTypePointer UniformConstant %sam\n"
	"%si = OpTypeSampledImage %img\n"
	"%pv2 = OpTypePointer Input %v2\n"
	"%pv4 = OpTypePointer Output %v4\n"
	"%fs = OpTypeFunction %v4 %img\n"
	"%tex = OpVariable %pimg UniformConstant\n"
	"%smp = OpVariable %psam UniformConstant\n"
	"%uv = OpVariable %pv2 Input\n"
	"%color = OpVariable %pv4 Output\n"
	"%undefined = OpUndef %img\n"
	"%main = OpFunction %void None %fn\n"
	"%entry = OpLabel\n"
	"%a = OpLoad %img %tex\n"
	"%ra = OpFunctionCall %v4 %sample %a\n"
	"%rb = OpFunctionCall %v4 %sample %undefined\n"
	"%r = OpFAdd %v4 %ra %rb\n"
	"OpStore %color %r\n"
	"OpReturn\n"
	"OpFunctionEnd\n"
	"%sample = OpFunction %v4 None %fs\n"
	"%t = OpFunctionParameter %img\n"
	"%body = OpLabel\n"
	"%s = OpLoad %sam %smp\n"
	"%c = OpSampledImage %si %t %s\n"
	"%p = OpLoad %v2 %uv\n"
	"%v = OpImageSampleImplicitLod %v4 %c %p\n"
	"OpReturnValue %v\n"
	"OpFunctionEnd\n";

// Prints each element range as "variable first count", so element 2 alone of row prints as "row 2
// 1".
std::vector<std::string> element_texts(const ResourceProbe &probe, const Array<ResourceElements> &elements) {
	std::vector<std::string> ret;
	for (uint32_t i = 0; i < elements.size(); i++) {
		ret.push_back(probe.name(elements[i].variable) + " " + std::to_string(elements[i].first) + " " + std::to_string(elements[i].count));
	}
	return ret;
}

TEST(SpirvResources, CombinationsThroughFunctionParameters) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	std::vector<uint32_t> words = compile("frag", "vulkan1.0", places_source);
	ASSERT_FALSE(words.empty());
	ResourceProbe probe;
	ASSERT_TRUE(probe.load(to_array(words)));
	FoundUses found(probe.getModule());
	// look holds the only OpSampledImage, shared by all three calls, so its operands trace back
	// through parameters to each caller's argument.
	std::vector<ShaderSpirv::Iterator> combinations = probe.instructions(Spirv::OpSampledImage);
	ASSERT_EQ(combinations.size(), 1u);
	EXPECT_TRUE(found.uses.is_sampled(combinations[0][2]));
	struct Case {
		uint32_t operand;
		std::vector<std::string> elements;   // "variable first count"
	};
	// the constant element is the one element; the run-time one may be any
	const Case cases[] = {
		{3, {"single 0 1", "row 2 1", "row 0 4"}},
		{4, {"smp 0 1"}},
	};
	// Operand 3 is the image, look's parameter t, reached with single directly and with row[2] and
	// row[pc.k] through the second function. Operand 4 is the sampler, parameter s, which is smp
	// in every call, so it is listed once.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.operand);
		ResourcePlace place;
		// The value's place is rooted at look's parameter, not at a variable; get_place_elements
		// follows the calls back to the arguments.
		ASSERT_TRUE(found.uses.get_value_place(combinations[0][c.operand], place));
		EXPECT_EQ(probe.name(place.root), c.operand == 3 ? "t" : "s");
		Array<ResourceElements> elements;
		ResourceOriginIssue issue;
		ASSERT_TRUE(found.uses.get_place_elements(place, elements, issue));
		EXPECT_EQ(element_texts(probe, elements), c.elements);
		// On success the issue stays ResourceOriginNone.
		EXPECT_EQ(issue.failure, ResourceOriginNone);
	}

	// an argument of no known place: the parameter is named once, and a
	// later walk finds it failed already
	words = assemble(undefined_argument_module);
	ASSERT_EQ(spirv_val(words), "");
	ResourceProbe undefined;
	ASSERT_TRUE(undefined.load(to_array(words)));
	FoundUses found_undefined(undefined.getModule());
	combinations = undefined.instructions(Spirv::OpSampledImage);
	ASSERT_EQ(combinations.size(), 1u);
	ResourcePlace place;
	// The image operand's place is rooted at parameter t of %sample, whose second call passes an
	// OpUndef.
	ASSERT_TRUE(found_undefined.uses.get_value_place(combinations[0][3], place));
	const ResourceOriginFailure failures[] = {ResourceOriginParameter, ResourceOriginKnownFailure};
	// The first walk fails on the parameter. The second walk, on the same place, reports the
	// failure already recorded for t. Both walks name t.
	for (ResourceOriginFailure failure : failures) {
		Array<ResourceElements> elements;
		ResourceOriginIssue issue;
		EXPECT_FALSE(found_undefined.uses.get_place_elements(place, elements, issue));
		EXPECT_EQ(issue.failure, failure);
		EXPECT_EQ(undefined.name(issue.id), "t");
	}
}

// A module that decorates NonUniform only what a chain into an array of
// textures loads, as HLSL front ends write it: the index is found behind
// the load, and the index of the other chain, which nothing marks, is not.
const char *const nonuniform_module =
	"OpCapability Shader\n"
	"OpCapability ShaderNonUniform\n"
	"OpCapability SampledImageArrayNonUniformIndexing\n"
	"OpExtension \"SPV_EXT_descriptor_indexing\"\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint Fragment %main \"main\" %index %color\n"
	"OpExecutionMode %main OriginUpperLeft\n"
	"OpName %tex \"tex\"\n"
	"OpName %varying \"varying\"\n"
	"OpName %same \"same\"\n"
	"OpName %chosen \"chosen\"\n"
	"OpName %fixed \"fixed\"\n"
	"OpDecorate %tex DescriptorSet 0\n"
	"OpDecorate %tex Binding 0\n"
	"OpDecorate %index Location 0\n"
	"OpDecorate %index Flat\n"
	"OpDecorate %color Location 0\n"
	"OpDecorate %loaded NonUniform\n"
	"%void = OpTypeVoid\n"
	"%fn = OpTypeFunction %void\n"
	"%float = OpTypeFloat 32\n"
	"%int = OpTypeInt 32 1\n"
	"%uint = OpTypeInt 32 0\n"
	"%four = OpConstant %uint 4\n"
	"%zero = OpConstant %float 0\n"
	"%v2 = OpTypeVector %float 2\n"
	"%v4 = OpTypeVector %float 4\n"
	"%coord = OpConstantComposite %v2 %zero %zero\n"
	"%img = OpTypeImage %float 2D 0 0 0 1 Unknown\n"
	"%si = OpTypeSampledImage %img\n"
	"%array = OpTypeArray %si %four\n"
	"%parray = OpTypePointer UniformConstant %array\n"
	"%psi = OpTypePointer UniformConstant %si\n"
	"%pint = OpTypePointer Input %int\n"
	"%pv4 = OpTypePointer Output %v4\n"
	"%tex = OpVariable %parray UniformConstant\n"
	"%index = OpVariable %pint Input\n"
	"%color = OpVariable %pv4 Output\n"
	"%main = OpFunction %void None %fn\n"
	"%entry = OpLabel\n"
	"%varying = OpLoad %int %index\n"
	"%same = OpLoad %int %index\n"
	"%chosen = OpAccessChain %psi %tex %varying\n"
	"%loaded = OpLoad %si %chosen\n"
	"%fixed = OpAccessChain %psi %tex %same\n"
	"%plain = OpLoad %si %fixed\n"
	"%a = OpImageSampleImplicitLod %v4 %loaded %coord\n"
	"%b = OpImageSampleImplicitLod %v4 %plain %coord\n"
	"%sum = OpFAdd %v4 %a %b\n"
	"OpStore %color %sum\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

TEST(SpirvResources, NonUniformIndicesBehindTheirValues) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	std::vector<uint32_t> words = assemble(nonuniform_module);
	ASSERT_EQ(spirv_val(words), "");
	ResourceProbe probe;
	ASSERT_TRUE(probe.load(to_array(words)));
	FoundUses found(probe.getModule());
	// Searches every record by name, not only variables as probe.variable does, because varying,
	// same, chosen and fixed are loads and chains.
	auto id_of = [&](const char *name) {
		for (uint32_t id = 0; id < probe.records.size(); id++) {
			if (probe.name(id) == name) return id;
		}
		return 0u;
	};
	const char *const names[] = {"varying", "same", "chosen", "fixed"};
	for (const char *name : names) ASSERT_NE(id_of(name), 0u) << name;
	// get_resource_array gives the array variable that an access chain indexes, and 0 for a value
	// that is no chain.
	EXPECT_EQ(probe.name(found.uses.get_resource_array(id_of("chosen"))), "tex");
	EXPECT_EQ(found.uses.get_resource_array(id_of("varying")), 0u);
	// before the walk only the decorated value; after it, the chain it is
	// loaded through and that chain's index too
	EXPECT_FALSE(found.uses.is_nonuniform(id_of("varying")));
	// The walk goes back from the NonUniform load to its chain and to the chain's index. same
	// reads the same input but feeds the undecorated chain, so it stays uniform.
	found.uses.find_nonuniform_indices();
	const struct {
		const char *name;
		bool nonuniform;
	} cases[] = {{"varying", true}, {"chosen", true}, {"same", false}, {"fixed", false}};
	for (const auto &c : cases) EXPECT_EQ(found.uses.is_nonuniform(id_of(c.name)), c.nonuniform) << c.name;
}

// Decorations through groups are the decorations of every target of the
// group: a block whose BufferBlock, member offsets and bindings come from
// decoration groups is the storage block they make.
TEST(SpirvResources, DecorationGroupsDecorateTheirTargets) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	// Block takes BufferBlock and member 1's Offset 4 from groups, and member 0's Offset directly.
	// data takes DescriptorSet 1 and Binding 3 from a group. Uniform storage plus BufferBlock
	// makes data a storage block.
	const char *module = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main"
               OpExecutionMode %main LocalSize 1 1 1
               OpName %data "data"
               OpDecorate %block_group BufferBlock
               OpDecorate %offset_group Offset 4
               OpDecorate %binding_group DescriptorSet 1
               OpDecorate %binding_group Binding 3
%block_group = OpDecorationGroup
%offset_group = OpDecorationGroup
%binding_group = OpDecorationGroup
               OpGroupDecorate %block_group %Block
               OpGroupMemberDecorate %offset_group %Block 1
               OpGroupDecorate %binding_group %data
               OpMemberDecorate %Block 0 Offset 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %Block = OpTypeStruct %uint %uint
        %ptr = OpTypePointer Uniform %Block
       %data = OpVariable %ptr Uniform
       %main = OpFunction %void None %fn
      %entry = OpLabel
               OpReturn
               OpFunctionEnd
)";
	std::vector<uint32_t> words = test_tools::assemble(module, "vulkan1.0");
	// An empty result stops the test before loading.
	ASSERT_FALSE(words.empty());
	ResourceProbe probe;
	ASSERT_TRUE(probe.load(to_array(words)));
	uint32_t data = probe.variable("data");
	ASSERT_NE(data, 0u);
	EXPECT_EQ(probe.get_resource_kind(data), ResourceStorageBlock);
	EXPECT_EQ(probe.get_resource_binding(data), 3u);
	// The set comes from the decorations in data's own record, so the group's DescriptorSet is
	// found there.
	const uint32_t *set = probe.records[data].decorations.get(Spirv::DecorationDescriptorSet);
	ASSERT_NE(set, nullptr);
	EXPECT_EQ(*set, 1u);
	// Member 1's record holds the Offset that OpGroupMemberDecorate gave it.
	const uint32_t *offset = probe.member_records(data, 1).decorations.get(Spirv::DecorationOffset);
	ASSERT_NE(offset, nullptr);
	EXPECT_EQ(*offset, 4u);
}

} // namespace spirv_resources_test
