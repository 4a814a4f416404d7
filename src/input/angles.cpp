#include "input/angles.hpp"

namespace travok {

// Placeholders until the angle conversions are built.
void DEGDMS(double, std::int32_t& d, std::int32_t& m, double& s) { d = 0; m = 0; s = 0.0; }
void PRSDMS(std::span<char>, std::int32_t&, double, double& angle, double& D, double& M, double& S,
            std::int32_t& count, DmsOutcome& outcome) {
    angle = D = M = S = 0.0; count = 1; outcome = DmsOutcome::unreadable;
}
void SPLTLL(const Text<80>&, std::int32_t, Text<40>&, std::int32_t& latL, Text<40>&, std::int32_t& lonL,
            SplitOutcome& outcome) { latL = lonL = 0; outcome = SplitOutcome::no_decimal_point; }

}  // namespace travok
