// travok-bench-gen: writes the station files of the benchmark. N random
// stations strictly inside a rectangle, the same points in four files:
//   stations.t2    Free Format Type 2, decimal degrees (coordinates, then name)
//   stations.t1    Free Format Type 1, degrees minutes seconds (name, then coordinates)
//   stations.cp    control-point records, one *80* record per station
//   stations.peer  "lon lat 0 0", longitude east-positive, for the peer program
//                  and for TRAVOK's coordinate columns (-f lonlat)
//   stations.csv   CSV with a header row: name, latitude, longitude, height
// The points come from a fixed seed, so every run converts the same stations.
// Files are written as they are generated: memory stays the same for any N.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast, and the same sequence on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_out(const std::string& path) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        std::fprintf(stderr, "travok-bench-gen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    static constexpr std::size_t buffer = 1 << 20;
    std::setvbuf(f.get(), nullptr, _IOFBF, buffer);
    return f;
}

// Appends to a line being built.
struct Line {
    char buf[128];
    std::size_t n = 0;

    void clear() { n = 0; }
    void text(std::string_view s) {
        std::memcpy(buf + n, s.data(), s.size());
        n += s.size();
    }
    void pad_to(std::size_t column) {  // blanks up to and including column - 1
        while (n < column - 1) buf[n++] = ' ';
    }
    // A fixed-point number right-aligned in w columns.
    void fixed(double v, int w, int d) {
        char t[64];
        const auto r = std::to_chars(t, t + sizeof t, v, std::chars_format::fixed, d);
        const std::size_t len = static_cast<std::size_t>(r.ptr - t);
        for (std::size_t k = len; k < static_cast<std::size_t>(w); ++k) buf[n++] = ' ';
        text(std::string_view(t, len));
    }
    // An integer in w columns, right-aligned, or with leading zeros.
    void integer(long long v, int w, bool zeros) {
        char t[32];
        const auto r = std::to_chars(t, t + sizeof t, v);
        const std::size_t len = static_cast<std::size_t>(r.ptr - t);
        for (std::size_t k = len; k < static_cast<std::size_t>(w); ++k) buf[n++] = zeros ? '0' : ' ';
        text(std::string_view(t, len));
    }
    void end(std::FILE* f) {
        buf[n++] = '\n';
        std::fwrite(buf, 1, n, f);
    }
};

// An angle in degrees, minutes and seconds with five decimals, split in whole
// units of 1e-5 seconds so that the seconds never print as 60.
struct Dms {
    long long D, M, S5;  // S5: seconds times 100000
};
Dms to_dms(double degrees) {
    constexpr long long per_degree = 3600LL * 100000LL;
    const long long t = std::llround(degrees * 3600.0 * 100000.0);
    return {t / per_degree, (t % per_degree) / (60LL * 100000LL), t % (60LL * 100000LL)};
}

void usage() {
    std::fputs("usage: travok-bench-gen N WEST SOUTH EAST NORTH MARGIN FOLDER\n"
               "  N stations strictly inside [WEST+MARGIN, EAST-MARGIN] x [SOUTH+MARGIN, NORTH-MARGIN],\n"
               "  degrees, longitude east-positive; files stations.{t2,t1,cp,peer,csv} in FOLDER.\n",
               stderr);
}

bool number(const char* s, double& v) {
    char* end = nullptr;
    v = std::strtod(s, &end);
    return end != s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        usage();
        return 2;
    }
    double count = 0, west = 0, south = 0, east = 0, north = 0, margin = 0;
    if (!number(argv[1], count) || !number(argv[2], west) || !number(argv[3], south) || !number(argv[4], east) ||
        !number(argv[5], north) || !number(argv[6], margin) || count < 1 || west + margin >= east - margin ||
        south + margin >= north - margin) {
        usage();
        return 2;
    }
    const long long N = static_cast<long long>(count);
    const std::string folder = argv[7];
    File t2 = open_out(folder + "/stations.t2");
    File t1 = open_out(folder + "/stations.t1");
    File cp = open_out(folder + "/stations.cp");
    File peer = open_out(folder + "/stations.peer");
    File csv = open_out(folder + "/stations.csv");
    std::fputs("name,lat,lon,height\n", csv.get());

    // A header record of another kind: a control-point file is more than its *80* records.
    std::fputs("000001*AA*TRAVOK BENCHMARK STATIONS - SYNTHETIC, NOT SURVEY DATA\n", cp.get());

    Random rng{20240601};
    const double x0 = west + margin, dx = (east - margin) - x0;
    const double y0 = south + margin, dy = (north - margin) - y0;
    Line line;
    char name[32];
    for (long long k = 1; k <= N; ++k) {
        // Nine decimals, as the Type 2 and the peer files carry them; the
        // degree-minute-second files hold the same point to 1e-5 seconds.
        const double lat = std::round((y0 + dy * rng.unit()) * 1e9) / 1e9;
        const double lon = std::round((x0 + dx * rng.unit()) * 1e9) / 1e9;
        const double lonw = -lon;
        const int name_len = std::snprintf(name, sizeof name, "BENCH %09lld", k);
        const std::string_view stname(name, static_cast<std::size_t>(name_len));

        line.clear();
        line.fixed(lat, 14, 9);
        line.text("  ");
        line.fixed(lonw, 14, 9);
        line.pad_to(41);
        line.text(stname);
        line.end(t2.get());

        const Dms la = to_dms(lat), lo = to_dms(lonw);
        line.clear();
        line.text(stname);
        line.pad_to(41);
        line.integer(la.D, 2, false);
        line.text(" ");
        line.integer(la.M, 2, false);
        line.text(" ");
        line.fixed(static_cast<double>(la.S5) / 100000.0, 8, 5);
        line.text("  ");
        line.integer(lo.D, 3, false);
        line.text(" ");
        line.integer(lo.M, 2, false);
        line.text(" ");
        line.fixed(static_cast<double>(lo.S5) / 100000.0, 8, 5);
        line.end(t1.get());

        // Columns: 1-6 sequence, 7-10 *80*, 11-13 serial, 15-44 name, 45-56
        // latitude, 57-69 longitude, 70-80 elevation and codes.
        line.clear();
        line.integer((k + 1) % 1000000, 6, true);
        line.text("*80*");
        line.integer(k % 1000, 3, true);
        line.text(" ");
        line.text(stname);
        line.pad_to(45);
        line.integer(la.D, 2, true);
        line.integer(la.M, 2, true);
        line.integer(la.S5, 7, true);
        line.text("N");
        line.integer(lo.D, 3, true);
        line.integer(lo.M, 2, true);
        line.integer(lo.S5, 7, true);
        line.text("W");
        line.text(" 277");
        line.end(cp.get());

        line.clear();
        line.fixed(lon, 0, 9);
        line.text(" ");
        line.fixed(lat, 0, 9);
        line.text(" 0 0");
        line.end(peer.get());

        line.clear();
        line.text(stname);
        line.text(",");
        line.fixed(lat, 0, 9);
        line.text(",");
        line.fixed(lon, 0, 9);
        line.text(",0");
        line.end(csv.get());
    }
    for (File* f : {&t2, &t1, &cp, &peer}) {
        if (std::fflush(f->get()) != 0 || std::ferror(f->get())) {
            std::fprintf(stderr, "travok-bench-gen: writing the station files failed: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
