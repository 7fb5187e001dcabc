// The shared helpers of support/tools.h that many tests lean on: a fault in
// them would let the tests that use them pass on anything.
#include "support/tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// spirv-val over many modules at once gives each module the verdict it gets
// alone, in the order given: a pass stays a pass, a failure keeps its message.
TEST(SupportTools, ValidationOfManyModulesAsOneByOne) {
	if (!test_tools::have_tool("spirv-val")) GTEST_SKIP() << "spirv-val is not installed";
	std::vector<uint32_t> valid = test_tools::read_words(std::string(VEXA_TEST_DATA) + "/spirv/mutation/stage.comp.spv");
	ASSERT_GT(valid.size(), 5u);
	std::vector<uint32_t> bound = valid;
	bound[3] = 1; // every id out of range
	std::vector<std::pair<std::vector<uint32_t>, std::string>> modules = {
		{valid, "vulkan1.0"}, {bound, "vulkan1.0"}, {{}, "vulkan1.0"}, {valid, "no-such-environment"}, {valid, "vulkan1.1"}};
	std::vector<std::string> verdicts = test_tools::spirv_val_each(modules);
	ASSERT_EQ(verdicts.size(), modules.size());
	for (size_t i = 0; i < modules.size(); i++) {
		EXPECT_EQ(verdicts[i], test_tools::spirv_val(modules[i].first, modules[i].second)) << i;
	}
	EXPECT_EQ(verdicts[0], "");
	EXPECT_NE(verdicts[1].find("ID bound"), std::string::npos) << verdicts[1];
	EXPECT_EQ(verdicts[2], "no module");
	EXPECT_NE(verdicts[3], "");
	EXPECT_EQ(verdicts[4], "");
}

// a command's output streams and exit status come back; a failing run hands
// over what it said
TEST(SupportTools, CaptureAndRun) {
	int status = -1;
	EXPECT_EQ(test_tools::capture("echo out; echo err >&2; exit 3", &status), "out\nerr\n");
	EXPECT_EQ(status, 3);
	std::string errors;
	EXPECT_FALSE(test_tools::run("echo why; false", &errors));
	EXPECT_EQ(errors, "why\n");
	errors.clear();
	EXPECT_TRUE(test_tools::run("echo fine", &errors));
	EXPECT_EQ(errors, "");
	EXPECT_NE(test_tools::temp_path("a"), test_tools::temp_path("a"));
}

// A checker that runs out of time gives no verdict: it runs once more with
// twice the limit, and only a second time out is reported, as a time out and
// not as the checker's refusal. The stand-in checker stops for longer than
// the limit on its first run only (a busy machine), or on every run (a hang).
TEST(SupportTools, TimedOutCheckRunsOnceMoreWithTwiceTheLimit) {
	if (!test_tools::have_tool("timeout")) GTEST_SKIP() << "timeout is not installed";
	test_tools::TempFile mark("ran_once");
	struct Case {
		std::string command;
		bool timed_out;
		int status;
		std::string output;
		unsigned seconds; // the last limit
	};
	const Case cases[] = {
		{"echo quick", false, 0, "quick\n", 1},
		{"echo refused; exit 2", false, 2, "refused\n", 1},
		{"sh -c 'if [ -e " + mark.path + " ]; then echo second; else touch " + mark.path + "; sleep 60; fi'", false, 0, "second\n", 2},
		{"sleep 60", true, 124, "", 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.command);
		const test_tools::TimedRun run = test_tools::capture_within(c.command, 1);
		EXPECT_EQ(run.timed_out, c.timed_out);
		EXPECT_EQ(run.status, c.status);
		EXPECT_EQ(run.output, c.output);
		EXPECT_EQ(run.seconds, c.seconds);
	}
	const std::string note = test_tools::timeout_note("hipcc", 480);
	EXPECT_EQ(note, "hipcc ran out of time, no verdict: stopped after 240 s, then after 480 s\n");
	EXPECT_TRUE(test_tools::is_timeout(note));
	EXPECT_FALSE(test_tools::is_timeout("k.hip:1:1: error: unknown type name\n"));
	// the limits of the checkers are those of an idle machine, scaled
	EXPECT_GT(test_tools::scaled_seconds(60), 60u);
}
