// The quicksort used for the file list (records reached by index) and for
// contiguous arrays of fixed-size elements (the notes table). Median of
// three, elements exchanged in place; not stable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kv {

// Negative when a goes before b.
using ElementCompare = std::function<int(const uint8_t* a, const uint8_t* b)>;
// The address of element i.
using ElementAt = std::function<uint8_t*(size_t index)>;

// Sorts elements first .. first+count-1 reached through `at`. The partition
// step passes over elements equal to the pivot.
void quicksortIndexed(size_t first, size_t count, size_t elementSize, const ElementAt& at,
                      const ElementCompare& compare);
// Sorts count elements of elementSize bytes at base. The partition step
// stops at elements equal to the pivot.
void quicksortArray(uint8_t* base, size_t count, size_t elementSize, const ElementCompare& compare);

}  // namespace kv
