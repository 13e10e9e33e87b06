#include "system/sort.h"

namespace kv {

namespace {

void exchange(uint8_t* a, uint8_t* b, size_t size) {
    if (a == b) return;
    for (size_t k = 0; k < size; ++k) {
        uint8_t t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// One quicksort over elements reached by index. stopAtEqual selects the
// array form, whose left scan stops at elements equal to the pivot.
struct Sorter {
    size_t size;
    const ElementAt& at;
    const ElementCompare& cmp;
    bool stopAtEqual;

    bool greater(size_t x, size_t y) { return cmp(at(x), at(y)) > 0; }
    void swap(size_t x, size_t y) { exchange(at(x), at(y), size); }

    // Partitions [lo, lo + n) around the median of three and returns the
    // start of the right part.
    size_t partition(size_t lo, size_t n) {
        size_t hi = lo + n - 1, mid = lo + n / 2;
        if (greater(mid, hi)) swap(mid, hi);
        if (greater(mid, lo)) swap(mid, lo);
        else if (greater(lo, hi)) swap(lo, hi);
        size_t i = lo + 1, j = hi;
        for (;;) {
            // Left scan.
            bool stop = false;
            for (;;) {
                bool pass = stopAtEqual ? cmp(at(i), at(lo)) < 0 : !greater(i, lo);
                if (!pass) break;
                if (i >= j) { stop = true; break; }
                ++i;
            }
            if (stop || i >= j) break;
            // Step j down until an element smaller than the pivot is found.
            bool rescan = false;
            while (i < j) {
                if (greater(lo, j)) {
                    swap(i, j);
                    ++i;
                    --j;
                    rescan = i < j;
                    break;
                }
                --j;
            }
            if (!rescan) break;
        }
        if (cmp(at(i), at(lo)) < 0) swap(i, lo);
        return i;
    }

    // Heap sort of [lo, lo + n): the way out when the partitions keep
    // coming out lopsided, so that no input takes more than n log n steps.
    void siftDown(size_t lo, size_t root, size_t n) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= n) return;
            if (child + 1 < n && greater(lo + child + 1, lo + child)) ++child;
            if (!greater(lo + child, lo + root)) return;
            swap(lo + root, lo + child);
            root = child;
        }
    }
    void heapSort(size_t lo, size_t n) {
        for (size_t k = n / 2; k-- > 0;) siftDown(lo, k, n);
        for (size_t end = n; end-- > 1;) {
            swap(lo, lo + end);
            siftDown(lo, 0, end);
        }
    }

    void sort(size_t lo, size_t n) {
        size_t budget = 2;
        for (size_t m = n; m > 1; m /= 2) budget += 2;
        sort(lo, n, budget);
    }

    void sort(size_t lo, size_t n, size_t budget) {
        while (n > 2) {
            if (budget-- == 0) {
                heapSort(lo, n);
                return;
            }
            if (n == 3) {
                size_t hi = lo + 2, mid = lo + 1;
                if (greater(mid, hi)) swap(mid, hi);
                if (greater(mid, lo)) swap(mid, lo);
                else if (greater(lo, hi)) swap(lo, hi);
                swap(lo, mid);
                return;
            }
            size_t i = partition(lo, n);
            size_t right = lo + n - i, left = i - lo;
            // The two parts are independent; the smaller is sorted by
            // recursion so that the depth stays logarithmic.
            if (left <= right) {
                sort(lo, left, budget);
                lo = i;
                n = right;
            } else {
                if (right > 0) sort(i, right, budget);
                n = left;
            }
        }
        if (n == 2 && greater(lo, lo + 1)) swap(lo, lo + 1);
    }
};

}  // namespace

void quicksortIndexed(size_t first, size_t count, size_t elementSize, const ElementAt& at,
                      const ElementCompare& compare) {
    Sorter s{elementSize, at, compare, false};
    s.sort(first, count);
}

void quicksortArray(uint8_t* base, size_t count, size_t elementSize, const ElementCompare& compare) {
    ElementAt at = [base, elementSize](size_t i) { return base + i * elementSize; };
    Sorter s{elementSize, at, compare, true};
    s.sort(0, count);
}

}  // namespace kv
