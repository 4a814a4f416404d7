#include "formats/control_point_out.hpp"

#include <array>

#include "formats/position.hpp"

namespace travok {

void PRINT3(Shared& sh, std::int32_t unit, std::int32_t IDIR, const Station& st) {
    if (st.IPREC < 0 || st.IPREC > 5) {
        const std::int32_t scr = sh.ch.IUSCR;
        sh.io.write(scr, "");
        sh.io.write(scr, " ******** PROGRAMMING ERROR **********");
        sh.io.rec().text(" ILLEGAL PRECISION VALUE IN SUBROUTINE PRINT3").i(st.IPREC, 5);
        sh.io.write(scr);
        sh.io.write(scr, " TRANSFORMED COORDINATES MAY BE INCORRECT!!");
        return;
    }

    const auto [lat, lon] = IDIR == -1 ? nad27_of(st) : nad83_of(st);

    // The record never claims more precision than its input had: the digits
    // beyond IPREC decimals are dropped, not rounded. The product is a double
    // on purpose: seconds read as 48.534 come back as 48534, where a wider
    // product would truncate to 48533.
    static constexpr std::array<double, 6> scale{1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0};
    const double P = scale[static_cast<std::size_t>(st.IPREC)];
    const auto LS = static_cast<long long>(lat.S * P);
    const auto LSL = static_cast<long long>(lon.S * P);
    const int digits = 2 + st.IPREC;
    const int pad = 5 - st.IPREC;

    sh.io.rec().a(st.CHEAD)
        .i0(lat.D, 2).i0(lat.M, 2).i0(LS, digits).blanks(pad).text("N")
        .i0(lon.D, 3).i0(lon.M, 2).i0(LSL, digits).blanks(pad).text("W")
        .a(st.CTAIL, 11);
    sh.io.write(unit);
}

}  // namespace travok
