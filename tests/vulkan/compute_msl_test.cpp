// What the MSL backend's compute texts compute, judged end to end on the CPU
// over the rows of compute_rows.h that need no images (what the module of a
// row uses says which): SIMD groups are as wide as the device's subgroups. The reference
// compiler's module of each row, and what spirv-opt -O makes of it, are
// rendered as MSL; clang++-19 builds each text for the CPU against the model
// of the Metal standard library, and msl_runner.h runs it on the row's
// buffers, a host thread per thread. It must leave the same bytes in every
// buffer as the row's module did on the CPU Vulkan device.
//
// The kernel's [[buffer(i)]] is the module's binding i, when every buffer
// the kernel takes is one of the module's bindings; otherwise the k-th that
// the kernel takes, by index, is the k-th that the module binds, by set and
// binding.
//
// The variants of a row that do not compute as its module are listed below,
// each with what goes wrong: such a variant must still go wrong that way,
// and the entry goes when it computes as the module.
#include "msl/msl_runner.h"
#include "vulkan/compute_rows.h"
#include "vulkan/compute_runner.h"
#include "vulkan/compute_variants.h"

#include "../shader/listing_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace compute_msl_test {

using namespace vulkan_test;
using namespace compute_rows;
using namespace compute_variants;

// The variants that do not compute as their rows' modules (compute_variants.h's
// Expected says how).
// clang-format off
const std::vector<Expected> expected_failures = {
	// The device folds uint(float(p >> 1)) into p >> 1, leaving out the
	// rounding to a float (r[o + 19u])
	{"SignsAndBits", "MSL", nullptr, nullptr, "the device folds uint(float(p >> 1)) into p >> 1"},
	{"SignsAndBits", "MSL after spirv-opt -O", nullptr, nullptr, "the device folds uint(float(p >> 1)) into p >> 1"},
	// the device's modf(-0.0) is +0.0 where SPIR-V's takes the sign of x
	{"FrexpAndModf", "MSL", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	{"FrexpAndModf", "MSL after spirv-opt -O", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	{"FrexpAndModfOutArguments", "MSL", nullptr, nullptr, "the device's modf(-0.0) is +0.0, and it folds z * 9.0 * 0.3 into one product"},
	{"FrexpAndModfOutArguments", "MSL after spirv-opt -O", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	// no buffer's size reaches a Metal function without a buffer of sizes
	{"Std430Layout", "MSL", "unknown ArrayLength", nullptr, nullptr},
	{"Std430Layout", "MSL after spirv-opt -O", "unknown ArrayLength", nullptr, nullptr},
	// Metal's float2x2 has columns of 8 bytes, std140's 16
	{"Std140Layout", "MSL", "unknown layout (matrix stride 16 where Metal gives 8) of member m", nullptr, nullptr},
	{"Std140Layout", "MSL after spirv-opt -O", "unknown layout (matrix stride 16 where Metal gives 8) of member m", nullptr, nullptr},
	{"Std140Storage", "MSL", "unknown layout (matrix stride 16 where Metal gives 8) of member m", nullptr, nullptr},
	{"Std140Storage", "MSL after spirv-opt -O", "unknown layout (matrix stride 16 where Metal gives 8) of member m", nullptr, nullptr},
};
// clang-format on

const std::vector<const char *> variants = {"MSL", "MSL after spirv-opt -O"};

// the buffers of every row, as compute_glsl_test gives them
std::vector<std::vector<uint8_t>> buffers_of_rows() {
	return {inputs_of(), std::vector<uint8_t>(output_words * 4, 0), block_of(), block_of()};
}

const std::vector<uint32_t> uniform_bindings_of_rows = {2};

// the first differing words of each buffer
std::string differences(const std::vector<std::vector<uint8_t>> &actual, const std::vector<std::vector<uint8_t>> &expected) {
	std::string ret;
	for (size_t b = 0; b < actual.size() && b < expected.size(); b++) {
		uint32_t count = 0;
		std::string first = first_differences(actual[b], expected[b], "the module's",
			[&](size_t w) { return "buffer " + std::to_string(b) + " word " + std::to_string(w); }, &count);
		if (count) ret += std::to_string(count) + " words of buffer " + std::to_string(b) + " differ:\n" + first;
	}
	return ret;
}

std::string first_line(const std::string &text) {
	return text.substr(0, text.find('\n'));
}

std::string why_not_here() {
	std::string why;
	if (!compute_available(&why)) return why;
	if (!test_tools::have_tool("glslangValidator")) return "glslangValidator missing";
	if (!test_tools::have_tool("spirv-opt")) return "spirv-opt missing";
	return msl_run::absence();
}

// the SIMD groups of the CPU runs: as wide as the device's subgroups
uint32_t width_of_device() {
	const uint32_t size = compute_device().subgroup_size;
	return size != 0 ? size : 8;
}

// What a module binds, which the kernel's buffers follow: its buffers (of
// the Uniform and StorageBuffer storage classes) by set, then binding, and
// whether it has push constants; and what of the module the runs leave out
// (images), empty when nothing.
struct Interface {
	std::vector<std::pair<uint32_t, uint32_t>> buffers;
	bool push_constants = false;
	std::string left_out;
};

Interface interface_of(const std::vector<uint32_t> &module) {
	enum : uint32_t { OpTypeImage = 25, OpTypeSampler = 26, OpTypeSampledImage = 27, OpVariable = 59, OpDecorate = 71, OpCapability = 17 };
	enum : uint32_t { OpControlBarrier = 224, OpMemoryBarrier = 225, OpAtomicLoad = 227, OpAtomicXor = 242, OpAtomicFlagTestAndSet = 318 };
	enum : uint32_t { OpAtomicFlagClear = 319, OpAtomicFMinEXT = 5614, OpAtomicFMaxEXT = 5615, OpAtomicFAddEXT = 6035 };
	enum : uint32_t { CapabilityGroupNonUniform = 61, CapabilityGroupNonUniformQuad = 68, CapabilitySubgroupBallotKHR = 4423 };
	enum : uint32_t { DecorationBinding = 33, DecorationDescriptorSet = 34 };
	enum : uint32_t { Uniform = 2, PushConstant = 9, StorageBuffer = 12 };
	std::vector<uint32_t> buffers;
	std::vector<std::pair<uint32_t, uint32_t>> set_of, binding_of; // (id, number)
	bool atomics = false, barriers = false, subgroups = false, images = false;
	Interface ret;
	for (size_t at = 5; at < module.size();) {
		const uint32_t opcode = module[at] & 0xffffu, count = module[at] >> 16;
		if (count == 0 || at + count > module.size()) break;
		if (opcode == OpDecorate && count >= 4 && module[at + 2] == DecorationBinding) binding_of.push_back({module[at + 1], module[at + 3]});
		if (opcode == OpDecorate && count >= 4 && module[at + 2] == DecorationDescriptorSet) set_of.push_back({module[at + 1], module[at + 3]});
		if (opcode == OpVariable && count >= 4) {
			const uint32_t storage = module[at + 3];
			if (storage == Uniform || storage == StorageBuffer) buffers.push_back(module[at + 2]);
			if (storage == PushConstant) ret.push_constants = true;
		}
		if (opcode == OpCapability && count >= 2) {
			const uint32_t capability = module[at + 1];
			subgroups = subgroups || (capability >= CapabilityGroupNonUniform && capability <= CapabilityGroupNonUniformQuad) ||
				capability == CapabilitySubgroupBallotKHR;
		}
		atomics = atomics || (opcode >= OpAtomicLoad && opcode <= OpAtomicXor) || opcode == OpAtomicFlagTestAndSet ||
			opcode == OpAtomicFlagClear || opcode == OpAtomicFMinEXT || opcode == OpAtomicFMaxEXT || opcode == OpAtomicFAddEXT;
		barriers = barriers || opcode == OpControlBarrier || opcode == OpMemoryBarrier;
		images = images || opcode == OpTypeImage || opcode == OpTypeSampler || opcode == OpTypeSampledImage;
		at += count;
	}
	auto number = [](const std::vector<std::pair<uint32_t, uint32_t>> &of, uint32_t id) {
		for (const auto &pair : of) {
			if (pair.first == id) return pair.second;
		}
		return 0u;
	};
	for (uint32_t id : buffers) ret.buffers.push_back({number(set_of, id), number(binding_of, id)});
	std::sort(ret.buffers.begin(), ret.buffers.end());
	// the runs take atomics and barriers: a thread per invocation, the
	// group's threads meeting at its barriers
	(void)atomics;
	(void)barriers;
	// and the subgroups' operations: SIMD groups of the device's width
	(void)subgroups;
	if (images) ret.left_out = "images";
	return ret;
}

// The binding of each buffer that the kernel takes (`indices`, in increasing
// order, which a kernel takes once each): its index itself, when each is one
// of the module's bindings; otherwise, when the kernel takes as many as the
// module binds, the module's k-th for the kernel's k-th. Empty when neither.
std::vector<uint32_t> bindings_at(const std::vector<int> &indices, const std::vector<std::pair<uint32_t, uint32_t>> &module) {
	std::vector<uint32_t> ret;
	for (int i : indices) {
		if (std::find(module.begin(), module.end(), std::pair<uint32_t, uint32_t>(0, uint32_t(i))) == module.end()) break;
		ret.push_back(uint32_t(i));
	}
	if (ret.size() == indices.size()) return ret;
	ret.clear();
	if (indices.size() != module.size() || std::adjacent_find(indices.begin(), indices.end()) != indices.end()) return ret;
	for (const auto &[set, binding] : module) ret.push_back(binding);
	return ret;
}

// what became of a variant of a row
struct Variant {
	const Case *row;
	std::string name;
	Known known; // the refusal or the difference expected of it, if any
	const char *failure; // the failure expected of it, or nullptr
	std::string text;
	size_t kernel = 0;
	bool skipped = false; // refused as expected, or not rendered
	const std::vector<std::vector<uint8_t>> *module_buffers = nullptr;
	Interface interface;
	std::string summary;
};

// A variant that failed, with the message: as its entry expects, or a
// failure of the test. The summary says which.
void failed(Variant &v, const std::string &message) {
	if (v.failure != nullptr) {
		EXPECT_NE(message.find(v.failure), std::string::npos) << "fails otherwise than expected (" << v.failure << "):\n" << message << "\n" << v.text;
		v.summary = "known failure: " + first_line(message);
		return;
	}
	ADD_FAILURE() << v.row->name << " as " << v.name << ": " << message << "\n" << v.text;
	v.summary = "FAILS: " + first_line(message);
}

TEST(ComputeMSL, RowsComputeAsTheirModules) {
	const std::string why = why_not_here();
	if (!why.empty()) GTEST_SKIP() << why;
	// the table names rows and variants that there are
	for (const Expected &e : expected_failures) {
		bool found = false;
		for (const Case &c : cases()) found = found || std::string(c.name) == e.row;
		EXPECT_TRUE(found) << "no row " << e.row;
		EXPECT_TRUE(std::find_if(variants.begin(), variants.end(), [&](const char *v) { return std::string(v) == e.variant; }) != variants.end())
			<< e.variant;
		EXPECT_EQ((e.refusal != nullptr) + (e.failure != nullptr) + (e.difference != nullptr), 1) << e.row << " as " << e.variant;
	}
	if (!Vexa::ShaderSpirv::has_format("MSL")) GTEST_SKIP() << "the MSL backend is not registered: no format MSL";
	const auto start = std::chrono::steady_clock::now();
	std::vector<std::vector<std::vector<uint8_t>>> module_buffers;
	module_buffers.reserve(cases().size());
	std::vector<Variant> all;
	std::vector<msl_run::Text> texts;
	for (const Case &c : cases()) {
		SCOPED_TRACE(c.name);
		// subgroup operations are SPIR-V 1.3
		const std::string arguments = c.subgroup != 0 ? "--target-env vulkan1.1" : "";
		std::string errors;
		const std::string source = source_of(c);
		std::vector<uint32_t> reference = reference_spirv(source, &errors, arguments);
		if (reference.empty()) {
			ADD_FAILURE() << errors << "\n" << source;
			continue;
		}
		const std::string left_out = interface_of(reference).left_out;
		if (!left_out.empty()) {
			std::cout << c.name << ": skipped, it uses " << left_out << "\n";
			continue;
		}
		std::vector<uint32_t> optimized = listing_test::optimize(reference);
		if (optimized.empty()) {
			ADD_FAILURE() << "spirv-opt -O failed";
			continue;
		}
		// the device's run of the row's module, or of the text that spells out
		// what the device computes otherwise
		std::vector<uint32_t> expected_module = reference;
		if (!c.expected_text.empty()) {
			const std::string text = spelled_out(source, c.expected_text);
			expected_module = text.empty() ? std::vector<uint32_t>() : reference_spirv(text, &errors, arguments);
			if (expected_module.empty()) {
				ADD_FAILURE() << errors << "\n" << text;
				continue;
			}
		}
		std::vector<std::vector<uint8_t>> buffers = buffers_of_rows();
		ComputeOptions options;
		options.uniform_bindings = uniform_bindings_of_rows;
		if (!run_compute(expected_module, buffers, groups, 1, 1, &errors, options)) {
			ADD_FAILURE() << errors;
			continue;
		}
		module_buffers.push_back(buffers);

		for (const char *name : variants) {
			SCOPED_TRACE(name);
			Variant v;
			v.row = &c;
			v.name = name;
			v.module_buffers = &module_buffers.back();
			// the table's entry, or what the row itself says of the variant
			v.known = {name, nullptr, nullptr};
			v.failure = nullptr;
			if (const Expected *e = expected_of(expected_failures, c.name, name)) {
				v.known = {name, e->refusal, e->difference};
				v.failure = e->failure;
			} else if (const Known *k = known_of(c, name)) {
				v.known = *k;
			}
			const std::vector<uint32_t> &module = std::strstr(name, "spirv-opt") == nullptr ? reference : optimized;
			v.interface = interface_of(module);
			std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get("MSL"));
			ASSERT_TRUE(spirv != nullptr);
			const listing_test::Rendered rendered = listing_test::render_with(*spirv, module);
			v.text = rendered.text;
			if (refused_as_known(v.known.refusal ? &v.known : nullptr, rendered)) {
				v.skipped = true;
				v.summary = "refused as expected: " + first_line(rendered.errors);
			} else if (!rendered.ok || !rendered.errors.empty()) {
				v.skipped = true;
				failed(v, std::string(rendered.ok ? "rendered with errors: " : "not rendered: ") +
							  listing_test::failure_name(listing_test::failure_of(rendered)) + ": " + rendered.errors);
			} else {
				v.kernel = texts.size();
				texts.push_back({rendered.text, ""});
			}
			all.push_back(v);
		}
	}

	const auto rendered = std::chrono::steady_clock::now();
	const std::vector<msl_run::Kernel> kernels = msl_run::build(texts);
	ASSERT_EQ(kernels.size(), texts.size());
	const auto built = std::chrono::steady_clock::now();
	for (Variant &v : all) {
		if (v.skipped) continue;
		SCOPED_TRACE(std::string(v.row->name) + " as " + v.name);
		const msl_run::Kernel &kernel = kernels[v.kernel];
		if (!kernel.ok()) {
			failed(v, "clang refuses the text: " + kernel.errors);
			continue;
		}
		msl_run::Launch launch;
		if (!msl_run::group_size_of(v.text, launch.group)) {
			failed(v, "no #pragma group_size in the text");
			continue;
		}
		launch.groups[0] = groups;
		launch.width = width_of_device();
		// the buffers that the module binds, in the order of its bindings, at
		// the kernel's indices in theirs: the rows' are of set 0, and have no
		// push constants
		std::vector<std::vector<uint8_t>> buffers = buffers_of_rows();
		const std::vector<int> indices = kernel.buffers();
		std::string unknown;
		for (const auto &[set, binding] : v.interface.buffers) {
			if (set != 0 || binding >= buffers.size()) unknown += " (" + std::to_string(set) + ", " + std::to_string(binding) + ")";
		}
		if (!unknown.empty() || v.interface.push_constants) {
			failed(v, "the module binds what the rows have no buffers for:" + unknown + (v.interface.push_constants ? " push constants" : ""));
			continue;
		}
		const std::vector<uint32_t> bindings = bindings_at(indices, v.interface.buffers);
		if (bindings.empty() && !indices.empty()) {
			std::string taken;
			for (int i : indices) taken += " " + std::to_string(i);
			failed(v, "the kernel takes the buffers" + taken + ", which are neither bindings of the module nor as many as it binds (" +
						  std::to_string(v.interface.buffers.size()) + ")");
			continue;
		}
		launch.buffers.assign(indices.empty() ? 0 : indices.back() + 1, nullptr);
		for (size_t k = 0; k < indices.size(); k++) launch.buffers[indices[k]] = &buffers[bindings[k]];
		const msl_run::Outcome o = msl_run::run(kernel, launch);
		if (!o.ok()) {
			failed(v, "the " + o.stage + " failed: " + o.error);
			continue;
		}
		const bool same = buffers == *v.module_buffers;
		if (v.failure != nullptr) ADD_FAILURE() << "runs now; clear the expected failure (" << v.failure << ")";
		if (differs_as_known(v.known.difference ? &v.known : nullptr, same, v.row->name, v.name)) {
			v.summary = std::string("known difference: ") + v.known.difference;
			continue;
		}
		if (same) {
			v.summary = "computes as the module";
			continue;
		}
		failed(v, "computes otherwise:\n" + differences(buffers, *v.module_buffers));
	}
	// every variant's verdict, a line each, so that the state of the backend
	// stays in sight
	for (const Variant &v : all) std::cout << v.row->name << " as " << v.name << ": " << v.summary << "\n";
	const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
	std::cout << "the modules' runs and the texts: " << seconds(start, rendered) << " s; clang on " << texts.size() << " texts: " << seconds(rendered, built)
			  << " s; their launches: " << seconds(built, std::chrono::steady_clock::now()) << " s\n";
}

} // namespace compute_msl_test
