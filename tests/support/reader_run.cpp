/*
 * Readies what a reader needs around one call: station_file and output_file connect files of the
 * folder to IUIN and IUOUT, and output_records closes IUOUT before reading the file back.
 */
#include "support/reader_run.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace travok::test {

ReaderRun::ReaderRun(std::string typed) : console(dir, std::move(typed)), sh(console.sh) {}

void ReaderRun::station_file(std::string_view contents) {
    dir.write("stations", contents);
    ASSERT_EQ(sh.io.open_input(sh.ch.IUIN, "stations"), 0);
}

void ReaderRun::output_file() { ASSERT_EQ(sh.io.open_output(sh.ch.IUOUT, "out"), 0); }

std::vector<std::string> ReaderRun::output_records() {
    sh.io.close(sh.ch.IUOUT);
    return records_of(dir.read("out"));
}

}  // namespace travok::test
