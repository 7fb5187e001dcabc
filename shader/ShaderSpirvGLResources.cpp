// The resources as OpenGL sees them, for the two outputs that target it (GLSL
// text and SPIR-V for GL): its binding namespaces over the resources of every
// descriptor set, the memory layouts its blocks take, and the one sampler
// that each texture unit holds.
//
// GL has four binding namespaces: uniform blocks, storage blocks, texture
// units and image units. It has no descriptor sets: a resource whose binding
// one of another set holds already is moved to the first binding above all of
// its namespace, and a pragma line tells where it went. Separate samplers
// travel in the pragma lines of their textures; push-constant blocks are
// uniform blocks on the first free bindings.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

void ShaderSpirv::check_gl_block_layout(const char *caller, uint32_t structure, bool std140, bool member_offsets, Map<const Record *, uint32_t> *offsets) {
	// GL writes uniform blocks in std140, storage blocks in std430: the
	// module's decorations must be those layouts, but that a block's own
	// members may stand further on where the offset keeps the member's
	// alignment (`member_offsets`: an offset qualifier of GL, which ES has not)
	Array<LayoutIssue> issues;
	block_layouts.find_layout_issues(structure, std140 ? LayoutStd140 : LayoutStd430, issues);
	for (uint32_t i = 0; i < issues.size(); i++) {
		const LayoutIssue &issue = issues[i];
		const Record &member = members[issue.structure][issue.member];
		const char *name = member.name.get();
		const char *owner = records[issue.structure].name.get();
		switch (issue.kind) {
			case LayoutIssueOffset:
				if (member_offsets && issue.structure == structure && issue.decorated > issue.expected && issue.alignment != 0 &&
					issue.decorated % issue.alignment == 0) {
					if (offsets) offsets->insert(&member, static_cast<uint32_t>(issue.decorated));
				} else {
					log_error("%s: unknown Offset %u of %s.%s\n", caller, static_cast<uint32_t>(issue.decorated), owner, name);
				}
				break;
			case LayoutIssueArrayStride:
				log_error("%s: unknown ArrayStride %u of %s\n", caller, static_cast<uint32_t>(issue.decorated), name);
				break;
			case LayoutIssueMatrixStride:
				log_error("%s: unknown MatrixStride %u of %s\n", caller, static_cast<uint32_t>(issue.decorated), name);
				break;
			case LayoutIssueArrayLength:
				log_error("%s: unknown array length of %s\n", caller, name);
				break;
			case LayoutIssueMemberType:
				log_error("%s: unknown member type of %s\n", caller, name);
				break;
			case LayoutIssueRuntimeArray:
				log_error("%s: unknown runtime array in %s.%s\n", caller, owner, name);
				break;
			case LayoutIssueSize:
				log_error("%s: unknown size of %s.%s, past %llu bytes\n", caller, owner, name, static_cast<unsigned long long>(MaxLayoutSize));
				break;
		}
	}
}

void ShaderSpirv::assign_gl_bindings(const GLResourceCallers &callers, bool member_offsets, BindingAssignment &bindings, Map<const Record *, uint32_t> *offsets) {
	static const BindingPolicy policy = {
		{
			NoBindingSpace,     // ResourceNone
			GLUniformBlocks,    // ResourceUniformBlock
			GLStorageBlocks,    // ResourceStorageBlock
			NoBindingSpace,     // ResourcePushConstant
			GLTextureUnits,     // ResourceSampledImage
			GLImageUnits,       // ResourceStorageImage
			NoBindingSpace,     // ResourceSampler
			GLTextureUnits,     // ResourceCombinedImageSampler
			GLTextureUnits,     // ResourceUniformTexelBuffer
			GLImageUnits,       // ResourceStorageTexelBuffer
			NoBindingSpace,     // ResourceAccelerationStructure
			GLImageUnits,       // ResourceInputAttachment
		},
		GLUniformBlocks,
	};
	assign_bindings(policy, bindings);
	// the messages in the order of the resources, the collision last
	uint32_t issue = 0;
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t id = resources[i];
		const Record &record = records[id];
		Iterator type = get_target_type(id);
		Iterator element = get_element_type(type);
		switch (get_resource_kind(id)) {
			case ResourcePushConstant:
				if (type.get_opcode() == OpTypeStruct) check_gl_block_layout(callers.layouts, type[1], true, member_offsets, offsets);
				break;
			case ResourceStorageBlock:
				if (element.get_opcode() == OpTypeStruct) check_gl_block_layout(callers.layouts, element[1], false, member_offsets, offsets);
				break;
			case ResourceUniformBlock:
				if (element.get_opcode() == OpTypeStruct) check_gl_block_layout(callers.layouts, element[1], true, member_offsets, offsets);
				break;
			case ResourceAccelerationStructure:
			case ResourceNone:
				if (record.storage == StorageUniformConstant) {
					log_error("%s: unknown resource type %u of %s\n", callers.bindings, static_cast<uint32_t>(element.get_opcode()), get_resource_name(id).get());
				}
				break;
			default:
				break;
		}
		for (; issue < bindings.issues.size() && bindings.issues[issue].variable == id && bindings.issues[issue].kind != BindingIssueCollision; issue++) {
			const BindingIssue &found = bindings.issues[issue];
			if (found.kind == BindingIssueRuntimeArray) log_error("%s: unknown runtime array of resources %s\n", callers.bindings, get_resource_name(id).get());
			else if (found.kind == BindingIssueSpecializedSize) log_error("%s: unknown array size of %s given by a specialization constant\n", callers.bindings, get_resource_name(id).get());
			else log_error("%s: unknown array size %u of %s\n", callers.bindings, found.count, get_resource_name(id).get());
		}
	}
	// bindings that an offset took below 0
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t binding = get_resource_binding(resources[i]);
		if (records[resources[i]].decorations.find(DecorationBinding) && static_cast<int32_t>(binding) < 0) {
			log_error("%s: unknown binding %d of %s\n", callers.bindings, static_cast<int32_t>(binding), get_resource_name(resources[i]).get());
		}
	}
	// Samplers take no binding of GL's, but the pragma lines name them by
	// binding: two of different sets on one binding cannot be told apart.
	Map<uint32_t, uint32_t> samplers;
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t id = resources[i];
		if (get_resource_kind(id) != ResourceSampler) continue;
		const uint32_t *binding = records[id].decorations.get(DecorationBinding);
		if (binding == nullptr) continue;
		uint32_t count = get_element_count(get_target_type(id));
		for (uint32_t k = 0; k < count && k < MaxBindingCount; k++) {
			const uint32_t *other = samplers.get(*binding + k);
			if (other && *other != id) {
				log_error("%s: binding %u of sampler %s collides with %s\n", callers.bindings, *binding + k, get_resource_name(id).get(),
					get_resource_name(*other).get());
				break;
			}
			if (!other) samplers.insert(*binding + k, id);
		}
	}
	// the texture units that every GL 4.5 has (MAX_COMBINED_TEXTURE_IMAGE_UNITS)
	const uint32_t texture_units = 80;
	for (uint32_t i = 0; i < bindings.resources.size(); i++) {
		const ResourceBinding &entry = bindings.resources[i];
		if (entry.space != GLTextureUnits || entry.assigned + entry.count <= texture_units) continue;
		log_error("%s: unknown texture unit %u of %s, past the %u units of GL\n", callers.bindings, entry.assigned + entry.count - 1,
			get_resource_name(entry.variable).get(), texture_units);
	}
	for (; issue < bindings.issues.size(); issue++) {
		const BindingIssue &found = bindings.issues[issue];
		if (found.kind != BindingIssueCollision) continue;
		log_error("%s: binding %u of %s collides with %s\n", callers.bindings, found.binding, get_resource_name(found.variable).get(),
			get_resource_name(found.other).get());
	}
}

String ShaderSpirv::get_moved_binding_pragmas(const BindingAssignment &bindings) const {
	// in the order of the assignment; image units have no line
	String ret;
	for (uint32_t i = 0; i < bindings.resources.size(); i++) {
		const ResourceBinding &entry = bindings.resources[i];
		if (!bindings.moved.find(entry.variable)) continue;
		String resource = get_resource_name(entry.variable);
		const char *name = resource.get();
		if (entry.space == GLUniformBlocks || entry.space == GLStorageBlocks) ret.append(String::format("#pragma uniform(%s, %u)\n", name, entry.assigned));
		else if (entry.space == GLTextureUnits) ret.append(String::format("#pragma texture(%s, %u)\n", name, entry.assigned));
	}
	return ret;
}

String ShaderSpirv::get_resource_name(uint32_t variable) const {
	if (variable >= records.size()) return String();
	if (!records[variable].name.empty()) return records[variable].name;
	// a block without an instance name
	Iterator type = get_element_type(get_target_type(variable));
	if (type.get_opcode() == OpTypeStruct && type[1] < records.size() && !records[type[1]].name.empty()) return records[type[1]].name;
	return String::format("%%%u", variable);
}

bool ShaderSpirv::get_combination_elements(const char *caller, const ResourcePlace &place, const char *kind, Array<ResourceElements> &elements) {
	ResourceOriginIssue issue;
	if (resource_uses.get_place_elements(place, elements, issue)) return true;
	// a parameter found unknown before was said to be then
	if (issue.failure == ResourceOriginElements) {
		log_error("%s: unknown elements of %s %s\n", caller, kind, records[issue.id].name.get());
	} else if (issue.failure == ResourceOriginParameter) {
		log_error("%s: unknown origin of %s parameter %s\n", caller, kind, records[issue.id].name.get());
	}
	return false;
}

void ShaderSpirv::pair_texture_sampler(const char *caller, const Iterator &it, const BindingAssignment &bindings, String &pragmas) {
	ResourcePlace texture, sampler;
	for (uint32_t k = 3; k < 5; k++) {
		if (resource_uses.get_value_place(it[k], k == 3 ? texture : sampler)) continue;
		log_error("%s: unknown origin of %s %s\n", caller, k == 3 ? "texture" : "sampler", records[it[k]].name.get());
		return;
	}
	// a combination of the same places pairs the same units again
	std::array<uint32_t, 8> key = {texture.root, texture.first, texture.count, texture.exact ? 1u : 0u, sampler.root, sampler.first, sampler.count,
		sampler.exact ? 1u : 0u};
	if (paired_places.find(key)) return;
	paired_places.insert(key);
	Array<ResourceElements> textures, samplers;
	if (!get_combination_elements(caller, texture, "texture", textures) || !get_combination_elements(caller, sampler, "sampler", samplers)) return;
	for (uint32_t i = 0; i < samplers.size(); i++) {
		const uint32_t *sb = records[samplers[i].variable].decorations.get(DecorationBinding);
		// a sampler chosen at run time is an error of the output's checks
		if (!sb || samplers[i].count != 1) continue;
		uint32_t sampler_binding = *sb + samplers[i].first;
		for (uint32_t j = 0; j < textures.size(); j++) {
			uint32_t variable = textures[j].variable;
			if (!records[variable].decorations.find(DecorationBinding)) continue;
			// the unit the texture is given, which a texture of another set
			// may have moved it from; an element of an array takes the unit
			// of its place, as GL gives one to each element, and a texture
			// chosen at run time may be any of them
			const uint32_t *moved = bindings.moved.get(variable);
			uint32_t first = moved ? *moved : get_resource_binding(variable);
			for (uint32_t k = 0; k < textures[j].count; k++) {
				uint32_t unit = first + textures[j].first + k;
				const uint32_t *paired = texture_samplers.get(unit);
				if (paired && *paired != sampler_binding) {
					// GL samples a texture unit with one sampler
					log_error("%s: unknown second sampler (binding %u) of texture %s at binding %u\n", caller, sampler_binding,
						records[textures[j].variable].name.get(), unit);
					return;
				}
				if (paired) continue;
				texture_samplers.insert(unit, sampler_binding);
				pragmas.append(String::format("#pragma sampler(%u, %u)\n", unit, sampler_binding));
			}
		}
	}
}

} // namespace Vexa
