/*
 * Turns a latitude file and a longitude file into one Grid, and a refused pair into a sentence and
 * a status number. read_pair works through the PairFiles interface: it opens LAS and reads its
 * header, does the same for LOS, compares the headers, then reads the rows, and the first check
 * that fails sets the fault and skips the rest. DescriptorPair implements that interface on
 * descriptors, with one slot per file that open() fills and close() empties. The wording and
 * status functions use only the PairRead, so they work after the files are closed.
 */
#include "core/pair.hpp"

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

#include "common/text.hpp"
#include "core/files.hpp"

namespace travok::core {

namespace {

// Opens one file of the pair and reads its header; the file is closed again
// when either fails.
int open_checked(PairFiles& files, PairFile which, const std::string& name, GridHeader& header,
                 std::int32_t& rows) {
    if (const int status = files.open(which, name); status != 0) return status;
    const int status = read_grid_header(files.source(which), header, rows);
    if (status != 0) files.close(which);
    return status;
}

}  // namespace

PairRead read_pair(PairFiles& files, const std::string& LASNAM, const std::string& LOSNAM) {
    PairRead r;
    GridHeader las, los;
    std::int32_t las_rows = 0, los_rows = 0;
    bool las_opened = false, los_opened = false;
    std::vector<float> las_values, los_values;

    r.las_exists = files.exists(LAS, LASNAM);
    if (r.las_exists && files.held(LAS, LASNAM)) {
        // LOS has not been looked up yet, so los_exists stays false here, and in the next branch,
        // whatever the folder holds.
        r.fault = PairFault::already_open;
    } else if (r.las_exists && (r.status = open_checked(files, LAS, LASNAM, las, las_rows)) != 0) {
        r.fault = PairFault::cannot_open;
    } else {
        // A missing LAS also arrives here, because both tests above need las_exists. LOS is still
        // looked up, so that the words can say which file is missing. An existing LAS has been
        // opened by now, hence the plain copy.
        las_opened = r.las_exists;
        r.los_exists = files.exists(LOS, LOSNAM);
        const bool los_held = files.held(LOS, LOSNAM);
        if (!r.las_exists || !r.los_exists) {
            // Missing is tested before held: with LAS absent and LOS held, the pair counts as
            // missing.
            r.fault = PairFault::missing;
        } else if (los_held) {
            r.fault = PairFault::already_open;
        } else if ((r.status = open_checked(files, LOS, LOSNAM, los, los_rows)) != 0) {
            r.fault = PairFault::cannot_open;
        } else {
            los_opened = true;
            // Both headers and both sizes are checked before any row is read.
            if (!headers_agree(las, los)) {
                r.fault = PairFault::disagree;
            } else if (grid_nodes(las) > GRID_MAX_NODES) {
                // Counting las alone is enough once the headers agree.
                r.fault = PairFault::too_large;
                r.nodes = grid_nodes(las);
            } else if ((r.status = read_grid_rows(files.source(LAS), las, las_rows, las_values)) != 0 ||
                       (r.status = read_grid_rows(files.source(LOS), los, los_rows, los_values)) != 0) {
                // The || stops at the first failure, so status keeps the error of the file that
                // failed.
                r.fault = PairFault::cannot_open;
            }
        }
    }
    if (r.fault != PairFault::none) {
        // Only what this call opened is closed: a held name belongs to an earlier area.
        if (las_opened) files.close(LAS);
        if (los_opened) files.close(LOS);
        return r;
    }
    Grid& g = r.grid;
    g.ARXMIN = las.XORIG;
    g.ARYMIN = las.YORIG;
    g.ARXMAX = grid_east_edge(las);
    g.ARYMAX = grid_north_edge(las);
    // Spacings are kept as magnitudes: an XSPACE of -0.25 gives an ARDX of 0.25.
    g.ARDX = std::fabs(static_cast<double>(las.XSPACE));
    g.ARDY = std::fabs(static_cast<double>(las.YSPACE));
    g.ARNCOL = las.NCOL;
    g.nrow = las_rows;
    g.las = std::move(las_values);
    g.los = std::move(los_values);
    return r;
}

class DescriptorPair::Source final : public ByteSource {
public:
    Descriptor fd;
    int size(std::int64_t& bytes) const override {
        struct stat st {};
        bytes = 0;
        // Asks the open descriptor, not the name, so the size belongs to the file being read even
        // if the name now leads elsewhere.
        if (::fstat(fd.get(), &st) != 0) return errno;
        bytes = static_cast<std::int64_t>(st.st_size);
        return 0;
    }
    int read(std::int64_t at, std::span<unsigned char> dst, std::size_t& got) const override {
        return read_at(fd.get(), at, dst, got);
    }
};

bool DescriptorPair::exists(PairFile, const std::string& name) { return core::exists(dirfd_, name); }

// Without a test from the caller held_ is empty, and calling it would throw; no name is held then.
bool DescriptorPair::held(PairFile, const std::string& name) { return held_ && held_(name); }

int DescriptorPair::open(PairFile which, const std::string& name) {
    auto f = std::make_shared<Source>();
    struct stat st {};
    if (const int err = open_regular(dirfd_, name, f->fd, st)) return err;
    // Stored only after a successful open, so a failure leaves the slot as it was.
    files_[which] = std::move(f);
    return 0;
}

const ByteSource& DescriptorPair::source(PairFile which) const { return *files_[which]; }

// A reference obtained from source() must not be used after this.
void DescriptorPair::close(PairFile which) { files_[which].reset(); }

std::string pair_fault_words(const PairRead& read, std::string_view las_shown, std::string_view los_shown,
                             std::string_view record) {
    const std::string las = single_quoted(las_shown), los = single_quoted(los_shown);
    const std::string from = record.empty() ? std::string() : " from record " + single_quoted(record);
    switch (read.fault) {
    case PairFault::missing:
        if (!read.las_exists && !read.los_exists) return "The grid files " + las + " and " + los + from + " do not exist!";
        // With only LOS missing, las_exists is true, so LOS is named first as absent and LAS
        // second as present.
        return "The grid file " + (read.las_exists ? los : las) + from + " does not exist! However, the grid file " +
               (read.las_exists ? las : los) + " does exist!";
    case PairFault::cannot_open:
        return "The grid file " + las + " and/or grid file " + los + from + " cannot be opened! (status " +
               std::to_string(read.status) + ")";
    case PairFault::disagree:
        return "The header information in grid files " + las + " and " + los +
               " do not agree! One or both of these files must be corrupted.";
    case PairFault::already_open:
        return "The grid file " + las + " and the grid file " + los +
               " have already been opened! These files will not be reopened.";
    case PairFault::too_large:
        return "The grid files " + las + " and " + los + " are too large! They hold " + std::to_string(read.nodes) +
               " nodes, TRAVOK at most " + std::to_string(GRID_MAX_NODES) + ".";
    case PairFault::none:
        break;
    }
    return {};
}

int pair_fault_status(const PairRead& read) {
    switch (read.fault) {
    // Never 0 for a result of read_pair, which chooses cannot_open only on a nonzero status.
    case PairFault::cannot_open: return read.status;
    case PairFault::missing: return ENOENT;
    case PairFault::disagree: return GRID_DAMAGED;
    case PairFault::already_open: return EBUSY;
    case PairFault::too_large: return EFBIG;
    case PairFault::none: break;
    }
    return 0;
}

}  // namespace travok::core
