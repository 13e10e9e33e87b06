// Comparing two equal files of 256 MB byte by byte with the program's own
// comparison (through the DOS calls of a host drive, the keyboard looked at
// once per piece, as Diff does), against cmp(1) comparing the same two files
// in the same run. Both read from the page cache: each is run once before it
// is timed. For reference, the same comparison in 16 KB pieces.
// Three files of 256 MB are written to the temporary directory.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fileops/compare.h"
#include "platform/drive.h"
#include "platform/test_machine.h"

namespace {

constexpr uint64_t kFileBytes = uint64_t(256) << 20;
constexpr int kReps = 5;

// A file of pseudo-random bytes (the same for one seed), written in 1 MB
// blocks.
bool writeFile(const std::string& path, uint32_t seed, bool lastByteOther = false) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint32_t> block((size_t(1) << 20) / 4);
    uint32_t x = seed;
    for (uint64_t done = 0; done < kFileBytes && out; done += block.size() * 4) {
        for (uint32_t& w : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            w = x;
        }
        if (lastByteOther && done + block.size() * 4 >= kFileBytes) block.back() ^= 0x80000000u;
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 4));
    }
    return bool(out);
}

}  // namespace

int main() {
    kvbench::TempDir dir("compare");
    if (!writeFile(dir / "one.bin", 7) || !writeFile(dir / "two.bin", 7) || !writeFile(dir / "last.bin", 7, true)) {
        std::printf("WARNING: cannot write the test files in %s\n", dir.str().c_str());
        return 1;
    }
    kvp::TestMachine m;
    m.mount(kvp::parseDriveMap("C: \"" + dir.str() + "\""));
    (void)m.selectDrive(2);
    m.memory = 64u << 20;

    kv::CompareHooks hooks;
    hooks.quit = [&m] {
        uint16_t key = 0;
        return m.keyWaiting(key) && key == 0x011B;
    };
    bool ok = true;
    auto program = [&](size_t piece) {
        return kvbench::medianMs(kReps, [&] {
            if (kv::compareFiles(m, "C:\\ONE.BIN", "C:\\TWO.BIN", hooks, piece) != kv::kCompareSame) ok = false;
        });
    };
    const double ours = program(kv::kComparePiece);
    const double small = program(16384);
    // The check that every byte is read: a file that differs in its last
    // byte only.
    if (kv::compareFiles(m, "C:\\ONE.BIN", "C:\\LAST.BIN", hooks) != kv::kCompareDifferent) {
        std::printf("WARNING: a difference in the last byte was not found\n");
        ok = false;
    }
    const double cmp = kvbench::medianCommandMs(kReps, {"cmp", dir / "one.bin", dir / "two.bin"});
    if (!ok) std::printf("WARNING: the program found the equal files different\n");
    if (cmp < 0) std::printf("WARNING: cmp failed or is not installed\n");
    const double mb = double(kFileBytes) / (1 << 20);
    std::printf("two equal files of %.0f MB, median of %d runs:\n", mb, kReps);
    std::printf("  program, %zu KB pieces: %8.1f ms  (%6.0f MB/s)\n", kv::kComparePiece / 1024, ours,
                mb / (ours / 1000));
    std::printf("  program, 16 KB pieces:   %8.1f ms  (%6.0f MB/s)\n", small, mb / (small / 1000));
    std::printf("  cmp:                     %8.1f ms  (%6.0f MB/s)\n", cmp, mb / (cmp / 1000));
    std::printf("SUMMARY compare two equal 256 MB files: %.0f ms, cmp %.0f ms, %.2fx cmp's time\n", ours, cmp,
                cmp > 0 ? ours / cmp : 0.0);
    return ok && cmp >= 0 ? 0 : 1;
}
