#include "system/grid_writer.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/file_access.hpp"

namespace travok {

namespace {

void put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes[at + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
}

void put_text(std::vector<unsigned char>& bytes, std::size_t at, const std::string& s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) bytes[at + k] = static_cast<unsigned char>(k < s.size() ? s[k] : ' ');
}

std::filesystem::path with_suffix(const std::filesystem::path& base, const char* suffix) {
    std::filesystem::path p = base;
    p += suffix;
    return p;
}

}  // namespace

std::vector<unsigned char> grid_header_bytes(const GridHeader& h) {
    std::vector<unsigned char> bytes(GRID_HEADER_BYTES, 0);
    put_text(bytes, 0, h.GTITLE, GRID_TITLE_BYTES);
    put_text(bytes, 56, h.GTAG, GRID_TAG_BYTES);
    put32(bytes, 64, std::bit_cast<std::uint32_t>(h.NCOL));
    put32(bytes, 68, std::bit_cast<std::uint32_t>(h.NROW));
    put32(bytes, 72, std::bit_cast<std::uint32_t>(h.NAUX));
    put32(bytes, 76, std::bit_cast<std::uint32_t>(h.XORIG));
    put32(bytes, 80, std::bit_cast<std::uint32_t>(h.XSPACE));
    put32(bytes, 84, std::bit_cast<std::uint32_t>(h.YORIG));
    put32(bytes, 88, std::bit_cast<std::uint32_t>(h.YSPACE));
    put32(bytes, 92, std::bit_cast<std::uint32_t>(h.RAUX));
    return bytes;
}

std::vector<unsigned char> grid_file_bytes(const GridHeader& h, const NodeValues& value, GridDamage damage) {
    const std::int64_t L = grid_record_bytes(h.NCOL);
    const std::int64_t rows = std::max<std::int64_t>(h.NROW, 0);
    const std::int64_t size = std::max<std::int64_t>(L * (rows + 1), GRID_HEADER_BYTES);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
    for (std::int32_t j = 1; j <= rows; ++j)
        for (std::int32_t i = 1; i <= h.NCOL; ++i)
            put32(bytes, static_cast<std::size_t>(L * j + 4 * i), std::bit_cast<std::uint32_t>(value(i, j)));
    // Written last: with NCOL below 23 the header lies over the start of the rows.
    const std::vector<unsigned char> head = grid_header_bytes(h);
    std::copy(head.begin(), head.end(), bytes.begin());
    switch (damage) {
    case GridDamage::none: break;
    case GridDamage::short_file: bytes.resize(GRID_HEADER_BYTES - 1); break;
    case GridDamage::truncated_rows: bytes.resize(bytes.size() - 4); break;
    }
    return bytes;
}

namespace {

// What a replacement does to one name, so that it can be undone.
struct Step {
    std::string target;     // the name as given
    std::string temp;       // the new file while it is not yet in place
    std::string backup;     // a second name of the old file while the files go in place
    bool moved = false;     // the old file was moved to backup rather than linked
    bool existed = false;   // the name was taken (a dangling link counts)
    bool in_place = false;  // the new file has the name
};

std::string folder_of(const std::string& path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : ".";
}

// A name of this program's own beside `path`: a dot file ending in ".tmp", so
// that one left behind by a power cut is plainly what it is.
std::string fresh_name(const std::string& path) {
    static unsigned counter = 0;
    const std::string leaf = std::filesystem::path(path).filename().string().substr(0, 64);
    return (std::filesystem::path(folder_of(path)) /
            ("." + leaf + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp"))
        .string();
}

constexpr int NAME_TRIES = 100;

int call(const std::function<int(const std::string&, const std::string&)>& f, const std::string& a,
         const std::string& b, int (*system)(const char*, const char*)) {
    if (f) return f(a, b);
    return system(a.c_str(), b.c_str()) == 0 ? 0 : errno;
}

int plain_rename(const char* from, const char* to) { return ::rename(from, to); }
// A link of the name itself: an old link is kept as the link it is.
int plain_link(const char* from, const char* to) { return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

// Whether the name is taken, and by nothing but a regular file (or a dangling link).
void check_target(Step& s) {
    struct stat st {};
    s.existed = ::lstat(s.target.c_str(), &st) == 0;
    if (s.existed && ::stat(s.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw GridWriteError("cannot write " + s.target + ": it is a " + file_kind(st.st_mode) +
                             ", not a regular file");
}

class Replacement {
public:
    explicit Replacement(std::vector<Step> steps) : steps_(std::move(steps)) {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        if (!done_) undo();
    }
    std::vector<Step>& steps() { return steps_; }
    void done() { done_ = true; }

    // Every name as it was, every file of this program's own gone, last step first.
    void undo() noexcept {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            Step& s = *it;
            if (!s.backup.empty() && (s.in_place || s.moved)) {
                ::rename(s.backup.c_str(), s.target.c_str());
            } else if (!s.backup.empty()) {
                ::unlink(s.backup.c_str());
            } else if (s.in_place) {
                ::unlink(s.target.c_str());  // no file had the name
            }
            if (!s.temp.empty()) ::unlink(s.temp.c_str());
            s.backup.clear();
            s.temp.clear();
            s.in_place = false;
        }
        done_ = true;
    }

private:
    std::vector<Step> steps_;
    bool done_ = false;
};

[[noreturn]] void fail(const Step& s, int err) { throw GridWriteError("cannot write " + s.target + ": " + std::strerror(err)); }

void write_temp(Step& s, const std::vector<unsigned char>& bytes, const std::function<bool()>& interrupted,
                const ReplaceCalls& calls) {
    FileHandle fd;
    int err = EEXIST;
    for (int k = 0; k < NAME_TRIES && err == EEXIST; ++k) {
        const std::string name = fresh_name(s.target);
        int raw = -1;
        do raw = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (raw < 0 && errno == EINTR);
        err = raw < 0 ? errno : 0;
        if (raw >= 0) {
            fd.reset(raw);
            s.temp = name;
        }
    }
    if (err) fail(s, err);
    // In pieces, so that an interrupt is heeded while a large file is written.
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < bytes.size();) {
        if (interrupted && interrupted()) throw WriteInterrupted{};
        const ssize_t w = ::write(fd.get(), bytes.data() + at, std::min(piece, bytes.size() - at));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) fail(s, errno);
        at += static_cast<std::size_t>(w);
    }
    if (const int err = calls.sync_temp ? calls.sync_temp(fd.get()) : ::fsync(fd.get()) == 0 ? 0 : errno) fail(s, err);
    if (::close(fd.release()) != 0) fail(s, errno);
}

// Gives the old file a second name: a link, or where the folder allows none,
// the old file moved aside (the name is then free for a moment).
int keep_old(Step& s, const ReplaceCalls& calls) {
    int err = EEXIST;
    for (int k = 0; k < NAME_TRIES && err == EEXIST; ++k) {
        const std::string name = fresh_name(s.target);
        err = call(calls.link_old, s.target, name, plain_link);
        if (err == 0) s.backup = name;
    }
    if (err == 0) return 0;
    for (int k = 0; k < NAME_TRIES; ++k) {
        const std::string name = fresh_name(s.target);
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0) continue;
        if (::rename(s.target.c_str(), name.c_str()) != 0) return errno;
        s.backup = name;
        s.moved = true;
        return 0;
    }
    return EEXIST;
}

constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Whether one of the signals held off during the renames is waiting.
bool held_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return false;
    return std::any_of(std::begin(HELD_SIGNALS), std::end(HELD_SIGNALS),
                       [&](int sig) { return sigismember(&pending, sig) == 1; });
}

// A folder whose entries changed is synced, so that the new names last; a
// folder that cannot be synced costs nothing but that.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

void replace_files(const std::vector<FileBytes>& files, const std::function<bool()>& interrupted,
                   const ReplaceCalls& calls) {
    std::vector<Step> steps(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        steps[k].target = files[k].path.string();
        check_target(steps[k]);
    }
    Replacement r(std::move(steps));
    for (std::size_t k = 0; k < files.size(); ++k) write_temp(r.steps()[k], files[k].bytes, interrupted, calls);
    if (interrupted && interrupted()) throw WriteInterrupted{};

    sigset_t held, before;
    sigemptyset(&held);
    for (const int sig : HELD_SIGNALS) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    int err = 0;
    Step* failed = nullptr;
    for (Step& s : r.steps()) {
        try {
            check_target(s);  // the name may have been given to another file meanwhile
        } catch (const GridWriteError&) {
            r.undo();
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        if (s.existed) err = keep_old(s, calls);
        if (err == 0) err = call(calls.rename_new, s.temp, s.target, plain_rename);
        if (err != 0) {
            failed = &s;
            break;
        }
        s.in_place = true;
        s.temp.clear();
    }
    if (failed) {
        const Step shown = *failed;
        r.undo();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        fail(shown, err);
    }
    // A signal that came during the renames: the old files still have their
    // second names, so the interrupted replacement is undone rather than reported.
    if (interrupted && held_pending()) {
        r.undo();
        for (const Step& s : r.steps()) sync_folder(folder_of(s.target));
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw WriteInterrupted{};
    }
    for (Step& s : r.steps()) {
        if (!s.backup.empty()) ::unlink(s.backup.c_str());
        s.backup.clear();
    }
    r.done();
    for (const Step& s : r.steps()) sync_folder(folder_of(s.target));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void write_file_whole(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    replace_files({FileBytes{path, bytes}});
}

void write_grid_file(const std::filesystem::path& path, const GridHeader& header, const NodeValues& value,
                     GridDamage damage) {
    write_file_whole(path, grid_file_bytes(header, value, damage));
}

double synthetic_latitude_shift(double lon, double lat) {
    return 0.3 + 0.6 * std::sin(lon / 9.0) * std::cos(lat / 7.0) + 0.2 * std::cos((lon + lat) / 11.0);
}

double synthetic_longitude_shift(double lon, double lat) {
    return 1.5 + 2.5 * std::cos(lon / 13.0) + 0.5 * std::sin(lat / 5.0);
}

GridPair synthetic_conus() {
    GridPair p;
    p.lon0 = -131.0;
    p.lat0 = 20.0;
    p.dlon = p.dlat = 0.25;
    p.ncol = 273;
    p.nrow = 121;
    p.las = synthetic_latitude_shift;
    p.los = synthetic_longitude_shift;
    return p;
}

GridHeader pair_header(const GridPair& pair) {
    GridHeader h;
    h.GTITLE = pair.title;
    h.GTAG = pair.tag;
    h.NCOL = pair.ncol;
    h.NROW = pair.nrow;
    h.XORIG = static_cast<float>(pair.lon0);
    h.XSPACE = static_cast<float>(pair.dlon);
    h.YORIG = static_cast<float>(pair.lat0);
    h.YSPACE = static_cast<float>(pair.dlat);
    return h;
}

NodeValues node_values(const GridHeader& h, const FieldValues& field) {
    return [h, field](std::int32_t i, std::int32_t j) {
        const double lon = static_cast<double>(h.XORIG) + static_cast<double>(i - 1) * static_cast<double>(h.XSPACE);
        const double lat = static_cast<double>(h.YORIG) + static_cast<double>(j - 1) * static_cast<double>(h.YSPACE);
        return static_cast<float>(field(lon, lat));
    };
}

std::vector<FileBytes> grid_pair_files(const std::filesystem::path& base, const GridPair& pair,
                                       const PairDamage& damage) {
    const GridHeader h = pair_header(pair);
    GridHeader hlos = h;
    if (damage.los_header) damage.los_header(hlos);
    std::vector<FileBytes> files;
    files.push_back({with_suffix(base, ".las"), grid_file_bytes(h, node_values(h, pair.las), damage.las)});
    files.push_back({with_suffix(base, ".los"), grid_file_bytes(hlos, node_values(hlos, pair.los), damage.los)});
    return files;
}

void write_grid_pair(const std::filesystem::path& base, const GridPair& pair, const PairDamage& damage) {
    replace_files(grid_pair_files(base, pair, damage));
}

}  // namespace travok
