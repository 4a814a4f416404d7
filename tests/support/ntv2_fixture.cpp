/*
 * Builds the bytes of an NTv2 grid file in memory. ntv2_file sends each field through Ntv2Writer,
 * which appends 16-byte records, a key of 8 bytes and a value of 8, in the byte order chosen for
 * the file. The other functions make subgrids whose node values are known from their place or
 * their subgrid, so a test can tell which node or grid an answer came from.
 */
#include "support/ntv2_fixture.hpp"

#include <bit>
#include <cmath>

namespace travok::test {

namespace {

class Ntv2Writer {
public:
    explicit Ntv2Writer(bool big) : big_(big) {}
    void key(const std::string& k) {
        // Keys and text values fill exactly 8 bytes: short ones are padded with blanks, longer
        // ones are cut.
        for (std::size_t i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(i < k.size() ? k[i] : ' '));
    }
    void u32(std::uint32_t v) {
        // For 0x01020304 the bytes are 01 02 03 04 when big_ is set and 04 03 02 01 when it is
        // not, whatever the host's own order.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * (big_ ? 3 - i : i))));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * (big_ ? 7 - i : i))));
    }
    void integer(const std::string& k, std::int32_t v) {
        key(k);
        u32(std::bit_cast<std::uint32_t>(v));
        // The integer takes 4 bytes; these zeros fill the record up to 16.
        u32(0);
    }
    void real(const std::string& k, double v) {
        key(k);
        u64(std::bit_cast<std::uint64_t>(v));
    }
    void text(const std::string& k, const std::string& v) {
        key(k);
        key(v);
    }
    std::vector<unsigned char> b;

private:
    bool big_;
};

}  // namespace

// Longitudes are positive west, so west minus east is positive. Rounding guards against a quotient
// just under a whole number: 6 degrees at 0.25 give 24 steps, so 25 columns.
int columns_of(const Subgrid& g) { return static_cast<int>(std::lround((g.W_LONG - g.E_LONG) / g.LONG_INC)) + 1; }
int rows_of(const Subgrid& g) { return static_cast<int>(std::lround((g.N_LAT - g.S_LAT) / g.LAT_INC)) + 1; }

std::vector<unsigned char> ntv2_file(const Ntv2Fixture& s) {
    Ntv2Writer w(s.big_endian);
    w.integer("NUM_OREC", s.num_orec);
    w.integer("NUM_SREC", s.num_srec);
    w.integer("NUM_FILE", static_cast<std::int32_t>(s.subgrids.size()));
    w.text("GS_TYPE", s.gs_type);
    w.text("VERSION", "NTv2.0");
    w.text("SYSTEM_F", "OLD");
    w.text("SYSTEM_T", "NEW");
    for (const char* k : {"MAJOR_F", "MINOR_F", "MAJOR_T", "MINOR_T"}) w.real(k, 6378000.0);
    for (const Subgrid& g : s.subgrids) {
        const int cols = columns_of(g), rows = rows_of(g);
        w.text("SUB_NAME", g.name);
        w.text("PARENT", g.parent);
        w.text("CREATED", "01-01-24");
        w.text("UPDATED", "01-01-24");
        w.real("S_LAT", g.S_LAT);
        w.real("N_LAT", g.N_LAT);
        w.real("E_LONG", g.E_LONG);
        w.real("W_LONG", g.W_LONG);
        w.real("LAT_INC", g.LAT_INC);
        w.real("LONG_INC", g.LONG_INC);
        // A count that is given is used as it is, both in the header and for the number of nodes
        // written, even when it does not match the edges.
        const int count = g.count >= 0 ? g.count : cols * rows;
        w.integer("GS_COUNT", count);
        for (int k = 0; k < count; ++k) {
            // Nodes run from the south-east corner westward along a row, then north: with 25
            // columns, k = 27 is column 2 of row 1.
            const auto [lat, lon] = g.node(k % cols, k / cols);
            for (const float v : {lat, lon, 0.01f, 0.02f}) w.u32(std::bit_cast<std::uint32_t>(v));
        }
    }
    w.real("END", 0.0);
    return w.b;
}

// Edges, steps and shifts are all divided by per, so the grid covers the same ground in any unit:
// with per = 60 the south edge is 108000 / 60 = 1800 minutes.
Subgrid telling(double per) {
    Subgrid g;
    g.name = "TELL";
    g.S_LAT = 30.0 * 3600 / per;
    g.N_LAT = 31.0 * 3600 / per;
    g.E_LONG = 94.5 * 3600 / per;
    g.W_LONG = 100.5 * 3600 / per;
    g.LAT_INC = 0.5 * 3600 / per;
    g.LONG_INC = 0.25 * 3600 / per;
    // per is captured by value because the function is called after telling has returned. With per
    // = 1, column 2 of row 1 gives 1002 and -2002.
    g.node = [per](int c, int r) {
        return std::pair{static_cast<float>((1000.0 * r + c) / per), static_cast<float>(-(2000.0 * r + c) / per)};
    };
    return g;
}

Subgrid box(const std::string& name, const std::string& parent, double west, double east, double south, double north,
            double dlon, double dlat, float value) {
    Subgrid g;
    g.name = name;
    g.parent = parent;
    g.W_LONG = west * 3600;
    g.E_LONG = east * 3600;
    g.S_LAT = south * 3600;
    g.N_LAT = north * 3600;
    g.LONG_INC = dlon * 3600;
    g.LAT_INC = dlat * 3600;
    g.node = [value](int, int) { return std::pair{value, -value}; };
    return g;
}

Ntv2Fixture family() {
    Ntv2Fixture s;
    // The numbers are west, east, south, north, then the longitude and latitude steps. Each
    // subgrid comes to 25 columns and 3 rows; CHILD, for one, has 3 / 0.125 + 1 and 0.5 / 0.25 +
    // 1. CHILD and SIB meet at 96 W.
    s.subgrids = {box("CHILD", "TOP", 99, 96, 30.25, 30.75, 0.125, 0.25, 2),
                  box("TOP", "NONE", 100.5, 94.5, 30, 31, 0.25, 0.5, 1),
                  box("X/Y", "NONE", 90, 84, 30, 31, 0.25, 0.5, 5),
                  box("GRAND", "CHILD", 98.5, 97, 30.5, 30.625, 0.0625, 0.0625, 3),
                  box("SIB", "TOP", 96, 95, 30.5, 30.75, 1.0 / 24, 0.125, 4)};
    return s;
}

}  // namespace travok::test
