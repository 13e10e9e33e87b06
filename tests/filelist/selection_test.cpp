// Selection files: the byte layout, what a writer refuses, what a reader
// makes of damaged files (a table of damages and random rounds), and saving
// and loading through the DOS calls on a host drive and a FAT floppy.
#include "filelist/selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_layout.h"
#include "platform/keys.h"
#include "support/drives.h"
#include "system/dos_file.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"
#include "support/ui_dialog_fixture.h"

using namespace kv;

namespace {

// Time and date are fixed so that the layout test can look for their exact words in the encoded
// bytes.
FileRecord record(const char* name, uint8_t attr, uint32_t order, uint8_t tag = kUntagged, uint32_t size = 0) {
    FileRecord r;
    toName11(name, r.name);
    r.attr = attr;
    r.order = order;
    r.tag = tag;
    r.size = size;
    r.time = 0x6000;
    r.date = 0x5994;
    return r;
}

// A list of two directories: A.TXT (tagged) and B.C in C:\ONE, README in
// C:\TWO\DEEP.
FileList globalList() {
    // The path counts, 2 and 1, must agree with the order of the records, which is their index
    // into paths. Highlight and top get different nonzero values so that swapped fields would
    // show, and the size 70000 needs more than 16 bits.
    FileList l;
    l.multi = true;
    l.paths = {{2, "C:\\ONE"}, {1, "C:\\TWO\\DEEP"}};
    l.rec = {record("A.TXT", 0x20, 0, kTagged, 300), record("B.C", 0x20, 0, kUntagged, 70000),
             record("README", 0x21, 1, kRetagged, 5)};
    l.recount();
    l.highlight = 2;
    l.top = 1;
    return l;
}

std::string encoded(const FileList& l, const SelectionSearch& s = {"*.TXT:*.C", true, 0xFFB9}) {
    std::string out;
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value. After a failure the caller goes on with whatever is in out.
    EXPECT_EQ(encodeSelection(l, s, out), SelectionFit::Fits);
    return out;
}

// Reads at a byte offset without checking the length, so a test should assert the size of the
// bytes first.
uint16_t word(const std::string& b, size_t at) { return kvp::get16(reinterpret_cast<const uint8_t*>(b.data() + at)); }

// The first number is the room for records, the second the room for paths. The first is above
// 65,535, the largest record count a 16-bit field can give, so with this room a wrong record count
// is found as damage and not as lack of space.
constexpr SelectionRoom kRoom{100000, 10000};

}  // namespace

TEST(SelectionFormat, FieldsStandAtTheirOffsets) {
    const std::string b = encoded(globalList());
    ASSERT_EQ(b.size(), selfile::kHeaderSize + 2 * selfile::kEntrySize + 3 * FileRecord::kSize);
    EXPECT_EQ(word(b, selfile::kTop), 1);
    EXPECT_EQ(word(b, selfile::kPathCount), 2);
    EXPECT_EQ(word(b, selfile::kRecordCount), 3);
    EXPECT_EQ(word(b, selfile::kHighlight), 2);
    EXPECT_EQ(word(b, selfile::kReverse), 1);
    EXPECT_EQ(word(b, selfile::kMask), 0xFFB9);
    // The length is given explicitly so that the comparison includes the closing NUL: nine
    // characters and one zero byte. The path checks below do the same.
    EXPECT_EQ(b.substr(selfile::kSpec, 10), std::string("*.TXT:*.C\0", 10));
    // The path entries: the count of the list's entries from each, then the path.
    const size_t p0 = selfile::kHeaderSize, p1 = p0 + selfile::kEntrySize;
    EXPECT_EQ(word(b, p0 + selfile::kEntryCount), 2);
    EXPECT_EQ(b.substr(p0 + selfile::kEntryPath, 7), std::string("C:\\ONE\0", 7));
    EXPECT_EQ(word(b, p1 + selfile::kEntryCount), 1);
    EXPECT_EQ(b.substr(p1 + selfile::kEntryPath, 12), std::string("C:\\TWO\\DEEP\0", 12));
    // The third record: order 1, tag state 1 in bits 14-15, then attribute,
    // time, date, size and name.
    const size_t r2 = p1 + selfile::kEntrySize + 2 * FileRecord::kSize;
    // 0x4001 is 0x4000 for the tag state plus 1 for the path index, which has the lower 14 bits to
    // itself.
    EXPECT_EQ(word(b, r2), 0x4001);
    EXPECT_EQ(uint8_t(b[r2 + 2]), 0x21);
    // The fields are packed without padding: the one-byte attribute at offset 2 puts the time at
    // the odd offset 3.
    EXPECT_EQ(word(b, r2 + 3), 0x6000);
    EXPECT_EQ(word(b, r2 + 5), 0x5994);
    EXPECT_EQ(b.substr(r2 + 7, 4), std::string("\x05\0\0\0", 4));
    // The name fills 11 bytes, six letters and five NULs. It is not padded with blanks.
    EXPECT_EQ(b.substr(r2 + 11, 11), std::string("README\0\0\0\0\0", 11));

    SelectionBody body;
    // The bytes are read back as well, so that the encoder and the decoder cannot drift apart. The
    // second argument says whether to read a path table, since the caller decides the kind of
    // list.
    ASSERT_EQ(decodeSelection(b, true, kRoom, body), SelectionRead::Read);
    EXPECT_EQ(body.header.top, 1);
    EXPECT_EQ(body.header.highlight, 2);
    EXPECT_EQ(body.header.search.spec, "*.TXT:*.C");
    EXPECT_TRUE(body.header.search.reverse);
    ASSERT_EQ(body.paths.size(), 2u);
    EXPECT_EQ(body.paths[1].path, "C:\\TWO\\DEEP");
    EXPECT_EQ(body.paths[0].count, 2u);
    ASSERT_EQ(body.records.size(), 3u);
    EXPECT_EQ(body.records[1].size, 70000u);
    EXPECT_EQ(body.records[2].tag, kRetagged);
    EXPECT_EQ(body.records[2].order, 1u);
}

TEST(SelectionFormat, SingleDirectoryListHasNoPathTableAndKeepsDiskOrderAsFarAsItFits) {
    FileList l;
    // Without a path table the order field holds the place on disk instead of a path index, so a
    // value too large for 14 bits is not a reason to refuse the list.
    l.rec = {record("..", 0x10, 0), record("A.TXT", 0x20, 1, kTagged), record("Z.TXT", 0x20, 20000)};
    l.recount();
    const std::string b = encoded(l);
    ASSERT_EQ(b.size(), selfile::kHeaderSize + 3 * FileRecord::kSize);
    EXPECT_EQ(word(b, selfile::kPathCount), 0);
    // The order is capped at 16,383, or 0x3FFF. Without the cap, 20000 (0x4E20) would spill into
    // bit 14 and be read back as a tag state.
    EXPECT_EQ(word(b, selfile::kHeaderSize + 2 * FileRecord::kSize), 0x3FFF);   // 20000 stays at the top
    SelectionBody body;
    ASSERT_EQ(decodeSelection(b, false, kRoom, body), SelectionRead::Read);
    EXPECT_EQ(body.records[1].tag, kTagged);
    EXPECT_EQ(body.records[0].dotted(), "..");
}

TEST(SelectionFormat, ALongSearchSpecKeepsItsWholeElements) {
    std::string spec;
    // Builds *.EAX:*.EBX and so on up to *.ETX: 20 elements of five characters and 19 colons, 119
    // characters in all, more than the field takes.
    for (int i = 0; i < 20; ++i) spec += (i ? ":" : "") + std::string("*.E") + char('A' + i) + "X";
    const std::string b = encoded(globalList(), {spec, false, 0xFFF9});
    SelectionBody body;
    ASSERT_EQ(decodeSelection(b, true, kRoom, body), SelectionRead::Read);
    const std::string& kept = body.header.search.spec;
    EXPECT_LT(kept.size(), selfile::kSpecSize);
    EXPECT_EQ(spec.substr(0, kept.size()), kept);
    // The first character dropped is a colon, so the cut falls between two elements. Half an
    // element would be a different mask and find other files. The check also fails if nothing was
    // cut, as no colon follows the whole spec.
    EXPECT_EQ(spec[kept.size()], ':');
}

TEST(SelectionFormat, AListTheFormatCannotHoldIsRefusedWhole) {
    // Each case goes just past one limit. Counts are 16-bit, so 65,536 is one too many. A path
    // index has 14 bits, so 16,384 is refused even though the table of 16,385 entries holds it,
    // while index 1 with a single path fits the bits but not the table. The last path has 3 + 59 =
    // 62 characters, which leaves no room for its NUL.
    struct Case {
        const char* what;
        std::function<void(FileList&)> make;
        SelectionFit fit;
    } cases[] = {
        {"65,536 records", [](FileList& l) { l.rec.assign(65536, record("A", 0x20, 0)); }, SelectionFit::TooManyRecords},
        {"65,536 paths",
         [](FileList& l) {
             l.multi = true;
             l.paths.assign(65536, {1, "C:\\X"});
         },
         SelectionFit::TooManyPaths},
        {"a path index past 16,383",
         [](FileList& l) {
             l.multi = true;
             l.paths.assign(16385, {0, "C:\\X"});
             l.rec = {record("A", 0x20, 16384)};
         },
         SelectionFit::PathIndexTooLarge},
        {"a path index past the table",
         [](FileList& l) {
             l.multi = true;
             l.paths = {{1, "C:\\X"}};
             l.rec = {record("A", 0x20, 1)};
         },
         SelectionFit::PathIndexTooLarge},
        {"a path of 62 characters",
         [](FileList& l) {
             l.multi = true;
             l.paths = {{1, "C:\\" + std::string(59, 'P')}};
             l.rec = {record("A", 0x20, 0)};
         },
         SelectionFit::PathTooLong},
    };
    for (const Case& c : cases) {
        FileList l(kMostFiles);
        c.make(l);
        // Starts with old content to show that a refusal empties the output, so a caller cannot
        // write stale or half-made bytes by mistake.
        std::string out = "old";
        EXPECT_EQ(encodeSelection(l, {}, out), c.fit) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_FALSE(selectionFitMessage(c.fit).empty()) << c.what;
    }
    // At the limits it fits.
    FileList l(kMostFiles);
    l.multi = true;
    // 3 + 58 = 61 characters, the longest path that fits with its NUL. The entry's count of 1 does
    // not match the 65,535 records below, and the encoder still answers Fits.
    l.paths = {{1, "C:\\" + std::string(58, 'P')}};
    l.rec.assign(65535, record("A", 0x20, 0));
    std::string out;
    EXPECT_EQ(encodeSelection(l, {}, out), SelectionFit::Fits);
}

TEST(SelectionFormat, DamagedFilesAreRefused) {
    const std::string good = encoded(globalList());
    // Offsets of the path table and of the first record in the good bytes; the damages below are
    // placed relative to them.
    const size_t paths = selfile::kHeaderSize, recs = paths + 2 * selfile::kEntrySize;
    // Overwrites bytes in place, so the length stays the same and only the chosen field is
    // damaged.
    auto with = [&](size_t at, std::string bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // Low byte first, as the format stores its words.
    auto put16 = [&](size_t at, uint16_t v) { return with(at, std::string{char(v & 0xFF), char(v >> 8)}); };
    // The room decides between two answers. A record count of 65,535 is Damaged when there is room
    // for that many, because the file is too short for it, but TooBig when the room is smaller. A
    // path count is judged only when the list is read as a multi-directory one.
    struct Case {
        const char* what;
        std::string bytes;
        bool multi;
        SelectionRoom room;
        SelectionRead want;
    } cases[] = {
        {"no byte", "", true, kRoom, SelectionRead::Empty},
        {"one byte", "\x01", true, kRoom, SelectionRead::Damaged},
        {"a header cut short", good.substr(0, 91), true, kRoom, SelectionRead::Damaged},
        {"the header alone", good.substr(0, 92), true, kRoom, SelectionRead::Damaged},
        {"the last record cut short", good.substr(0, good.size() - 1), true, kRoom, SelectionRead::Damaged},
        {"more records than the file holds", put16(selfile::kRecordCount, 4), true, kRoom, SelectionRead::Damaged},
        {"a huge record count", put16(selfile::kRecordCount, 0xFFFF), true, kRoom, SelectionRead::Damaged},
        {"a huge record count without room", put16(selfile::kRecordCount, 0xFFFF), true, {1000, 10},
         SelectionRead::TooBig},
        {"more paths than Find Dirs", good, true, {1000, 1}, SelectionRead::TooBig},
        {"more records than the capacity", good, true, {2, 10}, SelectionRead::TooBig},
        {"a huge path count", put16(selfile::kPathCount, 0xFFFF), true, {1000, 0xFFFF}, SelectionRead::Damaged},
        {"a path count a .KVL does not use", put16(selfile::kPathCount, 0xFFFF).substr(0, 92) +
             good.substr(recs), false, {1000, 1}, SelectionRead::Read},
        {"a path index out of the table", put16(recs + FileRecord::kSize, 2), true, kRoom, SelectionRead::Damaged},
        {"a path index in the tag bits' neighbour", put16(recs, 0x8000 | 0x3FFF), true, kRoom,
         SelectionRead::Damaged},
        {"a path without its NUL", with(paths + selfile::kEntryPath, std::string(62, 'A')), true, kRoom,
         SelectionRead::Damaged},
        {"an empty path", with(paths + selfile::kEntryPath, std::string(1, '\0')), true, kRoom,
         SelectionRead::Damaged},
        {"a path without a drive", with(paths + selfile::kEntryPath, std::string("ONE\0", 4)), true, kRoom,
         SelectionRead::Damaged},
        {"a path with a wildcard", with(paths + selfile::kEntryPath, std::string("C:\\O*E\0", 7)), true, kRoom,
         SelectionRead::Damaged},
        {"a name with a backslash", with(recs + 11, "..\\X"), true, kRoom, SelectionRead::Damaged},
        {"a name with a control byte", with(recs + 12, "\x07"), true, kRoom, SelectionRead::Damaged},
        {"an empty name", with(recs + 11, std::string(11, '\0')), true, kRoom, SelectionRead::Damaged},
        {"a name with a gap", with(recs + 11, std::string("A\0B", 3)), true, kRoom, SelectionRead::Damaged},
        {"a parent entry that is a file", with(recs + 11, std::string("..\0\0\0\0\0\0\0\0\0", 11)), true, kRoom,
         SelectionRead::Damaged},
        {"bytes after the last record", good + "trailing", true, kRoom, SelectionRead::Read},
    };
    for (const Case& c : cases) {
        SelectionBody body;
        EXPECT_EQ(decodeSelection(c.bytes, c.multi, c.room, body), c.want) << c.what;
    }
    // A tagged directory or label comes back untagged.
    std::string dirs = with(recs + 2, std::string(1, '\x10'));
    // Offset 2 of a record is its attribute: the first record becomes a directory (0x10), the
    // second a volume label (0x08). The third stays a file and keeps its tag state.
    dirs = dirs.replace(recs + FileRecord::kSize + 2, 1, std::string(1, '\x08'));
    SelectionBody body;
    ASSERT_EQ(decodeSelection(dirs, true, kRoom, body), SelectionRead::Read);
    EXPECT_EQ(body.records[0].tag, kUntagged);
    EXPECT_EQ(body.records[1].tag, kUntagged);
    EXPECT_EQ(body.records[2].tag, kRetagged);
}

// What a reader hands back, whatever the bytes: counts that agree with
// what it read and path indexes inside its path table.
void expectSound(const std::string& bytes, bool multi, const SelectionRoom& room, int& read) {
    SelectionBody body;
    const SelectionRead r = decodeSelection(bytes, multi, room, body);
    // A refused file promises nothing about the body, so there is nothing more to check.
    if (r != SelectionRead::Read) return;
    // Counted so that the caller can tell whether the checks below ran at all.
    ++read;
    ASSERT_EQ(body.records.size(), body.header.recordCount);
    ASSERT_LE(body.records.size(), room.records);
    uint32_t counted = 0;
    for (const PathEntry& p : body.paths) counted += p.count;
    if (multi) {
        ASSERT_EQ(body.paths.size(), body.header.pathCount);
        // Random damage can hit the counts stored in the path entries too, so the sum must hold
        // whatever the file claims.
        ASSERT_EQ(counted, body.records.size());
        for (const FileRecord& rec : body.records) ASSERT_LT(rec.order, body.paths.size());
    } else {
        ASSERT_TRUE(body.paths.empty());
    }
    for (const FileRecord& rec : body.records) {
        if (!rec.isPlain()) {
            ASSERT_EQ(rec.tag, kUntagged);
        }
    }
}

TEST(SelectionFormat, RandomBytesAndRandomDamage) {
    // The fixed seed gives the same sequence in each run, so a failing round can be repeated by
    // its number.
    std::mt19937 rng(4321);
    const std::string good = encoded(globalList());
    int read = 0;
    for (int round = 0; round < 400; ++round) {
        std::string b;
        if (round % 2) {
            b.resize(rng() % 600);
            for (char& c : b) c = char(rng());
            // Small counts now and then, so that some get past the header.
            if (b.size() >= 6 && rng() % 2) {
                // Sets the words at offsets 2 and 4 to 0 to 2 and 0 to 4; the zero high bytes keep
                // them small. Purely random words would mostly ask for far more than 600 bytes can
                // hold.
                b[2] = char(rng() % 3), b[3] = 0, b[4] = char(rng() % 5), b[5] = 0;
            }
        } else {
            b = good;
            // Overwrites one to six bytes, as k runs down to and including zero; the same place
            // may be hit twice. About one round in four is then cut short, possibly to nothing.
            for (int k = int(rng() % 6); k >= 0; --k) b[rng() % b.size()] = char(rng());
            if (rng() % 4 == 0) b.resize(rng() % b.size());
        }
        // Room for 0 to 7 records and 0 to 3 paths. The good file needs 3 and 2, so rounds fall on
        // both sides of the limits.
        const SelectionRoom room{uint32_t(rng() % 8), uint32_t(rng() % 4)};
        SCOPED_TRACE(round);
        // The same bytes are read as both kinds, since the reader is told the kind and must cope
        // with a wrong one.
        expectSound(b, true, room, read);
        expectSound(b, false, room, read);
    }
    EXPECT_GT(read, 0);   // some rounds got past the checks
}

// ---- saving and loading through the DOS calls -------------------------------

namespace {

struct SelectionDisk : kvtest::UiDialogFixture, ::testing::Test {
    kvtest::TempDir host;
    fattest::TempDir imageDir;
    FileList files{1000};
    std::string path = "C:\\WORK";
    std::string configDir = "C:\\CFG";
    std::string lastFind = "LASTFIND.KVG";
    // Built last, from the members above and those of the fixture base. The tests assign new
    // values to files, path and settings between calls, and the calls made through v work with
    // those values.
    SelectionView v{machine, settings, files, screen, dialogs, critical, path, configDir, lastFind};

    SelectionDisk() {
        host.mkdir("WORK");
        host.mkdir("CFG");
        // The limit on path entries for a load; the tests lower it to provoke a refusal.
        settings.capacity.findDirs = 10;
        critical.install(machine);
        kvtest::mountHost(machine, host.path());
        files.hooks.changeTo = [this](const std::string& p) { return machine.changeDir(p); };
        files.fileRows = 16;
    }
    // The next box is looked at and closed by Esc.
    void expectBox() {
        // Must be called before the operation that opens the box: the Esc has to be waiting by
        // then, or the box would wait for a key that does not come.
        pause();
        machine.pushKey(kKeyEsc);
        // Forgets the previous picture, so that boxSaid() cannot find its text in an earlier box.
        shot = {};
    }
    bool boxSaid(const std::string& text) const {
        for (const std::string& l : shot.lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // A star marks a tagged record, which lets one comparison cover names, order and tags.
        for (const FileRecord& r : files.rec) out.push_back(r.dotted() + (r.tagged() ? "*" : ""));
        return out;
    }
};

}  // namespace

TEST_F(SelectionDisk, SaveThenLoadBothKinds) {
    files.rec = {record("A.TXT", 0x20, 0, kTagged, 10), record("B.TXT", 0x20, 1), record("SUB", 0x10, 2)};
    files.recount();
    files.highlight = 1;
    // The extension given is replaced: the kind of list decides between .KVL and .KVG.
    ASSERT_EQ(saveSelection(v, "report.txt", false, false), 0);
    ASSERT_TRUE(host.exists("WORK/report.kvl"));   // beside the files; new host names are lower case
    // Emptied so that what the list holds afterwards can only come from the file.
    files.rec.clear();
    files.recount();
    // The fourth argument asks for a merge instead of a replacement; the last one asks for a
    // message box when the file cannot be opened.
    ASSERT_EQ(loadSelection(v, path, "REPORT.KVL", false, true), SelectionLoad::Loaded);
    EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT*", "B.TXT", "SUB"}));
    EXPECT_EQ(files.highlight, 1);
    EXPECT_TRUE(files.loadedSelection);
    EXPECT_FALSE(files.multi);

    files = globalList();
    // globalList() sets no capacity of its own, so the room for 1000 records is given again after
    // the assignment.
    files.capacity = 1000;
    settings.searchSpec = "*.C";
    ASSERT_EQ(saveSelection(v, "GLOBAL", false, true), 0);
    ASSERT_TRUE(host.exists("CFG/global.kvg"));   // a list of several directories: the configuration directory
    // The search spec travels with a .KVG; clearing it shows that the load puts it back.
    settings.searchSpec.clear();
    files = FileList(1000);
    files.fileRows = 16;
    ASSERT_EQ(loadSelection(v, configDir, "GLOBAL.KVG", false, true), SelectionLoad::Loaded);
    EXPECT_TRUE(files.multi);
    EXPECT_EQ(settings.searchSpec, "*.C");
    EXPECT_EQ(files.paths.size(), 2u);
    // Only A.TXT counts. README carries the state kRetagged, which is kept but is not counted as
    // tagged.
    EXPECT_EQ(files.taggedCount(), 1);
    EXPECT_EQ(files.fullName(2, path), "C:\\TWO\\DEEP\\README");

    // Merging the same file puts its records after the list's own, with
    // path indexes past the list's own entries; a .KVL merged in becomes
    // one more directory, the one it was read from.
    ASSERT_EQ(loadSelection(v, configDir, "GLOBAL.KVG", true, true), SelectionLoad::Loaded);
    ASSERT_EQ(files.count(), 6);
    EXPECT_EQ(files.paths.size(), 4u);
    EXPECT_EQ(files.fullName(5, path), "C:\\TWO\\DEEP\\README");
    // README had path index 1 in the file. The list already held two entries, so the index is
    // moved up by two; without that it would point at the wrong directory.
    EXPECT_EQ(files.at(5).order, 3u);
    EXPECT_EQ(files.taggedCount(), 2);
    ASSERT_EQ(loadSelection(v, path, "REPORT.KVL", true, true), SelectionLoad::Loaded);
    ASSERT_EQ(files.count(), 9);
    EXPECT_EQ(files.fullName(6, path), "C:\\WORK\\A.TXT");
    // The .KVL brings no path table, so its three records, SUB among them, share one new entry for
    // the directory it was read from.
    EXPECT_EQ(files.paths.back().count, 3u);
}

TEST_F(SelectionDisk, TooBigToFitLeavesTheListAlone) {
    files = globalList();
    files.capacity = 1000;
    ASSERT_EQ(saveSelection(v, "BIG", false, true), 0);
    // The file has two path entries, one more than this allows.
    settings.capacity.findDirs = 1;
    FileList before = files;
    expectBox();
    EXPECT_EQ(loadSelection(v, configDir, "BIG.KVG", false, true), SelectionLoad::Refused);
    EXPECT_TRUE(boxSaid("Sorry - too big to fit"));
    EXPECT_EQ(files.count(), before.count());
    // The records too: a capacity of 2 has no room for 3.
    settings.capacity.findDirs = 10;
    files.capacity = 2;
    expectBox();
    EXPECT_EQ(loadSelection(v, configDir, "BIG.KVG", false, true), SelectionLoad::Refused);
    EXPECT_TRUE(boxSaid("Sorry - too big to fit"));
    // A merge counts the room left.
    files.capacity = 5;
    expectBox();
    EXPECT_EQ(loadSelection(v, configDir, "BIG.KVG", true, true), SelectionLoad::Refused);
    EXPECT_EQ(files.count(), 3);
}

TEST_F(SelectionDisk, MissingDamagedAndPreviousFiles) {
    // Missing: silent when asked to be, else "Can't open".
    EXPECT_EQ(loadSelection(v, path, "NONE.KVL", false, false), SelectionLoad::NotLoaded);
    expectBox();
    EXPECT_EQ(loadSelection(v, path, "NONE.KVL", false, true), SelectionLoad::NotLoaded);
    EXPECT_TRUE(boxSaid("Can't open"));
    // An empty file is nothing to load, without a word.
    host.write("WORK/EMPTY.KVL", "");
    EXPECT_EQ(loadSelection(v, path, "EMPTY.KVL", false, true), SelectionLoad::NotLoaded);
    // Fifty bytes are fewer than the 92 of the header, so this counts as damage, unlike the empty
    // file above, and the answer is Refused instead of NotLoaded.
    host.write("WORK/BAD.KVL", std::string(50, 'x'));
    files.rec = {record("KEEP.TXT", 0x20, 0)};
    files.recount();
    expectBox();
    EXPECT_EQ(loadSelection(v, path, "BAD.KVL", false, true), SelectionLoad::Refused);
    EXPECT_TRUE(boxSaid("Damaged selection file"));
    EXPECT_EQ(names(), std::vector<std::string>{"KEEP.TXT"});
    // "Previous" says so when no search was saved.
    expectBox();
    EXPECT_EQ(loadPreviousSearch(v), CommandResult::done());
    EXPECT_TRUE(boxSaid("No search has been saved yet"));
    files = globalList();
    files.capacity = 1000;
    // Saved under the name in lastFind; being a multi-directory list, it goes to the configuration
    // directory, where the previous search is looked for.
    ASSERT_EQ(saveSelection(v, "LASTFIND", false, true), 0);
    files = FileList(1000);
    // The result tells the two outcomes apart: redraw when a list was loaded, done when there was
    // none and only the box appeared.
    EXPECT_EQ(loadPreviousSearch(v), CommandResult::redraw());
    EXPECT_EQ(files.count(), 3);
    EXPECT_TRUE(files.multi);
}

TEST_F(SelectionDisk, RandomFilesOnDiskNeverHurtTheList) {
    std::mt19937 rng(99);
    const std::string good = encoded(globalList());
    for (int round = 0; round < 60; ++round) {
        std::string b = good;
        for (int k = int(rng() % 4); k >= 0; --k) b[rng() % b.size()] = char(rng());
        if (rng() % 3 == 0) b.resize(rng() % b.size());
        host.write("CFG/R.KVG", b);
        files = FileList(1000);
        files.fileRows = 16;
        machine.pushKey(kKeyEsc);   // for a box, if one comes
        const SelectionLoad got = loadSelection(v, configDir, "R.KVG", false, true);
        // Drops the Esc if no box took it. Left over, it would add up from round to round and
        // could close a later box.
        machine.flushKeys();
        if (got != SelectionLoad::Loaded) {
            // The list was empty before the load, so any record found here would come from a file
            // that was turned away.
            EXPECT_EQ(files.count(), 0) << round;
            continue;
        }
        for (int i = 0; i < files.count(); ++i) ASSERT_LT(files.at(i).order, files.paths.size()) << round;
        // Highlight and top come from the file and may be damaged too, so the load has to bring
        // them into range. An empty list may still have highlight 0, hence the maximum with 1.
        EXPECT_LT(files.highlight, std::max(1, files.count())) << round;
        EXPECT_LE(files.top, files.highlight) << round;
    }
}

TEST_F(SelectionDisk, AFailedSaveKeepsTheOldFile) {
    files.rec = {record("A.TXT", 0x20, 0, kTagged)};
    files.recount();
    ASSERT_EQ(saveSelection(v, "KEPT", false, true), 0);
    const std::string old = host.read("WORK/kept.kvl");
    // Changes the list, so that a save that did go through would leave different bytes in the
    // file.
    files.rec.push_back(record("B.TXT", 0x20, 1));
    files.recount();
    // A write-protected drive: the DOS Error box, and the file as it was.
    kvtest::mountHost(machine, host.path(), 2, "", "D: \"" + host.path() + "\" ro");
    path = "D:\\WORK";
    expectBox();
    // A positive result here goes with the DOS error box. The failures further down, which the
    // save reports with a message of its own, give -1.
    EXPECT_GT(saveSelection(v, "KEPT", false, true), 0);
    EXPECT_TRUE(boxSaid("write-protected"));
    EXPECT_EQ(host.read("WORK/kept.kvl"), old);
    // A name that leads nowhere (a dangling link) cannot be written.
    path = "C:\\WORK";
    std::filesystem::create_symlink(host / "gone", host / "WORK/nowhere.kvl");
    expectBox();
    EXPECT_EQ(saveSelection(v, "NOWHERE", false, true), -1);
    EXPECT_TRUE(boxSaid("Can't open"));
    // The link itself must survive: a failed save may neither remove it nor put a file in its
    // place.
    EXPECT_TRUE(std::filesystem::is_symlink(host / "WORK/nowhere.kvl"));

    // A full floppy.
    fattest::Image img = fattest::makeImage(imageDir, fattest::Kind::Floppy12);
    kvtest::mountHost(machine, host.path(), 2, "", "A: " + img.file);
    path = "A:\\";
    // Puts a good small file on the floppy first, as there must be something to lose when the disk
    // is full.
    ASSERT_EQ(saveSelection(v, "KEPT", false, true), 0);
    std::string before;
    ASSERT_EQ(readDosFile(machine, "A:\\KEPT.KVL", before, 100000), 0);
    fattest::fillDisk(machine, "A:\\FILL");
    // A record takes at least 22 bytes, so 500 of them need over 11,000 bytes, far more than the
    // two-record file already there. With the rest of the disk filled, the new file cannot fit.
    files.rec.assign(500, record("C.TXT", 0x20, 1));
    files.recount();
    expectBox();
    EXPECT_EQ(saveSelection(v, "KEPT", false, true), -1);
    EXPECT_TRUE(boxSaid("Disk full"));
    std::string after;
    ASSERT_EQ(readDosFile(machine, "A:\\KEPT.KVL", after, 100000), 0);
    // Read back through DOS and compared byte for byte: running out of space part way must not
    // cost the user the earlier selection.
    EXPECT_EQ(after, before);

    // A list the format cannot hold writes nothing.
    path = "C:\\WORK";
    files.capacity = kMostFiles;
    // 70,000 is more than the 65,535 records the format can count, though the list's own capacity
    // was raised to take them. The refusal must come before the old file is touched.
    files.rec.assign(70000, record("D.TXT", 0x20, 1));
    files.recount();
    expectBox();
    EXPECT_EQ(saveSelection(v, "KEPT", false, true), -1);
    EXPECT_TRUE(boxSaid("too many files"));
    EXPECT_EQ(host.read("WORK/kept.kvl"), old);
}
