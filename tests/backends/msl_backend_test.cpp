// The MSL output over the shared fixtures and over tiny shaders of its own.
// MSL has the vertex, fragment and compute stages: every fixture of those
// goes through -msl as a user runs it (its module made for Vulkan 1.1), and a
// written text must pass the clang-19 check against the model of the Metal
// standard library (msl_fixtures.h). A rendering that fails must name what
// Metal (or the backend, so far) cannot express and be listed below with the
// reason; a listed fixture that renders now, or that fails with another
// error, fails the test too, so that the list stays exact. A fixture of any
// other stage must fail naming its execution model, and write nothing.
//
// The texts the design fixes (the include lines, the entry function's
// attributes and name, the "#pragma" line, the stage structures, the buffer
// indices and address spaces, the two layouts of functions, the forms of
// constants, the helpers and the layouts of buffer structures) are pinned by
// tables of shaders made into modules at test time, whose texts pass the
// check as well, with static assertions of the layouts after them where a row
// says where members stand.
//
// spirv-cross's MSL of the same fixtures must pass the check too, but for
// the listed ones: so a model that refuses what Metal takes shows here.
#include "../shader/listing_fixtures.h"
#include "backends/backend_fixtures.h"
#include "backends/msl_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace msl_backend_test {

using namespace backend_test;
using test_tools::TempFile;

// the first lines of every text
const char *const prologue = "#include <metal_stdlib>\nusing namespace metal;\n";

// A rendering or a check that fails: the fixture, a piece of the error it
// names, and why.
struct Expected {
	// The fixture's file name with its extension, as Fixture::name holds it. find_expected
	// compares it whole, so a row matches only the fixture of exactly that name.
	const char *fixture;
	// A piece that must appear in the error. For expected_failures it is a piece of the program's
	// named error, and it must start with "unknown ". For oracle_failures it is spirv-cross's own
	// message or the checker's complaint.
	const char *error;
	// The reason is shown only in failure messages: when the row no longer fails, or fails with
	// some other error. It takes no part in matching.
	const char *reason;
};


// Each row is an MSL-stage fixture whose -msl rendering must fail with its piece. The final count
// in TextsPassTheCheckerOrFailAsListed subtracts this array's size from the number of MSL-stage
// fixtures. A duplicate row would throw that count off, which is why
// ExpectationsNameFixturesOfMSLStages refuses duplicates.
const Expected expected_failures[] = {
	{"arrays.comp", "unknown ArrayLength: no buffer size reaches the entry function", "the length of a runtime array: no buffer size is passed"},
	{"atomics_image.comp", "unknown atomic on an image texel", "atomics of image texels: Metal's textures have none of SPIR-V's texel pointers"},
	{"blocks_row_major.vert", "unknown layout (matrix stride 16 where Metal gives 8) of member uv_rotate of Transforms",
		"a std140 mat2: its columns are 16 bytes apart, a float2x2's 8"},
	{"blocks_storage.comp", "unknown buffer index 0 of src, which counters holds already",
		"two buffers of binding 0 in different sets: Metal's buffer indices are one range"},
	{"clip_cull.vert", "unknown builtin gl_CullDistance", "cull distances: Metal has clip distances alone"},
	{"constant_id_sizes.comp", "unknown array length of opcode 52", "arrays sized by specialisation constant operations"},
	{"descriptor_sets.frag", "unknown buffer index 0 of material, which frame holds already",
		"two blocks and two textures of one binding in different sets: Metal's indices are one range"},
	{"interpolation_mixed.frag", "unknown array input o_array", "arrays among the stage's inputs"},
	{"interpolation_mixed.vert", "unknown array output o_array", "arrays among the stage's outputs"},
	{"matrices.comp", "unknown layout (array stride 32 where Metal gives 16) of member flips of Transforms",
		"an array of std140 mat2: elements 32 bytes apart, a float2x2's 16"},
	{"types_64bit.comp", "unknown capability Float64", "64-bit floats: Metal has no double"},
};

// One reason shared by the three mesh and task rows of oracle_failures. At the --msl-version given
// to spirv-cross below, its mesh and object functions come out with the word "unknown" as a type
// name. That is the piece those rows expect.
const char *const mesh_oracle = "spirv-cross writes mesh and object functions for MSL 3: at 2.1 it qualifies them \"unknown\"";

// spirv-cross's texts of the fixtures that fail: the piece is of its own
// error when it writes nothing, else of the checker's complaint
const Expected oracle_failures[] = {
	{"clip_cull.vert", "no member named 'gl_CullDistance' in 'main0_out'", "spirv-cross writes gl_CullDistance, which it declares as gl_CullDistance_0 and _1"},
	{"subgroup_arithmetic.comp", "Metal doesn't support ExclusiveScan", "spirv-cross writes nothing"},
	{"subgroup_ballot.comp", "no template named 'vec'", "the model has no vec<T, n>, which spirv-cross's subgroup helpers use"},
	{"subgroup_basic_vote.comp", "no template named 'vec'", "the model has no vec<T, n>, which spirv-cross's subgroup helpers use"},
	{"subgroup_shuffle.comp", "no template named 'vec'", "the model has no vec<T, n>, which spirv-cross's subgroup helpers use"},
	{"types_64bit.comp", "double types are not supported", "spirv-cross writes nothing"},
	{"mesh.mesh", "unknown type name 'unknown'", mesh_oracle},
	{"mesh.task", "unknown type name 'unknown'", mesh_oracle},
	{"mesh_vertices.mesh", "unknown type name 'unknown'", mesh_oracle},
};

// Searches linearly and returns the first row whose fixture equals the name, or nullptr when none
// does. The array size N is deduced from the reference, so one template serves both tables of
// different lengths.
template <size_t N>
const Expected *find_expected(const Expected (&rows)[N], const std::string &fixture) {
	for (const Expected &row : rows) {
		if (fixture == row.fixture) return &row;
	}
	return nullptr;
}

// the stages MSL has
bool msl_stage(const std::string &extension) {
	// Takes the extension without its dot. task and mesh count as MSL stages because Metal has
	// object and mesh functions. Every other extension, such as geom, must fail naming its
	// execution model.
	return extension == "vert" || extension == "frag" || extension == "comp" || extension == "task" || extension == "mesh";
}

// the fixtures, each made for Vulkan 1.1 at least (SPIR-V 1.3, storage
// buffers of their own storage class)
const std::vector<Fixture> &fixtures() {
	// The lambda runs once, on the first call, and every later call gets the same vector. This
	// matters because is_fixture_of_msl_stage calls fixtures() for every row it checks. Only
	// "vulkan1.0" is raised; other environments stay as the fixture gives them.
	static const std::vector<Fixture> list = [] {
		std::vector<Fixture> ret = list_fixtures();
		for (Fixture &fixture : ret) {
			if (fixture.env == "vulkan1.0") fixture.env = "vulkan1.1";
		}
		return ret;
	}();
	return list;
}

// Returns false both for a name no fixture has and for a fixture of a stage MSL lacks. The first
// fixture of that name decides.
bool is_fixture_of_msl_stage(const std::string &name) {
	for (const Fixture &fixture : fixtures()) {
		if (fixture.name == name) return msl_stage(fixture.extension);
	}
	return false;
}

// the lines of a text, numbered, that the checker's messages point at (two
// around each), or its first lines when they point at none
std::string excerpt(const std::string &text, const std::string &complaint) {
	// std::getline drops each newline, and a final newline adds no empty line. So entry k-1 is the
	// checker's line k.
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);) lines.push_back(line);
	std::set<size_t> shown;
	static const std::regex place("\\.metal:([0-9]+):");
	for (std::sregex_iterator it(complaint.begin(), complaint.end(), place), end; it != end; ++it) {
		size_t number = std::stoul((*it)[1].str());
		for (size_t k = number > 2 ? number - 2 : 1; k <= number + 2 && k <= lines.size(); k++) shown.insert(k);
	}
	if (shown.empty()) {
		// When no message names a line of the text, the first 40 lines are shown, or every line of
		// a shorter text.
		for (size_t k = 1; k <= lines.size() && k <= 40; k++) shown.insert(k);
	}
	std::string ret;
	size_t last = 0;
	for (size_t k : shown) {
		// last starts at 0, so no "..." comes before the first line shown.
		if (last && k != last + 1) ret += "   ...\n";
		ret += std::to_string(k) + ": " + lines[k - 1] + "\n";
		last = k;
	}
	return ret;
}

bool starts_with(const std::string &text, const std::string &start) {
	// compare(0, n, start) compares against at most what the text has. A text shorter than start
	// never matches, and nothing reads past its end.
	return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string &text, const std::string &end) {
	// The size test must come first. Otherwise text.size() - end.size() would wrap around as an
	// unsigned value whenever end is the longer string.
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Checks the two tables alone, with no tools. Each fixture may be listed only once per table, and
// it must exist and be of an MSL stage.
TEST(MSLFixtures, ExpectationsNameFixturesOfMSLStages) {
	// A generic lambda, because the two tables are arrays of different lengths and so of different
	// types.
	auto check = [](const auto &rows) {
		std::set<std::string> seen;
		for (const Expected &row : rows) {
			// insert().second is false when the name is already in the set, which is how a
			// repeated fixture is caught.
			EXPECT_TRUE(seen.insert(row.fixture).second) << row.fixture << " is listed twice";
			EXPECT_TRUE(is_fixture_of_msl_stage(row.fixture)) << row.fixture << " is no fixture of a vertex, fragment, compute, task or mesh shader";
		}
	};
	check(expected_failures);
	check(oracle_failures);
	// Only the backend's rows must start with "unknown ", the form of its named errors. The
	// oracle's rows quote spirv-cross or the checker.
	for (const Expected &row : expected_failures) EXPECT_TRUE(starts_with(row.error, "unknown ")) << row.fixture << ": " << row.error;
}

// Covers every fixture. MSL-stage fixtures must render and pass the checker, or fail exactly as
// listed. Fixtures of other stages must fail on their execution model.
TEST(MSLFixtures, TextsPassTheCheckerOrFailAsListed) {
	// Every fixture's module comes from glslangValidator, so without it nothing can be judged.
	if (!have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator is not installed";
	const std::vector<Fixture> &list = fixtures();
	// A list of 50 or fewer fixtures stops the test before any counting. The check on passes then
	// never runs against a short or empty list.
	ASSERT_GT(list.size(), 50u);
	// Both vectors are sized before the parallel loop. Each worker writes only its own slot i, so
	// the threads never share an element.
	std::vector<std::string> errors(list.size());
	std::vector<Rendering> renderings(list.size());
	parallel_for(list.size(), [&](size_t i) {
		TempFile module(list[i].name + ".spv");
		// An empty result means the module was made. Only then is it rendered; otherwise
		// renderings[i] keeps its default and is never read.
		errors[i] = compile_reference(list[i], module.path);
		if (errors[i].empty()) renderings[i] = render_module(list[i].option, module.path, "-msl");
	});

	std::vector<std::string> texts;
	// Maps a fixture to its text's place in texts. list.size() marks a fixture that has no text,
	// because it can never be a valid index into texts.
	std::vector<size_t> text_of(list.size(), list.size());
	for (size_t i = 0; i < list.size(); i++) {
		// Only successful, written renderings reach the checker, so texts can be shorter than
		// list.
		if (!errors[i].empty() || renderings[i].status != 0 || !renderings[i].written) continue;
		text_of[i] = texts.size();
		texts.push_back(renderings[i].text);
	}
	const bool checked = msl_test::have_clang19();
	// Without clang-19, every text gets an empty complaint, which counts as accepted. Everything
	// else is still judged, and the test skips at the end.
	const std::vector<std::string> complaints = checked ? msl_test::check_msl_texts(texts) : std::vector<std::string>(texts.size());
	// complaints[j] must belong to texts[j]. A vector of another size would pair complaints with
	// the wrong fixtures.
	ASSERT_EQ(complaints.size(), texts.size());

	size_t passed = 0;
	size_t ours = 0;
	for (size_t i = 0; i < list.size(); i++) {
		const Fixture &fixture = list[i];
		SCOPED_TRACE(fixture.name);
		const bool stage = msl_stage(fixture.extension);
		// ours counts the MSL-stage fixtures. It is the base of the final count, whatever each
		// fixture's outcome.
		ours += stage ? 1 : 0;
		// A module that cannot be made is a failure in itself, for every stage, and nothing more
		// is judged for that fixture.
		if (!errors[i].empty()) {
			ADD_FAILURE() << "the reference compiler fails:\n" << errors[i];
			continue;
		}
		const Rendering &rendering = renderings[i];
		const Expected *expected = find_expected(expected_failures, fixture.name);
		if (rendering.status == 0) {
			EXPECT_TRUE(rendering.written);
			// A stage Metal lacks must never render. Its text is shown, and its other checks are
			// skipped.
			if (!stage) {
				ADD_FAILURE() << "renders a stage MSL has not:\n" << rendering.text;
				continue;
			}
			// A listed fixture that renders fails here, so the list has to shrink as the backend
			// grows.
			EXPECT_EQ(expected, nullptr) << "renders now; remove it from the list (" << (expected ? expected->reason : "") << ")";
			EXPECT_TRUE(starts_with(rendering.text, prologue)) << rendering.text;
			// The check runs only on written renderings. A rendering with status 0 but no output
			// file keeps the sentinel index, which is not below complaints.size(), so the checker
			// is skipped for it.
			if (text_of[i] < complaints.size()) {
				EXPECT_EQ(complaints[text_of[i]], "") << "the checker refuses the text:\n" << excerpt(rendering.text, complaints[text_of[i]]);
			}
			// Counts every successful rendering of an MSL stage, even one that failed the
			// expectations above. The final count therefore measures renderings, not clean passes.
			passed++;
			continue;
		}
		// A failed rendering must exit with status 1 exactly, and must leave no output file
		// behind.
		EXPECT_EQ(rendering.status, 1) << rendering.err;
		EXPECT_FALSE(rendering.written) << "a failed rendering left its output file";
		// named_error picks out of the error output the piece that the tables match. An empty
		// result means the program named no error.
		const std::string named = named_error(rendering.err);
		EXPECT_NE(named, "") << "no named error:\n" << rendering.err;
		if (!stage) {
			// For a stage Metal lacks, the named error must come from ShaderSpirvMSL::get_source()
			// and name the execution model. Any other reason fails the test.
			EXPECT_NE(named.find("ShaderSpirvMSL::get_source(): unknown execution model"), std::string::npos) << rendering.err;
		} else if (expected == nullptr) {
			ADD_FAILURE() << "fails, and is not an expected failure:\n" << rendering.err;
		} else {
			EXPECT_NE(named.find(expected->error), std::string::npos) << "expected \"" << expected->error << "\" (" << expected->reason << "):\n"
																	 << rendering.err;
		}
	}
	// With, say, 60 MSL-stage fixtures and 11 listed rows, exactly 49 must render. An unlisted
	// failure lowers the count, and a listed fixture that renders raises it.
	EXPECT_EQ(passed, ours - sizeof(expected_failures) / sizeof(expected_failures[0]));
	// Everything has been judged by this point. The skip only records that clang-19 was absent, so
	// the texts went unchecked.
	if (!checked) GTEST_SKIP() << "rendered and judged, but the texts went unchecked: " << msl_test::msl_absence();
}

// The model must take what an independent writer of MSL makes of the same
// modules; a fixture it refuses for a reason of the model shows a declaration
// the model lacks or has wrong.
TEST(MSLFixtures, OracleTextsPassTheCheckerBarListed) {
	if (!have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator is not installed";
	if (!have_tool("spirv-cross")) GTEST_SKIP() << "spirv-cross is not installed: the oracle's texts of the fixtures are not checked";
	// Unlike the tests above, this one skips without clang-19, since judging spirv-cross's texts
	// is its only purpose.
	if (!msl_test::have_clang19()) GTEST_SKIP() << "MSL checker: " << msl_test::msl_absence();
	std::vector<Fixture> list;
	for (const Fixture &fixture : fixtures()) {
		// Only fixtures of MSL stages are given to spirv-cross; stages Metal lacks have nothing to
		// compare.
		if (msl_stage(fixture.extension)) list.push_back(fixture);
	}
	ASSERT_GT(list.size(), 30u);
	std::vector<std::string> errors(list.size());
	std::vector<std::string> texts(list.size());
	std::vector<std::string> oracle_errors(list.size());
	parallel_for(list.size(), [&](size_t i) {
		TempFile module(list[i].name + ".spv");
		TempFile text(list[i].name + ".metal");
		errors[i] = compile_reference(list[i], module.path);
		if (!errors[i].empty()) return;
		// The --msl-version of 20100 is the 2.1 that mesh_oracle's reason speaks of. Both paths
		// are shell-quoted, because fixture names become parts of file names.
		const std::string command = "spirv-cross --msl --msl-version 20100 --msl-decoration-binding --msl-force-native-arrays " +
			test_tools::shell_quote(module.path) + " --output " + test_tools::shell_quote(text.path);
		// The text is read only after a successful run. A failed run that printed nothing still
		// gets a message, so that an empty oracle_errors[i] always means success.
		if (run(command, &oracle_errors[i])) texts[i] = spirv_test::read_text(text.path);
		else if (oracle_errors[i].empty()) oracle_errors[i] = "spirv-cross failed without a message";
	});
	std::vector<std::string> written;
	std::vector<size_t> text_of(list.size(), list.size());
	for (size_t i = 0; i < list.size(); i++) {
		// Only fixtures with both a module and a spirv-cross text are checked. text_of keeps the
		// sentinel for the rest.
		if (!errors[i].empty() || !oracle_errors[i].empty()) continue;
		text_of[i] = written.size();
		written.push_back(texts[i]);
	}
	const std::vector<std::string> complaints = msl_test::check_msl_texts(written);
	ASSERT_EQ(complaints.size(), written.size());
	size_t passed = 0;
	for (size_t i = 0; i < list.size(); i++) {
		SCOPED_TRACE(list[i].name);
		if (!errors[i].empty()) {
			ADD_FAILURE() << "the reference compiler fails:\n" << errors[i];
			continue;
		}
		const Expected *expected = find_expected(oracle_failures, list[i].name);
		// spirv-cross's own error comes first. Otherwise the checker's complaint is used, and
		// text_of[i] is valid here because both error strings were empty when the text was pushed.
		// An empty said means the text passed.
		const std::string said = oracle_errors[i].empty() ? complaints[text_of[i]] : oracle_errors[i];
		if (said.empty()) {
			// A listed fixture whose text passes fails here, just as the backend's list does.
			EXPECT_EQ(expected, nullptr) << "passes now; remove it from the list (" << (expected ? expected->reason : "") << ")";
			passed++;
		} else if (expected == nullptr) {
			// A checker complaint comes with the numbered lines it points at. An error from
			// spirv-cross has no text to excerpt, so only its message is shown.
			ADD_FAILURE() << (oracle_errors[i].empty() ? "the checker refuses spirv-cross's text:\n" + excerpt(texts[i], said) + said
													   : "spirv-cross fails:\n" + said);
		} else {
			EXPECT_NE(said.find(expected->error), std::string::npos) << "expected \"" << expected->error << "\" (" << expected->reason << "):\n"
																	 << said;
		}
	}
	// Every fixture given to spirv-cross must pass except the listed ones. For example, 40
	// fixtures and 9 rows need 31 passes.
	EXPECT_EQ(passed, list.size() - sizeof(oracle_failures) / sizeof(oracle_failures[0]));
}

// A shader and what -msl makes of it. `has` is either pieces of the text
// or, alone, the error the rendering fails with (it starts with "unknown ").
struct Row {
	// Shown by SCOPED_TRACE in every failure of the row.
	const char *name;
	const char *stage; // the stage's file extension
	// GLSL for the reference compiler, or SPIR-V assembly (numeric ids kept)
	// when it starts with "OpCapability"
	std::string source;
	// Each piece must appear somewhere in the text; their order is not checked. A single piece
	// starting "unknown " is read as the expected error instead.
	std::vector<std::string> has;
	// Pieces none of which may appear anywhere in the text.
	std::vector<std::string> lacks = {};
	// the end of the text
	std::string ends = "";
	// C++ after the text for the checker alone: static assertions of where
	// the members of the buffer structures stand
	std::string asserts = "";
	// Passed to glslangValidator as --target-env, or to spirv-as and spirv-val for assembly rows.
	const char *env = "vulkan1.1";
	// the program's options before -msl, as the offsets of the bindings
	std::vector<std::string> arguments = {};
};

bool is_error(const std::vector<std::string> &list) {
	// A row is an error row only when has holds exactly one piece and that piece starts with
	// "unknown ". A row with two pieces is always a text row.
	return list.size() == 1 && starts_with(list[0], "unknown ");
}

bool have_tools() {
	// All three tools are needed, because a table may hold both GLSL rows and assembly rows.
	return have_tool("glslangValidator") && have_tool("spirv-as") && have_tool("spirv-val");
}

// Makes the modules of the rows, renders each, checks every written text
// (with the row's assertions after it) and judges the rows.
void run_table(const std::vector<Row> &rows) {
	// Sized before the parallel loop, so each worker writes only slot i.
	std::vector<Rendering> renderings(rows.size());
	std::vector<std::string> logs(rows.size());
	parallel_for(rows.size(), [&](size_t i) {
		const Row &row = rows[i];
		std::vector<uint32_t> words;
		if (starts_with(row.source, "OpCapability")) {
			words = test_tools::assemble(row.source, row.env);
			// An assembly row gets no validation when spirv-as gives no words. Otherwise
			// spirv_val's report becomes the log, and an empty report lets the module be rendered.
			logs[i] = words.empty() ? std::string("spirv-as fails") : spirv_val(words, row.env);
		} else {
			// GLSL goes through glslangValidator with -V and the row's environment. Its messages
			// go into logs[i].
			words = test_tools::reference_module_of(row.source, row.stage, "-V --target-env " + std::string(row.env), &logs[i]);
		}
		// Without a module, renderings[i] keeps its default. The row is later judged by its log
		// alone.
		if (words.empty() || !logs[i].empty()) return;
		TempFile module("module.spv");
		spirv_test::write_words(module.path, words);
		// stage_option turns the row's extension into the program's stage option. The row's
		// arguments, such as binding offsets, are passed along.
		renderings[i] = render_module(stage_option(row.stage), module.path, "-msl", row.arguments);
	});

	std::vector<std::string> texts;
	std::vector<size_t> text_of(rows.size(), rows.size());
	for (size_t i = 0; i < rows.size(); i++) {
		if (renderings[i].status != 0 || !renderings[i].written) continue;
		text_of[i] = texts.size();
		// The row's assertions are appended to the text given to the checker. Its static_asserts
		// therefore see the structures the backend wrote, while the has, lacks and ends checks
		// still read the bare rendering.
		texts.push_back(renderings[i].text + rows[i].asserts);
	}
	const bool checked = msl_test::have_clang19();
	const std::vector<std::string> complaints = checked ? msl_test::check_msl_texts(texts) : std::vector<std::string>(texts.size());
	ASSERT_EQ(complaints.size(), texts.size());

	for (size_t i = 0; i < rows.size(); i++) {
		const Row &row = rows[i];
		const Rendering &r = renderings[i];
		SCOPED_TRACE(row.name);
		// A row with no module is reported by its log, and nothing else about it is judged.
		if (!logs[i].empty()) {
			ADD_FAILURE() << "no module:\n" << logs[i];
			continue;
		}
		if (is_error(row.has)) {
			EXPECT_EQ(r.status, 1) << r.text;
			EXPECT_FALSE(r.written) << "a failed rendering left its output file";
			// The expected piece is searched in the named error alone, not in the whole error
			// output.
			EXPECT_NE(named_error(r.err).find(row.has[0]), std::string::npos) << "expected \"" << row.has[0] << "\" first:\n" << r.err;
			continue;
		}
		if (r.status != 0 || !r.written) {
			ADD_FAILURE() << "exit " << r.status << (r.written ? "" : ", no text") << ":\n" << r.err;
			continue;
		}
		// Every text row must begin with the two prologue lines, the include and the using of
		// namespace metal.
		EXPECT_TRUE(starts_with(r.text, prologue)) << r.text;
		for (const std::string &part : row.has) EXPECT_NE(r.text.find(part), std::string::npos) << "no\n" << part << "\nin\n" << r.text;
		for (const std::string &part : row.lacks) EXPECT_EQ(r.text.find(part), std::string::npos) << part << "\nin\n" << r.text;
		if (!row.ends.empty()) {
			EXPECT_TRUE(ends_with(r.text, row.ends)) << "the text does not end with\n" << row.ends << "\n" << r.text;
		}
		// A row that reached this point rendered and wrote its text, so text_of[i] is valid. The
		// excerpt is taken from the checked text, with the assertions, so the checker's line
		// numbers match it.
		EXPECT_EQ(complaints[text_of[i]], "") << "the checker refuses the text:\n" << excerpt(texts[text_of[i]], complaints[text_of[i]]);
	}
	if (!checked) GTEST_SKIP() << "the texts went unchecked: " << msl_test::msl_absence();
}

const char *const head = "#version 450\n";

// The entry function's attributes and name by stage, the metadata line of a
// compute shader's work group, and the names Metal keeps for the stages'
// qualifiers.
TEST(MSLText, EntryFunctionsAndStageWords) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	run_table({
		{"a compute shader of 8 x 8 threads", "comp",
			std::string(head) + "layout(local_size_x = 8, local_size_y = 8) in;\n"
				"layout(std430, binding = 0) buffer B { float v[64]; };\n"
				"void main() { v[gl_LocalInvocationIndex] *= 2.0; }\n",
			{"[[kernel, max_total_threads_per_threadgroup(64)]]\nvoid compute_main(device B &", "uint gl_LocalInvocationIndex [[thread_index_in_threadgroup]]"},
			{}, "}\n#pragma group_size(8, 8, 1)\n"},
		{"a compute shader of nothing", "comp", std::string(head) + "layout(local_size_x = 2, local_size_y = 3, local_size_z = 4) in;\nvoid main() {}\n",
			{"[[kernel, max_total_threads_per_threadgroup(24)]]\nvoid compute_main() {\n"}, {}, "#pragma group_size(2, 3, 4)\n"},
		{"a vertex shader", "vert", std::string(head) + "void main() { gl_Position = vec4(1.0); }\n",
			{"[[vertex]]\nShaderOut vertex_main() {\n\tShaderOut _OUT = {};\n"}, {"#pragma", "[[kernel"}, "\treturn _OUT;\n}\n"},
		{"a fragment shader", "frag", std::string(head) + "layout(location = 0) out vec4 color;\nvoid main() { color = vec4(0.5); }\n",
			{"[[fragment]]\nShaderOut fragment_main() {\n"}, {"#pragma", "[[kernel"}, "\treturn _OUT;\n}\n"},
		{"early fragment tests", "frag", std::string(head) + "layout(early_fragment_tests) in;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(0.5); }\n",
			{"[[fragment, early_fragment_tests]]\nShaderOut fragment_main() {\n"}},
		// a function, a local and a parameter of the qualifiers' names take
		// their ids
		{"kernel, vertex and fragment as names", "comp",
			"OpCapability Shader\n"
			"OpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %4 \"main\"\n"
			"OpExecutionMode %4 LocalSize 1 1 1\n"
			"OpName %4 \"main\"\n"
			"OpName %17 \"kernel\"\n"
			"OpName %18 \"vertex\"\n"
			"OpName %25 \"fragment\"\n"
			"OpName %30 \"B\"\n"
			"OpMemberName %30 0 \"v\"\n"
			"OpName %32 \"b\"\n"
			"OpDecorate %30 Block\n"
			"OpMemberDecorate %30 0 Offset 0\n"
			"OpDecorate %32 DescriptorSet 0\n"
			"OpDecorate %32 Binding 0\n"
			"%2 = OpTypeVoid\n"
			"%3 = OpTypeFunction %2\n"
			"%6 = OpTypeFloat 32\n"
			"%7 = OpTypeFunction %6 %6\n"
			"%8 = OpTypePointer Function %6\n"
			"%9 = OpConstant %6 2\n"
			"%30 = OpTypeStruct %6\n"
			"%31 = OpTypePointer StorageBuffer %30\n"
			"%32 = OpVariable %31 StorageBuffer\n"
			"%33 = OpTypeInt 32 1\n"
			"%34 = OpConstant %33 0\n"
			"%35 = OpTypePointer StorageBuffer %6\n"
			"%4 = OpFunction %2 None %3\n"
			"%5 = OpLabel\n"
			"%18 = OpVariable %8 Function\n"
			"%36 = OpAccessChain %35 %32 %34\n"
			"%37 = OpLoad %6 %36\n"
			"%38 = OpFunctionCall %6 %17 %37\n"
			"OpStore %18 %38\n"
			"%39 = OpLoad %6 %18\n"
			"OpStore %36 %39\n"
			"OpReturn\n"
			"OpFunctionEnd\n"
			"%17 = OpFunction %6 None %7\n"
			"%25 = OpFunctionParameter %6\n"
			"%26 = OpLabel\n"
			"%27 = OpFMul %6 %25 %9\n"
			"OpReturnValue %27\n"
			"OpFunctionEnd\n",
			{"float kernel_(float fragment_) {\n", "\tfloat vertex_ = kernel_(b.v);\n"}},
		// the qualifiers are words of the namer from the start: a function
		// of one's name and a function of the name that would make of it
		// stay two; so are the address spaces, a member's name too
		{"vertex beside vertex_6, and address spaces as names", "comp",
			"OpCapability Shader\n"
			"OpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %4 \"main\"\n"
			"OpExecutionMode %4 LocalSize 1 1 1\n"
			"OpName %4 \"main\"\n"
			"OpName %6 \"vertex\"\n"
			"OpName %17 \"vertex_6\"\n"
			"OpName %18 \"ray_data\"\n"
			"OpName %19 \"threadgroup_imageblock\"\n"
			"OpName %30 \"B\"\n"
			"OpMemberName %30 0 \"v\"\n"
			"OpMemberName %30 1 \"object_data\"\n"
			"OpName %32 \"b\"\n"
			"OpDecorate %30 Block\n"
			"OpMemberDecorate %30 0 Offset 0\n"
			"OpMemberDecorate %30 1 Offset 4\n"
			"OpDecorate %32 DescriptorSet 0\n"
			"OpDecorate %32 Binding 0\n"
			"%2 = OpTypeVoid\n"
			"%3 = OpTypeFunction %2\n"
			"%7 = OpTypeFloat 32\n"
			"%8 = OpTypeFunction %7 %7\n"
			"%9 = OpTypePointer Function %7\n"
			"%10 = OpConstant %7 2\n"
			"%30 = OpTypeStruct %7 %7\n"
			"%31 = OpTypePointer StorageBuffer %30\n"
			"%32 = OpVariable %31 StorageBuffer\n"
			"%33 = OpTypeInt 32 1\n"
			"%34 = OpConstant %33 0\n"
			"%35 = OpTypePointer StorageBuffer %7\n"
			"%36 = OpConstant %33 1\n"
			"%4 = OpFunction %2 None %3\n"
			"%5 = OpLabel\n"
			"%18 = OpVariable %9 Function\n"
			"%19 = OpVariable %9 Function\n"
			"%40 = OpAccessChain %35 %32 %34\n"
			"%41 = OpLoad %7 %40\n"
			"%42 = OpFunctionCall %7 %6 %41\n"
			"%43 = OpFunctionCall %7 %17 %42\n"
			"OpStore %18 %43\n"
			"OpStore %19 %41\n"
			"%44 = OpLoad %7 %18\n"
			"%46 = OpLoad %7 %19\n"
			"%47 = OpFAdd %7 %44 %46\n"
			"%45 = OpAccessChain %35 %32 %36\n"
			"OpStore %45 %47\n"
			"OpReturn\n"
			"OpFunctionEnd\n"
			"%6 = OpFunction %7 None %8\n"
			"%25 = OpFunctionParameter %7\n"
			"%26 = OpLabel\n"
			"%27 = OpFMul %7 %25 %10\n"
			"OpReturnValue %27\n"
			"OpFunctionEnd\n"
			"%17 = OpFunction %7 None %8\n"
			"%28 = OpFunctionParameter %7\n"
			"%29 = OpLabel\n"
			"%37 = OpFAdd %7 %28 %10\n"
			"OpReturnValue %37\n"
			"OpFunctionEnd\n",
			{"float vertex_(float ", "float vertex_6(float ", "vertex_6(vertex_(", "b.object_data_ = "},
			{" ray_data ", " threadgroup_imageblock ", ".object_data "}},
		{"other stages", "geom", std::string(head) + "layout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { EmitVertex(); }\n",
			{"unknown execution model 3"}},
	});
}

// ShaderIn and ShaderOut: the attributes of each stage's inputs and outputs,
// the interpolation of a fragment's inputs, the built-ins as members.
TEST(MSLText, StageStructures) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Vertex inputs take attribute(n) from their location, and other stages' user values take
	// user(locnN). The members of an output block are named by instance and member, so vout.uv
	// becomes vout_uv. The fragment rows pin how each qualifier becomes Metal's: noperspective is
	// center_no_perspective, centroid is centroid_perspective, sample is sample_perspective, and
	// integers are flat even without Flat. An output at location 0, index 1 is color(0), index(1).
	// Matrix and array inputs, and cull distances, must fail by name.
	run_table({
		{"vertex inputs and outputs", "vert",
			std::string(head) + "layout(location = 0) in vec4 pos;\nlayout(location = 3) in ivec2 cell;\n"
				"layout(location = 0) out vec2 v_uv;\nlayout(location = 1) flat out int v_id;\n"
				"void main() { gl_Position = pos; v_uv = pos.xy; v_id = cell.x + gl_VertexIndex; }\n",
			{"struct ShaderIn {\n\tfloat4 pos [[attribute(0)]];\n\tint2 cell [[attribute(3)]];\n};\n",
				"struct ShaderOut {\n\tfloat2 v_uv [[user(locn0)]];\n\tint v_id [[user(locn1)]];\n\tfloat4 gl_Position [[position]];\n};\n",
				"ShaderOut vertex_main(ShaderIn _IN [[stage_in]],\n\tuint gl_VertexIndex [[vertex_id]]) {\n"}},
		// an output block's initial value goes to its members in ShaderOut
		{"initial value of an output block", "vert",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Vertex %main \"main\" %o %pos\n"
			"OpName %Blk \"Blk\"\nOpMemberName %Blk 0 \"c\"\nOpName %o \"o\"\n"
			"OpDecorate %Blk Block\nOpDecorate %o Location 0\nOpDecorate %pos BuiltIn Position\n"
			"%void = OpTypeVoid\n%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n%Blk = OpTypeStruct %v4\n"
			"%p_blk = OpTypePointer Output %Blk\n%p_v4 = OpTypePointer Output %v4\n%fn = OpTypeFunction %void\n"
			"%one = OpConstant %float 1\n%ones = OpConstantComposite %v4 %one %one %one %one\n%init = OpConstantComposite %Blk %ones\n"
			"%o = OpVariable %p_blk Output %init\n%pos = OpVariable %p_v4 Output\n"
			"%main = OpFunction %void None %fn\n%entry = OpLabel\nOpStore %pos %ones\nOpReturn\nOpFunctionEnd\n",
			{"\tShaderOut _OUT = {};\n\t_OUT.o_c = float4(1.0f, 1.0f, 1.0f, 1.0f);\n\t_OUT.gl_Position = float4(1.0f);\n\treturn _OUT;\n}\n"}},
		{"a vertex output block and clip distances", "vert",
			std::string(head) + "layout(location = 0) in vec4 pos;\nlayout(location = 1) out Block { vec2 uv; flat int id; } vout;\n"
				"out float gl_ClipDistance[2];\n"
				"void main() { vout.uv = pos.xy; vout.id = gl_InstanceIndex; gl_Position = pos; gl_ClipDistance[0] = pos.x; gl_ClipDistance[1] = pos.y; }\n",
			{"\tfloat2 vout_uv [[user(locn1)]];\n\tint vout_id [[user(locn2)]];\n", "\tfloat gl_ClipDistance [[clip_distance]] [2];\n",
				"\t_OUT.gl_ClipDistance[1] = ", "uint gl_InstanceIndex [[instance_id]]"}},
		// integers are flat whether the module says so or not
		{"fragment inputs", "frag",
			std::string(head) + "layout(location = 0) in vec4 color;\nlayout(location = 1) flat in int id;\n"
				"layout(location = 2) noperspective in vec2 uv;\nlayout(location = 3) flat in uvec2 tag;\n"
				"layout(location = 4) centroid in float c;\nlayout(location = 5) sample in float s;\nlayout(location = 6) flat in float f;\n"
				"layout(location = 7) centroid noperspective in float cn;\n"
				"layout(location = 0) out vec4 o;\n"
				"void main() { o = color * float(id) + vec4(uv, vec2(tag)) + c + s + f + cn + gl_FragCoord; }\n",
			{"\tfloat4 color [[user(locn0)]];\n", "\tint id [[user(locn1), flat]];\n", "\tfloat2 uv [[user(locn2), center_no_perspective]];\n",
				"\tuint2 tag [[user(locn3), flat]];\n", "\tfloat c [[user(locn4), centroid_perspective]];\n",
				"\tfloat s [[user(locn5), sample_perspective]];\n", "\tfloat f [[user(locn6), flat]];\n",
				"\tfloat cn [[user(locn7), centroid_no_perspective]];\n", "\tfloat4 gl_FragCoord [[position]];\n",
				"ShaderOut fragment_main(ShaderIn _IN [[stage_in]]"}},
		// the weights of the triangle's vertices, with and without the
		// perspective, and a helper function that reads them in ShaderMain
		{"barycentric coordinates", "frag",
			"#version 450\n#extension GL_EXT_fragment_shader_barycentric : require\nlayout(location = 0) out vec4 o;\n"
				"float w() { return gl_BaryCoordNoPerspEXT.z; }\n"
				"void main() { o = vec4(gl_BaryCoordEXT, w()); }\n",
			{"ShaderOut fragment_main(float3 gl_BaryCoordEXT [[barycentric_coord]],\n"
			 "\tfloat3 gl_BaryCoordNoPerspEXT [[barycentric_coord, center_no_perspective]]) {\n",
				"_OUT.o = float4(float3(gl_BaryCoordEXT), w());", "return float3(gl_BaryCoordNoPerspEXT).z;"}},
		{"integer inputs of a module that says nothing of flat", "frag",
			"OpCapability Shader\n"
			"OpMemoryModel Logical GLSL450\n"
			"OpEntryPoint Fragment %4 \"main\" %10 %12\n"
			"OpExecutionMode %4 OriginUpperLeft\n"
			"OpName %4 \"main\"\n"
			"OpName %10 \"tag\"\n"
			"OpName %12 \"o\"\n"
			"OpDecorate %10 Location 0\n"
			"OpDecorate %10 Flat\n"
			"OpDecorate %12 Location 0\n"
			"%2 = OpTypeVoid\n"
			"%3 = OpTypeFunction %2\n"
			"%6 = OpTypeInt 32 0\n"
			"%7 = OpTypeVector %6 2\n"
			"%9 = OpTypePointer Input %7\n"
			"%10 = OpVariable %9 Input\n"
			"%11 = OpTypePointer Output %7\n"
			"%12 = OpVariable %11 Output\n"
			"%4 = OpFunction %2 None %3\n"
			"%5 = OpLabel\n"
			"%13 = OpLoad %7 %10\n"
			"OpStore %12 %13\n"
			"OpReturn\n"
			"OpFunctionEnd\n",
			{"\tuint2 tag [[user(locn0), flat]];\n", "\tuint2 o [[color(0)]];\n"}},
		{"dual-source blending", "frag",
			std::string(head) + "layout(location = 0, index = 0) out vec4 o0;\nlayout(location = 0, index = 1) out vec4 o1;\nlayout(location = 2) out ivec4 o2;\n"
				"void main() { o0 = vec4(1.0); o1 = vec4(0.5); o2 = ivec4(3); }\n",
			{"\tfloat4 o1 [[color(0), index(1)]];\n", "\tint4 o2 [[color(2)]];\n"}},
		{"depth less", "frag",
			std::string(head) + "layout(depth_less) out float gl_FragDepth;\nlayout(location = 0) in float d;\nvoid main() { gl_FragDepth = d; }\n",
			{"\tfloat gl_FragDepth [[depth(less)]];\n"}},
		{"depth greater", "frag",
			std::string(head) + "layout(depth_greater) out float gl_FragDepth;\nlayout(location = 0) in float d;\nvoid main() { gl_FragDepth = d; }\n",
			{"\tfloat gl_FragDepth [[depth(greater)]];\n"}},
		{"depth without a mode", "frag", std::string(head) + "layout(location = 0) in float d;\nvoid main() { gl_FragDepth = d; }\n",
			{"\tfloat gl_FragDepth [[depth(any)]];\n"}},
		{"fragment built-ins", "frag",
			std::string(head) + "layout(location = 0) out vec4 o;\n"
				"void main() { o = vec4(gl_PointCoord, gl_FrontFacing ? 1.0 : 0.0, float(gl_SampleID)); }\n",
			{"float2 gl_PointCoord [[point_coord]]", "bool gl_FrontFacing [[front_facing]]", "uint gl_SampleID [[sample_id]]"}},
		{"an input matrix", "vert", std::string(head) + "layout(location = 0) in mat2 m;\nvoid main() { gl_Position = vec4(m[0], m[1]); }\n",
			{"unknown type float2x2 of input m"}},
		{"an input array", "frag", std::string(head) + "layout(location = 0) in float a[2];\nlayout(location = 0) out vec4 o;\nvoid main() { o = vec4(a[0], a[1], 0.0, 1.0); }\n",
			{"unknown array input a"}},
		{"cull distances", "vert", std::string(head) + "out float gl_CullDistance[1];\nvoid main() { gl_Position = vec4(0.0); gl_CullDistance[0] = 1.0; }\n",
			{"unknown builtin gl_CullDistance"}},
	});
}

// The two layouts of the functions: where only the entry function touches
// the interface, the buffers, the built-ins, the workgroup memory and the
// written private variables, every function stands at file scope; where
// another function does, the functions are members of ShaderMain, which holds
// a reference to each, and the entry function builds one.
TEST(MSLText, PlainAndWrapperLayouts) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// The first row needs no ShaderMain and passes parameters by thread reference. The second
	// makes the buffer, the built-in and the workgroup array members, in the order the constructor
	// takes them. It also declares the threadgroup array inside the entry function before building
	// main. In the fragment rows, an early return of the plain layout returns _OUT in place, while
	// the wrapper layout's entry function returns _OUT only once, at its end.
	run_table({
		// a constant array that nothing writes is a constant of the program
		{"functions of their parameters alone", "comp",
			std::string(head) + "layout(local_size_x = 1) in;\n"
				"layout(std430, binding = 0) buffer B { float v[4]; } b;\n"
				"const float table[4] = float[4](1.0, 2.0, 3.0, 4.0);\n"
				"float twice(float x) { return 2.0 * x; }\n"
				"void main() { b.v[0] = twice(b.v[1]) + table[int(b.v[2])]; }\n",
			{"float twice(thread float &x) {\n", "[[kernel, max_total_threads_per_threadgroup(1)]]\nvoid compute_main(device B &b [[buffer(0)]]) {\n"},
			{"ShaderMain"}},
		{"a function reading a buffer and workgroup memory", "comp",
			std::string(head) + "layout(local_size_x = 4) in;\n"
				"layout(std430, binding = 0) buffer B { float v[4]; } b;\n"
				"shared float t[4];\n"
				"float fetch(uint i) { return b.v[i] + t[i]; }\n"
				"void main() { t[gl_LocalInvocationIndex] = 1.0; b.v[gl_LocalInvocationIndex] = fetch(gl_LocalInvocationIndex); }\n",
			{"struct ShaderMain {\n\tdevice B &b;\n\tuint gl_LocalInvocationIndex;\n\tthreadgroup array<float, 4> &t;\n\n\tfloat fetch(thread uint &i) {\n",
				"\tShaderMain(device B &b, uint gl_LocalInvocationIndex, threadgroup array<float, 4> &t)\n\t\t: b(b), gl_LocalInvocationIndex(gl_LocalInvocationIndex), t(t) {\n",
				"\tthreadgroup array<float, 4> t;\n\tShaderMain main(b, gl_LocalInvocationIndex, t);\n}\n"}},
		// the written private variable is a member, given its value by the
		// constructor; discard and an early return keep their places
		{"a function writing an output and a private variable", "frag",
			std::string(head) + "layout(location = 0) in vec4 color;\nlayout(location = 0) out vec4 o;\n"
				"float g = 2.0;\n"
				"void put(float s) { if (s > 4.0) discard; o = color * s * g; g += 1.0; }\n"
				"void main() { if (color.x < 0.0) { o = vec4(0.0); return; } put(2.0); }\n",
			{"struct ShaderMain {\n\tthread ShaderIn &_IN;\n\tthread ShaderOut &_OUT;\n\tfloat g;\n",
				"discard_fragment();", "\t\tg = 2.0f;\n",
				"[[fragment]]\nShaderOut fragment_main(ShaderIn _IN [[stage_in]]) {\n\tShaderOut _OUT = {};\n\tShaderMain main(_IN, _OUT);\n\treturn _OUT;\n}\n"},
			{"return _OUT;\n\t"}},
		{"an early return of the plain layout", "frag",
			std::string(head) + "layout(location = 0) in vec4 color;\nlayout(location = 0) out vec4 o;\n"
				"void main() { if (color.x < 0.0) { o = vec4(0.0); return; } o = color; }\n",
			{"\t\treturn _OUT;\n\t}\n"}, {"ShaderMain"}, "\treturn _OUT;\n}\n"},
	});
}

// Buffer indices from the bindings, push constants on the next free index,
// the address spaces of the buffers, and the names of blocks without one.
TEST(MSLText, Buffers) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Shared head of this test's compute rows: GLSL 450 with a work group of one thread.
	const std::string compute = std::string(head) + "layout(local_size_x = 1) in;\n";
	// Buffer indices are the bindings, in index order, and push constants take the highest index
	// plus one: bindings 0 and 3 put PC at 4. With "-storage 4 -uniform 10", Out at 0 goes to 4,
	// In at 3 goes to 7 and U at 1 goes to 11, leaving 12 for PC. An offset of -1 makes index -1,
	// which is refused just as binding 31 is. Two sets that share a binding clash, because Metal's
	// indices are one range.
	run_table({
		{"a storage buffer, a uniform block and push constants", "comp",
			compute + "layout(std430, binding = 0) buffer Out { float y[4]; } dst;\n"
				"layout(std140, binding = 1) uniform U { float k; } u;\n"
				"layout(push_constant) uniform PC { float bias; } pc;\n"
				"void main() { dst.y[0] = dst.y[1] * u.k + pc.bias; }\n",
			{"void compute_main(device Out &dst [[buffer(0)]],\n\tconstant U &u [[buffer(1)]],\n\tconstant PC &pc [[buffer(2)]]) {\n"}},
		// in the order of their indices; push constants after the highest
		{"bindings with a gap, one buffer read-only", "comp",
			compute + "layout(std430, binding = 3) readonly buffer In { float x[4]; } src;\n"
				"layout(std430, binding = 0) buffer Out { float y[4]; } dst;\n"
				"layout(push_constant) uniform PC { float bias; } pc;\n"
				"void main() { dst.y[0] = src.x[1] + pc.bias; }\n",
			{"(device Out &dst [[buffer(0)]],\n\tconst device In &src [[buffer(3)]],\n\tconstant PC &pc [[buffer(4)]])"}},
		// the offsets of the command line move the indices of each kind
		{"offsets of storage buffers and uniform blocks", "comp",
			compute + "layout(std430, binding = 3) readonly buffer In { float x[4]; } src;\n"
				"layout(std430, binding = 0) buffer Out { float y[4]; } dst;\n"
				"layout(std140, binding = 1) uniform U { float k; } u;\n"
				"layout(push_constant) uniform PC { float bias; } pc;\n"
				"void main() { dst.y[0] = src.x[1] * u.k + pc.bias; }\n",
			{"(device Out &dst [[buffer(4)]],\n\tconst device In &src [[buffer(7)]],\n\tconstant U &u [[buffer(11)]],\n\tconstant PC &pc [[buffer(12)]])"},
			{}, "", "", "vulkan1.1", {"-storage", "4", "-uniform", "10"}},
		{"a negative index", "comp",
			compute + "layout(std430, binding = 0) buffer B { float y; } b;\nvoid main() { b.y = 1.0; }\n",
			{"unknown buffer index -1 of b past Metal's 31"}, {}, "", "", "vulkan1.1", {"-storage", "-1"}},
		{"a read-only member", "comp",
			compute + "layout(std430, binding = 0) buffer In { readonly float x; } src;\n"
				"layout(std430, binding = 1) buffer Out { float y; } dst;\n"
				"void main() { dst.y = src.x; }\n",
			{"const device In &src [[buffer(0)]]", "\tdevice Out &dst [[buffer(1)]]"}},
		// a storage buffer of SPIR-V 1.0: a uniform block decorated BufferBlock
		{"a storage buffer of Vulkan 1.0", "comp",
			compute + "layout(std430, binding = 2) buffer B { float y[4]; } b;\nvoid main() { b.y[0] = b.y[1]; }\n",
			{"void compute_main(device B &b [[buffer(2)]]) {\n"}, {}, "", "", "vulkan1.0"},
		{"two buffers of one binding", "comp",
			compute + "layout(std430, set = 0, binding = 0) readonly buffer In { float x[4]; } src;\n"
				"layout(std430, set = 1, binding = 0) buffer Out { float y[4]; } dst;\n"
				"void main() { dst.y[0] = src.x[1]; }\n",
			{"unknown buffer index 0 of dst, which src holds already"}},
		{"an index past Metal's 31", "comp",
			compute + "layout(std430, binding = 31) buffer B { float y; } b;\nvoid main() { b.y = 1.0; }\n",
			{"unknown buffer index 31 of b past Metal's 31"}},
		// a block without an instance name is read through _U and its
		// position among the resources
		{"blocks without an instance name", "comp",
			compute + "layout(std430, binding = 0) buffer Out { float y; };\n"
				"layout(std140, binding = 1) uniform U { float k; };\n"
				"void main() { y = 2.0; y += k; }\n",
			{"(device Out &_U0 [[buffer(0)]]", "\tconstant U &_U1 [[buffer(1)]]", "_U0.y += _U1.k;"}},
		// the block's name is taken by its type already
		{"a block whose instance is named as its type", "comp",
			compute + "layout(std430, binding = 0) buffer B { float y; } B_;\n"
				"void main() { B_.y = 1.0; }\n",
			{"device B &B_ [[buffer(0)]]"}},
	});
}

// Values: constants keep their bits, shift counts are masked to the width,
// GLSL's mod is a helper, and the layouts of buffer structures hold the
// module's offsets (asserted after the text).
TEST(MSLText, ValuesAndLayouts) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Shared head of this test's compute rows: GLSL 450 with a work group of one thread.
	const std::string compute = std::string(head) + "layout(local_size_x = 1) in;\n";
	// Unsigned constants keep their bits: 4294967295u becomes ~0u and 2147483648u becomes
	// 0x80000000u. A shift count is masked to 31, so a constant count of -3 reads as 29. For the
	// layouts, a vec3 followed by a float is packed: b at 12, c at 16, size 32. A std140 float[4]
	// puts each element 16 bytes apart, so after sits at 64. An S of float and vec3 puts y at 16
	// and takes 32 bytes, so s[2] places tail at 64. A std430 float[3] takes 12 bytes, which
	// aligns the vec2 to 16 for a total of 24.
	run_table({
		{"float constants", "comp",
			compute + "layout(std430, binding = 0) buffer B { float f[5]; } o;\n"
				"void main() { o.f[0] = 1.5 * o.f[4]; o.f[1] = 1.0 / 0.0 + o.f[4]; o.f[2] = uintBitsToFloat(0x7fc00000u) + o.f[4];\n"
				"\to.f[3] = -1.0 / 0.0 * o.f[4]; o.f[4] = 0.1 * o.f[0] + uintBitsToFloat(0x80000000u) * o.f[1]; }\n",
			{"o.f[0] = 1.5f * o.f[4];", "o.f[1] = INFINITY + o.f[4];", "o.f[2] = as_type<float>(0x7fc00000u) + o.f[4];", "o.f[3] = (-INFINITY) * o.f[4];",
				"(0.1f * o.f[0]) + (as_type<float>(0x80000000u) * o.f[1])"}},
		{"integer constants", "comp",
			compute + "layout(std430, binding = 0) buffer B { int i; uint u; } o;\n"
				"void main() { o.i = max(o.i, -2147483647 - 1) + o.i % 3; o.u = o.u * 4294967295u + 2147483648u; }\n",
			{"max(o.i, (-2147483647 - 1))", "o.u = (o.u * ~0u) + 0x80000000u;"}},
		// a specialisation constant keeps its id beside the value, which
		// needs the same spelling as a plain constant
		{"the most negative int as a specialisation constant", "comp",
			compute + "layout(constant_id = 3) const int k = -2147483647 - 1;\n"
				"layout(std430, binding = 0) buffer B { int i; } o;\nvoid main() { o.i = max(o.i, k); }\n",
			{"max(o.i, (-2147483647 - 1) /* constant_id = 3 */)"}},
		{"shift counts", "comp",
			compute + "layout(std430, binding = 0) buffer B { int i; uint u; int s; ivec2 v; } o;\n"
				"void main() { o.i = o.i << o.s; o.u = o.u >> uint(o.s); o.i = o.i >> o.s; o.v = o.v << ivec2(o.s); }\n",
			{"o.i <<= (o.s & 31);", "o.u >>= (as_type<uint>(o.s) & 31u);", "o.i >>= (o.s & 31);", "o.v <<= (int2(o.s) & 31);"}},
		// a shift of specialisation constants reads their default values,
		// whose count is taken modulo the width as at run time: Metal
		// refuses a constant count below zero or past the width
		{"a shift count of a specialisation constant", "comp",
			compute + "layout(constant_id = 0) const int s = -3;\nconst uint k = 7u << s;\n"
				"layout(std430, binding = 0) buffer B { uint u; } o;\nvoid main() { o.u = k; }\n",
			{"7u << (-3 /* constant_id = 0 */ & 31)"}},
		// C++ computes 16-bit integers in int: the result is cast back
		{"16-bit integers", "comp",
			"#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_int16 : require\nlayout(local_size_x = 1) in;\n"
				"layout(std430, binding = 0) buffer B { int i; } o;\n"
				"void main() { int16_t v = int16_t(o.i); v ^= 0x8000s; o.i = int(v); }\n",
			{"v = short(v ^ short(-32768));"}, {"v ^= "}},
		// GLSL's mod of floats takes the sign of the divisor, Metal's fmod
		// that of the dividend; a packed vector is read as a float3
		{"mod of floats", "comp",
			compute + "layout(std430, binding = 0) buffer B { vec3 a; float b; float c; } o;\n"
				"void main() { o.a = mod(o.a, vec3(o.b)); o.b = mod(o.b, o.c); }\n",
			{"inline float _fmod(float a, float b) {\n\treturn a - b * floor(a / b);\n}\n", "inline float3 _fmod(float3 a, float3 b) {\n",
				"o.a = _fmod(float3(o.a), float3(o.b));", "o.b = _fmod(o.b, o.c);"}, {" fmod("}},
		// a vec3 followed by a float shares its 16 bytes: packed
		{"a packed vector", "comp",
			compute + "layout(std430, binding = 0) buffer B { vec3 a; float b; vec3 c; } o;\n"
				"void main() { o.a = o.a * o.b; o.c.y = o.a.x; }\n",
			{"struct B {\n\tpacked_float3 a;\n\tfloat b;\n\tfloat3 c;\n};\n"}, {}, "",
			"static_assert(__builtin_offsetof(B, b) == 12 && __builtin_offsetof(B, c) == 16 && sizeof(B) == 32, \"B's layout\");\n"},
		// std140 puts each element of a float array 16 bytes apart
		{"a std140 float array", "comp",
			compute + "layout(std140, binding = 0) uniform U { float k[4]; float after; };\n"
				"layout(std430, binding = 1) buffer B { float r[4]; };\n"
				"void main() { r[1] = k[2] + after; }\n",
			{"\tfloat value;\n\tuchar _pad[12];\n", ".k[2].value + "}, {}, "",
			"static_assert(__builtin_offsetof(U, after) == 64, \"U's layout\");\n"},
		// std140 rounds a structure up to 16 bytes, and vec3 members sit
		// at 16
		{"std140 structures", "comp",
			compute + "struct S { float x; vec3 y; };\n"
				"layout(std140, binding = 0) uniform U { S s[2]; vec2 tail; };\n"
				"layout(std430, binding = 1) buffer B { float r; };\n"
				"void main() { r = s[1].y.z + s[0].x + tail.y; }\n",
			{}, {}, "",
			"static_assert(__builtin_offsetof(U, tail) == 64, \"U's layout\");\n"},
		{"a std430 float array of 4-byte stride", "comp",
			compute + "layout(std430, binding = 0) buffer B { float a[3]; vec2 t; };\nvoid main() { t = vec2(a[0], a[2]); }\n",
			{"\tarray<float, 3> a;\n"}, {"value"}, "",
			"static_assert(__builtin_offsetof(B, t) == 16 && sizeof(B) == 24, \"B's layout\");\n"},
	});
}


// The inverses of square matrices: one helper of each type, the adjugate
// over the determinant, in a vertex function and a kernel, of floats and
// halves; Metal has no doubles.
TEST(MSLText, MatrixInverses) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// The 3x3 helper takes each row of the adjugate as the cross product of the other two columns.
	// The determinant is the dot product of m[0] with the first of those rows. The 2x2 helper
	// swaps and negates entries and multiplies by one over the determinant. Halves get their own
	// helpers and divide half(1.0) by det. A dmat3 fails on the Float64 capability.
	run_table({
		{"float inverses in a vertex function", "vert",
			std::string(head) + "layout(location = 0) in vec4 p;\nlayout(location = 0) out vec4 c;\n"
				"layout(binding = 0) uniform U { mat4 m4; mat3 m3; vec4 v2; };\n"
				"void main() { mat2 m2 = mat2(v2.xy, v2.zw); gl_Position = inverse(m4) * p;\n"
				"\tc = vec4(inverse(m3) * p.xyz, inverse(m2)[1].x) + vec4(inverse(inverse(m2))[0], 0.0, 0.0); }\n",
			{"inline float4x4 msl_inverse(float4x4 m) {\n\tfloat a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];\n",
				"inline float3x3 msl_inverse(float3x3 m) {\n\tfloat3x3 r;\n\tr[0] = cross(m[1], m[2]);\n",
				"\treturn transpose(r) * (1.0f / dot(m[0], r[0]));\n",
				"inline float2x2 msl_inverse(float2x2 m) {\n\treturn float2x2(m[1][1], -m[0][1], -m[1][0], m[0][0]) * (1.0f / determinant(m));\n}\n",
				"msl_inverse(msl_inverse("}},
		{"half inverses in a kernel", "comp",
			std::string(head) + "#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require\nlayout(local_size_x = 1) in;\n"
				"layout(std430, binding = 0) buffer B { vec4 v[4]; };\n"
				"void main() { f16mat2 h2 = f16mat2(v[0]); f16mat4 h4 = f16mat4(v[0], v[1], v[2], v[3]);\n"
				"\tv[0] = vec4(inverse(h4)[1]) + vec4(inverse(h2)[0], 0.0, 0.0); }\n",
			{"inline half4x4 msl_inverse(half4x4 m) {\n\thalf a00 = m[0][0], ", "* (half(1.0) / det);\n",
				"inline half2x2 msl_inverse(half2x2 m) {\n"}},
		{"double inverses", "comp",
			std::string(head) + "layout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer B { dmat3 m; };\n"
				"void main() { m = inverse(m); }\n",
			{"unknown capability Float64"}},
	});
}

// What the module may name or do that the text must still say in a way Metal
// takes: names of the library's types and namespaces, which `using namespace
// metal` would make ambiguous at file scope; members of ShaderOut made of a
// block's instance and member names; a member named as a padding member; built-ins whose Metal type is not the
// module's; an operation whose compound form Metal lacks; and a private
// variable written only through the pointer operand of an extended
// instruction.
TEST(MSLText, NamesAndOperandsTheTextMustKeepApart) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Shared head of this test's compute rows: GLSL 450 with a work group of one thread.
	const std::string compute = std::string(head) + "layout(local_size_x = 1) in;\n";
	// Names of Metal's library, such as gradient2d, level, bias and fast, must not appear as they
	// stand at file scope. An output member named vout_uv must not merge with the uv of the block
	// vout: the two stay separate members at locn0 and locn1. In the assembled row, y at 32
	// follows a member at 4 that is 4 bytes wide, leaving 24 bytes of padding named _pad2. The
	// module's own _pad2 therefore becomes _pad2_. A private variable written only through modf's
	// pointer must not become a constant.
	run_table({
		{"a function, a structure and a namespace of Metal's library as names", "comp",
			compute + "struct gradient2d { float g; };\n"
				"layout(std430, binding = 0) buffer B { float v[4]; } b;\n"
				"float level(float x) { return x * 2.0; }\nfloat bias(float x) { return x + 2.0; }\nfloat fast(float x) { return x - 2.0; }\n"
				"void main() { gradient2d g; g.g = b.v[3]; b.v[0] = level(b.v[1]) + bias(b.v[2]) + fast(g.g); }\n",
			{}, {"struct gradient2d ", "float level(", "float bias(", "float fast("}},
		{"an output block's member named as another output", "vert",
			std::string(head) + "layout(location = 0) out Block { vec2 uv; } vout;\nlayout(location = 1) out vec2 vout_uv;\n"
				"void main() { vout.uv = vec2(1.0); vout_uv = vec2(2.0); gl_Position = vec4(0.0); }\n",
			{" [[user(locn0)]];\n", " [[user(locn1)]];\n"}},
		// the module reads an int, Metal gives a uint
		{"the sample mask in an int's operation", "frag",
			std::string(head) + "layout(location = 0) out vec4 o;\n"
				"void main() { o = vec4(float(max(gl_SampleMaskIn[0], 1))); gl_SampleMask[0] = gl_SampleMaskIn[0] & 3; }\n",
			{"[[sample_mask]]"}},
		{"a vector times a matrix into the vector", "comp",
			compute + "layout(std430, binding = 0) buffer B { vec4 v; mat4 m; } o;\nvoid main() { o.v = o.v * o.m; }\n", {}},
		// the padding before the member at 32 is _pad2: the module's member
		// of that name takes another
		{"a member named as the padding before the next", "comp",
			"OpCapability Shader\n"
			"OpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %4 \"main\" %60 %61\n"
			"OpExecutionMode %4 LocalSize 32 1 1\n"
			"OpName %21 \"B\"\n"
			"OpMemberName %21 0 \"x\"\n"
			"OpMemberName %21 1 \"_pad2\"\n"
			"OpMemberName %21 2 \"y\"\n"
			"OpDecorate %60 BuiltIn LocalInvocationId\n"
			"OpDecorate %61 BuiltIn WorkgroupId\n"
			"OpMemberDecorate %21 0 Offset 0\n"
			"OpMemberDecorate %21 1 Offset 4\n"
			"OpMemberDecorate %21 2 Offset 32\n"
			"OpDecorate %21 Block\n"
			"OpDecorate %22 DescriptorSet 0\n"
			"OpDecorate %22 Binding 0\n"
			"%2 = OpTypeVoid\n"
			"%3 = OpTypeFunction %2\n"
			"%7 = OpTypeInt 32 0\n"
			"%27 = OpTypeVector %7 3\n"
			"%28 = OpTypePointer Input %27\n"
			"%17 = OpTypeVector %7 4\n"
			"%18 = OpTypePointer Input %17\n"
			"%21 = OpTypeStruct %7 %7 %7\n"
			"%23 = OpTypePointer StorageBuffer %21\n"
			"%22 = OpVariable %23 StorageBuffer\n"
			"%24 = OpTypePointer StorageBuffer %7\n"
			"%25 = OpConstant %7 0\n"
			"%26 = OpConstant %7 1\n"
			"%30 = OpConstant %7 2\n"
			"%60 = OpVariable %28 Input\n"
			"%61 = OpVariable %28 Input\n"
			"%29 = OpTypePointer Input %7\n"
			"%4 = OpFunction %2 None %3\n"
			"%5 = OpLabel\n"
			"%31 = OpAccessChain %29 %60 %25\n"
			"%32 = OpLoad %7 %31\n"
			"%33 = OpAccessChain %29 %61 %25\n"
			"%34 = OpLoad %7 %33\n"
			"%37 = OpIAdd %7 %32 %34\n"
			"%38 = OpIAdd %7 %37 %32\n"
			"%39 = OpAccessChain %24 %22 %25\n"
			"OpStore %39 %38\n"
			"%40 = OpAccessChain %24 %22 %26\n"
			"OpStore %40 %32\n"
			"%41 = OpAccessChain %24 %22 %30\n"
			"OpStore %41 %34\n"
			"OpReturn\n"
			"OpFunctionEnd\n",
			{"\tuint _pad2_;\n\tuchar _pad2[24];\n\tuint y;\n"}, {}, "",
			"static_assert(__builtin_offsetof(B, y) == 32, \"B's layout\");\n"},
		// the store of a padded structure goes through a helper, whose
		// parameters the structure's name must not hide
		{"a structure named d stored whole", "comp",
			compute + "struct d { float a; vec4 b; };\nlayout(std430, binding = 0) buffer B { d x; d y[2]; } s;\n"
				"void main() { s.y[1] = s.x; s.y[0] = s.y[1]; }\n",
			{"inline void msl_store(device d &"}},
		{"modf into a private variable", "comp",
			compute + "layout(std430, binding = 0) buffer B { float x; float y; } b;\nfloat whole;\n"
				"void main() { b.y = modf(b.x, whole) + whole; }\n",
			{}, {"constant float whole"}},
	});
}

// Barriers take their memory flags from the semantics, a memory barrier
// beside a control barrier is one call with it, and a memory barrier alone
// is a fence, never a barrier of execution. Atomics reach device or
// threadgroup memory as the pointer's storage class says, in the signedness
// of the operation; a compare-exchange tries again while what it read still
// equals the comparator.
TEST(MSLText, BarriersAndAtomics) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Shared head of this test's compute rows: GLSL 450 with a work group of four threads.
	const std::string compute = std::string(head) + "layout(local_size_x = 4) in;\n";
	// barrier() alone gives only mem_threadgroup. memoryBarrierBuffer before barrier() adds
	// mem_device to the same call and makes no fence, while the same barrier with no control
	// barrier is a device fence and never a threadgroup_barrier. Shared variables cast to
	// threadgroup atomics and buffer members to device atomics, int or uint after the operation. A
	// 64-bit atomic fails by its opcode.
	run_table({
		{"barrier() orders the group's memory", "comp",
			compute + "shared uint s[4];\nlayout(std430, binding = 0) buffer B { uint v[4]; } b;\n"
				"void main() { s[gl_LocalInvocationIndex] = 1u; barrier(); b.v[gl_LocalInvocationIndex] = s[3u - gl_LocalInvocationIndex]; }\n",
			{"\tthreadgroup_barrier(mem_flags::mem_threadgroup);\n"}, {"mem_none"}},
		{"a memory barrier and a control barrier are one call", "comp",
			compute + "shared uint s[4];\nlayout(std430, binding = 0) buffer B { uint v[4]; } b;\n"
				"void main() { s[gl_LocalInvocationIndex] = 1u; b.v[0] = 2u; memoryBarrierBuffer(); barrier(); b.v[1] = s[0]; }\n",
			{"threadgroup_barrier(mem_flags::mem_threadgroup | mem_flags::mem_device);\n"}, {"atomic_thread_fence"}},
		{"a memory barrier alone is a fence", "comp",
			compute + "layout(std430, binding = 0) buffer B { uint v[4]; } b;\n"
				"void main() { b.v[0] = 2u; memoryBarrierBuffer(); b.v[1] = 3u; }\n",
			{"atomic_thread_fence(mem_flags::mem_device, memory_order_seq_cst, thread_scope_device);\n"}, {"threadgroup_barrier"}},
		{"atomics of buffers and shared memory", "comp",
			compute + "shared uint count;\nshared int low;\nlayout(std430, binding = 0) buffer B { uint total; int least; uint swapped; } b;\n"
				"void main() { count = 0u; low = 0; barrier(); atomicAdd(count, 1u); atomicMin(low, -int(gl_LocalInvocationIndex)); barrier();\n"
				"  uint before = atomicAdd(b.total, count); atomicMax(b.least, low); b.swapped = atomicCompSwap(b.swapped, 0u, before); }\n",
			{"atomic_fetch_add_explicit((volatile threadgroup atomic_uint *)&(count), 1u, memory_order_relaxed)",
				"atomic_fetch_min_explicit((volatile threadgroup atomic_int *)&(low), ",
				"atomic_fetch_add_explicit((volatile device atomic_uint *)&(b.total), count, memory_order_relaxed)",
				"atomic_fetch_max_explicit((volatile device atomic_int *)&(b.least), low, memory_order_relaxed)",
				"msl_compare_exchange_device((volatile device atomic_uint *)&(b.swapped), 0u, ",
				"while (!atomic_compare_exchange_weak_explicit(p, &e, value, memory_order_relaxed, memory_order_relaxed) && e == comparator)"}},
		{"a 64-bit atomic has no Metal atomic", "comp",
			std::string("#version 450\n#extension GL_EXT_shader_atomic_int64 : require\n#extension GL_ARB_gpu_shader_int64 : require\n") +
				"layout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer B { uint64_t t; } b;\nvoid main() { atomicAdd(b.t, 1ul); }\n",
			{"unknown atomic opcode 234 of uint64_t"}},
	});
}

// Textures and samplers: a combined one is a texture and a sampler at its
// binding; the calls are members of the texture with the sampler first.
TEST(MSLText, TexturesAndSamplers) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Shared head of the fragment rows: a vec3 input uvw at location 0 and a vec4 color output.
	const std::string fragment = std::string(head) + "layout(location = 0) in vec3 uvw;\nlayout(location = 0) out vec4 color;\n";
	// Shared head of the compute rows. Its buffer sits at binding 9, clear of the texture bindings
	// the rows use.
	const std::string compute = std::string(head) + "layout(local_size_x = 1) in;\nlayout(std430, binding = 9) buffer B { ivec4 v; } b;\n";
	// A combined sampler at binding 3 becomes texture(3) and a sampler named with Smplr at
	// sampler(3). Gather component 0 is left out, while 2 and 3 become component::z and
	// component::w, given after int2(0) when no offset is written. An array layer is rounded with
	// rint, and a projection divides by the last coordinate. A fetch offset is added to the
	// coordinate before the read. Shared indices across sets, combined-sampler parameters and
	// texel atomics must fail by name.
	run_table({
		{"a combined image and sampler is a texture and a sampler of its binding", "frag",
			fragment + "layout(binding = 3) uniform sampler2D tex;\nvoid main() { color = texture(tex, uvw.xy); }\n",
			{"\ttexture2d<float> tex [[texture(3)]],\n\tsampler texSmplr [[sampler(3)]]) {\n", "tex.sample(texSmplr, _IN.uvw.xy)"}},
		{"gather components: x alone, others after an offset", "frag",
			fragment + "layout(binding = 0) uniform sampler2D tex;\nlayout(binding = 1) uniform samplerCube cube;\n"
				"void main() { color = textureGather(tex, uvw.xy) + textureGather(tex, uvw.xy, 2) + textureGatherOffset(tex, uvw.xy, ivec2(1, -1), 3)\n"
				"  + textureGatherOffset(tex, uvw.xy, ivec2(-2, 0)) + textureGather(cube, uvw, 1); }\n",
			{"tex.gather(texSmplr, _IN.uvw.xy)", "tex.gather(texSmplr, _IN.uvw.xy, int2(0), component::z)",
				"tex.gather(texSmplr, _IN.uvw.xy, int2(1, -1), component::w)", "tex.gather(texSmplr, _IN.uvw.xy, int2(-2, 0))",
				"cube.gather(cubeSmplr, _IN.uvw, component::y)"}},
		{"depth comparisons: a depth texture, the reference apart, gathered without a component", "frag",
			fragment + "layout(binding = 0) uniform sampler2DShadow shadow;\nlayout(binding = 1) uniform sampler2DArrayShadow layers;\n"
				"void main() { color = textureGather(shadow, uvw.xy, 0.5) * texture(shadow, uvw) * texture(layers, vec4(uvw, 0.25)); }\n",
			{"depth2d<float> shadow [[texture(0)]]", "depth2d_array<float> layers [[texture(1)]]", "shadow.gather_compare(shadowSmplr, _IN.uvw.xy, 0.5f)",
				"layers.sample_compare(layersSmplr, float4(_IN.uvw, 0.25f).xy, uint(rint(float4(_IN.uvw, 0.25f).z)), float4(_IN.uvw, 0.25f).w)"}},
		{"a layer is rounded, a projection divides, gradients by dimension", "frag",
			fragment + "layout(binding = 0) uniform sampler2DArray layers;\nlayout(binding = 1) uniform sampler2D tex;\nlayout(binding = 2) uniform sampler3D volume;\n"
				"void main() { color = texture(layers, uvw) + textureProj(tex, uvw) + textureGrad(volume, uvw, vec3(0.5), vec3(0.25))\n"
				"  + textureLod(tex, uvw.xy, 2.0) + texture(tex, uvw.xy, 1.5); }\n",
			{"layers.sample(layersSmplr, _IN.uvw.xy, uint(rint(_IN.uvw.z)))", "tex.sample(texSmplr, _IN.uvw.xy / _IN.uvw.z)",
				"volume.sample(volumeSmplr, _IN.uvw, gradient3d(float3(0.5f), float3(0.25f)))", "tex.sample(texSmplr, _IN.uvw.xy, level(2.0f))",
				"tex.sample(texSmplr, _IN.uvw.xy, bias(1.5f))"}},
		{"size queries of 3D and 2D-array textures, in the result's type", "comp",
			compute + "layout(binding = 0) uniform sampler3D volume;\nlayout(binding = 1) uniform sampler2DArray layers;\n"
				"void main() { b.v = ivec4(textureSize(volume, 1), 0) + ivec4(textureSize(layers, 0), textureQueryLevels(layers)); }\n",
			{"int3(uint3(volume.get_width(uint(1)), volume.get_height(uint(1)), volume.get_depth(uint(1))))",
				"int3(uint3(layers.get_width(uint(0)), layers.get_height(uint(0)), layers.get_array_size()))", "int(layers.get_num_mip_levels())"}},
		{"storage images: their access by use, unsigned coordinates, a layer apart", "comp",
			compute + "layout(binding = 0, rgba8) uniform readonly image2D src;\nlayout(binding = 1, r32ui) uniform uimage3D counts;\n"
				"layout(binding = 2, rgba16i) uniform writeonly iimage2DArray layers;\nlayout(binding = 3, r32f) uniform imageBuffer texels;\n"
				"void main() { ivec2 p = b.v.xy; uvec4 c = imageLoad(counts, ivec3(p, 1)); imageStore(counts, ivec3(p, 2), c + 1u);\n"
				"  imageStore(layers, ivec3(p, 3), ivec4(imageLoad(src, p) * 4.0)); imageStore(texels, p.x, vec4(imageLoad(texels, p.y).x)); }\n",
			{"texture2d<float, access::read> src [[texture(0)]]", "texture3d<uint, access::read_write> counts [[texture(1)]]",
				"texture2d_array<int, access::write> layers [[texture(2)]]", "texture_buffer<float, access::read_write> texels [[texture(3)]]",
				"counts.read(uint3(int3(p, 1)))", ", uint2(int3(p, 3).xy), uint(int3(p, 3).z))", "texels.read(uint(p.y))", "texels.write(float4("}},
		{"a texture passed to a function, and a depth texture read at a texel", "frag",
			fragment + "layout(binding = 0) uniform texture2D images[2];\nlayout(binding = 1) uniform sampler smp;\nlayout(binding = 4) uniform texture2D depth;\n"
				"layout(binding = 5) uniform samplerShadow compare;\n"
				"vec4 twice(texture2D t, vec2 uv) { return texture(sampler2D(t, smp), uv) * 2.0; }\n"
				"void main() { color = twice(images[1], uvw.xy) + texture(sampler2DShadow(depth, compare), uvw) * texelFetch(sampler2D(depth, smp), ivec2(uvw.xy), 0); }\n",
			{"array<texture2d<float>, 2> images [[texture(0)]]", "float4 twice(texture2d<float> t, ", "depth2d<float> depth [[texture(4)]]",
				"float4(depth.read(uint2(int2(_IN.uvw.xy)), uint(0)), 0.0f, 0.0f, 1.0f)"}},
		{"a fetch at an offset reads the texel the offset reaches", "frag",
			fragment + "layout(binding = 0) uniform sampler2D tex;\nlayout(binding = 1) uniform sampler2DArray arr;\nlayout(location = 1) flat in ivec3 p;\n"
				"void main() { color = texelFetchOffset(tex, p.xy, 1, ivec2(1, -1)) + texelFetchOffset(arr, p, 0, ivec2(2, 0)); }\n",
			{"tex.read(uint2(_IN.p.xy + int2(1, -1)), uint(1))", "arr.read(uint2(_IN.p.xy + int2(2, 0)), uint(_IN.p.z), uint(0))"}},
		{"a multisampled fetch at an offset reads its sample after the offset", "frag",
			// the Sample operand comes after ConstOffset in the mask's order
			"OpCapability Shader\n"
			"OpMemoryModel Logical GLSL450\n"
			"OpEntryPoint Fragment %main \"main\" %color %p\n"
			"OpExecutionMode %main OriginUpperLeft\n"
			"OpName %main \"main\"\n"
			"OpName %tex \"tex\"\n"
			"OpName %p \"p\"\n"
			"OpName %color \"color\"\n"
			"OpDecorate %tex DescriptorSet 0\n"
			"OpDecorate %tex Binding 0\n"
			"OpDecorate %p Location 1\n"
			"OpDecorate %p Flat\n"
			"OpDecorate %color Location 0\n"
			"%void = OpTypeVoid\n"
			"%fn = OpTypeFunction %void\n"
			"%float = OpTypeFloat 32\n"
			"%int = OpTypeInt 32 1\n"
			"%v2i = OpTypeVector %int 2\n"
			"%v3i = OpTypeVector %int 3\n"
			"%v4f = OpTypeVector %float 4\n"
			"%image = OpTypeImage %float 2D 0 0 1 1 Unknown\n"
			"%sampled = OpTypeSampledImage %image\n"
			"%ptr_tex = OpTypePointer UniformConstant %sampled\n"
			"%tex = OpVariable %ptr_tex UniformConstant\n"
			"%ptr_in = OpTypePointer Input %v3i\n"
			"%p = OpVariable %ptr_in Input\n"
			"%ptr_out = OpTypePointer Output %v4f\n"
			"%color = OpVariable %ptr_out Output\n"
			"%one = OpConstant %int 1\n"
			"%minus = OpConstant %int -1\n"
			"%offset = OpConstantComposite %v2i %one %minus\n"
			"%main = OpFunction %void None %fn\n"
			"%l = OpLabel\n"
			"%pv = OpLoad %v3i %p\n"
			"%xy = OpVectorShuffle %v2i %pv %pv 0 1\n"
			"%s = OpCompositeExtract %int %pv 2\n"
			"%t = OpLoad %sampled %tex\n"
			"%i = OpImage %image %t\n"
			"%v = OpImageFetch %v4f %i %xy ConstOffset|Sample %offset %s\n"
			"OpStore %color %v\n"
			"OpReturn\n"
			"OpFunctionEnd\n",
			{"texture2d_ms<float> tex [[texture(0)]]", "tex.read(uint2(_IN.p.xy + int2(1, -1)), uint(_IN.p.z))"}},
		{"two textures of one index", "frag",
			fragment + "layout(set = 0, binding = 1) uniform sampler2D a;\nlayout(set = 1, binding = 1) uniform sampler2D b;\n"
				"void main() { color = texture(a, uvw.xy) + texture(b, uvw.xy); }\n",
			{"unknown texture index 1 of "}},
		{"a combined image and sampler parameter", "frag",
			fragment + "layout(binding = 0) uniform sampler2D tex;\nvec4 f(sampler2D s) { return texture(s, uvw.xy); }\nvoid main() { color = f(tex); }\n",
			{"unknown parameter s of a combined image and sampler"}},
		{"a texel atomic", "comp",
			compute + "layout(binding = 0, r32ui) uniform uimage2D counts;\nvoid main() { imageAtomicAdd(counts, b.v.xy, 1u); }\n",
			{"unknown atomic on an image texel"}},
	});
}

// Bit 0 of the library's options passes the textures and samplers in two
// argument buffers, on the buffer indices after the others: their members
// take ids in the order of their indices (an array one id an element), and
// the "#pragma samplers" and "#pragma textures" lines give the host the
// buffer index and a bit for each binding (with its offset, mod 32). The
// command line never sets the bit, so the rows render through the library.
TEST(MSLText, ArgumentBuffers) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// The row type of this test only. It renders through the library, so it carries the option
	// bits and the offsets that the command line cannot set.
	struct Case {
		const char *name;
		const char *stage;
		std::string source;
		// The library's option bits. Bit 0 turns on the two argument buffers.
		uint32_t options;
		std::vector<std::string> has;
		std::vector<std::string> lacks = {};
		std::string ends = "";
		int32_t sampler_offset = 0;
		int32_t texture_offset = 0;
		// the error the rendering fails with, in place of `has`
		const char *error = nullptr;
	};
	// Shared head of the fragment cases: a vec3 input uvw and a vec4 color output.
	const std::string fragment = std::string(head) + "layout(location = 0) in vec3 uvw;\nlayout(location = 0) out vec4 color;\n";
	// Shared head of the compute cases. U at binding 0 and B at binding 1 hold buffer indices 0
	// and 1, so the argument buffers land on 2 and 3.
	const std::string compute = std::string(head) + "layout(local_size_x = 4) in;\nlayout(std430, binding = 1) buffer B { vec4 v; } b;\n"
		"layout(std140, binding = 0) uniform U { vec4 c; } u;\n";
	// In the first case the samplers are texSmplr at binding 3 and smp at 5, so the mask is 8 + 32
	// = 40. The textures are tex at 3, sky at 4, images at 6 and last at 10, so the mask is 8 + 16
	// + 64 + 1024 = 1112; the array of four sets bit 6 alone. The ids go tex 0, sky 1, images 2 to
	// 5 and last 6. With a uniform block at 30, the samplers would need index 31, which is
	// refused.
	const std::vector<Case> cases = {
		{"combined, separate and arrayed textures and samplers of a fragment shader", "frag",
			fragment + "layout(binding = 3) uniform sampler2D tex;\nlayout(binding = 6) uniform texture2D images[4];\n"
				"layout(binding = 5) uniform sampler smp;\nlayout(binding = 4) uniform textureCube sky;\n"
				"layout(binding = 10) uniform texture2D last;\n"
				"void main() { color = texture(tex, uvw.xy) + texture(sampler2D(images[2], smp), uvw.xy) + texture(samplerCube(sky, smp), uvw)\n"
				"  + texture(sampler2D(last, smp), uvw.xy); }\n",
			1,
			{"struct SamplersIn {\n\tsampler texSmplr [[id(0)]];\n\tsampler smp [[id(1)]];\n};\n",
				"struct TexturesIn {\n\ttexture2d<float> tex [[id(0)]];\n\ttexturecube<float> sky [[id(1)]];\n\tarray<texture2d<float>, 4> images [[id(2)]];\n\ttexture2d<float> last [[id(6)]];\n};\n",
				"ShaderOut fragment_main(ShaderIn _IN [[stage_in]],\n\tconstant SamplersIn &_SAMPLERS [[buffer(0)]],\n\tconstant TexturesIn &_TEXTURES [[buffer(1)]]) {\n",
				"_TEXTURES.tex.sample(_SAMPLERS.texSmplr, _IN.uvw.xy)", "_TEXTURES.images[2].sample(_SAMPLERS.smp, ", "_TEXTURES.sky.sample(_SAMPLERS.smp, _IN.uvw)"},
			{"[[texture(", "[[sampler("}, "}\n#pragma samplers(0, 40)\n#pragma textures(1, 1112)\n"},
		{"offsets move the bits of the masks", "frag",
			fragment + "layout(binding = 3) uniform sampler2D tex;\nvoid main() { color = texture(tex, uvw.xy); }\n",
			1, {"\tsampler texSmplr [[id(0)]];\n", "\ttexture2d<float> tex [[id(0)]];\n"}, {}, "#pragma samplers(0, 32)\n#pragma textures(1, 128)\n", 2, 4},
		{"after the buffers of a compute shader, and in ShaderMain", "comp",
			compute + "layout(binding = 2) uniform sampler2D tex;\nlayout(binding = 3, rgba8) uniform writeonly image2D img;\n"
				"vec4 look(vec2 p) { return textureLod(tex, p, 0.0); }\n"
				"void main() { b.v = look(u.c.xy); imageStore(img, ivec2(1, 2), b.v); }\n",
			1,
			{"struct TexturesIn {\n\ttexture2d<float> tex [[id(0)]];\n\ttexture2d<float, access::write> img [[id(1)]];\n};\n",
				"\tconstant SamplersIn &_SAMPLERS [[buffer(2)]],\n\tconstant TexturesIn &_TEXTURES [[buffer(3)]]", "constant TexturesIn &_TEXTURES;\n",
				"_TEXTURES.tex.sample(_SAMPLERS.texSmplr, p, level(0.0f))", "_TEXTURES.img.write("},
			{}, "#pragma samplers(2, 4)\n#pragma textures(3, 12)\n#pragma group_size(4, 1, 1)\n"},
		{"without the bit, a parameter each", "frag",
			fragment + "layout(binding = 3) uniform sampler2D tex;\nvoid main() { color = texture(tex, uvw.xy); }\n",
			0, {"\ttexture2d<float> tex [[texture(3)]],\n\tsampler texSmplr [[sampler(3)]]) {\n"}, {"SamplersIn", "TexturesIn", "_TEXTURES", "#pragma"}},
		{"a shader without textures has no argument buffers", "comp", compute + "void main() { b.v = u.c; }\n", 1, {"device B &b [[buffer(1)]]"},
			{"SamplersIn", "TexturesIn", "#pragma samplers", "#pragma textures"}, "}\n#pragma group_size(4, 1, 1)\n"},
		{"no buffer index left for the textures", "frag",
			fragment + "layout(binding = 30) uniform U { vec4 c; } u;\nlayout(binding = 3) uniform sampler2D tex;\n"
				"void main() { color = texture(tex, uvw.xy) + u.c; }\n",
			1, {}, {}, "", 0, 0, "unknown buffer index 31 of SamplersIn past Metal's 31"},
	};
	// Sized before the parallel loop, so each worker writes only its own case's slot.
	std::vector<listing_test::Rendered> renderings(cases.size());
	std::vector<std::string> logs(cases.size());
	parallel_for(cases.size(), [&](size_t i) {
		const Case &c = cases[i];
		// Every case is GLSL for Vulkan 1.1, so only glslangValidator is needed here. A failed
		// build leaves its log, which is asserted empty below.
		std::vector<uint32_t> words = test_tools::reference_module_of(c.source, c.stage, "-V --target-env vulkan1.1", &logs[i]);
		if (words.empty()) return;
		// Asks the library for its MSL backend by name, and the unique_ptr owns it. When the
		// library returns null, renderings[i] keeps its default.
		std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get("MSL"));
		if (!spirv) return;
		// The options and both offsets are set before render_with, which is the call that uses
		// them.
		spirv->setOptions(c.options);
		spirv->setSamplerOffset(c.sampler_offset);
		spirv->setTextureOffset(c.texture_offset);
		renderings[i] = listing_test::render_with(*spirv, words);
	});
	std::vector<std::string> texts;
	// Keeps one entry per case, with empty text for a failed rendering. complaints[i] therefore
	// lines up with cases[i] without the mapping run_table uses.
	for (const listing_test::Rendered &r : renderings) texts.push_back(r.ok ? r.text : std::string());
	const bool checked = msl_test::have_clang19();
	const std::vector<std::string> complaints = checked ? msl_test::check_msl_texts(texts) : std::vector<std::string>(texts.size());
	for (size_t i = 0; i < cases.size(); i++) {
		const Case &c = cases[i];
		const listing_test::Rendered &r = renderings[i];
		SCOPED_TRACE(c.name);
		// An assertion, so the first case without a module stops the whole test.
		ASSERT_EQ(logs[i], "");
		// Error cases need only a failed rendering whose errors hold the piece. Their texts and
		// complaints are not judged.
		if (c.error) {
			EXPECT_FALSE(r.ok) << r.text;
			EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
			continue;
		}
		// A case meant to render must succeed with no errors at all, not even warnings, before its
		// pieces are checked.
		ASSERT_TRUE(r.ok) << r.errors;
		EXPECT_EQ(r.errors, "");
		for (const std::string &part : c.has) EXPECT_NE(r.text.find(part), std::string::npos) << "no\n" << part << "\nin\n" << r.text;
		for (const std::string &part : c.lacks) EXPECT_EQ(r.text.find(part), std::string::npos) << part << "\nin\n" << r.text;
		if (!c.ends.empty()) {
			EXPECT_TRUE(ends_with(r.text, c.ends)) << "the text does not end with\n" << c.ends << "\n" << r.text;
		}
		EXPECT_EQ(complaints[i], "") << "the checker refuses the text:\n" << excerpt(r.text, complaints[i]);
	}
	if (!checked) GTEST_SKIP() << "the texts went unchecked: " << msl_test::msl_absence();
}

// Subgroups are SIMD groups: Metal's own functions where it has them, and
// helpers from the true identities where it has none.
TEST(MSLText, Subgroups) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Enables every subgroup extension the rows use and binds one buffer with int, uint, float and
	// uvec4 arrays of 32. The work group is 32 threads, one element each.
	const std::string compute = std::string(head) + "#extension GL_KHR_shader_subgroup_arithmetic : require\n#extension GL_KHR_shader_subgroup_ballot : require\n"
		"#extension GL_KHR_shader_subgroup_shuffle : require\n#extension GL_KHR_shader_subgroup_shuffle_relative : require\n#extension GL_KHR_shader_subgroup_quad : require\n#extension GL_KHR_shader_subgroup_vote : require\n"
		"layout(local_size_x = 32) in;\nlayout(std430, binding = 0) buffer B { int i[32]; uint u[32]; float f[32]; uvec4 m[32]; } b;\n";
	// Functions Metal has map directly: subgroupQuadSwapDiagonal becomes quad_shuffle_xor with 3,
	// which swaps lane 0 with 3 and lane 1 with 2 of a quad. Scans Metal lacks get helpers whose
	// first lane starts from the operation's identity: 2147483647 for an int minimum, INFINITY for
	// a float minimum, and all bits for an unsigned and. A ballot keeps 64 lanes in two words and
	// zeros the other two. gl_SubgroupLeMask for lane 5 is the lanes below 6.
	run_table({
		{"Metal's functions, and the lane and width as parameters", "comp",
			compute + "void main() { uint k = gl_LocalInvocationIndex; b.i[k] = subgroupAdd(b.i[k]) + subgroupExclusiveAdd(b.i[k]) + subgroupInclusiveMul(b.i[k]);\n"
				"  b.f[k] = subgroupMax(b.f[k]) + subgroupShuffleXor(b.f[k], 3u) + subgroupBroadcastFirst(b.f[k]) + subgroupQuadSwapDiagonal(b.f[k]);\n"
				"  b.u[k] = subgroupAnd(b.u[k]) + (subgroupElect() ? 1u : 0u) + (subgroupAll(b.u[k] > 2u) ? 2u : 0u) + subgroupShuffleUp(b.u[k], 1u); }\n",
			{"simd_sum(b.i[k])", "simd_prefix_exclusive_sum(b.i[k])", "simd_prefix_inclusive_product(b.i[k])", "simd_max(b.f[k])",
				"simd_shuffle_xor(b.f[k], ushort(3u))", "simd_broadcast_first(b.f[k])", "quad_shuffle_xor(b.f[k], ushort(3))", "simd_and(b.u[k])",
				"simd_is_first()", "simd_all(b.u[k] > 2u)", "simd_shuffle_up(b.u[k], ushort(1u))", "uint gl_SubgroupSize [[threads_per_simdgroup]]",
				"uint gl_SubgroupInvocationID [[thread_index_in_simdgroup]]"},
			{"msl_inclusive", "msl_exclusive"}},
		{"scans Metal has no function for start from the true identity", "comp",
			compute + "void main() { uint k = gl_LocalInvocationIndex; b.i[k] = subgroupExclusiveMin(b.i[k]) + subgroupExclusiveMin(b.i[k] * 2) + subgroupInclusiveMax(b.i[k]);\n"
				"  b.f[k] = subgroupExclusiveMin(b.f[k]); b.u[k] = subgroupExclusiveAnd(b.u[k]); }\n",
			{"\tif (lane == 0u) x = int(2147483647);\n", "\tif (lane == 0u) x = float(INFINITY);\n", "\tif (lane == 0u) x = uint(0xffffffffu);\n",
				"inline int msl_inclusive_max_int(int v, uint lane, uint size) {\n\tint x = v;\n",
				"msl_exclusive_min_int(b.i[k], gl_SubgroupInvocationID, gl_SubgroupSize)"}},
		{"ballots are four words of lanes", "comp",
			compute + "void main() { uint k = gl_LocalInvocationIndex; uvec4 v = subgroupBallot(b.u[k] > 4u);\n"
				"  b.u[k] = subgroupBallotBitCount(v) + subgroupBallotInclusiveBitCount(v) + subgroupBallotFindMSB(v); b.m[k] = gl_SubgroupLeMask; }\n",
			{"ulong bits = ulong(simd_ballot(p));\n\treturn uint4(uint(bits), uint(bits >> 32), 0u, 0u);\n",
				"msl_ballot_count(v & msl_lanes_below(gl_SubgroupSize))", "msl_ballot_count(v & msl_lanes_below(gl_SubgroupInvocationID + 1u))",
				"msl_ballot_msb(v & msl_lanes_below(gl_SubgroupSize))", "b.m[k] = msl_lanes_below(gl_SubgroupInvocationID + 1u);"}},
		{"operators around a value keep it whole", "comp",
			compute + "void main() { uint k = gl_LocalInvocationIndex; uvec4 v = subgroupBallot(b.u[k] > 1u);\n"
				"  b.u[k] = uint(subgroupAllEqual(b.i[k] & 2)) + subgroupBallotBitCount(v | uvec4(1u)) + subgroupBallotFindLSB(v ^ uvec4(2u)); }\n",
			{"simd_all((b.i[k] & 2) == simd_broadcast_first(b.i[k] & 2))", "msl_ballot_count((v | uint4(1u)) & msl_lanes_below(gl_SubgroupSize))",
				"msl_ballot_lsb((v ^ uint4(2u)) & msl_lanes_below(gl_SubgroupSize))"}},
		{"a clustered reduction", "comp",
			std::string(head) + "#extension GL_KHR_shader_subgroup_clustered : require\nlayout(local_size_x = 32) in;\n"
				"layout(std430, binding = 0) buffer B { int i[32]; } b;\nvoid main() { b.i[gl_LocalInvocationIndex] = subgroupClusteredAdd(b.i[gl_LocalInvocationIndex], 4u); }\n",
			{"unknown GroupOperation 3 of group operation 349"}},
		{"subgroups of a vertex shader", "vert",
			std::string(head) + "#extension GL_KHR_shader_subgroup_basic : require\nvoid main() { gl_Position = vec4(float(gl_SubgroupSize)); }\n",
			{"unknown builtin gl_SubgroupSize"}},
	});
}

// Two uses of one scan on one type share its helper.
TEST(MSLText, ScansShareTheirHelpers) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Two exclusive minimums of different operands and one inclusive minimum, all of int. They
	// must share one exclusive helper and one inclusive helper.
	const std::string source = std::string(head) + "#extension GL_KHR_shader_subgroup_arithmetic : require\nlayout(local_size_x = 8) in;\n"
		"layout(std430, binding = 0) buffer B { int i[8]; } b;\n"
		"void main() { uint k = gl_LocalInvocationIndex; b.i[k] = subgroupExclusiveMin(b.i[k]) - subgroupExclusiveMin(b.i[k] + 1) + subgroupInclusiveMin(b.i[k]); }\n";
	std::string log;
	const std::vector<uint32_t> words = test_tools::reference_module_of(source, "comp", "-V --target-env vulkan1.1", &log);
	ASSERT_FALSE(words.empty()) << log;
	TempFile module("module.spv");
	spirv_test::write_words(module.path, words);
	// Renders with no extra arguments. Failure stops the test, because the counts below need a
	// text.
	const Rendering r = render_module(stage_option("comp"), module.path, "-msl", {});
	ASSERT_EQ(r.status, 0) << r.err;
	// Counts every occurrence, resuming one character after each match, so overlapping matches
	// count too.
	auto count = [&](const std::string &part) {
		size_t n = 0;
		for (size_t at = r.text.find(part); at != std::string::npos; at = r.text.find(part, at + 1)) n++;
		return n;
	};
	// The "inline int" prefix matches only a definition, never a call, so a count of 1 means the
	// helper was written once.
	EXPECT_EQ(count("inline int msl_exclusive_min_int("), 1u) << r.text;
	EXPECT_EQ(count("inline int msl_inclusive_min_int("), 1u) << r.text;
	// Both calls start with b.i[k], one followed by ")" and the other by " + 1)", so the piece
	// counts the two call sites.
	EXPECT_EQ(count("msl_exclusive_min_int(b.i[k]"), 2u) << r.text;
}

// A mesh's outputs stand in threadgroup memory while its code runs; then
// its threads hand the mesh the vertices, the primitives and their count.
// An object function's payload is its object_data.
TEST(MSLText, MeshAndObjectFunctions) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// The mesh rows need GLSL 460 with the mesh extension, and their modules are made for Vulkan
	// 1.2.
	const std::string mesh = "#version 460\n#extension GL_EXT_mesh_shader : require\n";
	// Built by name and given its environment and ending afterwards, because env and ends come
	// after other fields in Row. The index of primitive p's third vertex is written at 3p + 2.
	// Per-vertex values are copied from threadgroup arrays into msl_vertex, and the primitive
	// count is set by thread 0 alone.
	Row triangles{"triangles with values of their own", "mesh",
		mesh + "layout(local_size_x = 3) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;\n"
			"layout(location = 0) out vec3 color[];\nlayout(location = 1) perprimitiveEXT flat out uint tag[];\n"
			"void main() { uint i = gl_LocalInvocationIndex; SetMeshOutputsEXT(3, 1); gl_MeshVerticesEXT[i].gl_Position = vec4(float(i));\n"
			"  color[i] = vec3(1.0); if (i == 0u) { gl_PrimitiveTriangleIndicesEXT[0] = uvec3(0, 1, 2); tag[0] = 7u; gl_MeshPrimitivesEXT[0].gl_PrimitiveID = 3; } }\n",
		{"struct ShaderOut {\n\tfloat4 gl_Position [[position]];\n\tfloat3 color [[user(locn0)]];\n};\n",
			"struct ShaderPrimitive {\n\tuint gl_PrimitiveID [[primitive_id]];\n\tuint tag [[user(locn1)]];\n};\n",
			"[[mesh, max_total_threads_per_threadgroup(3)]]\nvoid mesh_main(mesh<ShaderOut, ShaderPrimitive, 3, 1, topology::triangle> _MESH,\n",
			"\tthreadgroup array<float3, 3> color;\n", "msl_mesh_counts = uint2(3u, 1u);", "gl_MeshVerticesEXT[i].gl_Position = float4(float(i));",
			"\t\tmsl_vertex.color = color[msl_v];\n\t\t_MESH.set_vertex(msl_v, msl_vertex);\n",
			"\t\t_MESH.set_index(msl_p * 3u + 2u, uchar(gl_PrimitiveTriangleIndicesEXT[msl_p].z));\n",
			"\t\tmsl_primitive.gl_PrimitiveID = gl_MeshPrimitivesEXT[msl_p].gl_PrimitiveID;\n",
			"\tif (gl_LocalInvocationIndex == 0u) _MESH.set_primitive_count(msl_primitive_count);\n}\n"}};
	triangles.env = "vulkan1.2";
	triangles.ends = "}\n#pragma group_size(3, 1, 1)\n";
	// With lines, each primitive has two indices, so p's second index goes to 2p + 1. No
	// per-primitive output means ShaderPrimitive is void and no set_primitive call is written.
	Row lines{"lines, clip distances and no values of the primitives", "mesh",
		mesh + "layout(local_size_x = 2) in;\nlayout(lines, max_vertices = 2, max_primitives = 1) out;\n"
			"out gl_MeshPerVertexEXT { vec4 gl_Position; float gl_ClipDistance[2]; } gl_MeshVerticesEXT[];\n"
			"void main() { uint i = gl_LocalInvocationIndex; SetMeshOutputsEXT(2, 1); gl_MeshVerticesEXT[i].gl_Position = vec4(1.0);\n"
			"  gl_MeshVerticesEXT[i].gl_ClipDistance[1] = 0.5; if (i == 0u) gl_PrimitiveLineIndicesEXT[0] = uvec2(0, 1); }\n",
			{"mesh<ShaderOut, void, 2, 1, topology::line> _MESH", "\tfloat gl_ClipDistance [[clip_distance]] [2];\n",
				"\t\tmsl_vertex.gl_ClipDistance[1] = gl_MeshVerticesEXT[msl_v].gl_ClipDistance[1];\n",
				"\t\t_MESH.set_index(msl_p * 2u + 1u, uchar(gl_PrimitiveLineIndicesEXT[msl_p].y));\n"},
			{"set_primitive("}};
	lines.env = "vulkan1.2";
	// The payload becomes an object_data reference marked as the payload. EmitMeshTasksEXT(2, 1,
	// 1) becomes a grid set by thread 0 alone, followed by a return.
	Row task{"an object function's payload and grid", "task",
		mesh + "layout(local_size_x = 4) in;\nstruct P { uint n[4]; };\ntaskPayloadSharedEXT P payload;\n"
			"void main() { payload.n[gl_LocalInvocationIndex] = gl_LocalInvocationIndex; EmitMeshTasksEXT(2, 1, 1); }\n",
		{"[[object, max_total_threads_per_threadgroup(4)]]\nvoid task_main(mesh_grid_properties _OUT,\n\tobject_data P &payload [[payload]],\n",
			"\tif (gl_LocalInvocationIndex == 0u) _OUT.set_threadgroups_per_grid(uint3(2u, 1u, 1u)); return;\n"}};
	task.env = "vulkan1.2";
	task.ends = "}\n#pragma group_size(4, 1, 1)\n";
	// Cull distances fail in mesh shaders just as they do in vertex shaders.
	Row culled{"cull distances", "mesh",
		mesh + "layout(local_size_x = 1) in;\nlayout(points, max_vertices = 1, max_primitives = 1) out;\n"
			"void main() { SetMeshOutputsEXT(1, 1); gl_MeshVerticesEXT[0].gl_CullDistance[0] = 1.0; gl_PrimitivePointIndicesEXT[0] = 0u; }\n",
		{"unknown builtin gl_CullDistance"}};
	culled.env = "vulkan1.2";
	// The same run_table judges all four rows, so they share its module, rendering and checker
	// steps.
	run_table({triangles, lines, task, culled});
}

// A mesh needs the counts of its outputs and their topology, which a module
// that the validator would refuse may lack.
TEST(MSLText, AMeshWithoutItsTopologyFailsByName) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// Assembled but not validated, since the module lacks the topology mode that spirv-val would
	// require. Only the output counts are given, which is exactly the case the named error must
	// catch.
	const std::vector<uint32_t> words = test_tools::assemble(
		"OpCapability MeshShadingEXT\nOpExtension \"SPV_EXT_mesh_shader\"\nOpMemoryModel Logical GLSL450\nOpEntryPoint MeshEXT %main \"main\"\n"
		"OpExecutionMode %main LocalSize 1 1 1\nOpExecutionMode %main OutputVertices 1\nOpExecutionMode %main OutputPrimitivesEXT 1\n"
		"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%uint = OpTypeInt 32 0\n%one = OpConstant %uint 1\n"
		"%main = OpFunction %void None %fn\n%entry = OpLabel\nOpSetMeshOutputsEXT %one %one\nOpReturn\nOpFunctionEnd\n",
		"vulkan1.2");
	ASSERT_FALSE(words.empty());
	TempFile module("module.spv");
	spirv_test::write_words(module.path, words);
	const Rendering r = render_module(stage_option("mesh"), module.path, "-msl", {});
	// The rendering must fail with status 1, leave no file and give the named error about the
	// missing counts and topology.
	EXPECT_EQ(r.status, 1);
	EXPECT_FALSE(r.written);
	EXPECT_NE(named_error(r.err).find("unknown mesh shader without the execution modes of its output counts and topology"), std::string::npos) << r.err;
}

// Ray queries are Metal's intersection queries of instances with triangle
// data; the acceleration structure stands among the buffers.
TEST(MSLText, RayQueries) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	// The acceleration structure at binding 2 and the buffer at binding 0 share Metal's buffer
	// range: the scene takes buffer(2).
	const std::string compute = "#version 460\n#extension GL_EXT_ray_query : require\nlayout(local_size_x = 1) in;\n"
		"layout(binding = 2) uniform accelerationStructureEXT scene;\nlayout(std430, binding = 0) buffer B { vec4 v; int id; uint kind; } b;\n";
	// TerminateOnFirstHit becomes accept_any_intersection(true), and CullBackFacingTriangles
	// becomes a back triangle cull mode. The cull mask 0xffu is written as 255u. Ray origin,
	// direction, tmin and tmax go into raytracing::ray in Metal's order: origin, direction, min,
	// max. The candidate type is compared with the module's triangle value 0 after subtracting
	// one.
	Row query{"a query from its start to its committed hit", "comp",
		compute + "void main() { rayQueryEXT q; rayQueryInitializeEXT(q, scene, gl_RayFlagsTerminateOnFirstHitEXT | gl_RayFlagsCullBackFacingTrianglesEXT, 0xffu,\n"
			"  b.v.xyz, 0.01, vec3(0.0, 0.0, 1.0), 100.0);\n"
			"  while (rayQueryProceedEXT(q)) { if (rayQueryGetIntersectionTypeEXT(q, false) == gl_RayQueryCandidateIntersectionTriangleEXT) rayQueryConfirmIntersectionEXT(q); }\n"
			"  b.kind = rayQueryGetIntersectionTypeEXT(q, true); b.id = rayQueryGetIntersectionInstanceIdEXT(q, true); b.v.w = rayQueryGetIntersectionTEXT(q, true); }\n",
		{"raytracing::instance_acceleration_structure scene [[buffer(2)]]",
			"{ raytracing::ray msl_ray = raytracing::ray(b.v.xyz, float3(0.0f, 0.0f, 1.0f), 0.01f, 100.0f); raytracing::intersection_params msl_params; "
			"msl_params.accept_any_intersection(true); msl_params.set_triangle_cull_mode(raytracing::triangle_cull_mode::back); q.reset(msl_ray, scene, 255u, msl_params); }",
			"while(q.next())", "(uint(q.get_candidate_intersection_type()) - 1u) == 0u", "q.commit_triangle_intersection();",
			"b.kind = uint(q.get_committed_intersection_type());", "b.id = int(q.get_committed_instance_id());", "b.v.w = q.get_committed_distance();"}};
	query.env = "vulkan1.2";
	// The ray flags come from a buffer value, not a constant, so this row must fail by name.
	Row flags{"the flags of a query's ray are constants", "comp",
		compute + "void main() { rayQueryEXT q; rayQueryInitializeEXT(q, scene, uint(b.id), 0xffu, b.v.xyz, 0.01, vec3(1.0), 10.0); rayQueryProceedEXT(q); }\n",
		{"unknown ray flags of a value that is no constant"}};
	flags.env = "vulkan1.2";
	// The shader binding table record offset of a committed instance has no counterpart here, so
	// this row fails naming its opcode.
	Row table{"an instance's offset into a binding table", "comp",
		compute + "void main() { rayQueryEXT q; rayQueryInitializeEXT(q, scene, 0u, 0xffu, b.v.xyz, 0.01, vec3(1.0), 10.0); rayQueryProceedEXT(q);\n"
			"  b.kind = rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetEXT(q, true); }\n",
		{"unknown ray query opcode 6021"}};
	table.env = "vulkan1.2";
	// Every row of this test uses Vulkan 1.2, set above, as ray queries need.
	run_table({query, flags, table});
}

} // namespace msl_backend_test
