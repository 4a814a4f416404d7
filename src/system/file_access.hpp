#pragma once
// The record layer's names for the core's regular-file access: one
// descriptor each, files opened only when they are regular, reads by position.

#include <cerrno>

#include "core/files.hpp"

namespace travok {

// A file descriptor of its own, closed when it goes: the core's.
using FileHandle = core::Descriptor;

// The status of a file read by position that is neither a regular file nor a
// folder (a FIFO, a device, a socket): the system's "Illegal seek", for such a
// file has no records to be read by number.
constexpr int NOT_REGULAR = ESPIPE;

// Opens an existing regular file, read only. Its kind is asked of the name
// before the open, so that no FIFO or device is ever opened, and again of the
// open file. 0 or the system's error number: EISDIR for a folder, NOT_REGULAR
// for any other kind that is no regular file. st describes the open file.
using core::open_regular;

// What kind of file a mode names, for messages: "regular file", "folder",
// "FIFO", "device", "socket" or "link".
using core::file_kind;

// Reads up to dst.size() bytes of a file from byte `at`, retrying after
// interruptions; got is less only where the file ends. 0 or the system's error number.
using core::read_at;

}  // namespace travok
