#pragma once
// Where a layer dataset is written: a folder of its own beside the output,
// from which the finished files are renamed over the output's names all
// together, so that an existing output is replaced only by a whole one and a
// failed or interrupted run leaves the user's files as they were.

#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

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

class OutputPlace {
public:
    // Refuses an output that is one of `inputs` (however spelled) or that
    // exists and is not a regular file; then makes the folder beside it.
    OutputPlace(const std::string& output, const std::vector<FileId>& inputs);
    ~OutputPlace();  // removes the folder and whatever is still in it
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    // The name to write the dataset under: the output's file name, in the folder.
    const std::string& staged() const noexcept { return staged_; }
    // A sibling dataset's name there: the output's stem, then `suffix`, then its extension.
    std::string staged_sibling(const std::string& suffix) const;
    // The name that sibling has once placed, beside the output.
    std::string sibling(const std::string& suffix) const;

    // Syncs every file written in the folder and renames each over the name
    // it has beside the output, with SIGINT, SIGTERM and SIGHUP held off from
    // the first rename to the last; the old files' names of `stale` (files of
    // the old output that the new one does not have) are then removed. Every
    // target is checked first (again no input, no file of another kind). On
    // any failure nothing is replaced. Returns the names placed.
    std::vector<std::string> commit(const std::vector<FileId>& inputs, const std::vector<std::string>& stale);

private:
    std::string output_;   // as given
    std::string folder_;   // the folder of the output
    std::string staging_;  // the folder of our own beside it
    std::string staged_;
};

}  // namespace travok::vector
