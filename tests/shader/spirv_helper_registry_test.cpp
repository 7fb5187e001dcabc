// The registry of helper functions on its own, over a few fake helpers: every
// body is written once, each after the helpers it calls (whatever order they
// were registered in), and helpers that call none keep the order of their
// kind: the kinds in turn, by text or by registration within one.
#include <gtest/gtest.h>

#include "shader/ShaderSpirvHelperRegistry.h"

#include <string>
#include <vector>

namespace spirv_helper_registry_test {

using namespace Vexa;
using Registry = ShaderSpirvHelperRegistry;

struct Add {
	const char *key;
	const char *body;
	Registry::Kind kind;
	std::vector<const char *> calls;
};

Array<String> calls_of(const Add &add) {
	Array<String> calls;
	for (const char *call : add.calls) calls.append(String(call));
	return calls;
}

TEST(HelperRegistry, WritesCalledHelpersFirstAndEachOnce) {
	const auto S = Registry::KindSemantics;
	const auto B = Registry::KindBuffer;
	const auto C = Registry::KindConstructor;
	struct Case {
		const char *name;
		std::vector<Add> adds;
		const char *text;
	};
	const Case cases[] = {
		{"by text within a kind", {{"b", "b;", S, {}}, {"a", "a;", S, {}}, {"c", "c;", S, {}}}, "a;b;c;"},
		{"by registration within a kind", {{"b", "b;", B, {}}, {"a", "a;", B, {}}, {"c", "c;", B, {}}}, "b;a;c;"},
		{"kinds in their order", {{"s", "s;", S, {}}, {"b", "b;", B, {}}, {"c", "c;", C, {}}}, "c;b;s;"},
		// a caller registered before its callee, and its text first
		{"a callee before its caller", {{"a", "a calls z;", S, {"z"}}, {"z", "z;", S, {}}}, "z;a calls z;"},
		{"down a chain of calls", {{"x", "x;", B, {"y"}}, {"y", "y;", B, {"z"}}, {"z", "z;", B, {}}}, "z;y;x;"},
		// a helper called by two is written once, before the first
		{"a shared callee once", {{"p", "p;", S, {"q"}}, {"r", "r;", S, {"q"}}, {"q", "q;", S, {}}}, "q;p;r;"},
		// a callee of a later kind comes before its caller all the same
		{"across kinds", {{"c", "c;", C, {"s"}}, {"s", "s;", S, {}}, {"d", "d;", C, {}}}, "s;c;d;"},
		// a call of no helper adds nothing; a cycle closes where it began
		{"a call of no helper", {{"a", "a;", S, {"missing"}}}, "a;"},
		{"a cycle", {{"a", "a;", S, {"b"}}, {"b", "b;", S, {"a"}}}, "b;a;"},
		{"a call of itself", {{"a", "a;", S, {"a"}}}, "a;"},
		// one body under two keys, and a second body of one key
		{"a body under two keys", {{"k1", "same;", S, {}}, {"k2", "same;", S, {}}}, "same;"},
		{"a key with a second body", {{"k", "first;", B, {}}, {"k", "second;", B, {}}}, "first;"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Registry registry;
		for (const Add &add : c.adds) registry.add(String(add.key), String(add.body), add.kind, calls_of(add));
		EXPECT_EQ(std::string(registry.get_definitions().get()), c.text);
		for (const Add &add : c.adds) EXPECT_TRUE(registry.has(String(add.key))) << add.key;
	}
}

TEST(HelperRegistry, AddSaysWhetherTheKeyIsNew) {
	Registry registry;
	EXPECT_TRUE(registry.add(String("k"), String("k;")));
	EXPECT_FALSE(registry.add(String("k"), String("other;")));
	// a new key of a known body: known from now on, written once
	EXPECT_TRUE(registry.add(String("j"), String("k;")));
	EXPECT_TRUE(registry.has(String("j")));
	EXPECT_FALSE(registry.has(String("l")));
	EXPECT_EQ(std::string(registry.get_definitions().get()), "k;");
	registry.clear();
	EXPECT_FALSE(registry.has(String("k")));
	EXPECT_EQ(std::string(registry.get_definitions().get()), "");
}

} // namespace spirv_helper_registry_test
