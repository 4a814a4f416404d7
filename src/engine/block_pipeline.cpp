#include "engine/block_pipeline.hpp"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace travok {

namespace {

// Beyond this many the run's own thread, which writes every record, sets the
// pace anyway, and each thread more only holds more blocks in memory.
constexpr int MAX_THREADS = 32;

}  // namespace

ThreadSetting thread_setting() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) != 0 ? 1 : std::clamp(CPU_COUNT(&set), 1, MAX_THREADS);
    // By default a converting thread for every processor but the two that
    // the output's threads keep busy (the one that takes the blocks in
    // order and the one that writes them): a converting thread more than
    // the processors can run waits for one, holding up the blocks after it.
    const int standard = processors >= 4 ? processors - 2 : processors;
    const char* v = std::getenv("TRAVOK_THREADS");
    // Unset or empty: the default, without a word.
    if (!v || !*v) return {standard, ""};
    const std::string_view s(v);
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    const bool whole = end == s.data() + s.size() && s.front() != '-';
    if (ec == std::errc() && whole && n >= 1 && n <= MAX_THREADS) return {n, ""};
    const std::string value = "TRAVOK_THREADS='" + std::string(s) + "'";
    const std::string most = std::to_string(MAX_THREADS);
    if (whole && (ec == std::errc::result_out_of_range || (ec == std::errc() && n > MAX_THREADS)))
        return {MAX_THREADS, value + " is more than " + most + ": " + most + " threads are used"};
    return {standard, value + " is not a whole number from 1 to " + most + ": " + std::to_string(standard) +
                          (standard == 1 ? " thread is" : " threads are") + " used, the default"};
}

int conversion_threads() { return thread_setting().threads; }

}  // namespace travok
