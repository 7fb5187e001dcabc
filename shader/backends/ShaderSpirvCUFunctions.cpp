// The kernel and the device functions of the CUDA and HIP text. The kernel
// takes the buffers as pointers in the order of their bindings and the push
// constants by value last, and declares the private variables as its own
// locals; a device function that reaches any of them, itself or through its
// calls, takes them as parameters after its own, buffers as the same
// pointers and the others by reference. Each function reads the built-ins it
// uses from the thread's indices in its first lines. Arrays, which C neither
// assigns nor initialises from another array, are copied element by element.
#include "shader/backends/ShaderSpirvCU.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

void ShaderSpirvCU::find_buffers() {
	Array<uint32_t> blocks;
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		ResourceKind kind = get_resource_kind(variable);
		if (kind == ResourcePushConstant) {
			if (push_constant != 0) log_error("ShaderSpirvCU::get_source(): unknown second push-constant block %s\n", get_resource_name(variable).get());
			push_constant = variable;
			continue;
		}
		if (kind != ResourceUniformBlock && kind != ResourceStorageBlock && !is_image_variable(variable)) continue;
		blocks.append(variable);
	}
	// the kernel takes them by set, then binding: the host passes them in
	// that order, and two that meet there could not be told apart
	for (uint32_t i = 0; i < blocks.size(); i++) {
		uint32_t variable = blocks[i];
		const uint32_t *set = records[variable].decorations.get(DecorationDescriptorSet);
		const uint32_t *binding = records[variable].decorations.get(DecorationBinding);
		uint64_t key = (static_cast<uint64_t>(set ? *set : 0) << 32) | (binding ? *binding : 0);
		uint32_t at = buffers.size();
		for (uint32_t j = 0; j < buffers.size(); j++) {
			uint32_t other = buffers[j];
			const uint32_t *other_set = records[other].decorations.get(DecorationDescriptorSet);
			const uint32_t *other_binding = records[other].decorations.get(DecorationBinding);
			uint64_t other_key = (static_cast<uint64_t>(other_set ? *other_set : 0) << 32) | (other_binding ? *other_binding : 0);
			if (other_key == key) {
				log_error("ShaderSpirvCU::get_source(): buffer %s collides with %s at set %u binding %u\n", get_resource_name(variable).get(),
					get_resource_name(other).get(), set ? *set : 0, binding ? *binding : 0);
			}
			// The new buffer's place is the first listed buffer with a larger key; it stays at the
			// end when no such buffer exists.
			if (other_key > key && at == buffers.size()) at = j;
		}
		buffers.append(variable);
		// Append to grow the array, then shift the tail right by one. With [A(1), C(5)] and a new
		// B(3), at is 1: the append gives [A,C,B], the shift gives [A,C,C], and the next line
		// gives [A,B,C].
		for (uint32_t j = buffers.size() - 1; j > at; j--) buffers[j] = buffers[j - 1];
		buffers[at] = variable;
		Iterator type = get_target_type(variable);
		// type[1] is the structure's result id, which is the index into `members`; type[2] is its
		// first member's type. A block whose only member is a runtime array is passed as a pointer
		// to that array's elements.
		uint32_t structure = type[1];
		if (type.get_opcode() == OpTypeStruct && !is_image_variable(variable) && structure < members.size() && members[structure].size() == 1 &&
			get_target(type[2]).get_opcode() == OpTypeRuntimeArray) {
			element_pointers.insert(variable);
		}
	}
}

void ShaderSpirvCU::check_buffer_writes() {
	// a buffer the kernel takes as a pointer to constants is written by no
	// instruction: a module whose decorations say otherwise fails here,
	// not in the compiler
	Set<uint32_t> reported;
	// Starts after the module's five header words. A zero-sized instruction ends the walk, so a
	// malformed word count cannot loop forever.
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		uint32_t target = 0;
		// For these three opcodes, word 1 is the pointer that is written.
		if (op == OpStore || op == OpCopyMemory || op == OpAtomicStore) target = it[1];
		else if ((in(op, OpAtomicExchange, OpAtomicXor) || op == OpAtomicFAddEXT) && it.get_size() > 3) target = it[3];
		else continue;
		uint32_t variable = find_root_variable(target);
		// Each variable is reported once, however many writes reach it.
		if (variable == 0 || reported.find(variable)) continue;
		bool listed = false;
		for (uint32_t i = 0; i < buffers.size(); i++) listed = listed || buffers[i] == variable;
		// Only the kernel's buffers are checked; workgroup, private and function variables resolve
		// to roots outside `buffers`, and images have their own calls.
		if (!listed || is_image_variable(variable)) continue;
		if (!is_constant_buffer(variable)) continue;
		reported.insert(variable);
		log_error("ShaderSpirvCU::get_source(): unknown write to the read-only buffer %s\n", get_resource_name(variable).get());
	}
	if (push_constant == 0) return;
	// The push constants arrive by value in the kernel and by const reference in the device
	// functions, so any store, copy or atomic store through them is refused; the first one ends
	// the check.
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if ((op == OpStore || op == OpCopyMemory || op == OpAtomicStore) && find_root_variable(it[1]) == push_constant) {
			log_error("ShaderSpirvCU::get_source(): unknown write to the push constants %s\n", get_resource_name(push_constant).get());
			return;
		}
	}
}

void ShaderSpirvCU::check_row_major_values() {
	// A structure that holds a row-major matrix holds its transpose: its
	// whole value would read as the transpose. Such values, and arrays of
	// them, fail here; their members are read and written one by one.
	if (!get_native_layouts().has_row_major()) return;
	// Strips up to 64 array layers and then asks whether the element structure contains a
	// row-major member.
	auto holds = [this](uint32_t type_id) {
		Iterator type = get_target_type(type_id);
		for (uint32_t depth = 0; depth < 64 && is_array_opcode(type.get_opcode()); depth++) type = get_target_type(type[2]);
		return type.get_opcode() == OpTypeStruct && get_native_layouts().holds_row_major(type[1]);
	};
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		bool whole = false;
		// For OpStore, word 2 is the stored object and [1] is its result type.
		if (op == OpStore) whole = holds(get_target(it[2])[1]);
		else if (op == OpCopyMemory) whole = holds(get_target(it[1])[1]);
		else if (is_value_opcode(op) && it.get_size() > 2 && op != OpAccessChain && op != OpInBoundsAccessChain && op != OpVariable) {
			whole = find_target(it[1]).get_opcode() != OpTypePointer && holds(it[1]);
		}
		if (whole) {
			// One error is enough to fail the output, so the walk stops at the first whole value.
			log_error("ShaderSpirvCU::get_source(): unknown whole value of a structure that holds a row-major matrix (opcode %u)\n", static_cast<uint32_t>(op));
			return;
		}
	}
}

// context_order lists the buffers, then the push constants, then the privates. This is the order
// in which get_function_parameters declares them and get_call passes them, so both ends agree.
void ShaderSpirvCU::find_function_context() {
	Set<uint32_t> context;
	for (uint32_t i = 0; i < buffers.size(); i++) {
		context.insert(buffers[i]);
		context_order.append(buffers[i]);
	}
	if (push_constant) {
		context.insert(push_constant);
		context_order.append(push_constant);
	}
	for (uint32_t i = 0; i < privates.size(); i++) {
		context.insert(privates[i]);
		context_order.append(privates[i]);
	}
	Set<uint32_t> builtin_variables;
	// Inputs and built-in variables are candidates; only those with a BuiltIn decoration are
	// recorded below.
	for (uint32_t i = 0; i < inputs.size(); i++) builtin_variables.insert(inputs[i]);
	for (uint32_t i = 0; i < builtins.size(); i++) builtin_variables.insert(builtins[i]);
	// what each function names itself, and whom it calls
	Map<uint32_t, Array<uint32_t>> callees;
	for (uint32_t f = 0; f < functions.size(); f++) {
		uint32_t function = functions[f];
		// Each function's instructions run from after its OpFunction up to OpFunctionEnd, or up to
		// the next OpFunction as a guard.
		Iterator start = find_target(function);
		if (start.get_opcode() != OpFunction) continue;
		if (!function_context.get(function)) function_context.insert(function, Set<uint32_t>());
		if (!function_builtins.get(function)) function_builtins.insert(function, Set<uint32_t>());
		if (!callees.get(function)) callees.insert(function, Array<uint32_t>());
		Set<uint32_t> &own = *function_context.get(function);
		Set<uint32_t> &builtins = *function_builtins.get(function);
		Array<uint32_t> &calls = *callees.get(function);
		for (Iterator it = start.advance(start.get_size()); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
			int32_t op = it.get_opcode();
			if (op == OpFunctionEnd || op == OpFunction) break;
			// OpFunctionCall holds the result type, the result id, then the callee in word 3.
			if (op == OpFunctionCall && it.get_size() > 3) calls.append(it[3]);
			// Only words that is_value_word marks as ids are matched, so a literal that happens to
			// equal a variable's id is not taken for a use.
			for (uint32_t k = 1; k < it.get_size(); k++) {
				if (!is_value_word(it, k)) continue;
				uint32_t id = it[k];
				if (context.find(id)) own.insert(id);
				if (builtin_variables.find(id)) {
					const uint32_t *builtin = records[id].decorations.get(DecorationBuiltIn);
					if (builtin) builtins.insert(id);
				}
			}
		}
	}
	// through the calls, until nothing changes (a module has no recursion,
	// so as many rounds as functions are enough)
	for (uint32_t round = 0; round <= functions.size(); round++) {
		bool changed = false;
		for (uint32_t f = 0; f < functions.size(); f++) {
			uint32_t function = functions[f];
			Array<uint32_t> *calls = callees.get(function);
			Set<uint32_t> *own = function_context.get(function);
			if (calls == nullptr || own == nullptr) continue;
			for (uint32_t c = 0; c < calls->size(); c++) {
				Set<uint32_t> *theirs = function_context.get((*calls)[c]);
				// Skipping a self-call also avoids inserting into the set that is being iterated.
				if (theirs == nullptr || theirs == own) continue;
				for (auto it = theirs->begin(); it != theirs->end(); ++it) {
					if (!own->find(it->key)) {
						own->insert(it->key);
						changed = true;
					}
				}
			}
		}
		if (!changed) break;
	}
}

bool ShaderSpirvCU::is_constant_buffer(uint32_t variable) const {
	// uniform blocks, and storage blocks no instruction may write
	return get_resource_kind(variable) != ResourceStorageBlock || is_read_only_buffer(variable);
}

String ShaderSpirvCU::get_buffer_parameter(uint32_t variable) {
	// An image is taken by value as its texture or surface object, not as a pointer.
	if (is_image_variable(variable)) return get_image_object_type(variable) + " " + records[variable].name;
	StringStack<64> ret;
	Iterator type = get_target_type(variable);
	if (is_constant_buffer(variable)) ret.append("const ");
	// The pointer is typed by the runtime array member instead of by the block structure, so the
	// block's single member is indexed through the pointer itself.
	if (is_element_pointer(variable)) {
		Iterator array = get_target(type[2]);
		ret.append(get_type(array[1], nullptr));
	} else {
		ret.append(get_type(variable, nullptr));
	}
	ret.append(" *");
	ret.append(records[variable].name);
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_context_parameter(uint32_t variable) {
	// The kernel holds the push constants by value; device functions bind a const reference to
	// that copy.
	if (variable == push_constant) {
		StringStack<64> ret("const ");
		ret.append(get_type(variable, nullptr));
		ret.append(" &");
		ret.append(records[variable].name);
		return String(static_cast<StringStack<64> &&>(ret));
	}
	Iterator type = get_target_type(variable);
	if (records[variable].storage == StoragePrivate) {
		StringStack<64> ret(get_type(variable, nullptr));
		// An array private is passed as `T (&name)[N]`, a reference to the whole array, because a
		// plain array parameter would decay to a pointer and lose its length.
		if (is_array_opcode(type.get_opcode())) {
			ret.append(" (&");
			ret.append(records[variable].name);
			ret.append(')');
			ret.append(get_array_suffix(type[1]));
		} else {
			ret.append(" &");
			ret.append(records[variable].name);
		}
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// A buffer or image is passed on as the same pointer or object that the kernel received.
	return get_buffer_parameter(variable);
}

String ShaderSpirvCU::get_function_parameters(uint32_t function) {
	StringStack<64> ret;
	Set<uint32_t> *context = function_context.get(function);
	// A function without a record gets no context parameters, which matches get_call passing none
	// for it.
	if (context == nullptr) return String();
	for (uint32_t i = 0; i < context_order.size(); i++) {
		if (!context->find(context_order[i])) continue;
		if (!ret.empty()) ret.append(", ");
		ret.append(get_context_parameter(context_order[i]));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_call(const Iterator &it) {
	// Word 3 is the callee and words 4 onward are its own arguments. The context arguments follow
	// under their own names, which are the same names as the kernel's parameters and locals and
	// the caller's parameters.
	StringStack<64> ret(records[it[3]].name);
	ret.append('(');
	for (uint32_t k = 4; k < it.get_size(); k++) {
		if (k > 4) ret.append(", ");
		ret.append(get_argument(it[k], false));
	}
	Set<uint32_t> *context = function_context.get(it[3]);
	if (context) {
		// `first` is true when there are no ordinary arguments, so the first context name gets no
		// leading comma.
		bool first = it.get_size() <= 4;
		for (uint32_t i = 0; i < context_order.size(); i++) {
			if (!context->find(context_order[i])) continue;
			if (!first) ret.append(", ");
			first = false;
			ret.append(records[context_order[i]].name);
		}
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_argument(uint32_t id, bool parenthesize) {
	// a pointer argument is the place itself, which the parameter's
	// reference binds to
	return get_value(id, parenthesize);
}

String ShaderSpirvCU::get_function_prefix(uint32_t function) {
	Iterator it = find_target(function);
	if (is_array_opcode(find_target(it[1]).get_opcode())) log_error("ShaderSpirvCU::get_functions(): unknown array result of %s\n", records[function].name.get());
	// Word 3 is the function control mask, and bit 1 is Inline. A function that returns an array
	// is refused, because a C function cannot return one.
	return String((it[3] & 1u) ? "inline __device__ " : "__device__ ");
}

String ShaderSpirvCU::get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool) {
	StringStack<64> ret;
	Iterator value_type = get_target_type(parameter);
	if (pointer) {
		Iterator pointer_type = get_target(type);
		uint32_t storage = pointer_type[2];
		// Only function, private and workgroup pointers can become references. Any other storage
		// class fails, because buffers reach callees only as context pointers.
		if (storage != StorageFunction && storage != StoragePrivate && storage != StorageWorkgroup) {
			log_error("ShaderSpirvCU::get_functions(): unknown pointer parameter %s of storage class %u\n", records[parameter].name.get(), storage);
		}
	}
	// An array parameter is a reference to the array either way. One passed by value gets const,
	// so the callee reads the caller's array and cannot write it.
	if (is_array_opcode(value_type.get_opcode())) {
		// an array by value is a copy that the function may not write: a
		// reference to a constant array reads the caller's in place
		if (!pointer) ret.append("const ");
		ret.append(get_type(type, nullptr));
		ret.append(" (&");
		ret.append(records[parameter].name);
		ret.append(')');
		ret.append(get_array_suffix(value_type[1]));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	ret.append(get_type(type, nullptr));
	// A pointer parameter becomes a reference, so a store in the callee reaches the caller's
	// place; any other parameter is copied.
	ret.append(pointer ? " &" : " ");
	ret.append(records[parameter].name);
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_builtin_line(uint32_t variable) {
	const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
	if (builtin == nullptr) return String();
	const char *name = records[variable].name.get();
	// The flat index of the thread in its block, with x varying fastest. With blockDim (8,4,1) and
	// thread (3,2,0), it is (0*4+2)*8+3 = 19.
	const char *index = "((threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x)";
	switch (*builtin) {
		case BuiltInGlobalInvocationId:
			return String::format("\tuint3 %s = make_uint3(blockDim.x * blockIdx.x + threadIdx.x, blockDim.y * blockIdx.y + threadIdx.y, blockDim.z * blockIdx.z + threadIdx.z);\n", name);
		case BuiltInLocalInvocationId:
			return String::format("\tuint3 %s = make_uint3(threadIdx.x, threadIdx.y, threadIdx.z);\n", name);
		case BuiltInWorkgroupId:
			return String::format("\tuint3 %s = make_uint3(blockIdx.x, blockIdx.y, blockIdx.z);\n", name);
		case BuiltInNumWorkgroups:
			return String::format("\tuint3 %s = make_uint3(gridDim.x, gridDim.y, gridDim.z);\n", name);
		case BuiltInWorkgroupSize:
			return String::format("\tuint3 %s = make_uint3(blockDim.x, blockDim.y, blockDim.z);\n", name);
		case BuiltInLocalInvocationIndex:
			return String::format("\tunsigned int %s = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;\n", name);
		case BuiltInSubgroupSize:
			return String::format("\tunsigned int %s = warpSize;\n", name);
		case BuiltInSubgroupLocalInvocationId:
			// With a warpSize of 32, the flat index 19 is lane 19 of subgroup 0, and 45 is lane 13
			// of subgroup 1.
			return String::format("\tunsigned int %s = %s %% warpSize;\n", name, index);
		case BuiltInSubgroupId:
			return String::format("\tunsigned int %s = %s / warpSize;\n", name, index);
		case BuiltInSubgroupEqMask:
		case BuiltInSubgroupGeMask:
		case BuiltInSubgroupGtMask:
		case BuiltInSubgroupLeMask:
		case BuiltInSubgroupLtMask: {
			// the lanes of the warp as the low bits of four words
			// (its locals of the helpers' prefix, which no name of the module has)
			const char *mask = *builtin == BuiltInSubgroupEqMask ? "1ull << cu_l" : *builtin == BuiltInSubgroupGeMask ? "~0ull << cu_l" :
				*builtin == BuiltInSubgroupGtMask ? "(cu_l >= 63u ? 0ull : ~0ull << (cu_l + 1u))" : *builtin == BuiltInSubgroupLeMask ? "(2ull << cu_l) - 1ull" : "(1ull << cu_l) - 1ull";
			// The lane mask is cut to the warp's width; at 64 the whole word is kept, because a
			// shift by 64 is undefined in C. For example, lane 3 gives Le = (2<<3)-1 = 15, which
			// covers lanes 0 to 3. The 64 bits fill x and y, and z and w are 0.
			return String::format("\tuint4 %s;\n\t{ unsigned int cu_l = %s %% warpSize; unsigned long long int cu_m = (%s) & (warpSize >= 64 ? ~0ull : (1ull << warpSize) - 1ull); %s = make_uint4((unsigned int)cu_m, (unsigned int)(cu_m >> 32), 0u, 0u); }\n",
				name, index, mask, name);
		}
		case BuiltInNumSubgroups:
			// Rounds up, so 100 threads in warps of 32 give (100+31)/32 = 4 subgroups.
			return String::format("\tunsigned int %s = (blockDim.x * blockDim.y * blockDim.z + warpSize - 1) / warpSize;\n", name);
	}
	// An unsupported built-in is logged, and the function gets no line for it.
	log_error("ShaderSpirvCU::get_functions(): unknown builtin %s\n", name);
	return String();
}

String ShaderSpirvCU::get_function_prologue(uint32_t function) {
	StringStack<64> ret;
	// Only the built-ins this function names itself get a line here; a callee computes its own in
	// its own prologue.
	if (Set<uint32_t> *builtins = function_builtins.get(function)) {
		for (auto it = builtins->begin(); it != builtins->end(); ++it) ret.append(get_builtin_line(it->key));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_entry_header(uint32_t) {
	// `extern "C"` keeps the kernel's name unmangled. The host looks it up as "compute_" followed
	// by the entry point's name.
	StringStack<64> ret("extern \"C\" __global__ void compute_");
	ret.append(get_entry_point_name());
	ret.append('(');
	for (uint32_t i = 0; i < buffers.size(); i++) {
		if (i) ret.append(", ");
		ret.append(get_buffer_parameter(buffers[i]));
	}
	// The push constants come last and by value, after every buffer, matching the order in which
	// the host passes its arguments.
	if (push_constant) {
		if (buffers.size()) ret.append(", ");
		ret.append(get_type(push_constant, nullptr));
		ret.append(' ');
		ret.append(records[push_constant].name);
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_entry_prologue() {
	StringStack<64> ret(get_function_prologue(entry_id));
	// the private variables are the kernel's: each thread has its own
	for (uint32_t i = 0; i < privates.size(); i++) {
		// as a local of its value: an array copied, of any length
		uint32_t variable = privates[i];
		const uint32_t *initializer = initializers.get(variable);
		ret.append('\t');
		ret.append(declare_local(variable, initializer ? get_value(*initializer, false) : String(), initializer && is_brace_list(*initializer, false)));
		ret.append(";\n");
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

bool ShaderSpirvCU::is_initialized_in_declaration(uint32_t) {
	// Every local gets its value where it is declared, because declare_local writes "= {}" when no
	// value is given.
	return true;
}

String ShaderSpirvCU::get_entry_initializers(uint32_t) {
	// The entry needs no separate initializers, because get_entry_prologue already declares the
	// privates with their values.
	return String();
}

String ShaderSpirvCU::get_copy_key(uint32_t type_id, uint32_t depth) {
	Iterator type = get_target_type(type_id);
	// Returns the same key under which add_copy_overloads registers a helper, so that helpers can
	// name their dependencies. It is empty where the templates alone do the copy, and deeper than
	// 64 layers it is empty too.
	if (type.is_end() || depth > 64) return String();
	int32_t op = type.get_opcode();
	if (op == OpTypeStruct) return String::format("cu_copy %u", type[1]);
	if (!is_array_opcode(op)) return String();
	// An array whose stride needs a wrapper structure has its own overload; any other array passes
	// the question on to its element type.
	if (get_native_layouts().get_wrapped_stride(type[1])) return String::format("cu_copy %u", type[1]);
	return get_copy_key(type[2], depth + 1);
}

void ShaderSpirvCU::use_copy(uint32_t type) {
	// The first template copies scalars, vectors and matrices by assignment. The second recurses
	// through arrays element by element, because C cannot assign an array.
	add_helper(String("cu_copy"), String("template <class T> inline __device__ void cu_copy(T &d, const T &s) { d = s; }\n"
		"template <class T, int N> inline __device__ void cu_copy(T (&d)[N], const T (&s)[N]) { for (int i = 0; i < N; i++) cu_copy(d[i], s[i]); }\n"),
		ShaderSpirvHelperRegistry::KindConstructor);
	add_copy_overloads(type, 0);
}

void ShaderSpirvCU::add_copy_overloads(uint32_t type_id, uint32_t depth) {
	// A structure is copied member by member: C's assignment writes its
	// padding too, which a store of SPIR-V leaves as it is. Those within
	// come first, as each copy calls theirs.
	Iterator type = get_target_type(type_id);
	if (type.is_end() || depth > 64) return;
	int32_t op = type.get_opcode();
	if (is_array_opcode(op)) {
		add_copy_overloads(type[2], depth + 1);
		// A wrapped array element copies the wrapper's `.value`. The inner element's key, if any,
		// is listed so that its overload is written first.
		if (get_native_layouts().get_wrapped_stride(type[1]) && !copied_types.find(type[1])) {
			copied_types.insert(type[1]);
			String name = get_native_layouts().get_wrapper_name(type[1]);
			Array<String> calls;
			calls.append(String("cu_copy"));
			String inner = get_copy_key(type[2], depth + 1);
			if (!inner.empty()) calls.append(inner);
			add_helper(String::format("cu_copy %u", type[1]), String::format("inline __device__ void cu_copy(%s &cu_d, const %s &cu_s) { cu_copy(cu_d.value, cu_s.value); }\n", name.get(), name.get()),
				ShaderSpirvHelperRegistry::KindCopy, calls);
		}
		return;
	}
	// Registering the structure before visiting its members stops a second visit; each structure
	// gets one overload, keyed "cu_copy <id>".
	if (op != OpTypeStruct || copied_types.find(type[1])) return;
	copied_types.insert(type[1]);
	uint32_t structure = type[1];
	uint32_t count = (structure < members.size()) ? members[structure].size() : 0;
	for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) add_copy_overloads(type[k + 2], depth + 1);
	const String &name = records[structure].name;
	// the parameters of the helpers' prefix: a structure may be named d or s
	StringStack<64> body(String::format("inline __device__ void cu_copy(%s &cu_d, const %s &cu_s) {", name.get(), name.get()));
	Array<String> calls;
	calls.append(String("cu_copy"));
	for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
		const String &member = members[structure][k].name;
		body.append(String::format(" cu_copy(cu_d.%s, cu_s.%s);", member.get(), member.get()));
		String inner = get_copy_key(type[k + 2], depth + 1);
		if (!inner.empty()) calls.append(inner);
	}
	body.append(" }\n");
	add_helper(String::format("cu_copy %u", structure), String(static_cast<StringStack<64> &&>(body)), ShaderSpirvHelperRegistry::KindCopy, calls);
}

String ShaderSpirvCU::get_temporary_declaration(uint32_t id, const String &value) {
	Iterator type = get_target_type(id);
	// C cannot initialise an array from another array. A brace list is written as the initializer,
	// and any other value is copied after the declaration, for example "float t[4]; cu_copy(t,
	// src)".
	if (is_array_opcode(type.get_opcode())) {
		StringStack<64> ret(get_type(id, nullptr));
		ret.append(' ');
		ret.append(records[id].name);
		ret.append(get_array_suffix(type[1]));
		if (is_brace_list(id, true)) {
			ret.append(" = ");
			ret.append(value);
			return String(static_cast<StringStack<64> &&>(ret));
		}
		ret.append("; cu_copy(");
		ret.append(records[id].name);
		ret.append(", ");
		ret.append(value);
		ret.append(')');
		use_copy(type[1]);
		return String(static_cast<StringStack<64> &&>(ret));
	}
	StringStack<64> ret(get_type(id, nullptr));
	ret.append(' ');
	ret.append(records[id].name);
	ret.append(" = ");
	ret.append(value);
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_local_declaration(uint32_t variable, const String &value) {
	// an array is declared where it stands, never at a store: its value is
	// its initializer's
	Iterator it = find_target(variable);
	// OpVariable holds the result type, result id and storage class, then the initializer in word
	// 4 if it has one.
	return declare_local(variable, value, it.get_opcode() == OpVariable && it.get_size() > 4 && is_brace_initializer(it[4]));
}

String ShaderSpirvCU::declare_local(uint32_t variable, const String &value, bool braced) {
	String declaration = get_declaration(variable, nullptr);
	if (value.empty()) {
		// C leaves a local without a value undefined, as SPIR-V does; zero
		// makes runs repeatable
		return declaration + " = {}";
	}
	// A non-brace array value is copied after the declaration, since an array declaration accepts
	// only a brace list as its initializer.
	if (is_array_value(variable)) {
		if (braced) return declaration + " = " + value;
		use_copy(get_target_type(variable)[1]);
		return declaration + "; cu_copy(" + records[variable].name + ", " + value + ")";
	}
	return declaration + " = " + value;
}

String ShaderSpirvCU::get_function_declaration(uint32_t id, const String &name) {
	// A value assigned on several paths is declared first and assigned later, which an array
	// cannot be; such a value is refused.
	Iterator type = get_target_type(id);
	if (is_array_opcode(type.get_opcode())) {
		log_error("ShaderSpirvCU::get_functions(): unknown array value %s assigned on several paths\n", name.get());
		return String();
	}
	StringStack<64> ret(get_type(id, nullptr));
	ret.append(' ');
	ret.append(name);
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_memory_copy(const Iterator &it) {
	// OpCopyMemory: the pointee of the target from the source's place
	if (row_major_kind(it[1]) != 0 || row_major_kind(it[2]) != 0) {
		log_error("ShaderSpirvCU::get_assignment(): unknown copy of memory of a row-major matrix\n");
		return String();
	}
	Iterator pointee = get_target_type(it[1]);
	// Structures and arrays go through cu_copy, because arrays cannot be assigned and structure
	// padding is left untouched.
	if (is_array_opcode(pointee.get_opcode()) || pointee.get_opcode() == OpTypeStruct) {
		use_copy(pointee[1]);
		return "cu_copy(" + get_value(it[1], false) + ", " + get_value(it[2], false) + ")";
	}
	return get_value(it[1], false) + " = " + get_value(it[2], false);
}

String ShaderSpirvCU::get_assignment(const Iterator &it) {
	if (it.get_opcode() != OpStore) {
		log_error("ShaderSpirvCU::get_assignment(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
		return String();
	}
	uint32_t kind = row_major_kind(it[1]);
	// kind comes from row_major_kind: 1 is the whole matrix, 2 is one of its columns, and 0 is
	// anything else.
	if (kind == 1) {
		// the transpose of the value is what the memory holds
		return get_value(it[1], false) + " = " + use_transpose(get_target(it[2])[1], false) + "(" + get_value(it[2], false) + ")";
	}
	if (kind == 2) {
		// component c of every row
		RowMajorColumn parts;
		String placed;
		Iterator chain = find_target(it[1]);
		// The matrix, index and transpose type are rendered only when the pointer is an access
		// chain that has not already been placed as a named value; otherwise the parts stay empty
		// and the store fails.
		if (!get_placed_value(it[1], placed) && (chain.get_opcode() == OpAccessChain || chain.get_opcode() == OpInBoundsAccessChain)) render_access(chain, &parts);
		if (parts.matrix.empty()) {
			log_error("ShaderSpirvCU::get_assignment(): unknown store of a column of a row-major matrix\n");
			return String();
		}
		String matrix = parts.matrix;
		String index = parts.index;
		uint32_t vector = get_target(it[2])[1];
		uint32_t rows = get_components(vector);
		String column = get_type(vector, nullptr);
		// the transpose's type: as many columns as the matrix has rows
		String transposed = parts.transposed;
		StringStack<64> body(String::format("inline __device__ void cu_row_major_store(%s &a, unsigned int c, %s v) {", transposed.get(), column.get()));
		// Column c of the matrix is component c of each row of the transpose. For 3 rows, it
		// writes component c of cols[0], cols[1] and cols[2] from v.x, v.y and v.z, indexing from
		// each vector's x member.
		for (uint32_t j = 0; j < rows; j++) body.append(String::format(" (&a.cols[%u].x)[c] = v.%c;", j, get_letter(j)));
		body.append(" }\n");
		add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
		return "cu_row_major_store(" + matrix + ", " + index + ", " + get_value(it[2], false) + ")";
	}
	Iterator pointer = get_target_type(it[1]);
	if (is_array_opcode(pointer.get_opcode())) {
		String target = get_value(it[1], false);
		String value = get_value(it[2], false);
		// A brace list cannot be assigned to an existing array, so an array built in place is
		// refused.
		if (is_brace_list(it[2], false)) {
			log_error("ShaderSpirvCU::get_assignment(): unknown store of an array constructed in place\n");
			return String();
		}
		use_copy(pointer[1]);
		return String("cu_copy(") + target + ", " + value + ")";
	}
	Iterator stored = get_target_type(it[2]);
	if (stored.get_opcode() == OpTypeStruct) {
		// member by member: the padding stays as it is
		use_copy(stored[1]);
		return "cu_copy(" + get_value(it[1], false) + ", " + get_value(it[2], false) + ")";
	}
	// CUDA's vector types take plain assignment, so a vector or matrix is stored whole rather than
	// by compound operators.
	if (stored.get_opcode() == OpTypeVector || stored.get_opcode() == OpTypeMatrix) {
		// no compound assignment: the vector types have none
		return get_value(it[1], false) + " = " + get_value(it[2], false);
	}
	// Scalars and everything else are left to the base class's form.
	return ShaderSpirv::get_assignment(it);
}

} // namespace Vexa
