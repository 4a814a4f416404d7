// travok-grid: makes and inspects shift-grid pairs for TRAVOK.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "areas.hpp"
#include "commands.hpp"
#include "common/version.hpp"
#include "geotiff_commands.hpp"
#include "info.hpp"
#include "ntv2_commands.hpp"

namespace {

// A row of the command table. run gets the arguments after the command's own name and returns the
// exit status, which with_output_checked may still turn into FAILED.
struct Command {
    std::string_view name;
    int (*run)(std::span<const std::string_view>);
    std::string_view summary;
};

// usage() lists these rows and dispatch() searches them, so a new row is enough to make a command
// both listed and callable. Names are padded to 10 characters in the listing; a longer one would
// push its summary out of line.
const Command COMMANDS[] = {
    {"synth", travok::tool::synth, "write a synthetic grid pair"},
    {"info", travok::tool::info, "show a grid pair or a GeoTIFF grid file and whether TRAVOK opens it"},
    {"from-ntv2", travok::tool::from_ntv2, "write a grid pair from an NTv2 or a GeoTIFF grid file"},
    {"to-ntv2", travok::tool::to_ntv2, "write an NTv2 grid-shift file from a grid pair"},
    {"convert", travok::tool::convert, "write an NTv2 file from a GeoTIFF grid file, or the other way"},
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

int dispatch(const std::vector<std::string_view>& args) {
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
        // A command named without arguments gets an empty span, so run must cope with having no
        // operand at all.
        return c.run(std::span<const std::string_view>(args.begin() + 1, args.end()));
    }
    std::fprintf(stderr, "travok-grid: unknown command '%.*s' (try travok-grid --help)\n",
                 static_cast<int>(args[0].size()), args[0].data());
    return travok::tool::USAGE;
}

// What was written to standard output must have arrived: a command whose
// output is lost has failed, whatever it did besides.
int with_output_checked(int status) {
    // Cleared so that an errno left over from earlier calls is not printed as the reason when a
    // write failed before but fclose succeeds.
    errno = 0;
    // Read before fclose, after which the stream may not be touched. fclose flushes what is still
    // buffered, so a full disk may show up there first.
    const bool lost = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || lost) {
        const int err = errno;
        std::fprintf(stderr, "travok-grid: cannot write to standard output%s%s\n", err ? ": " : "",
                     err ? std::strerror(err) : "");
        return travok::tool::FAILED;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return with_output_checked(dispatch(std::vector<std::string_view>(argv + 1, argv + argc)));
}
