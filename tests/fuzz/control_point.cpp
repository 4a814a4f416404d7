// The control-point record reader on arbitrary records: the input is the
// station file itself. Every record is read as a run reads it; every accepted
// control point is written back as the output writer writes an unconverted
// one, and that record must keep its length and the columns around the
// coordinates.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"
#include "formats/station_readers.hpp"
#include "formats/control_point_out.hpp"
#include "scratch.hpp"

namespace {

using namespace travok;
using fuzz::check;

// What an output record must hold: a passed-through record all of it, a
// rebuilt control point its first 44 and last 11 columns.
struct Expected {
    bool whole = false;
    std::string card;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Scratch& dir = fuzz::scratch();
    dir.write("points", std::string_view(reinterpret_cast<const char*>(data), size));
    std::istringstream keyboard;
    std::ostringstream screen;
    std::vector<Expected> expected;
    {
        Shared sh(keyboard, screen, dir.fd());
        sh.ch.IUSCR = 6;
        sh.ch.IUOUT = 101;
        sh.ch.IUIN = 102;
        check(sh.io.open_input(sh.ch.IUIN, "points") == 0, "the station file opens");
        check(sh.io.open_output(sh.ch.IUOUT, "out") == 0, "the output file opens");
        // The previous input's output goes, as a run's goes once its dialogue is complete.
        sh.io.replace_output(sh.ch.IUOUT);
        Station st;
        // Each call takes exactly one record, so a file of n lines ends within n + 1 calls.
        for (std::size_t calls = 0;; ++calls) {
            check(calls <= size + 1, "the reader comes to the end of the file");
            st.EOD = st.SKIP = false;
            RDCTRL(sh, st);
            if (st.EOD) break;
            if (st.SKIP) {
                // Passed through in its place, or refused and left out.
                if (sh.CARD.cols(8, 9) != "80") expected.push_back({true, sh.CARD.str()});
                continue;
            }
            check(st.IPREC >= 0 && st.IPREC <= 5, "the seconds precision is 0 to 5");
            // The position as read, written back unconverted: a reverse run
            // writes the NAD 27 triples, which the reader has just filled.
            PRINT3(sh, sh.ch.IUOUT, -1, st);
            expected.push_back({false, sh.CARD.str()});
        }
        sh.io.close(sh.ch.IUOUT);
    }
    const std::string out = dir.read("out");
    std::size_t at = 0;
    for (const Expected& e : expected) {
        const std::size_t end = out.find("\r\n", at);
        check(end != std::string::npos, "every record passed through or converted is in the output");
        const std::string_view record = std::string_view(out).substr(at, end - at);
        check(record.size() == 80, "every output record is 80 columns");
        if (e.whole) {
            check(record == e.card, "a passed-through record is copied unchanged");
        } else {
            check(record.substr(0, 44) == std::string_view(e.card).substr(0, 44) &&
                      record.substr(69) == std::string_view(e.card).substr(69),
                  "a rebuilt control point keeps the columns around its coordinates");
        }
        at = end + 2;
    }
    check(at == out.size(), "nothing else is in the output");
    return 0;
}
