// A SPIR-V module as `ShaderSpirv::load` read it, apart from any output: the
// words, the index from result id to defining instruction, per-id and
// per-member records (the names that OpName and OpMemberName gave, the
// storage class, the decorations), the blocks with their branches, the
// execution model and modes, and the module's variables sorted by category.
// The reader alone fills it; the renderer and the backends read it through
// a const reference, so that rendering one output leaves nothing behind that
// another would see. The names of an output are the renderer's own, made
// from these (ShaderSpirvNaming.cpp).
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderTypes.h"

#include <cstdint>

namespace Vexa {

// per result id, and per structure member
struct ShaderSpirvRecord {
	String name;
	uint32_t storage = 0;
	Map<uint32_t, uint32_t> decorations;
};

// per OpLabel
struct ShaderSpirvBlock {
	uint32_t index = 0;
	uint32_t opcode = 0;
	uint32_t count = 0;
	uint32_t merge = 0;
	uint32_t target = 0;
	uint32_t target_false = 0;
	uint32_t condition = 0;
	uint32_t continue_target = 0;
};

struct ShaderSpirvModule {
	using Record = ShaderSpirvRecord;
	using Block = ShaderSpirvBlock;

	// the entry point's name as the module gives it ("main" for one that is
	// no identifier)
	String entry_name;
	uint32_t entry_id = 0xffffffffu;
	uint32_t source_language = 0xffffffffu;
	uint32_t source_version = 0xffffffffu;
	uint32_t execution_model = 0xffffffffu;
	Map<uint32_t, uint32_t> execution_modes;
	uint32_t local_size[3] = {1, 1, 1};
	Array<String> source_extensions;
	Array<uint32_t> capabilities;
	Map<uint32_t, String> imports;
	Array<uint32_t> words;
	Array<uint32_t> types;
	Array<uint32_t> indices;
	Array<uint16_t> uses;
	Array<uint32_t> globals;
	Array<uint32_t> inputs;
	Array<uint32_t> outputs;
	Array<uint32_t> resources;
	Array<uint32_t> payloads;
	Array<uint32_t> builtins;
	Array<uint32_t> shared;
	Array<uint32_t> functions;
	Map<uint32_t, Block> blocks;
	// the names here are those of OpName and OpMemberName (cut before a '(',
	// empty where the module gives none or one that is no identifier)
	Array<Record> records;
	Array<Array<Record>> members;
	Map<uint32_t, uint32_t> depth_samplers;
	// for every OpSampledImage, not only of depth images: its image type, image
	// variable and sampler variable to the sampled-image type they are first
	// combined with
	Map<uint32_t, uint32_t> sampled_images;
	// module-level variables with an initial value (OpVariable's optional
	// operand) to that value
	Map<uint32_t, uint32_t> initializers;
	// the Private variables without BuiltIn, in module order (`globals` lists
	// them among the structure types)
	Array<uint32_t> privates;
	// the resources of each binding kind
	uint8_t counts[BindingOffsets::NumKinds] = {};
};

} // namespace Vexa
