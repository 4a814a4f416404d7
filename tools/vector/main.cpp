// travok-vector: GIS layers converted between NAD 27 and NAD 83.

#include <iostream>
#include <string_view>
#include <vector>

#include "system/signals.hpp"
#include "gdal_sanitizers.hpp"
#include "vector_run.hpp"

int main(int argc, char** argv) {
    travok::catch_signals();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const int status = travok::vector::run_vector(args, std::cout, std::cerr);
    // The staged output is gone; now end as the signal that stopped the run would have.
    if (const int sig = travok::signal_pending()) travok::end_as_signal(sig);
    return status;
}
