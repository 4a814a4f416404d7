/*
 * Turns one-character answers into decisions and sends fixed texts to the screen unit, keeping no
 * state of its own.
 */
#include "dialogue/prompts.hpp"

#include "system/field_reads.hpp"

namespace travok {

bool answered(const Text<1>& ANS, char letter) {
    const char c = ANS.col(1);
    // The second test shifts the capital to its small letter: 'N' is 78 - 65 + 97 = 110, which is
    // 'n'.
    return c == letter || c == letter - 'A' + 'a';
}

void read_digit(const Text<1>& ANS, std::int32_t& VALUE, std::int32_t& IOS) {
    std::int32_t value = 0;
    // Read into a local first, so that a refused answer cannot disturb VALUE.
    if (!read_int_field(ANS.view(), false, value)) {
        IOS = 1;
        return;
    }
    VALUE = value;
    IOS = 0;
}

void refuse_format(Shared& sh, bool not_a_digit) {
    if (not_a_digit)
        sh.io.list(sh.ch.IUSCR, {" Gotta pick '1' or '2' or '3' -", " sorry try again."});
    else
        sh.io.list(sh.ch.IUSCR, {" Gotta pick one of these -", " sorry try again."});
}

void list_each(Shared& sh, std::initializer_list<std::string_view> texts) {
    for (const std::string_view t : texts) sh.io.list(sh.ch.IUSCR, {t});
}

void write_screen(Shared& sh, std::initializer_list<std::string_view> records) {
    for (const std::string_view r : records) sh.io.write(sh.ch.IUSCR, r);
}

void page_break(Shared& sh) {
    sh.io.rec().ff();
    sh.io.write(sh.ch.IUSCR);
}

void pause(Shared& sh, int indent) {
    // The prompt must be written before the read below, which holds the run.
    sh.io.rec().blanks(indent).text("(Hit RETURN to continue.)");
    sh.io.write(sh.ch.IUSCR);
    Text<1> ANS;
    sh.io.answer(ANS);
}

}  // namespace travok
