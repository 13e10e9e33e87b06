// Whole-file reading through the DOS calls.
#pragma once

#include <cstddef>
#include <string>

#include "platform/machine.h"

namespace kv {

// Reads a whole file through the DOS calls (at most maxBytes). 0, or the
// DOS error code.
int readDosFile(kvp::Machine& m, const std::string& path, std::string& out, size_t maxBytes);

}  // namespace kv
