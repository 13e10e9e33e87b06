// Whole-file reading and replacing through the DOS calls.
#pragma once

#include <cstddef>
#include <string>

#include "platform/machine.h"

namespace kv {

// Reads a whole file through the DOS calls (at most maxBytes). 0, or the
// DOS error code.
int readDosFile(kvp::Machine& m, const std::string& path, std::string& out, size_t maxBytes);

// What replaceDosFile returns when the disk took fewer bytes than written.
constexpr int kDiskFull = -1;

// Replaces the file at path with data, or creates it, so that a failure
// never leaves it cut off (Machine::replaceFile): the data goes to a scratch
// file beside it first, which takes the file's place only when all of it is
// there; the file keeps its host name, and a link to it stays a link. 0, a
// DOS error code, or kDiskFull; on a failure the old file is untouched.
int replaceDosFile(kvp::Machine& m, const std::string& path, const std::string& data);

}  // namespace kv
