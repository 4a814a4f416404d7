/*
 * Puts the readers' messages on the screen, building each record in sh.io.rec() and sending it
 * before the next is begun.
 */
#include "formats/messages.hpp"

#include <cstddef>
#include <cstdint>

#include "system/fields.hpp"

namespace travok {

void write_message(Shared& sh, std::string_view heading, std::string_view quoted,
                   std::initializer_list<std::string_view> explanation) {
    sh.io.rec().text(heading);
    sh.io.write(sh.ch.IUSCR);
    std::int32_t first = 0, last = 0;
    NBPOS(quoted, 1, first);
    NBPOS(quoted, 2, last);
    // Positions count from 1 and include both ends: two blanks, 45 N and a blank give first 3 and
    // last 6, so substr(2, 4). A blank text has first 0 and is shown as empty quotes; without that
    // case first - 1 would wrap round and substr would throw.
    const std::string_view shown =
        first == 0 ? std::string_view() : quoted.substr(static_cast<std::size_t>(first - 1),
                                                        static_cast<std::size_t>(last - first + 1));
    sh.io.rec().blanks(9).text("'").text(shown).text("'");
    sh.io.write(sh.ch.IUSCR);
    for (std::string_view line : explanation) {
        sh.io.rec().text(line);
        sh.io.write(sh.ch.IUSCR);
    }
    sh.io.write(sh.ch.IUSCR, "");
}

void write_message_P(Shared& sh, std::string_view record) {
    write_message(sh, " ERROR - in the following record:", record,
                  {"         Latitude and Longitudes must be positive!", "         Longitude is positive west."});
}

}  // namespace travok
