// SPIR-V for OpenGL (GL_ARB_gl_spirv), made from a module for Vulkan: the
// module's words rewritten, not a text. OpenGL takes SPIR-V 1.0 only, of the
// six classic stages, and has no separate samplers, no descriptor sets, no
// push constants and no StorageBuffer class:
// - every texture (an image of Sampled 1, texel buffers included) becomes a
//   combined image-sampler, the samplers go, and the texture and sampler
//   bindings that each combination pairs are given as "#pragma sampler"
//   lines, the object's text;
// - storage blocks are Uniform blocks decorated BufferBlock, a std140
//   push-constant block is a uniform block on the next free binding, and
//   the sets collapse into GL's binding namespaces as in the GLSL output;
// - VertexIndex and InstanceIndex are GL's VertexId and InstanceId, the
//   latter plus BaseInstance so that it keeps its value;
// - what a later SPIR-V version or a Vulkan extension brought in fails by
//   name, but for what has a 1.0 form of the same meaning.
//
// The class spans ShaderSpirvGL.cpp (object, the checks of the target) and
// ShaderSpirvGLRewrite.cpp (the rewrite of the words).
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderSpirv.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvGL : public ShaderSpirv {
public:
	// the base load, then the checks and the rewrite: false, with the
	// messages, when the module cannot be written for OpenGL
	bool load(const Array<uint32_t> &words) override;
	// the pragma lines
	bool get_source(String &out) override;

private:
	String pragmas;
	BindingAssignment bindings;
	// extensions that the rewritten module must declare
	Set<String> needed_extensions;

	// What OpenGL has not: stages, capabilities, extensions, extended sets
	// and whatever a later version of SPIR-V brought in (ShaderSpirvGL.cpp).
	void check_target();
	// an error once per message
	void report(const String &message);
	Set<String> reported;

	// The rewrite (ShaderSpirvGLRewrite.cpp): the new words are the
	// output's (`getOpcodes`), the module's stay as they were read; false
	// after an error.
	bool rewrite();
	struct Rewrite;
};

} // namespace Vexa
