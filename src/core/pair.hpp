#pragma once
// A grid pair, BASE.las and BASE.los, read into one area with every check
// made before a row is read: both files exist and are regular files, neither
// is held for another area already, each is as long as its header says, the
// headers agree, and the pair holds at most GRID_MAX_NODES nodes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/grid.hpp"
#include "core/grid_file.hpp"

namespace travok::core {

// The two files of a pair: 0 the latitude file (.las), 1 the longitude file (.los).
enum PairFile : int { LAS = 0, LOS = 1 };

// How the files of a pair are found, held and read: on the core's own
// descriptors, or on the units of a program that keeps them in its own table.
class PairFiles {
public:
    virtual ~PairFiles() = default;
    virtual bool exists(PairFile which, const std::string& name) = 0;
    // Whether the name, as spelled, is held open for an area already.
    virtual bool held(PairFile which, const std::string& name) = 0;
    // Opens an existing regular file; 0 or the system's error number.
    virtual int open(PairFile which, const std::string& name) = 0;
    // The bytes of a file that open() opened.
    virtual const ByteSource& source(PairFile which) const = 0;
    // Closes a file that open() opened; nothing when it is not open.
    virtual void close(PairFile which) = 0;
};

// Why a pair is refused.
enum class PairFault : std::uint8_t {
    none,
    missing,       // one file or both do not exist
    cannot_open,   // a file cannot be opened or read, or is damaged: status says why
    disagree,      // the headers do not agree
    already_open,  // a file is held for another area already
    too_large,     // more than GRID_MAX_NODES nodes
};

struct PairRead {
    PairFault fault = PairFault::none;
    int status = 0;  // cannot_open: the system's error number, or GRID_DAMAGED
    bool las_exists = false, los_exists = false;
    std::int64_t nodes = 0;  // too_large: the nodes the headers claim
    Grid grid;               // accepted: the area, without its name
};

// Reads the pair LASNAM / LOSNAM. Accepted, both files are left open for the
// caller to keep or close; refused, every file this call opened is closed.
PairRead read_pair(PairFiles& files, const std::string& LASNAM, const std::string& LOSNAM);

// The pair's files as the core holds them: descriptors opened relative to a
// folder, closed when it goes. A name is held when the caller's test says so.
class DescriptorPair final : public PairFiles {
public:
    explicit DescriptorPair(int dirfd) : dirfd_(dirfd) {}
    template <typename Held>
    DescriptorPair(int dirfd, Held held) : dirfd_(dirfd), held_(std::move(held)) {}
    bool exists(PairFile which, const std::string& name) override;
    bool held(PairFile which, const std::string& name) override;
    int open(PairFile which, const std::string& name) override;
    const ByteSource& source(PairFile which) const override;
    void close(PairFile which) override;

private:
    class Source;
    int dirfd_;
    std::function<bool(const std::string&)> held_;
    std::shared_ptr<Source> files_[2];
};

// The words of a refusal, as one sentence: the message boxes of the catalog
// put on one line, naming both files as shown and, when not empty, the area
// list record that named them:
//   The grid files 'B.las' and 'B.los' do not exist!
//   The grid file 'B.los' does not exist! However, the grid file 'B.las' does exist!
//   The grid file 'B.las' and/or grid file 'B.los' cannot be opened! (status 21)
//   The header information in grid files 'B.las' and 'B.los' do not agree! One or both of these files must be corrupted.
//   The grid file 'B.las' and the grid file 'B.los' have already been opened! These files will not be reopened.
//   The grid files 'B.las' and 'B.los' are too large! They hold N nodes, TRAVOK at most 67108864.
// With a record, " from record 'R'" follows the names in the first three.
std::string pair_fault_words(const PairRead& read, std::string_view las_shown, std::string_view los_shown,
                             std::string_view record = {});
// The status a refusal carries in an error: cannot_open's own, ENOENT for a
// missing file, GRID_DAMAGED for headers that disagree, EBUSY for a pair held
// already, EFBIG for one too large.
int pair_fault_status(const PairRead& read);

}  // namespace travok::core
