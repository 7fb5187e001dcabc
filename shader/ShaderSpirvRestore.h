// A small tool of the statement renderer (ShaderSpirvBlocks.cpp and
// ShaderSpirvLoops.cpp): the walk keeps where it stands in members (the
// block that follows a construct, the loop a continue goes to), which each
// construct sets for its own blocks and gives back when it is done.
#pragma once

#include <cstdint>

namespace Vexa {
namespace SpirvRender {

// constructs nested deeper than this are an error, not a stack overflow
constexpr uint32_t MaxNesting = 200;

// sets a member for the life of a scope and restores it after
struct Restore {
	Restore(uint32_t &value, uint32_t next) : value(value), saved(value) { value = next; }
	~Restore() { value = saved; }
	Restore(const Restore &) = delete;
	Restore &operator=(const Restore &) = delete;
	uint32_t &value;
	uint32_t saved;
};

} // namespace SpirvRender
} // namespace Vexa
