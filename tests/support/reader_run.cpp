#include "support/reader_run.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace travok::test {

ReaderRun::ReaderRun(std::string typed) : keyboard(std::move(typed)), sh(keyboard, screen, dir.fd()) {
    sh.ch.IUKEY = 5;
    sh.ch.IUSCR = 6;
    sh.ch.IUOUT = 101;
    sh.ch.IUIN = 102;
    sh.ch.IUAPR = 103;
}

void ReaderRun::station_file(std::string_view contents) {
    dir.write("stations", contents);
    ASSERT_EQ(sh.io.open_input(sh.ch.IUIN, "stations"), 0);
}

void ReaderRun::output_file() { ASSERT_EQ(sh.io.open_output(sh.ch.IUOUT, "out"), 0); }

std::vector<std::string> ReaderRun::output_records() {
    sh.io.close(sh.ch.IUOUT);
    return records_of(dir.read("out"));
}

std::vector<std::string> ReaderRun::take_screen() {
    sh.io.flush_screen();
    std::vector<std::string> lines = lines_of(screen.str());
    screen.str("");
    return lines;
}

}  // namespace travok::test
