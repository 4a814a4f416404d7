/*
 * Opens the output file for a test, reads its records back and turns records into screen lines.
 */
#include "support/output_fixture.hpp"

namespace travok::test {

OutputFixture::OutputFixture() { EXPECT_EQ(sh.io.open_output(sh.ch.IUOUT, "out"), 0); }

std::vector<std::string> OutputFixture::file_records() {
    sh.io.close(sh.ch.IUOUT);
    return records_of(dir.read("out"));
}

std::vector<std::string> on_screen(const std::vector<std::string>& records) {
    std::vector<std::string> lines;
    // An empty record has no first character to drop, and substr(1) on it would throw.
    for (const std::string& r : records) lines.push_back(r.empty() ? r : r.substr(1));
    return lines;
}

}  // namespace travok::test
