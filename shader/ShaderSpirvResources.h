// The resources of a module as every output sees them (ShaderSpirvResources.cpp):
// what kind of resource each variable is, the binding it has and where the
// binding assignment puts it, which images the functions read and write, which
// textures depth comparisons sample, and where the textures and samplers that
// reach a combination come from, through function parameters.
//
// What a target makes of that is its own policy: which kinds share a binding
// namespace (a row of `BindingPolicy`), which kinds it has no spelling for,
// and the text and messages of its declarations.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "shader/ShaderSpirvLookups.h"

#include <array>

#include <cstdint>

namespace Vexa {

// a variable's kind of resource, from its storage class and then the type
// below its arrays
enum ResourceKind : uint32_t {
	ResourceNone,                   // no resource (an input, or a UniformConstant of another type)
	ResourceUniformBlock,           // Uniform without BufferBlock
	ResourceStorageBlock,           // StorageBuffer, or Uniform with BufferBlock
	ResourcePushConstant,
	ResourceSampledImage,           // an image of Sampled 1 (a texture)
	ResourceStorageImage,           // an image of Sampled 0 or 2
	ResourceSampler,
	ResourceCombinedImageSampler,   // an OpTypeSampledImage but of a buffer
	ResourceUniformTexelBuffer,     // a buffer image of Sampled 1, alone or combined with a sampler
	ResourceStorageTexelBuffer,     // a buffer image of Sampled 0 or 2
	ResourceAccelerationStructure,
	ResourceInputAttachment,        // a subpass-data image
	ResourceKindCount,
};

// The binding namespaces of a target: resources of one namespace collide on
// a binding, those of different ones never do. A kind whose namespace is
// `NoBindingSpace` takes no part in the assignment.
constexpr uint32_t NoBindingSpace = ~0u;
struct BindingPolicy {
	uint32_t spaces[ResourceKindCount];
	// the namespace on whose first free bindings the push-constant blocks
	// are put, in module order; NoBindingSpace where they take none
	uint32_t push_space;
};

// One resource of the binding assignment.
struct ResourceBinding {
	uint32_t variable = 0;
	ResourceKind kind = ResourceNone;
	uint32_t space = 0;
	uint32_t set = 0;               // its DescriptorSet, 0 without one
	uint32_t binding = 0;           // its Binding with the offset of its kind
	uint32_t count = 1;             // the bindings it takes: one per element of its outer array
	uint32_t assigned = 0;          // the binding it is given
};

// What keeps a resource from the assignment, or ends it.
enum BindingIssueKind : uint32_t {
	BindingIssueRuntimeArray,       // a runtime array of resources, whose bindings cannot be counted
	BindingIssueArraySize,          // an outer array of 0 or more than MaxBindingCount elements (`count`)
	BindingIssueSpecializedSize,    // an outer array whose length a specialization constant gives
	BindingIssueCollision,          // `binding` of `variable` is one of `other` of the same set
};
constexpr uint32_t MaxBindingCount = 4096;

struct BindingIssue {
	BindingIssueKind kind;
	uint32_t variable;
	uint32_t other;
	uint32_t binding;
	uint32_t count;
};

// The outcome of `assign_bindings`. Resources of the lowest set keep their
// bindings; one whose bindings a resource of a lower set (or of the same set
// at a lower binding) holds already moves to the first binding above all the
// others of its namespace. A collision within one set ends the assignment:
// what comes after it is not moved, and no push-constant block is placed.
struct BindingAssignment {
	// the resources that take part, by set and then by binding; after a
	// collision those that come later keep their bindings unchecked
	Array<ResourceBinding> resources;
	// the moved ones: variable to its new binding
	Map<uint32_t, uint32_t> moved;
	// push-constant block types to the binding they are given
	Map<uint32_t, uint32_t> push;
	// in the order of the resources, the collision last
	Array<BindingIssue> issues;
};

// How a target that does not move resources across sets places them
// (`place_bindings`): its namespaces, the command-line offset each kind
// takes, what a descriptor set is to it, its limits, and where the
// push-constant blocks go.
constexpr uint32_t NoBindingOffset = ~0u;
enum BindingSets : uint32_t {
	BindingSetsKept,                // each set a range of its own (a register space, a bind group)
	BindingSetsShared,              // every set in one range: two resources on one binding collide
};
struct PlacementPolicy {
	uint32_t spaces[ResourceKindCount];
	// the BindingOffsets kind added to a kind's binding, NoBindingOffset for none
	uint32_t offsets[ResourceKindCount];
	BindingSets sets;
	// kept sets: the set is signed and takes the space offset (register
	// spaces); else it is the set as it stands
	bool set_offset;
	uint32_t max_set;
	// the last binding the target has; one past it is a limit, not a bad number
	uint32_t max_binding;
	// an outer array takes a binding per element, and its length is checked;
	// else every resource takes one
	bool arrays;
	// with arrays: a runtime array takes every binding from its own on; else
	// it is refused
	bool runtime_arrays;
	// the push-constant blocks take the first bindings above those of this
	// namespace in set 0 (or every set, where they are shared), in module
	// order; NoBindingSpace where they take none
	uint32_t push_space;
};

// One placed resource, or push-constant block (`kind` ResourcePushConstant).
struct PlacedBinding {
	uint32_t variable = 0;
	ResourceKind kind = ResourceNone;
	uint32_t space = 0;             // its namespace
	uint32_t set = 0;               // its set (with the space offset), 0 where sets are shared
	uint32_t binding = 0;           // with the offset of its kind
	uint32_t count = 1;
};

// What keeps a resource from its place; the resource is left out.
enum PlacementIssueKind : uint32_t {
	PlacementNoBinding,             // no Binding decoration
	PlacementBadBinding,            // a binding below 0, or past 32 bits (`value`)
	PlacementBadSet,                // a set below 0 or past `max_set` (`value`)
	PlacementArrayLength,           // an outer array whose length is no constant, 0 or past MaxBindingCount
	PlacementRuntimeArray,          // a runtime array where the target takes none
	PlacementPastLimit,             // a binding past `max_binding` (`value`)
	PlacementCollision,             // its binding `value` in `set` is `other`'s
};

struct PlacementIssue {
	PlacementIssueKind kind;
	uint32_t variable;
	ResourceKind resource;
	int64_t value;
	uint32_t set;
	uint32_t other;
};

// The outcome of `place_bindings`: the placed resources in module order,
// the push-constant blocks last; the issues in the same order.
struct BindingPlacement {
	Array<PlacedBinding> placed;
	Array<PlacementIssue> issues;
};

// bits of the uses that `find_resource_uses` finds
enum : uint32_t {
	ImageRead = 1,                  // of a storage image: read, or its texel pointer taken
	ImageWrite = 2,                 // written, or its texel pointer taken
	TextureCompared = 1,            // of a texture: sampled with a depth comparison
	TextureUncompared = 2,          // sampled, gathered or fetched without one
};

// Where a texture or sampler value comes from: a variable, or a function
// parameter, which stands for the arguments of every call of its function.
// `first` and `count` are the elements (in the order of the flattened arrays)
// that it may be: of the variable, or within the parameter, where `exact`
// says the indices were constants.
struct ResourcePlace {
	uint32_t root = 0;
	uint32_t first = 0;
	uint32_t count = 1;
	bool exact = true;
};

// a variable of textures or samplers and the elements of it
struct ResourceElements {
	uint32_t variable = 0;
	uint32_t first = 0;
	uint32_t count = 1;
};

// Why the elements of a place are not known: a variable whose elements
// cannot be counted, or a parameter whose arguments do not come from known
// places (or that is its own argument). `ResourceOriginKnownFailure` is a
// parameter whose failure an earlier walk found and gave already.
enum ResourceOriginFailure : uint32_t {
	ResourceOriginNone,
	ResourceOriginElements,         // `id` is the variable
	ResourceOriginParameter,        // `id` is the parameter
	ResourceOriginKnownFailure,
};

struct ResourceOriginIssue {
	ResourceOriginFailure failure = ResourceOriginNone;
	uint32_t id = 0;
};

// The uses of a module's resources in its functions, walked once before an
// output renders (`find`), and where the textures and samplers that reach a
// combination come from, through the parameters and calls of the functions;
// for the outputs that ask, the indices behind the values marked non-uniform
// (a walk of its own, `find_nonuniform_indices`). One object serves one
// output; it reads the module through the output's lookups.
class ShaderSpirvResourceUses {
public:
	using Iterator = ShaderSpirvIterator;

	// `work` counts the origins that the place walk gathers, against the
	// output's budget of work
	ShaderSpirvResourceUses(const ShaderSpirvLookups &lookups, uint64_t &work) : lookups(lookups), work(work) {}

	// walks the functions for the uses below and the parameters and calls
	// that the place walk follows
	void find();
	// storage image variables to what the functions do to them (ImageRead,
	// ImageWrite)
	const Map<uint32_t, uint32_t> &get_image_access() const { return image_access; }
	// textures to how they are sampled (TextureCompared, TextureUncompared)
	const Map<uint32_t, uint32_t> &get_texture_sampling() const { return texture_sampling; }
	// whether sampling uses an OpSampledImage result
	bool is_sampled(uint32_t combination) const { return sampled_uses.find(combination) != nullptr; }
	// the place of a texture or sampler value, or of a pointer to one; false
	// for an origin that is not known
	bool get_value_place(uint32_t id, ResourcePlace &place) const;
	bool get_pointer_place(uint32_t pointer, ResourcePlace &place) const;
	// the variables and elements that a place may be, through the arguments
	// of every call of the functions whose parameters it reaches; false with
	// `issue` when they are not known
	bool get_place_elements(const ResourcePlace &place, Array<ResourceElements> &elements, ResourceOriginIssue &issue) {
		return get_place_elements(place, elements, issue, 0);
	}
	// the elements below a type of arrays of constant lengths (1 for another
	// type), 0 for one that cannot be counted
	uint32_t get_element_count(const Iterator &type) const;
	// the variable of an array of resources (opaque values or blocks) that
	// an access chain indexes first, 0 for another chain or value
	uint32_t get_resource_array(uint32_t chain) const;
	// For a target that says of the index alone that it differs between
	// invocations: from the values that the module decorates NonUniform (an
	// index into an array of resources, the element it chooses, what is
	// loaded from it and the images made of that) back to the indices that
	// choose the resources. `is_nonuniform` answers for the decorated values
	// and, once found, for those.
	void find_nonuniform_indices();
	bool is_nonuniform(uint32_t id) const;

private:
	Set<uint32_t> nonuniform_indices;
	struct ParameterPlace {
		uint32_t function = 0;
		uint32_t index = 0;
	};
	// the variables that a texture or sampler parameter stands for
	struct ParameterOrigins {
		Array<ResourceElements> elements;
		bool done = false;
		bool failed = false;
	};
	// calls nested deeper than this end the walk
	static constexpr uint32_t MaxCallDepth = 256;

	bool get_place_elements(const ResourcePlace &place, Array<ResourceElements> &elements, ResourceOriginIssue &issue, uint32_t depth);
	const ParameterOrigins *get_parameter_origins(uint32_t parameter, uint32_t depth, ResourceOriginIssue &issue);

	const ShaderSpirvLookups &lookups;
	uint64_t &work;
	Map<uint32_t, uint32_t> image_access;
	Map<uint32_t, uint32_t> texture_sampling;
	Set<uint32_t> sampled_uses;
	// each function parameter's function and place, each function's calls
	// (word indices), and the origins of the parameters walked so far
	Map<uint32_t, ParameterPlace> parameter_places;
	Map<uint32_t, Array<uint32_t>> function_calls;
	Map<uint32_t, ParameterOrigins> parameter_origins;
};

} // namespace Vexa
