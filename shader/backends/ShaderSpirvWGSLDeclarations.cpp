// WGSL types and declarations: type names, the structures with the
// attributes that place their members at the module's offsets, the
// resources with their groups and bindings, the interface structures
// ShaderIn and ShaderOut of the entry point, private and workgroup
// variables, and the overrides of specialisation constants.
//
// Layouts: WGSL lays out a structure by its own rules (those of std430 for
// everything that can stand in a buffer); a member that the module places
// further on takes an @size on the member before it. A stride of an array
// or a matrix that WGSL does not give, and a row-major matrix, are errors.
#include "shader/backends/ShaderSpirvWGSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

// Spells a scalar type from the table's WGSL names, where only 32-bit integers ("u32", "i32") and
// 16- or 32-bit floats ("f16", "f32") have a spelling besides "bool"; the shared helper reports
// the other widths.
String ShaderSpirvWGSL::get_scalar_type(const Iterator &type) {
	static const ScalarNames names = {"bool", {{nullptr, nullptr}, {nullptr, nullptr}, {"u32", "i32"}, {nullptr, nullptr}}, {"f16", "f32", nullptr}};
	String ret = get_scalar_spelling(type, names, "ShaderSpirvWGSL::get_type()");
	// the text enables the extension of 16-bit floats
	if (type.get_opcode() == OpTypeFloat && type[2] == 16) uses_f16 = true;
	return ret;
}

// Maps a SPIR-V image format to WGSL's texel-format name for storage textures; any format outside
// this list is logged and gives an empty string, which every caller treats as failure.
String ShaderSpirvWGSL::get_format_name(uint32_t format) {
	switch (format) {
		case ImageFormatRgba32f: return String("rgba32float");
		case ImageFormatRgba16f: return String("rgba16float");
		case ImageFormatR32f: return String("r32float");
		case ImageFormatRgba8: return String("rgba8unorm");
		case ImageFormatRgba8Snorm: return String("rgba8snorm");
		case ImageFormatRg32f: return String("rg32float");
		case ImageFormatRgba32i: return String("rgba32sint");
		case ImageFormatRgba16i: return String("rgba16sint");
		case ImageFormatRgba8i: return String("rgba8sint");
		case ImageFormatR32i: return String("r32sint");
		case ImageFormatRg32i: return String("rg32sint");
		case ImageFormatRgba32ui: return String("rgba32uint");
		case ImageFormatRgba16ui: return String("rgba16uint");
		case ImageFormatRgba8ui: return String("rgba8uint");
		case ImageFormatR32ui: return String("r32uint");
		case ImageFormatRg32ui: return String("rg32uint");
	}
	log_error("ShaderSpirvWGSL::get_format_name(): unknown image format %u\n", format);
	return String();
}

// Spells the WGSL type of an id, whether the id is a type or something typed, recursing through
// vectors, matrices, arrays and pointers. An empty result means an error was logged. The record
// argument decides whether the id's own uses may mark a sampler or texture as compared.
String ShaderSpirvWGSL::get_type(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	if (type.is_end()) {
		Iterator it = find_target(id);
		if (!it.is_end()) log_error("ShaderSpirvWGSL::get_type(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
		return String();
	}
	// Bounds the recursion through nested types; on too deep a nesting the guard refuses and the
	// result is empty.
	DepthGuard guard(*this);
	if (!guard.enter("ShaderSpirvWGSL::get_type()", id)) return String();
	int32_t op = type.get_opcode();
	switch (op) {
		case OpTypeVoid:
			return String("void");
		case OpTypeBool:
		case OpTypeInt:
		case OpTypeFloat:
			return get_scalar_type(type);
		case OpTypeVector: {
			String scalar = get_scalar_type(get_target_type(type[2]));
			if (scalar.empty()) return String();
			// WGSL vectors hold 2 to 4 components, so vec2, vec3 and vec4 are the only spellings.
			if (type[3] < 2 || type[3] > 4) {
				log_error("ShaderSpirvWGSL::get_type(): unknown vector of %u components\n", type[3]);
				return String();
			}
			return String::format("vec%u<%s>", type[3], scalar.get());
		}
		case OpTypeMatrix: {
			Iterator column = get_target_type(type[2]);
			Iterator scalar = get_target_type(column[2]);
			// Only float matrices of 2 to 4 columns are accepted. WGSL writes columns first, so 3
			// columns of vec4<f32> give mat3x4<f32>.
			if (column.get_opcode() != OpTypeVector || scalar.get_opcode() != OpTypeFloat || type[3] < 2 || type[3] > 4) {
				log_error("ShaderSpirvWGSL::get_type(): unknown matrix type %u\n", type[1]);
				return String();
			}
			String name = get_scalar_type(scalar);
			if (name.empty()) return String();
			return String::format("mat%ux%u<%s>", type[3], column[3], name.get());
		}
		case OpTypeArray:
		case OpTypeRuntimeArray: {
			// An array whose stride check_array_strides widened holds wrapper structures instead
			// of bare elements, so its element type is the wrapper's name.
			String element = wrapped_arrays.find(type[1]) ? get_wrapper_name(type[1]) : get_type(type[2], nullptr);
			if (element.empty()) return String();
			if (op == OpTypeRuntimeArray) return String::format("array<%s>", element.get());
			Iterator length = find_target(type[3]);
			if (length.get_opcode() == OpConstant && get_target_type(length[1]).get_opcode() == OpTypeInt) {
				// The length must be a plain integer constant from 1 to 0x7fffffff; a length set
				// by a specialisation constant or any other instruction is rejected below.
				if (length[3] == 0 || length[3] > 0x7fffffffu) {
					log_error("ShaderSpirvWGSL::get_type(): unknown array length %u\n", length[3]);
					return String();
				}
				return String::format("array<%s, %u>", element.get(), length[3]);
			}
			log_error("ShaderSpirvWGSL::get_type(): unknown array length of opcode %u\n", static_cast<uint32_t>(length.get_opcode()));
			return String();
		}
		case OpTypeStruct:
			// A structure's WGSL name is its record's name, the same name get_structures declares.
			return records[type[1]].name;
		case OpTypeSampler: {
			// a comparison sampler is a type of its own
			uint32_t origin = (record == nullptr || record == &records[id]) ? id : 0;
			if (images.is_compared_sampler(origin)) return String("sampler_comparison");
			return String("sampler");
		}
		case OpTypeImage: {
			uint32_t dim = type[3];
			bool arrayed = type[5] != 0;
			bool ms = type[6] != 0;
			uint32_t origin = (record == nullptr || record == &records[id]) ? id : 0;
			// A texture is a depth texture when its Depth operand is 1, or when a comparison
			// sample uses either the variable or the image type itself.
			bool depth = type[4] == 1 || images.is_compared_texture(origin) || images.is_compared_texture(type[1]);
			// Sampled operand 1 marks a texture read through a sampler; the name is built as
			// texture, then _depth, _multisampled, the dimension and _array, in WGSL's order.
			if (type[7] == 1) {
				StringStack<64> ret("texture");
				if (depth) ret.append("_depth");
				if (ms) ret.append("_multisampled");
				switch (dim) {
					case Dim1D: ret.append("_1d"); break;
					case Dim2D: ret.append("_2d"); break;
					case Dim3D: ret.append("_3d"); break;
					case DimCube: ret.append("_cube"); break;
					default:
						log_error("ShaderSpirvWGSL::get_type(): unknown texture dimension %u\n", dim);
						return String();
				}
				if (arrayed) ret.append("_array");
				// Rejects the combinations WGSL lacks: depth textures only in 2D and cube,
				// multisampling only in a plain 2D, arrays only of 2D and cube. A depth 3D image,
				// for instance, logs texture_depth_3d and fails.
				if ((depth && (dim == Dim1D || dim == Dim3D)) || (ms && (dim != Dim2D || arrayed)) || (arrayed && dim != Dim2D && dim != DimCube)) {
					log_error("ShaderSpirvWGSL::get_type(): unknown texture type %s\n", String(static_cast<StringStack<64> &&>(ret)).get());
					return String();
				}
				if (!depth) {
					Iterator sampled = get_target_type(type[2]);
					// Only a non-depth texture names its texel type: a signed integer (type[3]
					// set) gives <i32>, an unsigned one <u32>, and only a 32-bit float <f32>.
					if (sampled.get_opcode() == OpTypeInt) ret.append(sampled[3] ? "<i32>" : "<u32>");
					else if (sampled.get_opcode() == OpTypeFloat && sampled[2] == 32) ret.append("<f32>");
					else {
						log_error("ShaderSpirvWGSL::get_type(): unknown texel type of texture %u\n", type[1]);
						return String();
					}
				}
				return String(static_cast<StringStack<64> &&>(ret));
			}
			// Sampled 0 or 2 continues as a storage texture; any other value leaves the switch for
			// the unknown-opcode log at its end.
			if (type[7] != 0 && type[7] != 2) break;
			// a storage texture: its format, and its access from its use
			StringStack<64> ret("texture_storage");
			switch (dim) {
				case Dim1D: ret.append("_1d"); break;
				case Dim2D: ret.append(arrayed ? "_2d_array" : "_2d"); break;
				case Dim3D: ret.append("_3d"); break;
				// WGSL has no cube storage textures: the six faces (of each
				// cube of an array) are the layers of a 2D array, which is
				// what the coordinate's third component counts
				case DimCube: ret.append("_2d_array"); break;
				default:
					log_error("ShaderSpirvWGSL::get_type(): unknown storage texture dimension %u\n", dim);
					return String();
			}
			if (ms || (arrayed && dim != Dim2D && dim != DimCube)) {
				log_error("ShaderSpirvWGSL::get_type(): unknown storage texture type of image %u\n", type[1]);
				return String();
			}
			if (type[8] == ImageFormatUnknown) {
				log_error("ShaderSpirvWGSL::get_type(): unknown image format 0 (Unknown) of storage texture %s\n", records[id].name.get());
				return String();
			}
			String format = get_format_name(type[8]);
			if (format.empty()) return String();
			// The access is what the resource uses recorded for this variable; NonWritable and
			// NonReadable strip the matching bits, and with no recorded use left the mode stays
			// write.
			const uint32_t *access = resource_uses.get_image_access().get(origin);
			uint32_t use = access ? *access : 0;
			if (origin < records.size()) {
				if (records[origin].decorations.find(DecorationNonWritable)) use &= ~static_cast<uint32_t>(ImageWrite);
				if (records[origin].decorations.find(DecorationNonReadable)) use &= ~static_cast<uint32_t>(ImageRead);
			}
			const char *mode = "write";
			// Read together with write is allowed only in the three 32-bit single-channel formats.
			// An rgba8 image that is both read and written is logged and fails.
			if (use == (ImageRead | ImageWrite)) {
				if (type[8] != ImageFormatR32f && type[8] != ImageFormatR32i && type[8] != ImageFormatR32ui) {
					log_error("ShaderSpirvWGSL::get_type(): unknown read_write access of storage texture %s in format %s\n", records[origin].name.get(), format.get());
					return String();
				}
				mode = "read_write";
			} else if (use == ImageRead) {
				mode = "read";
			}
			// Gives, for instance, texture_storage_2d<r32float, read_write>.
			ret.append(String::format("<%s, %s>", format.get(), mode));
			return String(static_cast<StringStack<64> &&>(ret));
		}
		case OpTypeSampledImage:
			// A combined image and sampler has no WGSL type, so reaching one here is an error.
			log_error("ShaderSpirvWGSL::get_image_value(): unknown sampler for \"%s\"\n", records[id].name.get());
			return String();
		case OpTypePointer:
			// A pointer is spelled as the type it points to, type[3]; the address space is written
			// separately by the declaration.
			return get_type(type[3], nullptr);
	}
	log_error("ShaderSpirvWGSL::get_type(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

// Without atomics this is get_type. With them, arrays keep their nesting and only the 32-bit
// integer at the bottom becomes atomic, so a runtime array of 4-element uint arrays gives
// array<array<atomic<u32>, 4>>.
String ShaderSpirvWGSL::get_value_type(uint32_t type_id, bool atomic) {
	if (!atomic) return get_type(type_id, nullptr);
	// the integer at the bottom of the arrays is atomic
	Iterator type = get_target_type(type_id);
	if (is_array_opcode(type.get_opcode())) {
		String element = get_value_type(type[2], true);
		if (element.empty()) return String();
		if (type.get_opcode() == OpTypeRuntimeArray) return String::format("array<%s>", element.get());
		Iterator length = find_target(type[3]);
		return String::format("array<%s, %u>", element.get(), length[3]);
	}
	// Atomic is reached only with 32-bit integers; a float or an integer of another width is
	// logged and fails.
	if (type.get_opcode() != OpTypeInt || type[2] != 32) {
		log_error("ShaderSpirvWGSL::get_type(): unknown atomic type %s\n", get_type(type_id, nullptr).get());
		return String();
	}
	return String::format("atomic<%s>", type[3] ? "i32" : "u32");
}

// Returns one helper name for each key: the first call claims a name in a scope made only once,
// and later calls with the same key get it from the cache. A failed claim is logged and not
// cached.
String ShaderSpirvWGSL::get_type_helper_name(const String &key, const String &wanted, uint32_t type) {
	if (const String *known = type_helper_names.get(key)) return *known;
	if (type_helper_scope == ShaderSpirvNamer::None) type_helper_scope = namer.add_scope(ShaderSpirvNamer::None);
	String name = namer.get_helper_name(namer.claim(type_helper_scope, wanted, ShaderSpirvNamer::FormId, type, false));
	if (name.empty()) {
		log_internal_error("ShaderSpirvWGSL::get_source()", "the helper %s has no helper name\n", wanted.get());
		return String();
	}
	type_helper_names.insert(key, name);
	return name;
}

String ShaderSpirvWGSL::get_wrapper_name(uint32_t array_type) {
	// the structure of one element at the array's stride
	Iterator type = get_target(array_type);
	const uint32_t *stride = wrapped_arrays.get(array_type);
	String element = get_type(type[2], nullptr);
	if (stride == nullptr || element.empty()) return String();
	// The wanted name keeps only identifier characters of the element type, so stride 32 with
	// vec3<f32> gives wgsl_stride32_vec3f32, which the namer may still alter.
	StringStack<64> wanted(String::format("wgsl_stride%u_", *stride));
	for (uint32_t i = 0; i < element.size(); i++) {
		char c = element[i];
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') wanted.append(c);
	}
	// The key joins the stride and the element type id, so every array of the same element at the
	// same stride shares one wrapper.
	String name = get_type_helper_name(String::format("stride %u %u", *stride, type[2]), String(static_cast<StringStack<64> &&>(wanted)), type[2]);
	// Each wrapper is declared once: a structure whose single member, value, is widened by @size
	// to the array's stride. get_globals writes these declarations out.
	if (!name.empty() && !wrapper_declarations.find(name)) wrapper_declarations.insert(name, String::format("struct %s {\n\t@size(%u) value : %s,\n}\n\n", name.get(), *stride, element.get()));
	return name;
}

// Spells the transposed type of a row-major matrix member, keeping its arrays around it. SPIR-V's
// 4 columns of vec3 become mat3x4, the layout of the rows that memory holds.
String ShaderSpirvWGSL::get_transposed_type(uint32_t type_id) {
	// the matrix of rows, below the arrays of the member
	Iterator type = get_target_type(type_id);
	if (is_array_opcode(type.get_opcode())) {
		String element = get_transposed_type(type[2]);
		if (element.empty()) return String();
		if (type.get_opcode() == OpTypeRuntimeArray) return String::format("array<%s>", element.get());
		// A wrapper structure cannot stand around a transposed matrix here, so such an array is
		// logged and fails.
		if (wrapped_arrays.find(type[1])) {
			log_error("ShaderSpirvWGSL::get_type(): unknown array of row-major matrices at a stride of its own\n");
			return String();
		}
		return String::format("array<%s, %u>", element.get(), find_target(type[3])[3]);
	}
	Iterator column = get_target_type(type[2]);
	String scalar = get_type(column[2], nullptr);
	if (type.get_opcode() != OpTypeMatrix || scalar.empty()) return String();
	return String::format("mat%ux%u<%s>", column[3], type[3], scalar.get());
}

// Tells whether a type holds, through arrays and structure members at any depth, a matrix member
// decorated RowMajor. Past 64 levels it answers false.
bool ShaderSpirvWGSL::holds_row_major(uint32_t type_id, uint32_t depth) {
	Iterator type = get_target_type(type_id);
	if (depth > 64) return false;
	if (is_array_opcode(type.get_opcode())) return holds_row_major(type[2], depth + 1);
	if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) return false;
	// Member types start at operand 2 of OpTypeStruct, so member k is type[k + 2]; the bound on
	// members guards against structures without member records.
	for (uint32_t k = 0; k + 2 < type.get_size() && k < members[type[1]].size(); k++) {
		bool matrix = get_element_type(get_target_type(type[k + 2])).get_opcode() == OpTypeMatrix;
		if ((matrix && members[type[1]][k].decorations.find(DecorationRowMajor)) || holds_row_major(type[k + 2], depth + 1)) return true;
	}
	return false;
}

// Tells whether a pointer points at a whole row-major matrix, following copies and access chains
// back towards the variable for at most 256 steps.
bool ShaderSpirvWGSL::is_row_major_pointer(uint32_t pointer) {
	// the last member of a structure that the chains go through
	for (uint32_t steps = 0; steps < 256; steps++) {
		Iterator it = find_target(pointer);
		int32_t op = it.get_opcode();
		if (op == OpCopyObject) {
			pointer = it[3];
			continue;
		}
		if (op != OpAccessChain && op != OpInBoundsAccessChain) return false;
		ChainPath path;
		// An unresolvable chain answers false; within a resolved one, the last member step taken
		// decides the decoration.
		if (!resolve_chain(it, path)) return false;
		bool found = false;
		bool row_major = false;
		for (uint32_t s = 0; s < path.steps.size(); s++) {
			const ChainStep &step = path.steps[s];
			if (step.kind == ChainStep::Member) {
				found = true;
				row_major = step.row_major;
			} else if (step.kind == ChainStep::Column) {
				// into the matrix itself: no longer a pointer to one
				return false;
			}
		}
		// Even through a row-major member, the answer is true only when the pointee, below its
		// arrays, is a matrix.
		if (found) return row_major && get_element_type(get_target_type(get_target(pointer)[1])).get_opcode() == OpTypeMatrix;
		// A chain without a member step (an array index, say) is passed to its base pointer, so
		// the search continues there.
		pointer = it[3];
	}
	return false;
}

// Element accesses into a wrapped array go through the wrapper's member, so they take .value.
String ShaderSpirvWGSL::get_element_suffix(uint32_t array_type) {
	return String(wrapped_arrays.find(array_type) ? ".value" : "");
}

// Visits each array that a block holds, through structures and arrays, and compares its decorated
// ArrayStride to the stride WGSL's layout gives. The visited set checks each type once; row_major
// comes down from the member's decoration so matrix layouts are measured as the module stores
// them.
void ShaderSpirvWGSL::check_array_strides(uint32_t type_id, const String &block, Set<uint32_t> &visited, uint32_t depth, bool row_major) {
	// every array that a block holds, through structures and arrays
	if (depth > 64 || visited.find(type_id)) return;
	visited.insert(type_id);
	Iterator type = get_target_type(type_id);
	if (type.get_opcode() == OpTypeStruct && type[1] < members.size()) {
		for (uint32_t k = 0; k + 2 < type.get_size() && k < members[type[1]].size(); k++) {
			check_array_strides(type[k + 2], block, visited, depth + 1, members[type[1]][k].decorations.find(DecorationRowMajor) != nullptr);
		}
		return;
	}
	if (!is_array_opcode(type.get_opcode())) return;
	// The element's arrays are checked first, so a nested array is classified before the array
	// that holds it.
	check_array_strides(type[2], block, visited, depth + 1, row_major);
	const uint32_t *stride = (type[1] < records.size()) ? records[type[1]].decorations.get(DecorationArrayStride) : nullptr;
	if (stride == nullptr) return;
	TypeLayout element = block_layouts.get_type_layout(type[2], LayoutStd430, row_major);
	TypeLayout layout = block_layouts.get_type_layout(type[1], LayoutStd430, row_major);
	if (!element.ok || !layout.ok) return;
	// a wider stride holds each element in a structure of its size; the
	// atomics are not wrapped
	StrideFit fit = fit_array_stride(*stride, layout.array_stride, element.alignment, !atomic_places.size());
	// A natural fit needs nothing; a wrapped fit records the stride for get_type and
	// get_wrapper_name; any other fit is an error.
	if (fit == StrideNatural) return;
	if (fit == StrideWrapped) {
		wrapped_arrays.insert(type[1], *stride);
		return;
	}
	log_error("ShaderSpirvWGSL::get_source(): unknown layout (array stride %u where WGSL gives %llu) of an array in block %s\n", *stride, static_cast<unsigned long long>(layout.array_stride), block.get());
}

// Returns nothing, since get_type already spells each array's length inside its type.
String ShaderSpirvWGSL::get_array_suffix_text(uint32_t) {
	// WGSL's array types hold their lengths
	return String();
}

// Builds the attribute prefix of a declaration: @location from the decoration, then @group and
// @binding from assign_bindings, which therefore has to run first. With neither, the prefix is
// empty.
String ShaderSpirvWGSL::get_storage(uint32_t id, const Record *record) {
	if (record == nullptr) record = (id < records.size()) ? &records[id] : nullptr;
	if (record == nullptr) return String();
	StringStack<64> ret;
	if (const uint32_t *location = record->decorations.get(DecorationLocation)) ret.append(String::format("@location(%u) ", *location));
	if (const Binding *binding = bindings.get(id)) ret.append(String::format("@group(%u) @binding(%u) ", binding->group, binding->binding));
	return String(static_cast<StringStack<64> &&>(ret));
}

// Maps a storage class to WGSL's address space. A variable of class Uniform or PushConstant that
// counts as a storage block is a storage buffer; with no variable (0) the defaults are uniform and
// read_write.
String ShaderSpirvWGSL::get_address_space(uint32_t storage, uint32_t variable) {
	switch (storage) {
		case StorageFunction: return String("function");
		case StoragePrivate: return String("private");
		case StorageWorkgroup: return String("workgroup");
		case StorageUniform:
		case StoragePushConstant:
			// Read-only storage gives "storage, read", anything else "storage, read_write".
			if (variable && is_storage_buffer(variable)) return String(is_read_storage(variable) ? "storage, read" : "storage, read_write");
			return String("uniform");
		case StorageStorageBuffer:
			if (variable && is_read_storage(variable)) return String("storage, read");
			return String("storage, read_write");
	}
	log_error("ShaderSpirvWGSL::get_type(): unknown pointer of storage class %u\n", storage);
	return String();
}

// Declares a module variable with its attributes, address space, name and type; any other id goes
// to the shared declaration, and an empty result means failure.
String ShaderSpirvWGSL::get_declaration(uint32_t id, const Record *record) {
	if (id >= records.size()) {
		get_target(id);
		return String();
	}
	if (record == nullptr) record = &records[id];
	Iterator it = find_target(id);
	if (it.get_opcode() != OpVariable) return ShaderSpirv::get_declaration(id, record);
	// The storage class comes from the id's own record, while the name comes from the record
	// argument.
	uint32_t storage = records[id].storage;
	bool atomic = atomic_places.find(id) != nullptr;
	// a texture or sampler's type depends on its uses
	String type = (storage == StorageUniformConstant) ? get_type(id, nullptr) : get_value_type(get_target(it[1])[3], atomic);
	if (type.empty()) return String();
	StringStack<64> ret(get_storage(id, record));
	switch (storage) {
		case StorageFunction:
			ret.append("var ");
			break;
		case StoragePrivate:
			ret.append("var<private> ");
			break;
		case StorageWorkgroup:
			ret.append("var<workgroup> ");
			break;
		case StorageUniform:
		case StorageStorageBuffer:
		case StoragePushConstant: {
			String space = get_address_space(storage, id);
			if (space.empty()) return String();
			ret.append(String::format("var<%s> ", space.get()));
			break;
		}
		case StorageUniformConstant:
			ret.append("var ");
			break;
		default:
			log_error("ShaderSpirvWGSL::get_declaration(): unknown variable %s of storage class %u\n", record->name.get(), storage);
			return String();
	}
	ret.append(record->name);
	ret.append(" : ");
	ret.append(type);
	return String(static_cast<StringStack<64> &&>(ret));
}

// A storage block is whatever the resource kind counts as one, including blocks declared with
// class Uniform.
bool ShaderSpirvWGSL::is_storage_buffer(uint32_t variable) const {
	return get_resource_kind(variable) == ResourceStorageBlock;
}

bool ShaderSpirvWGSL::is_read_storage(uint32_t variable) const {
	// a vertex shader's buffers are read alone (one it writes fails)
	return execution_model == ModelVertex || is_read_only_buffer(variable);
}

// Places each resource in WebGPU's bind groups through the shared placement, reports each
// placement issue with WebGPU's limits, and fills the bindings map that get_storage reads.
// Clearing first means a second run keeps no bindings of the first.
void ShaderSpirvWGSL::assign_bindings() {
	bindings.clear();
	// one namespace in each of the 4 bind groups; push constants are a
	// uniform buffer of group 0 on the first binding above its others
	enum : uint32_t { None = NoBindingSpace, NoOffset = NoBindingOffset, Storage = BindingOffsets::Storage, Surface = BindingOffsets::Surface };
	static const PlacementPolicy policy = {
		// none, uniform, storage, push, sampled, storage image, sampler, combined, uniform texel, storage texel, acceleration, attachment
		{None, 0, 0, None, 0, 0, 0, None, None, None, None, None},
		{NoOffset, NoOffset, Storage, NoOffset, NoOffset, Surface, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset, NoOffset},
		BindingSetsKept, false, 3, 999, false, false, 0,
	};
	BindingPlacement placement;
	place_bindings(policy, placement);
	// Each issue kind has its own message; an unlisted kind is logged as an unknown binding.
	for (uint32_t i = 0; i < placement.issues.size(); i++) {
		const PlacementIssue &issue = placement.issues[i];
		const String name = get_resource_name(issue.variable);
		long long value = static_cast<long long>(issue.value);
		switch (issue.kind) {
			case PlacementNoBinding: log_error("ShaderSpirvWGSL::get_source(): unknown binding of %s\n", name.get()); break;
			case PlacementBadSet: log_error("ShaderSpirvWGSL::get_source(): unknown group %u of %s past WebGPU's 4 bind groups\n", static_cast<uint32_t>(issue.value), name.get()); break;
			case PlacementPastLimit:
				if (issue.resource == ResourcePushConstant) log_error("ShaderSpirvWGSL::get_source(): unknown binding %u of push constants %s past WebGPU's 1000 bindings per group\n", static_cast<uint32_t>(issue.value), name.get());
				else log_error("ShaderSpirvWGSL::get_source(): unknown binding %lld of %s past WebGPU's 1000 bindings per group\n", value, name.get());
				break;
			case PlacementCollision:
				log_error("ShaderSpirvWGSL::get_source(): binding %lld of group %u of %s collides with %s\n", value, issue.set, name.get(), get_resource_name(issue.other).get());
				break;
			default: log_error("ShaderSpirvWGSL::get_source(): unknown binding %lld of %s\n", value, name.get()); break;
		}
	}
	// Only placed resources get an entry, so a resource with an issue is declared without @group
	// and @binding.
	for (uint32_t i = 0; i < placement.placed.size(); i++) {
		Binding b;
		b.group = placement.placed[i].set;
		b.binding = placement.placed[i].binding;
		bindings.insert(placement.placed[i].variable, b);
	}
	uint32_t storage_buffers = 0;
	uint32_t storage_textures = 0;
	// Counts storage buffers and storage textures against WebGPU's default per-stage limits of 8
	// and 4; the count only logs and does not stop generation.
	for (uint32_t i = 0; i < resources.size(); i++) {
		ResourceKind kind = get_resource_kind(resources[i]);
		storage_buffers += kind == ResourceStorageBlock;
		storage_textures += kind == ResourceStorageImage;
	}
	if (storage_buffers > 8) log_error("ShaderSpirvWGSL::get_source(): unknown count of %u storage buffers past WebGPU's 8 per stage\n", storage_buffers);
	if (storage_textures > 4) log_error("ShaderSpirvWGSL::get_source(): unknown count of %u storage textures past WebGPU's 4 per stage\n", storage_textures);
	// a vertex shader reads its storage buffers and textures alone
	if (execution_model == ModelVertex) {
		// Any storage buffer the shader writes, or storage texture it uses with ImageWrite, is an
		// error in a vertex shader, which is_read_storage declares read-only.
		for (auto it = written_buffers.begin(); it != written_buffers.end(); ++it) {
			log_error("ShaderSpirvWGSL::get_source(): unknown write of storage buffer %s in a vertex shader\n", get_resource_name(it->key).get());
		}
		for (auto it = resource_uses.get_image_access().begin(); it != resource_uses.get_image_access().end(); ++it) {
			if (it->value & ImageWrite) log_error("ShaderSpirvWGSL::get_source(): unknown write of storage texture %s in a vertex shader\n", get_resource_name(it->key).get());
		}
	}
}

// Checks the layout of every uniform, storage and push-constant block whose type below its arrays
// is a structure, then sums the workgroup storage.
void ShaderSpirvWGSL::check_layouts() {
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		ResourceKind kind = get_resource_kind(variable);
		if (kind != ResourceUniformBlock && kind != ResourceStorageBlock && kind != ResourcePushConstant) continue;
		Iterator type = get_element_type(get_target_type(variable));
		if (type.get_opcode() != OpTypeStruct) continue;
		check_block_layout(variable, type[1]);
	}
	// workgroup storage: WebGPU's default limit
	uint64_t bytes = 0;
	for (uint32_t i = 0; i < shared.size(); i++) {
		TypeLayout layout = block_layouts.get_type_layout(get_target(get_target(shared[i])[1])[3], LayoutStd430, false);
		if (!layout.ok) continue;
		// Each workgroup variable's size is rounded up to 16 bytes, so a 100-byte array counts as
		// 112; variables whose layout fails are left out of the sum.
		bytes += (layout.size + 15) & ~uint64_t(15);
	}
	if (bytes > 16384) log_error("ShaderSpirvWGSL::get_source(): unknown workgroup storage of %llu bytes past WebGPU's 16384\n", static_cast<unsigned long long>(bytes));
}

// Checks one block structure against WGSL's std430 layout, once per structure even when several
// variables share it, so messages name the first variable checked.
void ShaderSpirvWGSL::check_block_layout(uint32_t variable, uint32_t structure) {
	if (laid_out.find(structure)) return;
	laid_out.insert(structure);
	const String name = get_resource_name(variable);
	Set<uint32_t> visited;
	check_array_strides(structure, name, visited, 0, false);
	Array<LayoutIssue> issues;
	// The array strides were classified just above, and the remaining issues of the layout are
	// turned into @size prefixes or logged.
	block_layouts.find_layout_issues(structure, LayoutStd430, issues);
	for (uint32_t i = 0; i < issues.size(); i++) {
		const LayoutIssue &issue = issues[i];
		const String member = (issue.structure < members.size() && issue.member < members[issue.structure].size()) ? members[issue.structure][issue.member].name : records[issue.structure].name;
		// the strides of arrays are checked above, each array once
		if (issue.kind == LayoutIssueArrayStride) continue;
		// An offset further on than WGSL's, aligned to the member's alignment, can be reached by
		// widening the member before it. A member at 32 where WGSL gives 16, after one at 0, puts
		// @size(32) on the member at 0.
		if (issue.kind == LayoutIssueOffset && issue.decorated > issue.expected && issue.member > 0 && issue.alignment && issue.decorated % issue.alignment == 0) {
			// the member before stands wider, up to where this one begins
			const uint32_t *before = members[issue.structure][issue.member - 1].decorations.get(DecorationOffset);
			if (before && *before < issue.decorated) {
				// get_structures writes this prefix before the earlier member's name.
				member_sizes.insert(member_key(issue.structure, issue.member - 1), String::format("@size(%llu) ", static_cast<unsigned long long>(issue.decorated - *before)));
				continue;
			}
		}
		static const char *const kinds[] = {"offset", "array stride", "matrix stride", "array length", "member type", "runtime array", "size"};
		// An issue kind past the list is named as a member type.
		log_error("ShaderSpirvWGSL::get_source(): unknown layout (%s %llu where WGSL gives %llu) of member %s in block %s\n", kinds[issue.kind < 7 ? static_cast<uint32_t>(issue.kind) : 4u],
			static_cast<unsigned long long>(issue.decorated), static_cast<unsigned long long>(issue.expected), member.get(), name.get());
	}
	// A runtime array makes a structure unsized, which only a storage buffer can hold.
	if (get_resource_kind(variable) != ResourceStorageBlock) {
		TypeLayout layout = block_layouts.get_structure_layout(structure, LayoutStd430, nullptr);
		if (layout.unsized) log_error("ShaderSpirvWGSL::get_source(): unknown runtime array in uniform block %s\n", name.get());
	}
}

// Chooses the @interpolate attribute of a value passing from the vertex to the fragment stage. For
// a member of an interface block, the block variable decides the direction and its decorations
// join the member's.
String ShaderSpirvWGSL::get_interpolation(uint32_t type, const Record &record, const Record *outer) const {
	// where a value crosses from the vertex to the fragment stage
	bool varying = (execution_model == ModelVertex && record.storage != StorageInput) || (execution_model == ModelFragment && record.storage == StorageInput);
	if (outer) varying = (execution_model == ModelVertex && outer->storage == StorageOutput) || (execution_model == ModelFragment && outer->storage == StorageInput);
	if (!varying) return String();
	auto has = [&](uint32_t decoration) { return record.decorations.find(decoration) || (outer && outer->decorations.find(decoration)); };
	Iterator scalar = get_target_base_type(type);
	// Integers must be flat in WGSL, whatever the decorations say.
	if (scalar.get_opcode() == OpTypeInt || has(DecorationFlat)) return String("@interpolate(flat) ");
	const char *kind = has(DecorationNoPerspective) ? "linear" : "perspective";
	// Centroid and sample take the kind, so NoPerspective with Centroid gives @interpolate(linear,
	// centroid). Plain perspective interpolation at the centre is WGSL's default and gives
	// nothing.
	if (has(DecorationCentroid)) return String::format("@interpolate(%s, centroid) ", kind);
	if (has(DecorationSample)) return String::format("@interpolate(%s, sample) ", kind);
	if (has(DecorationNoPerspective)) return String("@interpolate(linear) ");
	return String();
}

// Names the members of interface blocks for ShaderIn and ShaderOut, with one scope for the inputs
// and another for the outputs. Built-in member names and the names of plain variables are taken
// first, so a block member can never take one of them.
void ShaderSpirvWGSL::name_interface_members() {
	interface_names.clear();
	// the built-ins that the structures may hold
	static const char *const builtin_members[] = {"gl_Position", "gl_FragCoord", "gl_SampleMaskIn", "gl_SampleMask", "gl_FragDepth"};
	for (const Array<uint32_t> *list : {&inputs, &outputs}) {
		uint32_t scope = namer.add_scope(ShaderSpirvNamer::None);
		for (const char *name : builtin_members) namer.take(scope, String(name));
		// the variables keep their names, which are unique among the globals
		for (uint32_t i = 0; i < list->size(); i++) {
			uint32_t variable = (*list)[i];
			if (variable >= records.size() || is_builtin_variable(variable)) continue;
			if (get_target_type(variable).get_opcode() != OpTypeStruct) namer.take(scope, records[variable].name);
		}
		for (uint32_t i = 0; i < list->size(); i++) {
			uint32_t variable = (*list)[i];
			if (variable >= records.size() || is_builtin_variable(variable)) continue;
			Iterator type = get_target_type(variable);
			if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
			const String &outer = records[variable].name;
			const Array<Record> &list_members = members[type[1]];
			for (uint32_t k = 0; k < list_members.size(); k++) {
				// A member is named after its block variable, as block_member, or by its own name
				// when the block has none; the namer alters it on a clash.
				String wanted = outer.empty() ? list_members[k].name : String::format("%s_%s", outer.get(), list_members[k].name.get());
				// The key holds the variable in the upper 32 bits and the member index in the
				// lower, the key get_interface_name reads.
				interface_names.insert((static_cast<uint64_t>(variable) << 32) | k, namer.claim(scope, wanted, ShaderSpirvNamer::FormId, variable));
			}
		}
	}
}

// Returns an empty string for a member that name_interface_members did not name.
String ShaderSpirvWGSL::get_interface_name(uint32_t variable, uint32_t member) const {
	const String *name = interface_names.get((static_cast<uint64_t>(variable) << 32) | member);
	return name ? *name : String();
}

// Spells one member line of ShaderIn or ShaderOut, for instance "\t@location(2) @interpolate(flat)
// id : u32,\n". Only scalars and vectors can cross the interface, and a Component decoration is
// rejected.
String ShaderSpirvWGSL::get_interface_member(uint32_t variable, const Record &record, uint32_t type, uint32_t location) {
	Iterator it = get_target_type(type);
	int32_t op = it.get_opcode();
	if (op != OpTypeInt && op != OpTypeFloat && op != OpTypeVector) {
		log_error("ShaderSpirvWGSL::get_globals(): unknown type %s of %s %s\n", get_type(type, nullptr).get(), record.storage == StorageInput ? "input" : "output", record.name.get());
		return String();
	}
	if (record.decorations.find(DecorationComponent)) {
		log_error("ShaderSpirvWGSL::get_globals(): unknown decoration Component of %s\n", record.name.get());
		return String();
	}
	String name = get_type(type, nullptr);
	if (name.empty()) return String();
	// WebGPU's default limits: 16 vertex attributes, 8 color targets, 16
	// values between the stages
	bool input = record.storage == StorageInput;
	// Vertex inputs are vertex attributes and fragment outputs are colour targets; every other
	// location is a value between stages.
	uint32_t limit = (execution_model == ModelVertex && input) ? 16 : (execution_model == ModelFragment && !input) ? 8 : 16;
	if (location >= limit) {
		log_error("ShaderSpirvWGSL::get_globals(): unknown location %u of %s past WebGPU's %u\n", location, record.name.get(), limit);
		return String();
	}
	// The outer record is passed only when the record is a block member's merged record, so
	// get_interpolation sees the block's storage class and decorations.
	const Record *outer = (variable < records.size() && &records[variable] != &record) ? &records[variable] : nullptr;
	return String::format("\t@location(%u) %s%s : %s,\n", location, get_interpolation(type, record, outer).get(), record.name.get(), name.get());
}

// Declares every structure of the module except interface blocks and built-in structures, which
// become the members of ShaderIn and ShaderOut. It relies on check_layouts having filled
// member_sizes and wrapped_arrays.
String ShaderSpirvWGSL::get_structures() {
	StringStack<64> ret;
	Set<uint32_t> interface_blocks;
	for (const Array<uint32_t> *list : {&inputs, &outputs}) {
		for (uint32_t i = 0; i < list->size(); i++) {
			Iterator type = get_element_type(get_target_type((*list)[i]));
			if (type.get_opcode() == OpTypeStruct) interface_blocks.insert(type[1]);
		}
	}
	for (uint32_t i = 0; i < types.size(); i++) {
		uint32_t structure = types[i];
		Iterator type = get_target(structure);
		if (type.get_opcode() != OpTypeStruct || structure >= members.size()) continue;
		if (interface_blocks.find(structure) || is_builtin_structure(structure)) continue;
		if (members[structure].size() == 0) {
			// WGSL has no empty structure
			log_error("ShaderSpirvWGSL::get_globals(): unknown structure %s without members\n", records[structure].name.get());
			continue;
		}
		StringStack<64> text(String::format("struct %s {\n", records[structure].name.get()));
		// A member whose type cannot be spelled is left out while the others are still written,
		// its error already logged.
		for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
			const Record &member = members[structure][k];
			// a row-major matrix is the transposed matrix that its memory holds
			bool row_major = member.decorations.find(DecorationRowMajor) && get_element_type(get_target_type(type[k + 2])).get_opcode() == OpTypeMatrix;
			// A row-major matrix member is declared transposed; an atomic member gets its atomic
			// type from get_value_type.
			String member_type = row_major ? get_transposed_type(type[k + 2]) : get_value_type(type[k + 2], atomic_places.find(member_key(structure, k)) != nullptr);
			if (member_type.empty()) continue;
			text.append('\t');
			if (const String *size = member_sizes.get(member_key(structure, k))) text.append(*size);
			text.append(member.name);
			text.append(" : ");
			text.append(member_type);
			text.append(",\n");
		}
		text.append("}\n\n");
		ret.append(text);
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// ShaderIn and ShaderOut of a vertex or fragment shader, and their private
// variables where the interface is global
String ShaderSpirvWGSL::get_interface_structures() {
	StringStack<64> ret;
	StringStack<64> in;
	StringStack<64> out;
	for (const Array<uint32_t> *list : {&inputs, &outputs}) {
		bool output = list == &outputs;
		StringStack<64> &text = output ? out : in;
		for (uint32_t i = 0; i < list->size(); i++) {
			uint32_t variable = (*list)[i];
			if (variable >= records.size() || is_builtin_variable(variable)) continue;
			const Record &record = records[variable];
			const uint32_t *location = record.decorations.get(DecorationLocation);
			// The value type is the pointee of the variable's pointer type, operand 3 of the type
			// that operand 1 names.
			uint32_t value = get_target(get_target(variable)[1])[3];
			Iterator type = get_target_type(value);
			if (type.get_opcode() == OpTypeStruct && type[1] < members.size()) {
				uint32_t structure = type[1];
				// Block members take consecutive locations from the block's own location, and a
				// member's own Location restarts the count. A block at 3 with members a, b at 7
				// and c gives 3, 7 and 8.
				uint32_t next = location ? *location : 0;
				for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
					const Record &member = members[structure][k];
					if (const uint32_t *own = member.decorations.get(DecorationLocation)) next = *own;
					else if (location == nullptr) {
						log_error("ShaderSpirvWGSL::get_globals(): unknown location of %s\n", member.name.get());
						break;
					}
					Record merged;
					merged.name = get_interface_name(variable, k);
					merged.storage = record.storage;
					merged.decorations = member.decorations;
					text.append(get_interface_member(variable, merged, type[k + 2], next));
					next++;
				}
				continue;
			}
			if (location == nullptr) {
				log_error("ShaderSpirvWGSL::get_globals(): unknown location of %s\n", record.name.get());
				continue;
			}
			text.append(get_interface_member(variable, record, value, *location));
		}
	}
	// Built-ins are added after the located members, each only when the fragment shader uses it.
	if (execution_model == ModelVertex) {
		// a vertex shader returns its position, whether the module writes it or not
		out.append("\t@builtin(position) gl_Position : vec4<f32>,\n");
	} else {
		if (uses_builtin(BuiltInFragCoord)) in.append("\t@builtin(position) gl_FragCoord : vec4<f32>,\n");
		for (uint32_t i = 0; i < builtins.size(); i++) {
			uint32_t variable = builtins[i];
			const uint32_t *builtin = (variable < records.size()) ? records[variable].decorations.get(DecorationBuiltIn) : nullptr;
			if (builtin == nullptr || *builtin != BuiltInSampleMask || !uses_builtin(BuiltInSampleMask)) continue;
			if (records[variable].storage == StorageInput) in.append("\t@builtin(sample_mask) gl_SampleMaskIn : u32,\n");
			else out.append("\t@builtin(sample_mask) gl_SampleMask : u32,\n");
		}
		if (uses_builtin(BuiltInFragDepth)) out.append("\t@builtin(frag_depth) gl_FragDepth : f32,\n");
	}
	// has_in and has_out are only ever set here, never cleared, and decide the private IN and OUT
	// variables below.
	if (!in.empty()) has_in = true;
	ret.append(get_member_structure("ShaderIn", in, "}\n"));
	if (!out.empty()) has_out = true;
	ret.append(get_member_structure("ShaderOut", out, "}\n"));
	// With a global interface, the functions reach the entry point's inputs and outputs through
	// these private variables.
	if (interface_globals) {
		if (has_in) ret.append("var<private> IN : ShaderIn;\n");
		if (has_out) ret.append("var<private> OUT : ShaderOut;\n");
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvWGSL::get_globals() {
	StringStack<64> ret;
	// the structures, those of the interface blocks and built-ins aside
	ret.append(get_structures());
	// the structures of the elements of arrays at strides of their own
	if (wrapper_declarations.size()) {
		StringStack<64> wrappers;
		for (auto it = wrapper_declarations.begin(); it != wrapper_declarations.end(); ++it) wrappers.append(it->value);
		String text = String(static_cast<StringStack<64> &&>(wrappers));
		// Wrapper declarations are collected while the structures are spelled, so they are put in
		// front of the text only afterwards.
		ret.insert(0, text.get(), text.size());
	}
	// private variables
	for (uint32_t i = 0; i < privates.size(); i++) {
		String declaration = get_variable_declaration(privates[i]);
		if (declaration.empty()) continue;
		ret.append(declaration);
		ret.append(";\n");
	}
	// the overrides of specialisation constants, each of its own id
	Set<uint32_t> spec_ids;
	// Each specialisation constant becomes an override with its default; a constant decorated
	// BuiltIn is left out.
	for (uint32_t id = 0; id < records.size(); id++) {
		Iterator it = find_target(id);
		int32_t op = it.get_opcode();
		if (op != OpSpecConstant && op != OpSpecConstantTrue && op != OpSpecConstantFalse) continue;
		if (records[id].decorations.find(DecorationBuiltIn)) continue;
		const uint32_t *spec = records[id].decorations.get(DecorationSpecId);
		String type = get_type(it[1], nullptr);
		if (type.empty()) continue;
		String value = (op == OpSpecConstant) ? get_override_default(it) : String(op == OpSpecConstantTrue ? "true" : "false");
		if (value.empty()) continue;
		// A SpecId already given to another override is rejected, and so is one past 65535, the
		// largest @id WGSL takes; a constant without a SpecId is declared without @id.
		if (spec && spec_ids.find(*spec)) {
			log_error("ShaderSpirvWGSL::get_globals(): unknown second specialisation constant of id %u\n", *spec);
			continue;
		}
		if (spec && *spec > 65535) {
			log_error("ShaderSpirvWGSL::get_globals(): unknown SpecId %u of %s past WGSL's 65535\n", *spec, records[id].name.get());
			continue;
		}
		if (spec) spec_ids.insert(*spec);
		if (spec) ret.append(String::format("@id(%u) override %s : %s = %s;\n", *spec, records[id].name.get(), type.get(), value.get()));
		else ret.append(String::format("override %s : %s = %s;\n", records[id].name.get(), type.get(), value.get()));
	}
	// resources, each with its pragma line
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		String declaration = get_declaration(variable, nullptr);
		if (declaration.empty()) continue;
		ret.append(declaration);
		ret.append(";\n");
		const uint32_t *binding = records[variable].decorations.get(DecorationBinding);
		if (binding == nullptr) continue;
		ResourceKind kind = get_resource_kind(variable);
		String name = get_type(variable, nullptr);
		// A storage texture's type keeps its parameters with ',' replaced by ';', as in
		// texture_storage_2d<r32float; read>.
		if (kind == ResourceSampler && get_target_type(variable).get_opcode() == OpTypeSampler && images.is_compared_sampler(variable)) pragmas.append(String::format("#pragma sampler(%u, sampler_comparison)\n", *binding));
		else if (kind == ResourceSampledImage) pragmas.append(String::format("#pragma texture(%u, %s)\n", *binding, name.get()));
		else if (kind == ResourceStorageImage) pragmas.append(String::format("#pragma surface(%u, %s)\n", *binding, name.replace(',', ';').get()));
		else if (kind == ResourceStorageBlock) pragmas.append(String::format("#pragma storage(%u, %s)\n", *binding, is_read_storage(variable) ? "read" : "read_write"));
	}
	// the interface structures
	if (execution_model == ModelVertex || execution_model == ModelFragment) ret.append(get_interface_structures());
	if (interface_globals) {
		// The list ends at an entry without an attribute; each used built-in parameter gets a
		// private variable.
		for (const BuiltinParameter *parameter = builtin_parameters; parameter->attribute; parameter++) {
			if (!uses_parameter(parameter)) continue;
			ret.append(String::format("var<private> %s : %s;\n", parameter->name, parameter->type));
		}
	}
	// workgroup variables
	for (uint32_t i = 0; i < shared.size(); i++) {
		String declaration = get_declaration(shared[i], nullptr);
		if (declaration.empty()) continue;
		ret.append(declaration);
		ret.append(";\n");
	}
	if (!ret.empty()) ret.append('\n');
	return String(static_cast<StringStack<64> &&>(ret));
}

// Spells a specialisation constant's default. Infinity or NaN in a 16- or 32-bit float is logged
// and gives an empty string, and a negative zero is written as -0.0f or -0.0h; every other value
// is spelled as a constant.
String ShaderSpirvWGSL::get_override_default(const Iterator &it) {
	// An override's initializer is a constant expression: a float whose
	// text is a call of its bits has another form or none. The sign of a
	// zero is the implementation's to keep in an override's value.
	Iterator type = get_target_type(it[1]);
	if (type.get_opcode() != OpTypeFloat || (type[2] != 32 && type[2] != 16)) return get_constant(it);
	bool half = type[2] == 16;
	// An f16 value sits in the low 16 bits of the word, so it is checked with f16's sign and
	// exponent masks.
	uint32_t bits = half ? (it[3] & 0xffffu) : it[3];
	uint32_t sign = half ? 0x8000u : 0x80000000u;
	uint32_t exponent = half ? 0x7c00u : 0x7f800000u;
	// An all-ones exponent is infinity when the rest without the sign equals the exponent mask, as
	// with 0x7f800000, and NaN otherwise, as with 0x7fc00000.
	if ((bits & exponent) == exponent) {
		log_error("ShaderSpirvWGSL::get_globals(): unknown default %s of specialisation constant %s, which WGSL's overrides cannot hold\n", (bits & ~sign) == exponent ? "infinity" : "NaN",
			records[it[2]].name.get());
		return String();
	}
	if (bits == sign) {
		// Spelling -0.0h also needs the f16 extension.
		if (half) uses_f16 = true;
		return String(half ? "-0.0h" : "-0.0f");
	}
	return get_constant(it);
}

// Tells whether a private variable keeps its initial value in its declaration. Built-ins never do,
// a variable without an initializer does, and an initializer holding a float that
// has_runtime_float marks is left for the entry point to assign.
bool ShaderSpirvWGSL::is_initialized_in_declaration(uint32_t variable) {
	// private variables keep their initial values, but for those whose
	// floats come from their bits at run time (a function call, which a
	// declaration of the module's scope takes not): the entry point gives
	// them theirs
	if (variable >= records.size() || records[variable].storage != StoragePrivate || get_target_builtin(variable) >= 0) return false;
	const uint32_t *value = initializers.get(variable);
	return value == nullptr || !has_runtime_float(*value, 0);
}

bool ShaderSpirvWGSL::has_runtime_float(uint32_t id, uint32_t depth) {
	Iterator it = find_target(id);
	// Past 64 levels the answer is true, so such a variable is assigned by the entry point.
	if (depth > 64) return true;
	if (it.get_opcode() == OpConstantComposite || it.get_opcode() == OpSpecConstantComposite) {
		// Operands from 3 on are the constituents of a composite, and any one of them is enough.
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (has_runtime_float(it[k], depth + 1)) return true;
		}
		return false;
	}
	if (it.get_opcode() != OpConstant && it.get_opcode() != OpSpecConstant) return false;
	Iterator type = get_target_type(it[1]);
	if (type.get_opcode() != OpTypeFloat) return false;
	uint32_t bits = it[3];
	// A 32-bit float is marked when it is negative zero (0x80000000) or has an all-ones exponent;
	// a 16-bit one is checked the same way in its low 16 bits.
	if (type[2] == 32) return bits == 0x80000000u || (bits & 0x7f800000u) == 0x7f800000u;
	if (type[2] == 16) return (bits & 0xffffu) == 0x8000u || (bits & 0x7c00u) == 0x7c00u;
	return false;
}

String ShaderSpirvWGSL::get_entry_initializers(uint32_t indent) {
	// The entry point's initializers are emitted only when the check passes; otherwise the result
	// is empty.
	if (!check_entry_initializers("ShaderSpirvWGSL::get_functions()", 0)) return String();
	return ShaderSpirv::get_entry_initializers(indent);
}

} // namespace Vexa
