/*
 * Runs kv::quicksortArray and kv::quicksortIndexed over the same kind of packed 6-byte elements
 * and checks what comes back. pack lays the test elements out as raw bytes, the sort reorders them
 * in place through byKey, and unpack reads them back for expectSorted. A further test counts
 * comparisons on large lopsided inputs, and the last one checks that a sort of part of the
 * elements leaves its neighbours alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "system/sort.h"

namespace {

// 6-byte elements: a 16-bit key and a 32-bit serial that tells elements
// apart, so a lost or duplicated element shows.
struct Elem {
    uint16_t key;
    uint32_t serial;
};
constexpr size_t kSize = 6;

// The fields are copied one at a time because Elem usually has padding between them, while the
// packed form has none. memcpy is also needed since the serial of element 0 starts at byte 2,
// which is not aligned for a uint32_t.
std::vector<uint8_t> pack(const std::vector<Elem>& v) {
    std::vector<uint8_t> out(v.size() * kSize);
    for (size_t i = 0; i < v.size(); ++i) {
        std::memcpy(&out[i * kSize], &v[i].key, 2);
        std::memcpy(&out[i * kSize + 2], &v[i].serial, 4);
    }
    return out;
}

Elem unpack(const uint8_t* p) {
    Elem e;
    std::memcpy(&e.key, p, 2);
    std::memcpy(&e.serial, p + 2, 4);
    return e;
}

// Both keys are widened to int first, so the difference stays within -65535 to 65535 and cannot
// wrap. The serial takes no part: elements with equal keys compare as 0 and may end in either
// order.
int byKey(const uint8_t* a, const uint8_t* b) { return int(unpack(a).key) - int(unpack(b).key); }

void expectSorted(const std::vector<Elem>& input, const std::vector<Elem>& output) {
    ASSERT_EQ(input.size(), output.size());
    // Starting at 1 keeps i - 1 valid and skips empty and one-element outputs. A failed ASSERT
    // leaves only this helper, so the calling test goes on to its next input.
    for (size_t i = 1; i < output.size(); ++i) ASSERT_LE(output[i - 1].key, output[i].key) << i;
    std::vector<uint32_t> a, b;
    for (auto& e : input) a.push_back(e.serial);
    for (auto& e : output) b.push_back(e.serial);
    // Sorting moves the serials about, so both lists are put in order before they are compared as
    // sets with repeats.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

std::vector<std::vector<Elem>> inputs() {
    std::vector<std::vector<Elem>> all;
    // The fixed seed gives every call the same inputs, so a failure can be repeated.
    std::mt19937 rng(7);
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 16, 100, 1000}) {
        for (int keys : {2, 50, 65535}) {
            std::vector<Elem> v;
            for (size_t i = 0; i < n; ++i) v.push_back({uint16_t(rng() % uint32_t(keys)), uint32_t(i)});
            all.push_back(v);
        }
    }
    // Sorted, reversed and all-equal inputs.
    std::vector<Elem> up, down, same;
    for (uint32_t i = 0; i < 500; ++i) {
        up.push_back({uint16_t(i), i});
        down.push_back({uint16_t(500 - i), i});
        same.push_back({7, i});
    }
    all.push_back(up);
    all.push_back(down);
    all.push_back(same);
    return all;
}

TEST(Quicksort, ArrayFormSortsEveryShape) {
    for (const auto& in : inputs()) {
        std::vector<uint8_t> bytes = pack(in);
        kv::quicksortArray(bytes.data(), in.size(), kSize, byKey);
        std::vector<Elem> out;
        for (size_t i = 0; i < in.size(); ++i) out.push_back(unpack(&bytes[i * kSize]));
        expectSorted(in, out);
    }
}

TEST(Quicksort, IndexedFormSortsRecordsInSeparateBlocks) {
    for (const auto& in : inputs()) {
        // Records kept in blocks of 8, reached by index only.
        std::vector<std::vector<uint8_t>> blocks((in.size() + 7) / 8, std::vector<uint8_t>(8 * kSize));
        std::vector<uint8_t> bytes = pack(in);
        // Index 13, for example, goes to block 1, slot 5, byte 30. Each block is its own
        // allocation, so stepping by kSize from one element does not reach the next block.
        for (size_t i = 0; i < in.size(); ++i) std::memcpy(&blocks[i / 8][(i % 8) * kSize], &bytes[i * kSize], kSize);
        kv::ElementAt at = [&](size_t i) { return &blocks[i / 8][(i % 8) * kSize]; };
        kv::quicksortIndexed(0, in.size(), kSize, at, byKey);
        std::vector<Elem> out;
        for (size_t i = 0; i < in.size(); ++i) out.push_back(unpack(at(i)));
        expectSorted(in, out);
    }
}

// Inputs that make a median-of-three quicksort split off one element at a
// time: many equal keys (the indexed form passes over elements equal to the
// pivot) and few distinct ones. Both forms stay within n log n comparisons.
TEST(Quicksort, LopsidedInputsStayWithinNLogN) {
    const size_t n = 200000;
    struct Shape {
        const char* what;
        uint16_t (*key)(size_t i);
    };
    // The organ pipe climbs to 50000 at i = 100000 and falls back to 0, so its keys fit in 16
    // bits.
    const Shape shapes[] = {
        {"all equal", [](size_t) { return uint16_t(7); }},
        {"two keys", [](size_t i) { return uint16_t(i % 2); }},
        {"organ pipe", [](size_t i) { return uint16_t(i < 100000 ? i / 2 : (200000 - i) / 2); }},
    };
    for (const Shape& sh : shapes) {
        std::vector<Elem> in;
        for (size_t i = 0; i < n; ++i) in.push_back({sh.key(i), uint32_t(i)});
        for (bool indexed : {true, false}) {
            std::vector<uint8_t> bytes = pack(in);
            size_t compares = 0;
            kv::ElementCompare counted = [&](const uint8_t* a, const uint8_t* b) {
                ++compares;
                return byKey(a, b);
            };
            if (indexed) {
                kv::ElementAt at = [&](size_t i) { return &bytes[i * kSize]; };
                kv::quicksortIndexed(0, n, kSize, at, counted);
            } else {
                kv::quicksortArray(bytes.data(), n, kSize, counted);
            }
            std::vector<Elem> out;
            for (size_t i = 0; i < n; ++i) out.push_back(unpack(&bytes[i * kSize]));
            expectSorted(in, out);
            // log2(200,000) is about 18.
            EXPECT_LT(compares, 8 * 18 * n) << sh.what << (indexed ? " indexed" : " array");
        }
    }
}

TEST(Quicksort, IndexedFormSortsOnlyTheGivenRange) {
    std::vector<Elem> in;
    for (uint32_t i = 0; i < 20; ++i) in.push_back({uint16_t(20 - i), i});
    std::vector<uint8_t> bytes = pack(in);
    kv::ElementAt at = [&](size_t i) { return &bytes[i * kSize]; };
    // The second argument is a count, not an end: elements 5 to 14 are sorted. Their keys run from
    // 15 down to 6 beforehand, so a sort that strayed outside would move the larger keys in front.
    kv::quicksortIndexed(5, 10, kSize, at, byKey);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(unpack(at(i)).serial, i);
    for (size_t i = 15; i < 20; ++i) EXPECT_EQ(unpack(at(i)).serial, i);
    // The keys are all different, so strict order is required.
    for (size_t i = 6; i < 15; ++i) EXPECT_LT(unpack(at(i - 1)).key, unpack(at(i)).key);
}

}  // namespace
