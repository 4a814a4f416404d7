// TRAVOK: datum conversion of survey stations between NAD 27 and NAD 83.
// The program takes no arguments: every choice is made in its dialogue.

#include <iostream>

#include "run/dtmain.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    return travok::DTMAIN(std::cin, std::cout);
}
