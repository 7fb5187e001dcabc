// ShaderCompiler: created state, offsets and option bytes, the format
// registry, and how the command line hands binding offsets to the outputs.
#include "core/Log.h"
#include "shader/Shader.h"
#include "shader/ShaderSpirv.h"
#include "shader/ShaderState.h"
#include "tools/shader/Program.h"

#include "log_capture.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace shader_compiler_test {

using namespace Vexa;

// A format that records the options it was handed at each load.
struct RecordingFormat : ShaderSpirv {
	// Giving a format name registers this object under that name for as long as it lives, as the
	// registry test shows. The seen vector is borrowed: it must outlive this object and every
	// clone.
	explicit RecordingFormat(const char *format, std::vector<BindingOffsets> *seen) : ShaderSpirv(format), seen(seen) {}
	// Used by clone, so a clone appends to the same vector as the prototype it came from.
	explicit RecordingFormat(std::vector<BindingOffsets> *seen) : seen(seen) {}
	bool load(const Array<uint32_t> &module) override {
		// Records the offsets as they stand at load time. The tests rely on the compiler having
		// copied its options into this object before load is called.
		seen->push_back(getBindingOffsets());
		output_words = module;
		return true;
	}
	// Fixed text, so tests can compare the output without a real backend.
	bool get_source(String &out) override {
		out = "rendered\n";
		return true;
	}
	ShaderSpirv *clone() const override { return new RecordingFormat(seen); }
	std::vector<BindingOffsets> *seen;
};

// Builds a SPIR-V header with no instructions: magic number, version 1.0, generator 0, bound 1,
// schema 0. The five words are why the opcode count below is 5.
Array<uint32_t> module_words() {
	Array<uint32_t> words;
	for (uint32_t w : {0x07230203u, 0x00010000u, 0u, 1u, 0u}) words.append(w);
	return words;
}

TEST(ShaderCompiler, CreatedState) {
	ShaderCompiler compiler;
	EXPECT_FALSE(compiler.isCreated());
	EXPECT_EQ(compiler.getType(), Shader::Unknown);
	// A header-only module is enough for createSPIRV to succeed and to keep all five words.
	EXPECT_TRUE(compiler.createSPIRV(Shader::Compute, module_words()));
	EXPECT_TRUE(compiler.isCreated());
	EXPECT_EQ(compiler.getType(), Shader::Compute);
	EXPECT_EQ(compiler.getOpcodes().size(), 5u);
	compiler.clear();
	EXPECT_FALSE(compiler.isCreated());
	EXPECT_STREQ(Shader::getTypeName(Shader::Callable), "Callable");
	// Any out-of-range type value gets the name "Unknown".
	EXPECT_STREQ(Shader::getTypeName((Shader::Type)99), "Unknown");
}

TEST(ShaderCompiler, OffsetsAreSixteenBits) {
	ShaderCompiler compiler;
	// Offsets keep 16 bits, so 70000 wraps to 70000 - 65536 = 4464.
	compiler.setSamplerOffset(70000);
	EXPECT_EQ(compiler.getSamplerOffset(), 4464);
	// The sign survives, so the stored value is a signed 16-bit one.
	compiler.setTexelOffset(-3);
	EXPECT_EQ(compiler.getTexelOffset(), -3);
	compiler.setFirstFlag(7);
	// The casts pick each overload, and each rejects a null target.
	EXPECT_FALSE(compiler.copyOptions((ShaderSpirv *)nullptr));
	EXPECT_FALSE(compiler.copyOptions((Shader *)nullptr));
	ShaderCompiler other;
	// Copying to another compiler carries both offsets and the first flag.
	EXPECT_TRUE(compiler.copyOptions(&other));
	EXPECT_EQ(other.getSamplerOffset(), 4464);
	EXPECT_EQ(other.getTexelOffset(), -3);
	EXPECT_EQ(other.getFirstFlag(), 7);
}

TEST(ShaderCompiler, CompilingSourceNeedsAPlatform) {
	LogCapture log;
	ShaderCompiler compiler;
	Shader::State state;
	// Compiling from source with no platform set fails and logs exactly one line.
	EXPECT_FALSE(compiler.compile(Shader::Vertex, String("void main() {}"), state));
	EXPECT_EQ(log.text(), "ShaderCompiler::compile(): unknown platform\n");
}

TEST(ShaderCompiler, RegistryFailures) {
	LogCapture log;
	ShaderCompiler compiler;
	EXPECT_EQ(compiler.getSource("HLSL"), "");
	// An unknown name fails twice: once in the registry lookup, then in getSource.
	EXPECT_EQ(log.text(), "ShaderSpirv::get(): can't find \"HLSL\" shader format\nShaderCompiler::getSource(): can't load shader\n");
	log.clear();
	// no format is none, not the listing: the listing is a format of its own
	bool ok = true;
	EXPECT_EQ(compiler.getSource(nullptr, &ok), "");
	EXPECT_FALSE(ok);
	EXPECT_EQ(log.text(), "ShaderSpirv::get(): no shader format\nShaderCompiler::getSource(): can't load shader\n");
	log.clear();
	ok = true;
	// LISTING is a known format, but this compiler holds no module, so loading its zero words
	// fails.
	EXPECT_EQ(compiler.getSource("LISTING", &ok), "");
	EXPECT_FALSE(ok);
	EXPECT_EQ(log.text(), "ShaderSpirv::load(): invalid data size 0\nShaderCompiler::getSource(): can't load shader\n");
}

TEST(ShaderCompiler, PrototypesAreFoundUntilDestroyed) {
	std::vector<BindingOffsets> seen;
	{
		RecordingFormat prototype("TEST_FORMAT", &seen);
		// Lookup is case-sensitive: the lower-case name is not found.
		EXPECT_TRUE(ShaderSpirv::has_format("TEST_FORMAT"));
		EXPECT_FALSE(ShaderSpirv::has_format("test_format"));
		ShaderCompiler compiler;
		compiler.createSPIRV(Shader::Compute, module_words());
		compiler.setUniformOffset(5);
		bool ok = false;
		// Each getSource call loads a fresh object, so the two calls record two entries.
		EXPECT_EQ(compiler.getSource("TEST_FORMAT", &ok), "rendered\n");
		EXPECT_TRUE(ok);
		EXPECT_EQ(compiler.getSource("TEST_FORMAT"), "rendered\n");
		ASSERT_EQ(seen.size(), 2u);
		EXPECT_EQ(seen[0].offsets[BindingOffsets::Uniform], 5);
	}
	// Destroying the prototype at the end of the scope removed its name from the registry.
	EXPECT_FALSE(ShaderSpirv::has_format("TEST_FORMAT"));
}

// A backend's format is there from the start; its prototype is made the first
// time the format is asked for, once, and its clones take its mode.
template <int Kind>
struct CountedFormat : ShaderSpirv {
	// Counts constructions per Kind. The mode comes from the format's second template argument, 7
	// or 8 below.
	explicit CountedFormat(uint32_t mode) : mode(mode) { made++; }
	static int made;
	uint32_t mode;
};
template <int Kind>
int CountedFormat<Kind>::made = 0;
// These registrations happen at static initialization, before any test. They register the names
// without building a prototype.
ShaderSpirvFormat<CountedFormat<0>, 7u> asked_format("ASKED_FORMAT");
ShaderSpirvFormat<CountedFormat<1>, 8u> unasked_format("UNASKED_FORMAT");

TEST(ShaderCompiler, FormatsMakeTheirPrototypeOnFirstUse) {
	EXPECT_TRUE(ShaderSpirv::has_format("ASKED_FORMAT"));
	EXPECT_TRUE(ShaderSpirv::has_format("UNASKED_FORMAT"));
	// Asking has_format does not construct anything, so the unasked kind stays at 0.
	EXPECT_EQ(CountedFormat<1>::made, 0);
	// what the calls of an earlier run of the test made stays
	int before = CountedFormat<0>::made;
	for (int i = 0; i < 2; i++) {
		std::unique_ptr<ShaderSpirv> object(ShaderSpirv::get("ASKED_FORMAT"));
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(static_cast<CountedFormat<0> *>(object.get())->mode, 7u);
	}
	// the prototype where it was not made yet, then an object for each call
	EXPECT_EQ(CountedFormat<0>::made, before + 2 + (before == 0 ? 1 : 0));
}

// The offsets of the command line reach the compiler in their order, and only
// when an output is met, so each output sees the values given before it.
TEST(ShaderCompiler, CommandLineOffsetsReachEachOutput) {
	std::string spv = test_tools::temp_path("offsets.spv");
	Array<uint32_t> words = module_words();
	FILE *f = fopen(spv.c_str(), "wb");
	// Writes the five words as 20 raw bytes.
	fwrite(words.get(), 4, words.size(), f);
	fclose(f);

	std::vector<BindingOffsets> seen;
	// The test relies on -hlsl outputs resolving to this name, so each output's load is recorded
	// here.
	RecordingFormat prototype("HLSL_DXIL", &seen);
	std::string a = spv + ".a", b = spv + ".b";
	// -sampler 4 comes before -c, and -sampler 0 comes between the two -hlsl outputs. The second
	// output therefore sees only the reset sampler.
	const char *args[] = {"shader", "-sampler", "4", "-c", spv.c_str(), "-texture", "-2", "-surface", "3", "-uniform", "4",
		"-storage", "5", "-tracing", "6", "-texel", "7", "-hlsl", a.c_str(), "-sampler", "0", "-hlsl", b.c_str()};
	int status = runShaderProgram((int)(sizeof(args) / sizeof(args[0])), const_cast<char **>(args));
	EXPECT_EQ(status, 0);
	ASSERT_EQ(seen.size(), 2u);
	// Eight slots in the order of the flags given. The last slot has no flag here and stays 0.
	const int16_t first[] = {4, -2, 3, 4, 5, 6, 7, 0};
	for (int i = 0; i < 8; i++) EXPECT_EQ(seen[0].offsets[i], first[i]) << i;
	EXPECT_EQ(seen[1].offsets[BindingOffsets::Sampler], 0);
	// Values persist across outputs: only the sampler changed before the second output, so texel
	// is still 7.
	EXPECT_EQ(seen[1].offsets[BindingOffsets::Texel], 7);
	std::remove(spv.c_str());
	std::remove(a.c_str());
	std::remove(b.c_str());
}

// The program tells its caller what each shader file holds before loading
// it: the file's size and whether it is SPIR-V; a file that cannot be opened
// is never announced.
std::vector<std::pair<uint64_t, bool>> announced;

// The announce lambda captures nothing, so it records into the global vector.
TEST(ShaderCompiler, ProgramAnnouncesEachShaderFile) {
	std::string spv = test_tools::temp_path("announced.spv");
	std::string glsl = test_tools::temp_path("announced.comp");
	Array<uint32_t> words = module_words();
	FILE *f = fopen(spv.c_str(), "wb");
	fwrite(words.get(), 4, words.size(), f);
	fclose(f);
	const char source[] = "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {\n}\n";
	f = fopen(glsl.c_str(), "wb");
	// sizeof - 1 leaves out the terminator, matching the byte count expected to be announced.
	fwrite(source, 1, sizeof(source) - 1, f);
	fclose(f);
	announced.clear();
	LogCapture log;
	auto announce = [](uint64_t bytes, bool spirv) { announced.emplace_back(bytes, spirv); };
	const char *args[] = {"shader", "-c", spv.c_str(), "-c", glsl.c_str()};
	EXPECT_EQ(runShaderProgram((int)(sizeof(args) / sizeof(args[0])), const_cast<char **>(args), announce), 0);
	const char *missing[] = {"shader", "-c", "/nonexistent/x.comp"};
	// A file that cannot be opened makes the run return 1 and adds no entry, so only two entries
	// remain.
	EXPECT_EQ(runShaderProgram((int)(sizeof(missing) / sizeof(missing[0])), const_cast<char **>(missing), announce), 1);
	ASSERT_EQ(announced.size(), 2u);
	EXPECT_EQ(announced[0], std::make_pair(static_cast<uint64_t>(words.size() * 4), true));
	EXPECT_EQ(announced[1], std::make_pair(static_cast<uint64_t>(sizeof(source) - 1), false));
	std::remove(spv.c_str());
	std::remove(glsl.c_str());
}

TEST(ShaderCompiler, UnreadableSourcesFailTheLoad) {
	LogCapture log;
	ShaderCompiler compiler;
	// A directory opens but cannot be read, so its message differs from a missing file's. Matching
	// with find allows other log lines around it.
	EXPECT_FALSE(compiler.loadGLSL(Shader::Fragment, "/tmp"));
	EXPECT_NE(log.text().find("Shader::loadGLSL(): can't read \"/tmp\" file\n"), std::string::npos) << log.text();
	log.clear();
	EXPECT_FALSE(compiler.loadGLSL(Shader::Fragment, "/nonexistent/x.frag"));
	EXPECT_NE(log.text().find("Shader::loadGLSL(): can't open \"/nonexistent/x.frag\" file\n"), std::string::npos) << log.text();
	// Neither failed load leaves the compiler created.
	EXPECT_FALSE(compiler.isCreated());
}

// tintBlock gives a name to look for in the debug names, and unusedValue triggers the
// unused-variable warning.
const char *const fragment_source =
	"#version 450\n"
	"layout(location = 0) out vec4 color;\n"
	"layout(binding = 0) uniform Tint { vec4 tint; } tintBlock;\n"
	"float unusedValue;\n"
	"void main() {}\n";

// SPIR-V packs strings into words as null-terminated bytes, so a name shows up as a substring of
// the raw bytes.
bool has_text(const Array<uint32_t> &words, const char *text) {
	std::string bytes(reinterpret_cast<const char *>(words.get()), words.size() * 4);
	return bytes.find(text) != std::string::npos;
}

TEST(ShaderCompiler, OneCompilerPerThreadUntilTheLastShaderGoes) {
	{
		ShaderCompiler a;
		EXPECT_EQ(get_cached_compilers(), 0u);
		ASSERT_TRUE(a.createGLSL(Shader::Fragment, fragment_source));
		// The cache holds one compiler per thread: the first GLSL create on this thread makes it,
		// and later creates on the same thread reuse it.
		EXPECT_EQ(get_cached_compilers(), 1u);
		ShaderCompiler b;
		ASSERT_TRUE(b.createGLSL(Shader::Fragment, fragment_source));
		EXPECT_EQ(get_cached_compilers(), 1u);
		// Compiling the same source twice through the shared compiler gives identical words.
		EXPECT_EQ(std::vector<uint32_t>(a.getOpcodes().get(), a.getOpcodes().get() + a.getOpcodes().size()),
			std::vector<uint32_t>(b.getOpcodes().get(), b.getOpcodes().get() + b.getOpcodes().size()));
		std::thread other([] {
			ShaderCompiler c;
			EXPECT_TRUE(c.createGLSL(Shader::Fragment, fragment_source));
		});
		other.join();
		// The other thread's compiler stays cached after its shader and thread have ended. The
		// count drops only when a and b go.
		EXPECT_EQ(get_cached_compilers(), 2u);
	}
	EXPECT_EQ(get_cached_compilers(), 0u);
	ShaderCompiler d;
	// After the cache emptied, a new create builds a compiler again.
	ASSERT_TRUE(d.createGLSL(Shader::Fragment, fragment_source));
	EXPECT_EQ(get_cached_compilers(), 1u);
}

TEST(ShaderCompiler, PragmasSetTheCompileFlags) {
	LogCapture log;
	ShaderCompiler compiler;
	ASSERT_TRUE(compiler.createGLSL(Shader::Fragment, fragment_source));
	EXPECT_TRUE(has_text(compiler.getOpcodes(), "tintBlock"));
	// By default, debug names are kept and unused variables are reported.
	EXPECT_NE(log.text().find("unused variable f32 unusedValue"), std::string::npos) << log.text();

	LogCapture quiet;
	std::string source = std::string("#pragma nodebug\n#pragma nounused\n") + fragment_source;
	ASSERT_TRUE(compiler.createGLSL(Shader::Fragment, source.c_str()));
	EXPECT_FALSE(has_text(compiler.getOpcodes(), "tintBlock"));
	// outputs keep their names whatever the flags
	EXPECT_TRUE(has_text(compiler.getOpcodes(), "color"));
	EXPECT_EQ(quiet.text().find("unused variable"), std::string::npos) << quiet.text();

	// reserved words may be declared only under noreserved
	const char *reserved = "#version 450\nlayout(location = 0) out vec4 color;\nfloat filter;\nvoid main() {}\n";
	// Declaring filter fails with a reserved-name message, unless noreserved comes first.
	EXPECT_FALSE(compiler.createGLSL(Shader::Fragment, reserved));
	EXPECT_NE(quiet.text().find("\"filter\" name reserved"), std::string::npos) << quiet.text();
	std::string allowed = std::string("#pragma noreserved\n") + reserved;
	EXPECT_TRUE(compiler.createGLSL(Shader::Fragment, allowed.c_str())) << quiet.text();
}

} // namespace shader_compiler_test
