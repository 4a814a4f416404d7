#pragma once
// Where a layer dataset is written: a folder of its own beside the output,
// from which the finished files are renamed over the output's names all
// together, so that an existing output is replaced only by a whole one and a
// failed or interrupted run leaves the user's files as they were.

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

#include "run_watch.hpp"

namespace travok::vector {

// A refusal or a failure to place the output; what() holds the words for the user.
struct PlaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file's identity, so that two spellings of one file are seen as one.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
// The identity of each of the names that exists (links followed).
std::vector<FileId> file_ids(const std::vector<std::string>& names);

// The file a /vsizip/ name writes (the archive), and the name inside it; for
// any other name, the name itself and nothing.
struct ArchiveName {
    std::string file, inner;
};
ArchiveName archive_of(const std::string& output);

class OutputPlace {
public:
    // Refuses an output that is one of `inputs` (however spelled) or that
    // exists and is not a regular file (an existing folder is an output
    // folder: the dataset's files go into it); removes the staging folders
    // of earlier runs into the same output whose run has ended, then makes
    // its own beside the output.
    OutputPlace(const std::string& output, const std::vector<FileId>& inputs);
    ~OutputPlace();  // removes the folder and whatever is still in it
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    // The name to write the dataset under: the output's name, in the folder.
    const std::string& staged() const noexcept { return staged_; }
    // Whether the output is a folder that exists: its files are replaced one by one.
    bool into_folder() const noexcept { return into_folder_; }
    // A /vsizip/ output: the archive holds the dataset.
    bool archive() const noexcept { return !inner_.empty(); }
    // `text` with the staging folder's names given as the names beside the
    // output: the layer library's messages name the files it writes.
    std::string shown(std::string text) const;
    // A sibling dataset's name there: the output's stem, then `suffix`, then its extension.
    std::string staged_sibling(const std::string& suffix) const;
    // The name that sibling has once placed, beside the output.
    std::string sibling(const std::string& suffix) const;

    // Syncs every file written in the folder and renames each over the name
    // it has beside the output, with SIGINT, SIGTERM and SIGHUP held off from
    // the first rename to the last; the old files' names of `stale` (files of
    // the old output that the new one does not have) and the sidecars of a
    // replaced Shapefile that the new one does not have are then removed.
    // Every target is checked first (again no input, no file of another
    // kind, no name the output did not give). On any failure nothing is
    // replaced. Returns the names placed.
    std::vector<std::string> commit(const std::vector<FileId>& inputs, const std::vector<std::string>& stale);

private:
    std::string output_;   // as given (the archive for a /vsizip/ output)
    std::string inner_;    // a /vsizip/ output: the name inside the archive
    std::string folder_;   // the folder the files are placed in
    std::string staging_;  // the folder of our own beside the output
    std::string staged_;
    std::string beside_;   // the prefix of the names beside the output ("" in the working folder)
    bool into_folder_ = false;
    int lock_fd_ = -1;     // held while the run lives: its staging folder is not stale
    std::optional<StagingGuard> guard_;
};

}  // namespace travok::vector
