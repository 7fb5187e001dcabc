// The policies part of the body of class ShaderSpirv (shader/ShaderSpirv.h),
// which includes this file inside the class: what a backend's target does
// with each capability, and the constants its target only spells, which the
// backend hands to the base at construction and the base answers from. It is
// no header of its own: it is read only there, within the class, and names
// its members unqualified.
	// A backend's capability policy (ShaderSpirvCapabilities.cpp): a table
	// of rows, each what its target does with one capability, that
	// `check_capabilities` walks; a capability without a row is taken as it
	// is.
	enum CapabilitySupport : uint8_t {
		CapabilityTaken,        // the target has it
		CapabilityByExtension,  // the target has it through `extension`
		CapabilityMissing,      // the target has it not: the output fails
	};
	struct CapabilityPolicy {
		uint32_t capability;
		uint32_t targets;       // the backend's own bits: the targets the row holds for
		CapabilitySupport support;
		const char *extension;  // with CapabilityByExtension
	};
	// The name of a capability in every backend's messages: the first of
	// SPIR-V's names for its value, null for a value that SPIR-V has not.
	static const char *get_capability_name(uint32_t capability);

	// A backend's target policy: what its target only spells as constants
	// and the base answers from, handed over by the backend's constructor;
	// the base's own (`listing_policy`) is the listing's.
	struct TargetPolicy {
		// the backend's class, which the base's messages name as the
		// backend's own do
		const char *class_name = "ShaderSpirv";
		// `NamingRules` bits
		uint32_t naming_rules = 0;
		// the entry point's name in the output (with NameModuleEntry, where
		// the module's entry point has no name); null keeps the module's
		const char *entry_point = nullptr;
		// the prefix of the target's built-in names, which no other name may
		// have ("u_" goes before it); null for none
		const char *builtin_prefix = nullptr;
		// the helpers that the target writes itself, beyond the semantics
		// helpers of the base: their exact names, and the prefixes of the
		// families whose names are made of types (null-terminated lists)
		const char *const *helper_names = nullptr;
		const char *const *helper_prefixes = nullptr;
		// where the semantics helpers are families made for each type: what
		// follows their names in the prefixes of the families; null for none
		const char *semantic_helper_family = nullptr;
		// The words of the target's language (sorted tables), which a name
		// may not be wherever it stands, after a '.' too; the names that the
		// underscore rules (`ReservedUnderscores` bits) keep; and the forms
		// of names the tables cannot list, null for none.
		WordTable<WordRow> words[2] = {{nullptr, 0}, {nullptr, 0}};
		uint32_t reserved_underscores = 0;
		bool (*is_reserved_form)(const char *name) = nullptr;
		// the names the target makes itself, this prefix and digits, which
		// the rule of a leading '_' and a capital lets pass; null for none
		const char *made_prefix = nullptr;
		// the prefix of the padding members of the target's structures,
		// which a member name may not take; null for none
		const char *padding_prefix = nullptr;
		// the keyword that marks an index as differing between invocations
		// (`get_decoration_name` of NonUniform), empty for none
		const char *nonuniform_keyword = "nonuniformEXT";
		// whether loops and selections carry the attributes of their
		// controls (`get_control`)
		bool control_attributes = true;
		// whether every block variable of the resources has a name of its
		// own, which its members are read through (`name_block_variables`)
		bool names_block_variables = false;
		// whether a block type that several variables share is declared
		// again for each of them but the first, under a name of its own
		// (`get_structure_name`)
		bool redeclares_shared_blocks = false;
		// the rows of the capability policy (`check_capabilities`), and
		// whether the capabilities that no text target has
		// (`text_capabilities`) hold where the backend's rows name none
		const CapabilityPolicy *capabilities = nullptr;
		uint32_t capability_count = 0;
		bool text_capabilities = false;
		// see `has_typed_operators` and `assigns_inserted_part`
		bool typed_operators = false;
		bool inserts_by_assignment = false;
		// whether the semantics helpers take integers of the operation's
		// signedness, unsigned ones too, rather than the operand's type
		// where the operation is unsigned (`get_semantic_type`)
		bool signed_semantic_types = false;
		// whether the plain private globals, built-ins aside, take their
		// initial values in their declarations (`is_initialized_in_declaration`)
		bool initializes_private_globals = false;
		// whether a conditional may choose between pointers (OpSelect of a
		// pointer type)
		bool selects_pointers = true;
		// whether the target's discard goes on as a helper invocation, so
		// that the statement of a kill returns from the entry point after it
		bool kill_returns = false;
		// whether the vertex count of a patch's per-vertex arrays is the
		// language's own, declared as "[]" in place of the outer length
		bool unsized_patch_vertex_arrays = false;
		template <uint32_t N>
		constexpr void set_capabilities(const CapabilityPolicy (&rows)[N]) {
			capabilities = rows;
			capability_count = N;
		}
	};
	// What the rules of `reserved_underscores` keep: a "__" anywhere, a
	// leading "__", a leading '_' and a capital, and "_" alone.
	enum ReservedUnderscores : uint32_t {
		ReserveDoubleUnderscore = 1,
		ReserveLeadingDoubleUnderscore = 2,
		ReserveUnderscoreCapital = 4,
		ReserveLoneUnderscore = 8,
	};
	static const TargetPolicy listing_policy;
	// what every text target starts from: one name for one thing, the
	// entry point main, built-ins named gl_*, operators of typed operands
	// (constant, as the backends' policies made from it are: they are data
	// of the program, not made when it starts)
	static constexpr TargetPolicy get_text_policy() {
		TargetPolicy policy;
		policy.naming_rules = NameUnique;
		policy.entry_point = "main";
		policy.builtin_prefix = "gl_";
		// the integer operators of every text target take operands of one
		// type: a mix is refused, or done in unsigned arithmetic as C does
		policy.typed_operators = true;
		// a conditional of pointers needs variable pointers, which no text
		// target has
		policy.selects_pointers = false;
		policy.text_capabilities = true;
		return policy;
	}

	// A target's names of the scalar types: of booleans, of integers of 8,
	// 16, 32 and 64 bits (unsigned, then signed), and of floats of 16, 32 and
	// 64 bits; null where the target has none. `get_scalar_spelling`
	// (ShaderSpirvDeclarations.cpp) names a scalar type by them, and logs
	// "<caller>: unknown type of <N>-bit integers" (or floats) for a width
	// without a name, "<caller>: unknown scalar type of opcode <N>" for a
	// type that is no scalar.
	struct ScalarNames {
		const char *boolean;
		const char *integers[4][2];
		const char *floats[3];
	};
	String get_scalar_spelling(const Iterator &type, const ScalarNames &names, const char *caller);

	// The built-ins a target has in each stage, for the backends that check
	// the built-ins a module uses against them (ShaderSpirvCapabilities.cpp):
	// a row gives the stages in which the target has a built-in, and one
	// without a row it has in none.
	enum StageBits : uint32_t {
		StageVertex = 1,
		StageFragment = 2,
		StageCompute = 4,
		StageTask = 8,
		StageMesh = 16,
		StageTessControl = 32,
		StageTessEvaluation = 64,
		StageGeometry = 128,
	};
	struct StageBuiltin {
		uint32_t builtin;
		uint32_t stages;  // `StageBits`
	};
	// the bit of the module's execution model, 0 for one no row can name
	uint32_t get_stage_bit() const;
	// the row of a built-in, null where it has none
	static const StageBuiltin *find_stage_builtin(const StageBuiltin *rows, uint32_t count, uint32_t builtin);
	template <uint32_t N>
	static const StageBuiltin *find_stage_builtin(const StageBuiltin (&rows)[N], uint32_t builtin) {
		return find_stage_builtin(rows, N, builtin);
	}
	bool has_stage_builtin(const StageBuiltin *rows, uint32_t count, uint32_t builtin) const;
	template <uint32_t N>
	bool has_stage_builtin(const StageBuiltin (&rows)[N], uint32_t builtin) const {
		return has_stage_builtin(rows, N, builtin);
	}
	// logs "<caller>: unknown builtin <name>" for each of `builtins`, in
	// order, that the target has not in the module's stage
	void check_stage_builtins(const char *caller, const StageBuiltin *rows, uint32_t count, const Set<uint32_t> &builtins);
	template <uint32_t N>
	void check_stage_builtins(const char *caller, const StageBuiltin (&rows)[N], const Set<uint32_t> &builtins) {
		check_stage_builtins(caller, rows, N, builtins);
	}
