// travok-grid: makes and inspects shift-grid pairs for TRAVOK.

#include <cstdio>
#include <string_view>
#include <vector>

#include "areas.hpp"
#include "commands.hpp"
#include "common/version.hpp"
#include "info.hpp"
#include "ntv2.hpp"

namespace {

struct Command {
    std::string_view name;
    int (*run)(std::span<const std::string_view>);
    std::string_view summary;
};

const Command COMMANDS[] = {
    {"synth", travok::tool::synth, "write a synthetic grid pair"},
    {"info", travok::tool::info, "show a grid pair and whether TRAVOK opens it"},
    {"from-ntv2", travok::tool::from_ntv2, "write a grid pair from an NTv2 grid-shift file"},
    {"to-ntv2", travok::tool::to_ntv2, "write an NTv2 grid-shift file from a grid pair"},
    {"areas", travok::tool::areas, "show how TRAVOK reads an area list"},
};

void usage() {
    std::fputs("usage: travok-grid COMMAND [ARGS]\n"
               "       travok-grid COMMAND --help\n"
               "       travok-grid --version\n\ncommands:\n",
               stdout);
    for (const Command& c : COMMANDS)
        std::printf("  %-10.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                    static_cast<int>(c.summary.size()), c.summary.data());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        usage();
        return travok::tool::USAGE;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        usage();
        return travok::tool::OK;
    }
    if (args[0] == "--version") {
        std::printf("travok-grid %.*s\n", static_cast<int>(travok::VERSION.size()), travok::VERSION.data());
        return travok::tool::OK;
    }
    for (const Command& c : COMMANDS) {
        if (args[0] != c.name) continue;
        return c.run(std::span<const std::string_view>(args.begin() + 1, args.end()));
    }
    std::fprintf(stderr, "travok-grid: unknown command '%.*s' (try travok-grid --help)\n",
                 static_cast<int>(args[0].size()), args[0].data());
    return travok::tool::USAGE;
}
