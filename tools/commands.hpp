#pragma once
// The subcommands of travok-grid. Each takes the arguments after its own
// name, writes its errors to stderr and returns the exit status.

#include <span>
#include <string_view>

namespace travok::tool {

// synth BASE [options]: writes a synthetic pair BASE.las / BASE.los.
int synth(std::span<const std::string_view> args);

// Exit statuses of every subcommand.
constexpr int OK = 0;
constexpr int FAILED = 1;  // the command could not do its work
constexpr int USAGE = 2;   // the command line is wrong

}  // namespace travok::tool
