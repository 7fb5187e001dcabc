// The declarations of an MSL text: Metal's type names, the layouts of buffer
// structures (Metal's own, with packed vectors, padding members and padded
// element structures where the module places members otherwise), the buffer
// indices, the interface structures ShaderIn and ShaderOut with their
// attributes, and the structures and constants at program scope.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

// types

String ShaderSpirvMSL::get_scalar_name(const Iterator &type) {
	static const ScalarNames names = {"bool", {{nullptr, nullptr}, {"ushort", "short"}, {"uint", "int"}, {"ulong", "long"}}, {"half", "float", nullptr}};
	return get_scalar_spelling(type, names, "ShaderSpirvMSL::get_type()");
}

// Resolves the id to its type and spells it in Metal. An empty String means failure here and in
// every caller below, which check for it. Ids that are not target types go to the base class. A
// DepthGuard bounds the recursion through element and column types.
String ShaderSpirvMSL::get_type(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	if (type.is_end()) return ShaderSpirv::get_type(id, record);
	DepthGuard guard(*this);
	// Past the guard's depth the result is empty rather than a partial name.
	if (!guard.enter("ShaderSpirvMSL::get_type()", id)) return String();
	switch (type.get_opcode()) {
		case OpTypeVoid:
			return String("void");
		case OpTypeBool:
		case OpTypeFloat:
			return get_scalar_name(type);
		case OpTypeInt:
			// the fixed-width names of 64-bit scalars
			if (type[2] == 64) return String(type[3] ? "int64_t" : "uint64_t");
			// Every other width and signedness is looked up in the table of get_scalar_name.
			return get_scalar_name(type);
		case OpTypeVector: {
			uint32_t n = type[3];
			// Metal vectors have two to four components, so any other count is reported and yields
			// no name.
			if (n < 2 || n > 4) {
				log_error("ShaderSpirvMSL::get_type(): unknown vector of %u components\n", n);
				return String();
			}
			String scalar = get_scalar_name(get_target(type[2]));
			if (scalar.empty()) return String();
			// For example, a vector of 3 components of a 32-bit float is spelled "float3".
			return String::format("%s%u", scalar.get(), n);
		}
		case OpTypeMatrix: {
			Iterator column = get_target(type[2]);
			Iterator scalar = get_target(column[2]);
			// type[3] is the number of columns and column[3] the number of rows. Only float
			// columns of 2 to 4 components and 2 to 4 columns are accepted.
			if (column.get_opcode() != OpTypeVector || scalar.get_opcode() != OpTypeFloat || type[3] < 2 || type[3] > 4 || column[3] < 2 || column[3] > 4) {
				log_error("ShaderSpirvMSL::get_type(): unknown matrix type\n");
				return String();
			}
			String name = get_scalar_name(scalar);
			if (name.empty()) return String();
			// Metal names columns first, so 4 columns of float3 give "float4x3".
			return String::format("%s%ux%u", name.get(), type[3], column[3]);
		}
		case OpTypeArray: {
			String element = get_native_element_type(type);
			if (element.empty()) return String();
			return get_array_type_text(type, element);
		}
		case OpTypeRuntimeArray:
			// a runtime array ends a buffer, declared with one element
			return get_native_element_type(type);
		case OpTypeStruct:
			// Structures are named by the record under their result id, so their text must already
			// have been claimed in records.
			return records[type[1]].name;
		case OpTypeImage:
		case OpTypeSampledImage:
			return get_image_type_text(type, false);
		case OpTypeSampler:
			return String("sampler");
		case OpTypeRayQuery:
			return String("raytracing::intersection_query<raytracing::instancing, raytracing::triangle_data>");
		case OpTypeAccelerationStructure:
			return String("raytracing::instance_acceleration_structure");
	}
	log_error("ShaderSpirvMSL::get_type(): unknown type opcode %u\n", static_cast<uint32_t>(type.get_opcode()));
	return String();
}

String ShaderSpirvMSL::get_array_type_text(const Iterator &type, const String &element) {
	// Only a plain OpConstant length is accepted; any other opcode for the length id is reported.
	// length[3] is the constant's first value word, so a length of 4 over "float" gives
	// "array<float, 4>".
	Iterator length = find_target(type[3]);
	if (length.get_opcode() != OpConstant) {
		log_error("ShaderSpirvMSL::get_type(): unknown array length of opcode %u\n", static_cast<uint32_t>(length.get_opcode()));
		return String();
	}
	return String::format("array<%s, %u>", element.get(), length[3]);
}

// Only workgroup variables get a storage prefix. It ends in a space so that the caller can put the
// type straight after it. The record defaults to the id's own record when one exists.
String ShaderSpirvMSL::get_storage(uint32_t id, const Record *record) {
	if (record == nullptr && id < records.size()) record = &records[id];
	if (record && record->storage == StorageWorkgroup) return String("threadgroup ");
	return String();
}

String ShaderSpirvMSL::get_array_suffix_text(uint32_t type_id) {
	// arrays are array<T, N>; only a runtime array, which ends a buffer,
	// is declared with a C array of one element
	Iterator type = get_target_type(type_id);
	// For example, a runtime array of float declared as "float name" gets "[1]" appended.
	return type.get_opcode() == OpTypeRuntimeArray ? String("[1]") : String();
}

// Builds "storage type name suffix" for ids whose target type is a type. A workgroup array of 4
// floats named v becomes "threadgroup array<float, 4> v". Other ids, and ids past the records, are
// left to the base class.
String ShaderSpirvMSL::get_declaration(uint32_t id, const Record *record) {
	if (id >= records.size()) return ShaderSpirv::get_declaration(id, record);
	if (record == nullptr) record = &records[id];
	Iterator type = get_target_type(id);
	if (is_type_opcode(type.get_opcode())) {
		String name = get_type(id, nullptr);
		if (name.empty()) return String();
		StringStack<64> ret(get_storage(id, record));
		ret.append(name);
		ret.append(' ');
		ret.append(record->name);
		// type[1] is the type's result id, which get_array_suffix_text resolves again to test for
		// a runtime array.
		ret.append(get_array_suffix_text(type[1]));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	return ShaderSpirv::get_declaration(id, record);
}

// Spells the transpose of a matrix type, which is used for row-major members. A matrix of 4
// columns of float3 ("float4x3") becomes "float3x4". The operands are not validated here, so the
// id must name a float matrix.
String ShaderSpirvMSL::get_transposed_name(uint32_t matrix_type) {
	Iterator matrix = get_target_type(matrix_type);
	Iterator column = get_target(matrix[2]);
	String scalar = get_scalar_name(get_target(column[2]));
	// as many columns as the matrix has rows
	return String::format("%s%ux%u", scalar.get(), column[3], matrix[3]);
}

// Metal's layouts

const NativeLayoutTarget &ShaderSpirvMSL::get_native_target() const {
	// a 3-vector takes the place of a 4-vector, and packed vectors where the
	// next member follows within the fourth component
	static const NativeLayoutTarget metal_layout = {"ShaderSpirvMSL::get_source()", "Metal", "msl_stride", true, 0, false, true};
	return metal_layout;
}

// Lays out, in the native layouts, the structure behind each uniform, storage and push-constant
// resource. Arrays of blocks are first reduced to their element. get_structure_text and
// get_pointer_kind later consult these layouts for padding, packing and row-major members.
// Resources of other kinds, and blocks that are not structures, are skipped.
void ShaderSpirvMSL::check_layouts() {
	for (uint32_t i = 0; i < resources.size(); i++) {
		ResourceKind kind = get_resource_kind(resources[i]);
		if (kind != ResourceUniformBlock && kind != ResourceStorageBlock && kind != ResourcePushConstant) continue;
		Iterator type = get_element_type(get_target_type(resources[i]));
		if (type.get_opcode() == OpTypeStruct) get_native_layouts().lay_out_structure(type[1]);
	}
}

// Classifies what an access chain reaches within its last structure member. 1 means a whole
// row-major matrix and 2 a vector one index into one. 3 means a whole packed member and 4 anything
// indexed below a packed member. 0 covers everything else, including pointers that cannot be
// resolved. For example, s.m[1], where m is a row-major matrix, has one Column step after the
// Member step, and its final type is a vector, so the result is 2.
uint32_t ShaderSpirvMSL::get_pointer_kind(uint32_t pointer) {
	// the member that the chain reaches last, and what it reaches of it
	ChainPath path;
	if (!resolve_pointer(pointer, path)) return 0;
	Iterator type = get_target_type(path.get_type());
	uint64_t member = 0;
	bool in_member = false;
	uint32_t below = 0;
	for (uint32_t k = 0; k < path.steps.size(); k++) {
		const ChainStep &step = path.steps[k];
		if (step.kind == ChainStep::Member) {
			member = member_key(step.composite, step.member);
			in_member = true;
			// Each member step resets the count, so only the columns and components indexed after
			// the last member are counted.
			below = 0;
		} else if (step.kind == ChainStep::Column || step.kind == ChainStep::Component) {
			below++;
		}
	}
	// A chain with no member step, such as one to a whole block or to an array element, needs no
	// special access.
	if (!in_member) return 0;
	if (get_native_layouts().is_row_major(member)) {
		if (below == 0 && type.get_opcode() == OpTypeMatrix) return 1;
		if (below == 1 && type.get_opcode() == OpTypeVector) return 2;
		// A row-major member reached any other way, such as a single scalar inside a column, falls
		// to 0.
		return 0;
	}
	// The packed test is reached only for members that are not row-major.
	if (get_native_layouts().is_packed(member)) return below == 0 ? 3 : 4;
	return 0;
}

// structures

void ShaderSpirvMSL::order_structure(uint32_t type_id, Set<uint32_t> &seen, Array<uint32_t> &order, uint32_t depth) {
	Iterator type = get_target(type_id);
	if (type.is_end() || depth > 64 || seen.find(type_id)) return;
	int32_t op = type.get_opcode();
	if (is_array_opcode(op)) {
		order_structure(type[2], seen, order, depth + 1);
		if (get_native_layouts().get_wrapped_stride(type_id)) {
			seen.insert(type_id);
			order.append(type_id);
		}
		return;
	}
	if (op != OpTypeStruct) return;
	// Marking the structure before its members keeps a structure that refers to itself from
	// recursing.
	seen.insert(type_id);
	// Member type ids start at word 2 of OpTypeStruct.
	for (uint32_t k = 2; k < type.get_size(); k++) order_structure(type[k], seen, order, depth + 1);
	order.append(type_id);
}

// Emits either a wrapper structure for an array with its own stride, or a structure with its
// members laid out in Metal's layout.
String ShaderSpirvMSL::get_structure_text(uint32_t structure) {
	Iterator type = get_target(structure);
	if (type.get_opcode() != OpTypeStruct) {
		// the element of an array at a stride of its own
		const uint64_t *stride = get_native_layouts().get_wrapped_stride(structure);
		ShaderSpirvNativeLayouts::Layout element = get_native_layouts().get_layout(type[2]);
		String element_type = get_type(type[2], nullptr);
		if (stride == nullptr || element_type.empty()) return String();
		StringStack<64> ret(String::format("struct %s {\n\t%s value;\n", get_native_layouts().get_wrapper_name(structure).get(), element_type.get()));
		// The wrapper is padded up to the stride. For example, a stride of 16 over a 4-byte float
		// adds "uchar _pad[12];". A stride no larger than the element adds nothing.
		if (*stride > element.size) ret.append(String::format("\tuchar _pad[%llu];\n", static_cast<unsigned long long>(*stride - element.size)));
		ret.append("};\n");
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// The member count comes from the member records, and the loop is also bounded by the words of
	// the type.
	uint32_t count = (structure < members.size()) ? members[structure].size() : 0;
	StringStack<64> ret("struct ");
	ret.append(records[structure].name);
	ret.append(" {\n");
	for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
		const Record &member = members[structure][k];
		// Padding goes before member k and is named after k, so that each padding member's name is
		// unique.
		if (const uint64_t *pad = get_native_layouts().get_padding(structure, k)) {
			ret.append(String::format("\tuchar _pad%u[%llu];\n", k, static_cast<unsigned long long>(*pad)));
		}
		String member_type;
		uint32_t type_id = type[k + 2];
		Iterator level = get_target(type_id);
		// Row-major members are declared with the transposed type. An array of them becomes an
		// array of transposed matrices, with length 0 when the length is not a plain constant.
		if (get_native_layouts().is_row_major(structure, k)) {
			if (is_array_opcode(level.get_opcode())) {
				Iterator length = find_target(level[3]);
				member_type = String::format("array<%s, %u>", get_transposed_name(level[2]).get(), length.get_opcode() == OpConstant ? length[3] : 0u);
			} else {
				member_type = get_transposed_name(type_id);
			}
		} else if (get_native_layouts().is_packed(member_key(structure, k))) {
			// Packed members take Metal's packed spelling, so float3 becomes packed_float3.
			member_type = String("packed_") + get_type(type_id, nullptr);
		} else {
			member_type = get_type(type_id, nullptr);
		}
		// A member whose type cannot be spelled is left out of the text.
		if (member_type.empty()) continue;
		ret.append('\t');
		ret.append(member_type);
		ret.append(' ');
		ret.append(member.name);
		// A runtime array member is declared with one element, as in get_array_suffix_text.
		if (level.get_opcode() == OpTypeRuntimeArray) ret.append("[1]");
		ret.append(";\n");
	}
	if (count == 0) {
		// C++ has no empty structure of size 0; Metal's takes a byte too
		ret.append("\tuchar _pad0;\n");
	}
	ret.append("};\n");
	return String(static_cast<StringStack<64> &&>(ret));
}

// resources

void ShaderSpirvMSL::assign_buffers() {
	// Rebuilds buffers from the binding placement, reports each placement issue, and sorts the
	// result by buffer index.
	buffers.clear();
	// one range of 31 indices for every set; push constants on the free
	// indices after the others
	enum : uint32_t { None = NoBindingSpace, NoOffset = NoBindingOffset, Uniform = BindingOffsets::Uniform, Storage = BindingOffsets::Storage, Tracing = BindingOffsets::Tracing };
	static const PlacementPolicy policy = {
		// none, uniform, storage, push, sampled, storage image, sampler, combined, uniform texel, storage texel, acceleration, attachment
		{None, 0, 0, None, None, None, None, None, None, None, 0, None},
		{NoOffset, Uniform, Storage, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, Tracing, NoOffset},
		BindingSetsShared, false, 0, 30, false, false, 0,
	};
	// place_bindings fills placement.placed with the variables and their indices, and
	// placement.issues with those it could not place.
	BindingPlacement placement;
	place_bindings(policy, placement);
	for (uint32_t i = 0; i < placement.issues.size(); i++) {
		const PlacementIssue &issue = placement.issues[i];
		const String name = get_resource_name(issue.variable);
		if (issue.kind == PlacementNoBinding) {
			log_error("ShaderSpirvMSL::get_source(): unknown binding of %s\n", name.get());
		} else if (issue.kind == PlacementCollision) {
			log_error("ShaderSpirvMSL::get_source(): unknown buffer index %u of %s, which %s holds already\n", static_cast<uint32_t>(issue.value), name.get(),
				get_resource_name(issue.other).get());
		} else if (issue.resource == ResourcePushConstant) {
			// the ones after it are past the limit too
			log_error("ShaderSpirvMSL::get_source(): unknown buffer index %u of %s past Metal's 31\n", static_cast<uint32_t>(issue.value), name.get());
			break;
		} else {
			log_error("ShaderSpirvMSL::get_source(): unknown buffer index %lld of %s past Metal's 31\n", static_cast<long long>(issue.value), name.get());
		}
	}
	// Each placed variable becomes a Buffer that keeps its placed binding as the Metal buffer
	// index.
	for (uint32_t i = 0; i < placement.placed.size(); i++) {
		Buffer buffer;
		buffer.variable = placement.placed[i].variable;
		buffer.index = placement.placed[i].binding;
		buffers.append(buffer);
	}
	// in the order of their indices
	for (uint32_t i = 1; i < buffers.size(); i++) {
		// This is an insertion sort by index. Equal indices keep their placement order; for
		// example, indices 2, 0, 1 end as 0, 1, 2.
		for (uint32_t j = i; j > 0 && buffers[j].index < buffers[j - 1].index; j--) {
			Buffer swap = buffers[j];
			buffers[j] = buffers[j - 1];
			buffers[j - 1] = swap;
		}
	}
}

// Declares a buffer as a parameter taken by reference in its address space. Read-only storage
// blocks get "const device", other storage blocks "device", and every other kind "constant". A
// storage block Block named b thus gives "device Block &b". Anything that is not a structure or an
// acceleration structure is reported and yields an empty String.
String ShaderSpirvMSL::get_buffer_parameter(uint32_t variable) {
	Iterator type = get_target_type(variable);
	// an acceleration structure stands among the buffers
	if (type.get_opcode() == OpTypeAccelerationStructure) return String::format("raytracing::instance_acceleration_structure %s", records[variable].name.get());
	if (type.get_opcode() != OpTypeStruct) {
		log_error("ShaderSpirvMSL::get_functions(): unknown buffer %s of no structure\n", get_resource_name(variable).get());
		return String();
	}
	ResourceKind kind = get_resource_kind(variable);
	const char *space = (kind == ResourceStorageBlock) ? (is_read_only_buffer(variable) ? "const device " : "device ") : "constant ";
	return String::format("%s%s &%s", space, records[type[1]].name.get(), records[variable].name.get());
}

// interface

const ShaderSpirvMSL::BuiltinParameter ShaderSpirvMSL::builtin_parameters[] = {
	{BuiltInVertexId, "vertex_id", "gl_VertexID", "uint"},
	{BuiltInInstanceId, "instance_id", "gl_InstanceID", "uint"},
	{BuiltInPointCoord, "point_coord", "gl_PointCoord", "float2"},
	{BuiltInFrontFacing, "front_facing", "gl_FrontFacing", "bool"},
	{BuiltInSampleId, "sample_id", "gl_SampleID", "uint"},
	{BuiltInNumWorkgroups, "threadgroups_per_grid", "gl_NumWorkGroups", "uint3"},
	{BuiltInWorkgroupId, "threadgroup_position_in_grid", "gl_WorkGroupID", "uint3"},
	{BuiltInLocalInvocationId, "thread_position_in_threadgroup", "gl_LocalInvocationID", "uint3"},
	{BuiltInGlobalInvocationId, "thread_position_in_grid", "gl_GlobalInvocationID", "uint3"},
	{BuiltInLocalInvocationIndex, "thread_index_in_threadgroup", "gl_LocalInvocationIndex", "uint"},
	{BuiltInSubgroupSize, "threads_per_simdgroup", "gl_SubgroupSize", "uint"},
	{BuiltInNumSubgroups, "simdgroups_per_threadgroup", "gl_NumSubgroups", "uint"},
	{BuiltInSubgroupId, "simdgroup_index_in_threadgroup", "gl_SubgroupID", "uint"},
	{BuiltInSubgroupLocalInvocationId, "thread_index_in_simdgroup", "gl_SubgroupInvocationID", "uint"},
	{BuiltInVertexIndex, "vertex_id", "gl_VertexIndex", "uint"},
	{BuiltInInstanceIndex, "instance_id", "gl_InstanceIndex", "uint"},
	{BuiltInBaseVertex, "base_vertex", "gl_BaseVertex", "uint"},
	{BuiltInBaseInstance, "base_instance", "gl_BaseInstance", "uint"},
	{BuiltInBaryCoord, "barycentric_coord", "gl_BaryCoordEXT", "float3"},
	{BuiltInBaryCoordNoPersp, "barycentric_coord, center_no_perspective", "gl_BaryCoordNoPerspEXT", "float3"},
	{0, nullptr, nullptr, nullptr},
};

// Collects into stage_builtins the built-ins that the function's parameters need. These are the
// ones the module uses plus the ones derived from them, which are then checked against what the
// stage allows. find_builtin_uses has to run first, because the set is read from builtin_uses.
void ShaderSpirvMSL::find_stage_builtins() {
	find_builtin_uses();
	stage_builtins.clear();
	const Set<uint32_t> &used = builtin_uses.get_builtins();
	// The set starts afresh from the used built-ins, each taken by its key.
	for (auto it = used.begin(); it != used.end(); ++it) stage_builtins.insert(it->key);
	// the position of a sample is that of its number
	if (uses_builtin(BuiltInSamplePosition)) stage_builtins.insert(BuiltInSampleId);
	// the lane masks, and the helpers of group operations, are made of the
	// lane and the SIMD group's width
	static const uint32_t masks[] = {BuiltInSubgroupEqMask, BuiltInSubgroupGeMask, BuiltInSubgroupGtMask, BuiltInSubgroupLeMask, BuiltInSubgroupLtMask};
	bool lanes = uses_group_operations();
	// Using any one of the five masks is enough to need the lane and the width.
	for (uint32_t mask : masks) lanes = lanes || uses_builtin(mask);
	if (lanes) {
		stage_builtins.insert(BuiltInSubgroupSize);
		stage_builtins.insert(BuiltInSubgroupLocalInvocationId);
	}
	// the threads of a mesh or object function share its copies and its grid
	if (execution_model == ModelMesh || execution_model == ModelTask) stage_builtins.insert(BuiltInLocalInvocationIndex);
	// what Metal has for the built-ins of each stage
	const uint32_t groups = StageCompute | StageMesh | StageTask;
	// Each row pairs a built-in with the stage bits that may use it. groups stands for the
	// compute, mesh and task stages together.
	static const StageBuiltin rows[] = {
		{BuiltInPosition, StageVertex | StageMesh},
		{BuiltInPointSize, StageVertex | StageMesh},
		{BuiltInPrimitivePointIndices, StageMesh},
		{BuiltInPrimitiveLineIndices, StageMesh},
		{BuiltInPrimitiveTriangleIndices, StageMesh},
		{BuiltInCullPrimitive, StageMesh},
		{BuiltInClipDistance, StageVertex | StageMesh},
		{BuiltInVertexId, StageVertex},
		{BuiltInVertexIndex, StageVertex},
		{BuiltInInstanceId, StageVertex},
		{BuiltInInstanceIndex, StageVertex},
		{BuiltInBaseVertex, StageVertex},
		{BuiltInBaseInstance, StageVertex},
		{BuiltInLayer, StageVertex | StageFragment | StageMesh},
		{BuiltInViewportIndex, StageVertex | StageFragment | StageMesh},
		{BuiltInFragCoord, StageFragment},
		{BuiltInFrontFacing, StageFragment},
		{BuiltInSampleId, StageFragment},
		{BuiltInSamplePosition, StageFragment},
		{BuiltInSampleMask, StageFragment},
		{BuiltInFragDepth, StageFragment},
		{BuiltInPointCoord, StageFragment},
		{BuiltInBaryCoord, StageFragment},
		{BuiltInBaryCoordNoPersp, StageFragment},
		{BuiltInPrimitiveId, StageFragment | StageMesh},
		{BuiltInNumWorkgroups, groups},
		{BuiltInWorkgroupId, groups},
		{BuiltInLocalInvocationId, groups},
		{BuiltInGlobalInvocationId, groups},
		{BuiltInLocalInvocationIndex, groups},
		{BuiltInWorkgroupSize, groups},
		{BuiltInNumSubgroups, groups},
		{BuiltInSubgroupId, groups},
		{BuiltInSubgroupSize, groups | StageFragment},
		{BuiltInSubgroupLocalInvocationId, groups | StageFragment},
		{BuiltInSubgroupEqMask, groups | StageFragment},
		{BuiltInSubgroupGeMask, groups | StageFragment},
		{BuiltInSubgroupGtMask, groups | StageFragment},
		{BuiltInSubgroupLeMask, groups | StageFragment},
		{BuiltInSubgroupLtMask, groups | StageFragment},
	};
	// The collected set is checked against the rows, with the caller's name for its messages.
	check_stage_builtins("ShaderSpirvMSL::get_source()", rows, stage_builtins);
}

// Spells the attribute of one interface member, with a leading space so that it follows the name
// directly. Vertex inputs get attribute(location), and fragment outputs get color(location) with
// an index when one is decorated. Everything else gets user(locnN). For fragment inputs, an
// interpolation qualifier is added as well. A fragment float input at location 2 decorated
// NoPerspective and Centroid thus gives " [[user(locn2), centroid_no_perspective]]".
String ShaderSpirvMSL::get_interface_attribute(uint32_t variable, const Record &record, uint32_t location, bool input, uint32_t type) {
	// When record is a member rather than the variable's own record, decorations are looked up on
	// the member first and then on the variable. The own record is told apart by its address.
	const Record *outer = (variable < records.size() && &records[variable] != &record) ? &records[variable] : nullptr;
	auto has = [&](uint32_t decoration) { return record.decorations.find(decoration) || (outer && outer->decorations.find(decoration)); };
	if (execution_model == ModelVertex && input) return String::format(" [[attribute(%u)]]", location);
	if (execution_model == ModelFragment && !input) {
		const uint32_t *index = record.decorations.get(DecorationIndex);
		if (index == nullptr && outer) index = outer->decorations.get(DecorationIndex);
		if (index) return String::format(" [[color(%u), index(%u)]]", location, *index);
		return String::format(" [[color(%u)]]", location);
	}
	// Vertex outputs and fragment inputs both get user(locnN), so the two sides share one name per
	// location.
	StringStack<64> ret(String::format(" [[user(locn%u)", location));
	if (execution_model == ModelFragment) {
		// integers cross between the stages unchanged
		Iterator scalar = get_target_base_type(type);
		// Integer members are always flat, whatever their decorations say. Flat otherwise wins
		// over every other qualifier, and perspective with center sampling adds nothing.
		if (scalar.get_opcode() == OpTypeInt || has(DecorationFlat)) {
			ret.append(", flat");
		} else if (has(DecorationNoPerspective)) {
			ret.append(has(DecorationCentroid) ? ", centroid_no_perspective" : has(DecorationSample) ? ", sample_no_perspective" : ", center_no_perspective");
		} else if (has(DecorationCentroid)) {
			ret.append(", centroid_perspective");
		} else if (has(DecorationSample)) {
			ret.append(", sample_perspective");
		}
	}
	ret.append("]]");
	return String(static_cast<StringStack<64> &&>(ret));
}

// Returns the ShaderIn or ShaderOut lines of one interface variable. Word 1 of the OpVariable is
// its pointer type, and pointer[3] is the pointee type. A block structure gives one line per
// member, and any other type gives one line for the variable.
String ShaderSpirvMSL::get_interface_members(uint32_t variable, bool input) {
	const Record &record = records[variable];
	const uint32_t *location = record.decorations.get(DecorationLocation);
	Iterator pointer = get_target(get_target(variable)[1]);
	uint32_t value = pointer[3];
	Iterator type = get_target_type(value);
	StringStack<64> ret;
	auto member_line = [&](const Record &member, const String &member_name, uint32_t member_type, uint32_t at) {
		Iterator it = get_target_type(member_type);
		int32_t op = it.get_opcode();
		// Only scalars and vectors of int or float can cross the interface here. Any other member
		// type is reported and produces no line.
		if (op != OpTypeInt && op != OpTypeFloat && op != OpTypeVector) {
			log_error("ShaderSpirvMSL::get_globals(): unknown type %s of %s %s\n", get_type(member_type, nullptr).get(), input ? "input" : "output", member.name.get());
			return;
		}
		// A Component decoration on the member or on the variable is reported and produces no
		// line.
		if (member.decorations.find(DecorationComponent) || record.decorations.find(DecorationComponent)) {
			log_error("ShaderSpirvMSL::get_globals(): unknown decoration Component of %s\n", member.name.get());
			return;
		}
		String name = get_type(member_type, nullptr);
		if (name.empty()) return;
		ret.append(String::format("\t%s %s%s;\n", name.get(), member_name.get(), get_interface_attribute(variable, member, at, input, member_type).get()));
	};
	if (type.get_opcode() == OpTypeStruct && type[1] < members.size()) {
		uint32_t structure = type[1];
		// Members without a location of their own continue from the previous one. A variable at
		// location 3 with three such members uses 3, 4 and 5, and a member decorated 7 moves the
		// next one to 8.
		uint32_t next = location ? *location : 0;
		for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
			const Record &member = members[structure][k];
			if (const uint32_t *own = member.decorations.get(DecorationLocation)) {
				next = *own;
			} else if (location == nullptr) {
				log_error("ShaderSpirvMSL::get_globals(): unknown location of %s\n", member.name.get());
				// With neither a variable location nor a member location the member is reported,
				// and the members after it are dropped while the lines already built are kept.
				break;
			}
			member_line(member, get_interface_name(variable, structure, k), type[k + 2], next);
			next++;
		}
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// A variable that is not a block needs a location of its own.
	if (location == nullptr) {
		log_error("ShaderSpirvMSL::get_globals(): unknown location of %s\n", record.name.get());
		return String();
	}
	member_line(record, record.name, value, *location);
	return String(static_cast<StringStack<64> &&>(ret));
}

// Names a member of an interface block in the text. Built-in members take the name of their
// built-in.
String ShaderSpirvMSL::get_interface_name(uint32_t variable, uint32_t structure, uint32_t member) {
	const Record &record = members[structure][member];
	if (const uint32_t *builtin = record.decorations.get(DecorationBuiltIn)) {
		return get_builtin_member_name(variable, *builtin);
	}
	// a name of the module's own for each, once
	uint64_t key = member_key(variable, member);
	if (const String *known = interface_names.get(key)) return *known;
	// The wanted text is "<variable>_<member>", or the member's name alone when the variable has
	// no name. It is claimed in the global scope, and the result is cached under the variable and
	// member index. Two variables of the same structure therefore get separate names.
	String wanted = (variable < records.size() && !records[variable].name.empty()) ? String::format("%s_%s", records[variable].name.get(), record.name.get()) : record.name;
	String name = namer.claim(global_scope, wanted, ShaderSpirvNamer::FormId, variable);
	interface_names.insert(key, name);
	return name;
}

// True only for an input or output OpVariable whose type is a structure with member records and is
// not a built-in structure.
bool ShaderSpirvMSL::is_interface_block(uint32_t variable) {
	if (variable >= records.size() || find_target(variable).get_opcode() != OpVariable) return false;
	if (records[variable].storage != StorageInput && records[variable].storage != StorageOutput) return false;
	Iterator type = get_target_type(variable);
	return type.get_opcode() == OpTypeStruct && type[1] < members.size() && !is_builtin_structure(type[1]);
}

// Returns the built-in members of ShaderIn when input is true, and of ShaderOut otherwise. Vertex
// outputs, fragment inputs, the fragment sample masks and the fragment depth are covered.
String ShaderSpirvMSL::get_builtin_members(bool input) {
	StringStack<64> ret;
	if (execution_model == ModelVertex && !input) {
		if (uses_builtin(BuiltInPosition)) ret.append("\tfloat4 gl_Position [[position]];\n");
		if (uses_builtin(BuiltInPointSize)) ret.append("\tfloat gl_PointSize [[point_size]];\n");
		if (uses_builtin(BuiltInLayer)) ret.append("\tuint gl_Layer [[render_target_array_index]];\n");
		if (uses_builtin(BuiltInViewportIndex)) ret.append("\tuint gl_ViewportIndex [[viewport_array_index]];\n");
		if (uses_builtin(BuiltInClipDistance)) {
			// the length of the module's array
			uint32_t length = 0;
			// The length is taken first from a variable decorated ClipDistance, and the search
			// stops at the first constant length it finds.
			for (uint32_t id = 0; id < records.size() && length == 0; id++) {
				const uint32_t *builtin = records[id].decorations.get(DecorationBuiltIn);
				if (builtin && *builtin == BuiltInClipDistance && find_target(id).get_opcode() == OpVariable) {
					Iterator type = get_target_type(id);
					if (type.get_opcode() == OpTypeArray && find_target(type[3]).get_opcode() == OpConstant) length = find_target(type[3])[3];
				}
			}
			// Structure members decorated ClipDistance are searched only when no variable gave a
			// length.
			for (uint32_t s = 0; s < types.size() && length == 0; s++) {
				Iterator type = get_target(types[s]);
				if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
				for (uint32_t k = 0; k < members[type[1]].size() && k + 2 < type.get_size(); k++) {
					const uint32_t *builtin = members[type[1]][k].decorations.get(DecorationBuiltIn);
					Iterator array = get_target(type[k + 2]);
					if (builtin && *builtin == BuiltInClipDistance && array.get_opcode() == OpTypeArray && find_target(array[3]).get_opcode() == OpConstant) {
						length = find_target(array[3])[3];
					}
				}
			}
			// Lengths from 1 to 8 are declared, so a length of 4 gives "\tfloat gl_ClipDistance
			// [[clip_distance]] [4];". A length of 0 means none was found.
			if (length == 0 || length > 8) log_error("ShaderSpirvMSL::get_globals(): unknown length %u of builtin ClipDistance\n", length);
			else ret.append(String::format("\tfloat gl_ClipDistance [[clip_distance]] [%u];\n", length));
		}
	}
	if (execution_model == ModelFragment && input) {
		if (uses_builtin(BuiltInFragCoord)) ret.append("\tfloat4 gl_FragCoord [[position]];\n");
		if (uses_builtin(BuiltInLayer)) ret.append("\tuint gl_Layer [[render_target_array_index]];\n");
		if (uses_builtin(BuiltInViewportIndex)) ret.append("\tuint gl_ViewportIndex [[viewport_array_index]];\n");
		if (uses_builtin(BuiltInPrimitiveId)) ret.append("\tuint gl_PrimitiveID [[primitive_id]];\n");
	}
	if (execution_model == ModelFragment && uses_builtin(BuiltInSampleMask)) {
		for (uint32_t i = 0; i < builtins.size(); i++) {
			uint32_t variable = builtins[i];
			const uint32_t *builtin = (variable < records.size()) ? records[variable].decorations.get(DecorationBuiltIn) : nullptr;
			if (builtin == nullptr || *builtin != BuiltInSampleMask) continue;
			// The input and the output sample mask are declared apart, each in its own structure.
			bool in = records[variable].storage == StorageInput;
			if (in && input) ret.append("\tuint gl_SampleMaskIn [[sample_mask]];\n");
			if (!in && !input) ret.append("\tuint gl_SampleMask [[sample_mask]];\n");
		}
	}
	if (execution_model == ModelFragment && !input && uses_builtin(BuiltInFragDepth)) {
		// DepthGreater is tested before DepthLess, and "any" is used when neither mode is set.
		const char *mode = execution_modes.get(ExecutionModeDepthGreater) ? "greater" : execution_modes.get(ExecutionModeDepthLess) ? "less" : "any";
		ret.append(String::format("\tfloat gl_FragDepth [[depth(%s)]];\n", mode));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// Writes the program-scope text in a fixed order. The structures come first, then constants for
// private variables that are never written, the work group size, ShaderIn and ShaderOut for vertex
// and fragment functions, the mesh globals, and the argument structures.
String ShaderSpirvMSL::get_globals() {
	StringStack<64> ret;
	// the structures, those of the built-ins aside, each after those it holds
	Set<uint32_t> seen;
	Array<uint32_t> order;
	for (uint32_t i = 0; i < types.size(); i++) {
		uint32_t structure = types[i];
		Iterator type = get_target(structure);
		// Only structures with member records are roots of the walk, and built-in structures are
		// skipped as roots.
		if (type.get_opcode() != OpTypeStruct || structure >= members.size()) continue;
		if (is_builtin_structure(structure)) continue;
		order_structure(structure, seen, order, 0);
	}
	for (uint32_t i = 0; i < order.size(); i++) {
		// Built-in structures are skipped again here, because order_structure can reach them
		// through the members of other structures.
		if (is_builtin_structure(order[i])) continue;
		ret.append(get_structure_text(order[i]));
		ret.append('\n');
	}
	// private variables that are never written: constants of the program
	for (uint32_t i = 0; i < privates.size(); i++) {
		uint32_t variable = privates[i];
		if (written_privates.find(variable)) continue;
		String declaration = get_declaration(variable, nullptr);
		if (declaration.empty()) continue;
		const uint32_t *value = initializers.get(variable);
		ret.append("constant ");
		ret.append(declaration);
		ret.append(" = ");
		// A private variable with no initializer becomes a constant initialised with "{}".
		ret.append(value ? get_initializer(*value) : String("{}"));
		ret.append(";\n");
	}
	// the work group size
	if (uses_builtin(BuiltInWorkgroupSize)) {
		// Each dimension defaults to 1 before get_workgroup_size fills it, so 8, 8, 1 is written
		// as "uint3(8u, 8u, 1u)".
		uint32_t size[3] = {1, 1, 1};
		get_workgroup_size(size);
		ret.append(String::format("constant uint3 gl_WorkGroupSize = uint3(%uu, %uu, %uu);\n", size[0], size[1], size[2]));
	}
	// the interface structures
	if (execution_model == ModelVertex || execution_model == ModelFragment) {
		StringStack<64> in;
		StringStack<64> out;
		// Both lists are walked the same way, and an input variable is passed as input when it is
		// not on the outputs list.
		for (const Array<uint32_t> *list : {&inputs, &outputs}) {
			bool output = list == &outputs;
			for (uint32_t i = 0; i < list->size(); i++) {
				uint32_t variable = (*list)[i];
				// Built-in variables are skipped here and come through get_builtin_members
				// instead.
				if (variable >= records.size() || is_builtin_variable(variable)) continue;
				if (is_array_opcode(get_target_type(variable).get_opcode())) {
					log_error("ShaderSpirvMSL::get_globals(): unknown array %s %s\n", output ? "output" : "input", records[variable].name.get());
					continue;
				}
				(output ? out : in).append(get_interface_members(variable, !output));
			}
		}
		in.append(get_builtin_members(true));
		out.append(get_builtin_members(false));
		// The flags record whether the structures have members. get_member_structure is called
		// either way.
		if (!in.empty()) has_shader_in = true;
		ret.append(get_member_structure("ShaderIn", in, "};\n"));
		if (!out.empty()) has_shader_out = true;
		ret.append(get_member_structure("ShaderOut", out, "};\n"));
	}
	if (execution_model == ModelMesh) ret.append(get_mesh_globals());
	if (argument_buffers) ret.append(get_argument_structures());
	// A blank line ends the globals, but only when any were written.
	if (!ret.empty()) ret.append('\n');
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace Vexa
