// Damaged and hostile notes files: whatever a notes file holds, the table
// stays within its capacity, sorted, with texts a record can hold, and a
// save of what was read loses no line of another program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "notes/notes.h"
#include "platform/names83.h"
#include "platform/test_machine.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"

namespace {

// Lays out one 64-byte record: name from byte 0, text from byte 11, NULs elsewhere. The name goes
// in raw, so the dot of "README.TXT" lands in byte 6 instead of the name being split into 8 and 3.
// Text over 53 bytes would make the record longer than 64, so callers must keep it shorter.
std::string record(const std::string& name, const std::string& text) {
    std::string r(64, '\0');
    r.replace(0, name.size(), name);
    r.replace(11, text.size(), text);
    return r;
}

// The lines of a text file (without their line ends), up to its Ctrl+Z.
std::vector<std::string> linesOf(std::string b) {
    // With no Ctrl+Z, find gives npos, the largest size_t, and min keeps the whole string.
    b.resize(std::min(b.size(), b.find('\x1A')));
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < b.size()) {
        size_t lf = b.find('\n', pos);
        size_t end = lf == std::string::npos ? b.size() : lf;
        // A CR is dropped only when an LF follows it. "A a\rB b\r" is therefore one line that
        // keeps both CRs, and a last line without LF keeps its CR too.
        size_t cut = lf != std::string::npos && end > pos && b[end - 1] == '\r' ? end - 1 : end;
        out.push_back(b.substr(pos, cut - pos));
        pos = lf == std::string::npos ? b.size() : lf + 1;
    }
    return out;
}

// An ASSERT here leaves only this function, so a caller that must stop has to ask HasFatalFailure
// itself.
void checkTable(const kv::Notes& n) {
    ASSERT_LE(n.count(), n.capacity);
    for (size_t i = 0; i < n.count(); ++i) {
        const kv::Note& note = n.table[i];
        // The 11 key bytes leave 53 in a record; 52 of text keep one for the closing NUL.
        ASSERT_LE(note.text.size(), 52u);
        ASSERT_EQ(note.text.find('\0'), std::string::npos);
        if (i > 0) {
            // Equal neighbours are allowed, because a damaged file can hold the same key many
            // times.
            ASSERT_LE(n.table[i - 1].key, note.key);
        }
    }
}

// What a save writes of a damaged file: read again it gives the same
// table and the same bytes; nothing of the file is lost.
void checkSave(const kv::Notes& n, const std::string& input, int type) {
    const std::string once = kv::formatNotes(n, type);
    kv::Notes again;
    // The same limit as the first table, or the second parse could show notes that the first had
    // left beyond its capacity.
    again.capacity = n.capacity;
    again.type = type;
    kv::parseNotes(again, once, type);
    // Compared with the first save and not with the input, since that save may reorder notes and
    // complete line ends. From then on the bytes must not change.
    EXPECT_EQ(kv::formatNotes(again, type), once);
    ASSERT_EQ(again.count(), n.count());
    for (size_t i = 0; i < n.count(); ++i) {
        EXPECT_EQ(again.table[i].key, n.table[i].key);
        EXPECT_EQ(again.table[i].text, n.table[i].text);
    }
    if (type == kv::kNotesKv) {
        // Every whole record is written again, under its own key.
        ASSERT_EQ(once.size(), input.size() / 64 * 64);
        // Multisets ignore the order, which sorting changes, but still count repeated keys. Only
        // the 11 key bytes go in, so a changed text would not show here.
        std::multiset<std::string> in, out;
        for (size_t off = 0; off + 64 <= input.size(); off += 64) {
            in.insert(input.substr(off, 11));
            out.insert(once.substr(off, 11));
        }
        EXPECT_EQ(in, out);
    } else {
        // Every line stands in the saved file as it stood.
        std::vector<std::string> in = linesOf(input), out = linesOf(once);
        // Notes may move when the table is sorted, so both sides are sorted before comparing. Line
        // ends are already stripped, so a last line that gains its CR LF still matches.
        std::sort(in.begin(), in.end());
        std::sort(out.begin(), out.end());
        EXPECT_EQ(in, out);
        // An empty save is allowed to have no Ctrl+Z.
        if (type == kv::kNotesProF && !once.empty()) {
            EXPECT_EQ(once.back(), '\x1A');
        }
    }
}

void checkFile(const std::string& bytes, int type, size_t capacity) {
    kv::Notes n;
    // Capacity has to be set before parsing, because it limits how many notes reach the table.
    n.capacity = capacity;
    n.type = type;
    kv::parseNotes(n, bytes, type);
    checkTable(n);
    checkSave(n, bytes, type);
}

struct Damage {
    const char* name;
    int type;
    std::string bytes;
    // Notes expected in a table of capacity 10, not the lines a save keeps.
    size_t wantCount;
};

TEST(NotesDamaged, TableOfDamages) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "F" + std::to_string(i) + " note\r\n";
    // Rows with a NUL inside give their length, as the literal would otherwise end there: 13
    // covers "A.TXT ab", the NUL, "cd" and CR LF. "\x1A" stands apart from a following A or B
    // because a hex escape would swallow those letters as digits.
    const Damage cases[] = {
        {"empty NTE", 0, "", 0},
        {"truncated record", 0, record("A", "one") + record("B", "two") + std::string(30, 'c'), 2},
        {"less than a record", 0, std::string(63, 'x'), 0},
        {"text without 0x00", 0, std::string(11, 'K') + std::string(53, 'x'), 1},
        {"binary key bytes", 0, std::string(64, '\xFF') + record("A", "a"), 2},
        {"all NULs beyond capacity", 0, std::string(64 * 50, '\0'), 10},
        {"empty text file", 1, "", 0},
        {"only a line end", 1, "\n", 0},
        {"binary bytes", 1, std::string("\x01\x02\xFF\xFE A.B \x00\x07\r\n\x80\x81 \x82", 16), 1},
        {"line of 10,000 characters", 1, "LONG.TXT " + std::string(10000, 'l') + "\r\nB b\r\n", 2},
        {"name of 10,000 characters", 2, std::string(10000, 'N') + ",x\r\nB,b\r\n\x1A", 1},
        {"NULs in the text", 1, std::string("A.TXT ab\0cd\r\n", 13), 1},
        {"NUL in the name", 1, std::string("A\0B.TXT x\r\n", 11), 0},
        {"Ctrl+Z in the middle", 2, "A,a\r\n\x1A" "B,b\r\n", 1},
        {"Ctrl+Z starts the file", 1, "\x1A" "A a\r\n", 0},
        {"only carriage returns", 1, "A a\rB b\rC c\r", 1},
        {"only blanks and commas", 2, "  , ,, \r\n,,,\r\n", 0},
        {"quote never closed", 1, "\"A.TXT text\r\nB b\r\n", 1},
        {"empty quoted name", 1, "\"\" text\r\n", 0},
        {"quote at the end", 1, "A.TXT\"", 0},
        {"more lines than the capacity", 1, many, 10},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        kv::Notes n;
        // Small enough that the 50 NUL records and the 5000 lines both overflow it and stop at 10.
        n.capacity = 10;
        n.type = c.type;
        kv::parseNotes(n, c.bytes, c.type);
        EXPECT_EQ(n.count(), c.wantCount);
        checkTable(n);
        checkSave(n, c.bytes, c.type);
    }
}

TEST(NotesDamaged, TooBigAFileIsShownInPartAndNeverWritten) {
    kvtest::TempDir host;
    kvp::TestMachine m;
    kvtest::mountHost(m, host.path());
    std::string big;
    for (int i = 0; i < 300; ++i) big += "F" + std::to_string(i) + " note\r\n";
    host.write("descript.ion", big);
    kv::Notes n;
    // Above the 300 lines written, so the byte limit below is what cuts the table short.
    n.capacity = 1000;
    // The file has 3190 bytes. Its first 1024 hold 103 whole lines (10 of 9 bytes, 90 of 10 and 3
    // of 11), well inside the bounds checked below.
    n.maxFileBytes = 1024;
    kv::loadNotes(m, n, "C:\\", kv::kNotes4Dos);
    EXPECT_TRUE(n.unreadable);
    checkTable(n);
    EXPECT_GT(n.count(), 50u);
    EXPECT_LT(n.count(), 300u);
    kv::setNote(n, kv::noteKeyOf("F1"), "changed");
    EXPECT_NE(kv::saveNotes(m, n), 0);
    // A deletion must be refused like a change, or the part that was read would replace the whole
    // file.
    kv::deleteNote(n, kv::noteKeyOf("F1"));
    EXPECT_NE(kv::saveNotes(m, n), 0);
    EXPECT_EQ(host.read("descript.ion"), big);
}

// A notes file far bigger than any notes file (a sparse host file of 80
// MB): what fits is read, the table stays within its capacity and the file
// is never written over.
TEST(NotesDamaged, AHugeFileIsReadSafely) {
    kvtest::TempDir host;
    kvp::TestMachine m;
    kvtest::mountHost(m, host.path());
    for (int type : {kv::kNotesKv, kv::kNotes4Dos}) {
        SCOPED_TRACE(type);
        const std::string name = kvp::names83::lower(kv::notesFileName(type));
        host.write(name, type == kv::kNotesKv ? record("A", "first") : "A first\r\n");
        // Growing the file fills it with zero bytes, so the one real note is followed by NUL
        // records or by one endless run of NULs.
        std::filesystem::resize_file(std::filesystem::path(host.path()) / name, 80u << 20);
        kv::Notes n;
        n.capacity = 1000;
        kv::loadNotes(m, n, "C:\\", type);
        // The flag blocks saving, not showing: the note at the start can still be looked up.
        EXPECT_TRUE(n.unreadable);
        checkTable(n);
        EXPECT_EQ(kv::noteText(n, kv::noteKeyOf("A")), "first");
        kv::setNote(n, kv::noteKeyOf("A"), "changed");
        // Needed for the next check to mean anything, since saving an unchanged table returns 0
        // without writing.
        EXPECT_FALSE(n.saved);
        EXPECT_NE(kv::saveNotes(m, n), 0);
        EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(host.path()) / name), 80u << 20);
    }
}

// Random damage of every kind, built from the pieces notes files are made
// of, in every type and with small capacities.
TEST(NotesDamaged, RandomRounds) {
    // The order matters: records take their names from the first six pieces, which all fit in 11
    // bytes. Put longer names after them.
    const std::vector<std::string> pieces = {
        "README.TXT", "readme.txt", "A", "A.B", "AB", "\x82T.TXT", "TOOLONGNAME.TXT", "CMakeLists.txt",
        "\"my file.doc\"", "\"X.C\"", "\"", " ", "  ", ",", "\t", "\r", "\n", "\r\n", std::string(1, '\0'),
        "\x1A", "text", std::string(60, 't'), std::string(300, 'u'), ".profile", "..", "\xFF\xFE",
    };
    // A constant seed, so that the round number in the trace leads back to the same damage.
    fattest::Rng rng(20261221);
    kvtest::TempDir host;
    kvp::TestMachine m;
    kvtest::mountHost(m, host.path());
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int type = round % 3;
        // From 5 to 34 notes, while a round can hold up to 59 records, so some tables overflow.
        const size_t capacity = 5 + rng.below(30);
        std::string bytes;
        if (type == kv::kNotesKv) {
            size_t records = rng.below(60);
            for (size_t r = 0; r < records; ++r) {
                // Without the cut to 52, the 300-character piece would stretch the record and
                // shift all that follow.
                std::string rec = record(pieces[rng.below(6)], pieces[rng.below(pieces.size())].substr(0, 52));
                // Overwrites up to three bytes anywhere in the record, key and closing NUL
                // included.
                for (size_t k = rng.below(4); k > 0; --k) rec[rng.below(64)] = char(rng.next());
                bytes += rec;
            }
            // A tail of 0 to 63 bytes, never a whole record.
            bytes += std::string(rng.below(64), char(rng.next()));
        } else {
            size_t count = rng.below(120);
            for (size_t p = 0; p < count; ++p) {
                if (rng.below(20) == 0) bytes += char(rng.next());
                else bytes += pieces[rng.below(pieces.size())];
            }
            // The Ctrl+Z is rare enough that most rounds read the whole file.
            if (rng.below(3) != 0) {
                for (char& ch : bytes)
                    if (ch == '\x1A') ch = 'z';
            }
        }
        checkFile(bytes, type, capacity);
        // Stops at the first round whose table broke an ASSERT inside the helpers.
        if (HasFatalFailure()) return;

        // Some rounds go through the disk: load, change, save, load again.
        if (round % 8 == 0) {
            host.write(kvp::names83::lower(kv::notesFileName(type)), bytes);
            kv::Notes n;
            n.capacity = capacity;
            kv::loadNotes(m, n, "C:\\", type);
            checkTable(n);
            kv::setNote(n, kv::noteKeyOf("ZZ.NEW"), "added");
            // Forces a real write whatever setNote did, as its result is not checked and the table
            // may be full.
            n.saved = false;
            ASSERT_EQ(kv::saveNotes(m, n), 0);
            EXPECT_EQ(host.read(kvp::names83::lower(kv::notesFileName(type))), kv::formatNotes(n, type));
            kv::Notes back;
            back.capacity = capacity;
            kv::loadNotes(m, back, "C:\\", type);
            checkTable(back);
            // Comparing the formatted bytes also covers what lies beyond the capacity, which a
            // comparison of the tables would miss.
            EXPECT_EQ(kv::formatNotes(back, type), kv::formatNotes(n, type));
            std::remove((host.path() + "/" + kvp::names83::lower(kv::notesFileName(type))).c_str());
        }
    }
}

}  // namespace
