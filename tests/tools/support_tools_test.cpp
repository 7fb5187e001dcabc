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
