// TRAVOK: datum conversion of survey stations between NAD 27 and NAD 83.
// Without arguments the program holds its dialogue; with arguments it
// converts one station file as the command line says, without a question.

#include <iostream>
#include <string_view>
#include <vector>

#include "run/command_line.hpp"
#include "run/dtmain.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc <= 1) return travok::DTMAIN(std::cin, std::cout);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // Messages are written in whole records and flushed at the end of the run.
    std::cerr.unsetf(std::ios::unitbuf);
    return travok::run_command_line(args, std::cout, std::cerr);
}
