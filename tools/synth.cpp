// travok-grid synth: writes a synthetic shift-grid pair, for demonstrations
// and tests. Its values are made up and describe no survey.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "commands.hpp"
#include "core/grid_name.hpp"
#include "system/grid_writer.hpp"
#include "system/signals.hpp"
#include "tool_io.hpp"

namespace travok::tool {

namespace {

// The limits and defaults are plain text here, so a change to synthetic_conus() or to the GRID_
// constants must be carried over by hand. The default extent follows from the node counts: 272
// steps of 0.25 make 68 degrees, from -131 to -63, and 120 steps make 30, from 20 to 50.
void usage() {
    std::fputs(
        "usage: travok-grid synth BASE [options]\n"
        "\n"
        "Writes BASE.las (latitude shifts) and BASE.los (longitude shifts), a pair\n"
        "of synthetic shift grids in arc-seconds. Both files are written whole under\n"
        "temporary names before either is renamed into place: a failure leaves the\n"
        "files there were as they were. BASE may be given with its .las or .los ending.\n"
        "\n"
        "options:\n"
        "  --origin LON,LAT   south-west node, degrees, longitude positive east\n"
        "                     (default -131,20)\n"
        "  --spacing DX,DY    node spacing, degrees (default 0.25,0.25)\n"
        "  --size NCOL,NROW   nodes per row (at least 23) and rows (at least 2)\n"
        "                     (default 273,121: 131 W to 63 W, 20 N to 50 N)\n"
        "  --field NAME       smooth (default) or zero\n"
        "  --shift LAS,LOS    constant shifts in arc-seconds instead of a field\n"
        "                     (LOS positive west)\n"
        "  --title TEXT       header title, at most 56 characters\n"
        "                     (default says the grid is synthetic)\n"
        "  --tag TEXT         header tag, at most 8 characters (default SYNTH)\n"
        "  --help             this text\n",
        stdout);
}

int fail(const std::string& message, int status = USAGE) {
    std::fprintf(stderr, "travok-grid synth: %s\n", message.c_str());
    return status;
}

// from_chars takes no leading blank or plus sign, and the end test refuses leftovers such as
// "0.25x". It does read "inf" and "nan", which isfinite() then turns away.
bool parse_number(std::string_view s, double& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

// A fraction such as "2.5" stops at the point and fails the end test, and 3000000000 is out of
// range for 32 bits. Negative counts pass here and are left to the caller's range check.
bool parse_count(std::string_view s, std::int32_t& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

// "A,B" into two values.
template <typename T, typename Parse>
bool parse_two(std::string_view s, T& a, T& b, Parse parse) {
    // The split is at the first comma, so "1,2,3" hands "2,3" to the second parse, which refuses
    // it. A value already stored in a stays there when b fails, so callers must give up on false.
    const auto comma = s.find(',');
    return comma != std::string_view::npos && parse(s.substr(0, comma), a) && parse(s.substr(comma + 1), b);
}

}  // namespace

// Options are applied from left to right to one GridPair that starts with the defaults, so a later
// --field or --shift replaces an earlier one. Limits on the pair as a whole are tested after the
// loop, and no file is written before they pass.
int synth(std::span<const std::string_view> args) {
    GridPair pair = synthetic_conus();
    std::string base;

    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string_view opt = args[k];
        if (opt == "--help" || opt == "-h") {
            usage();
            return OK;
        }
        if (!opt.starts_with("--")) {
            if (!base.empty()) return fail("more than one BASE given: '" + std::string(opt) + "'");
            base = std::string(core::pair_base(opt));
            continue;
        }
        // Tested before the index moves on, so that args[++k] stays in range. The value is taken
        // as it stands, which lets "-131,20" follow --origin despite its dash.
        if (k + 1 == args.size()) return fail("option " + std::string(opt) + " needs a value");
        const std::string_view val = args[++k];
        const std::string bad = "bad value for " + std::string(opt) + ": '" + std::string(val) + "'";
        if (opt == "--origin") {
            if (!parse_two(val, pair.lon0, pair.lat0, parse_number)) return fail(bad);
        } else if (opt == "--spacing") {
            if (!parse_two(val, pair.dlon, pair.dlat, parse_number) || pair.dlon <= 0.0 || pair.dlat <= 0.0)
                return fail(bad + " (two positive numbers)");
        } else if (opt == "--size") {
            if (!parse_two(val, pair.ncol, pair.nrow, parse_count) || pair.ncol < GRID_MIN_NCOL || pair.nrow < 2)
                return fail(bad + " (at least 23 columns and 2 rows)");
        } else if (opt == "--field") {
            if (val == "smooth") {
                pair.las = synthetic_latitude_shift;
                pair.los = synthetic_longitude_shift;
            } else if (val == "zero") {
                pair.las = pair.los = [](double, double) { return 0.0; };
            } else {
                return fail(bad + " (smooth or zero)");
            }
        } else if (opt == "--shift") {
            double las = 0.0, los = 0.0;
            if (!parse_two(val, las, los, parse_number)) return fail(bad);
            // Captured by value: las and los end with this branch, while the functions are needed
            // later, when the files are made.
            pair.las = [las](double, double) { return las; };
            pair.los = [los](double, double) { return los; };
        } else if (opt == "--title") {
            // size() counts bytes, so a letter that UTF-8 encodes in two bytes uses up two of the
            // 56.
            if (val.size() > GRID_TITLE_BYTES) return fail("the title holds at most 56 characters");
            pair.title = val;
        } else if (opt == "--tag") {
            if (val.size() > GRID_TAG_BYTES) return fail("the tag holds at most 8 characters");
            pair.tag = val;
        } else {
            return fail("unknown option " + std::string(opt) + " (try --help)");
        }
    }
    if (base.empty()) return fail("no BASE given (try --help)");
    // Both files are held in memory while written.
    if (static_cast<double>(pair.ncol) * pair.nrow > 5.0e7) return fail("the grid is too large (more than 50 million nodes)");
    // Single-precision header fields: an origin or spacing beyond that range is no grid.
    for (const double v : {pair.lon0, pair.lat0, pair.dlon, pair.dlat})
        if (!std::isfinite(static_cast<float>(v))) return fail("the origin and spacing must fit in single precision");

    try {
        // Silent when all goes well; an interrupt after the pair is in place must
        // not let the status say that nothing was written.
        write_all_whole(grid_pair_files(base, pair), {}, [&base] {
            // Runs while the signals are still only noted; write_all_whole flushes this line
            // before it lets the signal end the tool.
            if (signal_pending()) std::printf("wrote %s.las and %s.los\n", base.c_str(), base.c_str());
        });
    } catch (const ToolError& e) {
        // FAILED tells a write that went wrong from a faulty command line, which gives USAGE.
        return fail(e.what(), FAILED);
    }
    return OK;
}

}  // namespace travok::tool
