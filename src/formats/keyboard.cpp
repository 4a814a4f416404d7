/*
 * Asks on the screen for one station and reads its name, latitude and longitude from the keyboard,
 * in that order. read_coordinate sorts an answer into a coordinate, the end of entry or a refusal,
 * and settle turns the last two into EOD or SKIP, on which KEYSTA returns without asking further.
 * st receives its coordinates only after both answers are accepted, so a station broken off keeps
 * the old ones beside its new name.
 */
#include <cstdint>

#include "formats/angles.hpp"
#include "system/fields.hpp"
#include "formats/messages.hpp"
#include "formats/station_readers.hpp"

namespace travok {

namespace {

void write_entry_explanation(Shared& sh) {
    constexpr std::string_view lines[] = {
        "",
        " Latitudes and Longitudes may be entered"
        " in three formats:",
        "   (1) degrees, minutes, and decimal seconds, OR",
        "   (2) degrees, and decimal minutes OR",
        "   (3) decimal degrees.",
        " Degrees, minutes and seconds may be separated"
        " by blanks or commas.",
        " A latitude or longitude of 0 will end data"
        " entry.",
        "",
    };
    for (std::string_view line : lines) {
        sh.io.rec().text(line);
        sh.io.write(sh.ch.IUSCR);
    }
}

// Reports a failed read, of a name as well as of a coordinate; an answer that was read but cannot
// be parsed goes to message C or D instead.
void write_message_A(Shared& sh, const Text<40>& answer) {
    write_message(sh, " ERROR - in the answer:", answer, {"         Must enter number in prescribed format!"});
}

void write_message_B(Shared& sh, const Text<40>& answer) {
    write_message(sh, " ERROR - in the answer:", answer,
                  {"         Latitude and Longitudes must be positive!", "         Longitude is positive west."});
}

void write_message_C(Shared& sh, const Text<40>& answer) {
    write_message(sh, " ERROR - Illogical value for latitude in the answer:", answer,
                  {"         Latitude must be between 0 and 90 degrees.",
                   "         Minutes and seconds must be between 0"
                   " and 60."});
}

void write_message_D(Shared& sh, const Text<40>& answer) {
    write_message(sh, " ERROR - Illogical value for longitude in the answer:", answer,
                  {"         Longitude must be between 0 and 360 degrees.",
                   "         Minutes and seconds must be between 0"
                   " and 60."});
}

enum class Answer { coordinate, end_of_entry, refused };

// Reads one coordinate answer and checks it against its limit (90 for a
// latitude, 360 for a longitude); range_message reports an unreadable or out
// of range answer. A blank or all-zero answer, or the end of the keyboard
// input, ends data entry.
Answer read_coordinate(Shared& sh, double limit, void (*range_message)(Shared&, const Text<40>&), double& angle) {
    Text<40> answer;
    const ReadResult got = sh.io.read(sh.ch.IUKEY, answer);
    if (got == ReadResult::end) return Answer::end_of_entry;
    if (got == ReadResult::error) {
        write_message_A(sh, answer);
        return Answer::refused;
    }
    // Caught before PRSDMS, which therefore gets a length L of at least 1.
    if (answer.blank()) return Answer::end_of_entry;
    std::int32_t L = 0;
    // Mode 2 gives the position of the last non-blank: 45 30 followed by blanks gives L = 5.
    NBPOS(answer.view(), 2, L);
    Text<40> work = answer;  // PRSDMS consumes its text
    double D = 0.0, M = 0.0, S = 0.0;
    std::int32_t count = 0;
    DmsOutcome outcome{};
    PRSDMS(work.c, L, limit, angle, D, M, S, count, outcome);
    switch (outcome) {
        case DmsOutcome::unreadable:
        case DmsOutcome::out_of_range:
            // Quotes answer, not work, which PRSDMS has used up.
            range_message(sh, answer);
            return Answer::refused;
        case DmsOutcome::negative:
            write_message_B(sh, answer);
            return Answer::refused;
        case DmsOutcome::accepted:
            break;
    }
    // All three must be zero: 0 30 0 is a coordinate, while 0 0 0 ends entry, so a latitude or
    // longitude of exactly 0 cannot be entered.
    if (D == 0.0 && M == 0.0 && S == 0.0) return Answer::end_of_entry;
    return Answer::coordinate;
}

// Sets the flag that goes with an answer that gives no coordinate; true when
// the station is over.
bool settle(Answer a, Station& st) {
    if (a == Answer::end_of_entry) st.EOD = true;
    if (a == Answer::refused) st.SKIP = true;
    return a != Answer::coordinate;
}

}  // namespace

void KEYSTA(Shared& sh, std::int32_t NDONE, std::int32_t IDIR, Station& st) {
    // Cleared so that the name of the station before does not remain when the read meets the end
    // of the input. A blank name is accepted: unlike a blank coordinate, it does not end entry.
    st.STNAME.fill_blanks();
    sh.io.list(sh.ch.IUSCR, {" What is the NAME for this station or", " point?"});
    // The end of the keyboard input is the end of the stations, whichever question it meets.
    const ReadResult got = sh.io.read(sh.ch.IUKEY, st.STNAME);
    if (got == ReadResult::end) {
        st.EOD = true;
        return;
    }
    if (got == ReadResult::error) {
        // The message functions take a 40-character text, so STNAME is copied into one.
        write_message_A(sh, Text<40>(st.STNAME.view()));
        st.SKIP = true;
        return;
    }
    // As long as the caller passes 0, the explanation is shown again at each call that gets past
    // the name.
    if (NDONE == 0) write_entry_explanation(sh);
    if (IDIR == 1) {
        sh.io.list(sh.ch.IUSCR, {" What is its NAD 27 latitude?"});
    } else {
        if (NDONE == 1) write_entry_explanation(sh);
        sh.io.list(sh.ch.IUSCR, {" What is its NAD 83 latitude?"});
    }
    sh.io.list(sh.ch.IUSCR, {" "});

    double XLAT = 0.0;
    if (settle(read_coordinate(sh, 90.0, write_message_C, XLAT), st)) return;

    sh.io.list(sh.ch.IUSCR, {" "});
    sh.io.list(sh.ch.IUSCR, {IDIR == 1 ? " What is its NAD 27 longitude?" : " What is its NAD 83 longitude?",
                             "  (Longitude is positive west.)"});
    sh.io.list(sh.ch.IUSCR, {" "});

    double XLON = 0.0;
    if (settle(read_coordinate(sh, 360.0, write_message_D, XLON), st)) return;

    st.XLAT = XLAT;
    st.XLON = XLON;
    // The two answers may come in different forms; deriving both triples from decimal degrees
    // gives the station one common shape.
    DEGDMS(st.XLAT, st.IDLAT, st.IMLAT, st.SLAT);
    DEGDMS(st.XLON, st.IDLON, st.IMLON, st.SLON);
}

}  // namespace travok
