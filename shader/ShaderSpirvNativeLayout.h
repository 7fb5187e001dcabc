// The native layout part of the body of class ShaderSpirv
// (shader/ShaderSpirv.h), which includes this file inside the class: the
// sizes, alignments and paddings of the C-like targets' own structures. It
// is no header of its own: it is read only there, within the class, and
// names its members unqualified.
	// The layouts of the C-like targets' own structures
	// (ShaderSpirvNativeLayout.cpp): a type's size and alignment as the
	// target's declarations give them, and the buffer structures laid out
	// at the module's Offset, ArrayStride and MatrixStride through padding
	// members (`native_paddings`: structure << 32 | member -> the bytes
	// before it, member 0xffffffff after the last), arrays whose elements
	// stand in structures of the stride's size (`native_wrapped_arrays`),
	// row-major matrices held as their transposes and, where the target has
	// them, packed 3-vectors. The messages begin with `native_caller` and
	// name `native_language`'s place.
	struct NativeLayout {
		uint64_t size = 0;
		uint64_t align = 1;
		bool ok = false;
	};
	// the target's vector of `count` components of `scalar` (the base: C's,
	// a 3-vector aligned as its component)
	virtual NativeLayout get_native_vector_layout(const Iterator &scalar, uint32_t count);
	// whether a 3-vector that the next member follows within its fourth
	// component is held as a packed vector
	bool has_packed_vectors() const { return policy->packed_vectors; }
	NativeLayout get_native_layout(uint32_t type, uint32_t depth = 0);
	NativeLayout get_native_member_layout(uint32_t structure, uint32_t member, uint32_t depth);
	void lay_out_native_structure(uint32_t structure, uint32_t depth);
	bool is_native_row_major(uint32_t structure, uint32_t member) const;
	static uint64_t native_member_key(uint32_t structure, uint32_t member) { return (static_cast<uint64_t>(structure) << 32) | member; }
	// whether a member's name is one of the padding members', `prefix` and
	// digits, which the target keeps from the module's members
	static bool is_padding_name(const char *name, const char *prefix);
	// How a target holds an array whose ArrayStride is not the stride it
	// gives the element itself (`natural`, aligned to `align`): as it is,
	// each element in a structure of the stride's size (a wider stride that
	// keeps the alignment, where the target's policy lets it wrap), or not
	enum StrideFit { StrideNatural, StrideWrapped, StrideRefused };
	static StrideFit fit_array_stride(uint64_t stride, uint64_t natural, uint64_t align, bool can_wrap);
	const char *native_caller = "ShaderSpirv::get_source()";
	const char *native_language = "C";
	// the name of the structure that holds an element of a wrapped array:
	// this prefix and the array type's id
	const char *native_wrapper_prefix = "stride";
	String get_native_wrapper_name(uint32_t array_type) const;
	// the type that an array of the native layout holds: the wrapper
	// structure, or the element type itself
	String get_native_element_type(const Iterator &array_type);
	Map<uint32_t, NativeLayout> native_layouts;
	Map<uint64_t, uint64_t> native_paddings;
	Map<uint32_t, uint64_t> native_wrapped_arrays;
	Set<uint64_t> native_row_major_members;
	// the structures that hold a row-major matrix, whose whole values would
	// hold the transposes
	Set<uint32_t> native_row_major_structures;
	Set<uint64_t> native_packed_members;
	Set<uint32_t> native_laid_out;
