/*
 * None of these functions looks at its text. The number readers set L to 0 and report no error, so
 * PRSDMS stops after one number and accepts an angle of 0.
 */
#include "input/fields.hpp"

namespace travok {

// Placeholders until the field readers are built.
Text<80> CCARD(std::span<char>, std::int32_t&, CardError& error) { error = CardError::none; return {}; }
double DCARD(std::span<char>, std::int32_t& L, CardError& error) { L = 0; error = CardError::none; return 0.0; }
std::int32_t ICARD(std::span<char>, std::int32_t& L, CardError& error) { L = 0; error = CardError::none; return 0; }
float RCARD(std::span<char>, std::int32_t& L, CardError& error) { L = 0; error = CardError::none; return 0.0f; }
void NBPOS(std::string_view, std::int32_t, std::int32_t& position) { position = 0; }

}  // namespace travok
