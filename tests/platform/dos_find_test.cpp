/*
 * Checks which entries a DOS search returns and which error ends it, over a host directory seeded
 * with plain, read-only, hidden and system entries. The fixture builds that directory anew for
 * each test and mounts it as C:. The tests then search it by attribute mask, by wildcard and by
 * exact name, and the exact-name lookup is held against the full listing as its reference. A last
 * test, without the fixture, uses up the handle table to see how handles run out and come back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "platform/names83.h"
#include "platform/test_machine.h"

using kvp::TestMachine;
using kvtest::findAll;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class FindMasks : public ::testing::Test {
protected:
    void SetUp() override {
        t.write("plain.txt");
        t.write("ro.txt");
        t.write("hidden.txt");
        t.write("system.sys");
        t.write("noext");
        t.mkdir("dir");
        t.mkdir("hidedir");
        mountHost(m, t.path(), 2, "label=DISK");
        ASSERT_EQ(m.setAttr("RO.TXT", kvp::kAttrReadOnly | kvp::kAttrArchive), 0);
        // Hidden and system bits need extended attributes on the host file system. Where they
        // cannot be stored the test is skipped, since the expected lists count on them.
        if (m.setAttr("HIDDEN.TXT", kvp::kAttrHidden) != 0 || m.setAttr("SYSTEM.SYS", kvp::kAttrSystem) != 0 ||
            m.setAttr("HIDEDIR", kvp::kAttrHidden) != 0)
            GTEST_SKIP() << "no extended attributes to keep hidden/system bits";
    }
    TempDir t;
    TestMachine m;
};

TEST_F(FindMasks, AttributeMaskRules) {
    // A mask adds kinds of entry to the normal files. Read-only and archive change nothing, while
    // hidden, system and directory each admit entries of that kind; HIDEDIR needs both its bits,
    // so it shows up with directory plus hidden but not with either alone. The label bit on its
    // own is the exception: it gives DISK and no files.
    struct Case {
        uint8_t mask;
        std::vector<std::string> names;
    } cases[] = {
        {0x00, {"NOEXT", "PLAIN.TXT", "RO.TXT"}},
        {kvp::kAttrReadOnly | kvp::kAttrArchive, {"NOEXT", "PLAIN.TXT", "RO.TXT"}},
        {kvp::kAttrHidden, {"HIDDEN.TXT", "NOEXT", "PLAIN.TXT", "RO.TXT"}},
        {kvp::kAttrSystem, {"NOEXT", "PLAIN.TXT", "RO.TXT", "SYSTEM.SYS"}},
        {kvp::kAttrDirectory, {"DIR", "NOEXT", "PLAIN.TXT", "RO.TXT"}},
        {kvp::kAttrDirectory | kvp::kAttrHidden, {"DIR", "HIDDEN.TXT", "HIDEDIR", "NOEXT", "PLAIN.TXT", "RO.TXT"}},
        {kvp::kAttrLabel, {"DISK"}},
        {kvp::kAttrLabel | kvp::kAttrDirectory, {"DIR", "DISK", "NOEXT", "PLAIN.TXT", "RO.TXT"}},
        {0x3F, {"DIR", "DISK", "HIDDEN.TXT", "HIDEDIR", "NOEXT", "PLAIN.TXT", "RO.TXT", "SYSTEM.SYS"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(findAll(m, "C:\\*.*", c.mask)), c.names) << int(c.mask);
}

TEST_F(FindMasks, PatternsAndErrors) {
    EXPECT_EQ(sorted(findAll(m, "*.TXT", 0)), (std::vector<std::string>{"PLAIN.TXT", "RO.TXT"}));
    // DOS does not treat * as *.*: with no extension in the pattern the extension must be blank,
    // so NOEXT is the one match.
    EXPECT_EQ(findAll(m, "*", 0), std::vector<std::string>{"NOEXT"});
    EXPECT_EQ(findAll(m, "pl?in.*", 0), std::vector<std::string>{"PLAIN.TXT"});
    EXPECT_EQ(findAll(m, "PLAIN.TXT", 0), std::vector<std::string>{"PLAIN.TXT"});
    int err = 0;
    findAll(m, "*.XYZ", 0, &err);
    EXPECT_EQ(err, kvp::kErrNoMoreFiles);
    findAll(m, "C:\\NODIR\\*.*", 0, &err);
    EXPECT_EQ(err, kvp::kErrPathNotFound);
    findAll(m, "C:\\PLAIN.TXT\\*.*", 0, &err);
    EXPECT_EQ(err, kvp::kErrPathNotFound);
    findAll(m, "Q:\\*.*", 0, &err);
    EXPECT_EQ(err, kvp::kErrInvalidDrive);
    // Two searches run side by side.
    kvp::FindData a, b;
    ASSERT_EQ(m.findFirst("*.TXT", 0, a), 0);
    ASSERT_EQ(m.findFirst("*.*", kvp::kAttrDirectory, b), 0);
    std::string first = a.name;
    // *.TXT matches PLAIN.TXT and RO.TXT, so this call gives the other name and the next one ends
    // the search, undisturbed by the search opened on b in between.
    ASSERT_EQ(m.findNext(a), 0);
    EXPECT_NE(first, a.name);
    EXPECT_EQ(m.findNext(a), kvp::kErrNoMoreFiles);
    m.findClose(b);
    EXPECT_EQ(m.findNext(b), kvp::kErrNoMoreFiles);
}

// An exact name is looked up on its own, and must give what the full
// listing gives: the same entry and figures, the same mask rules, the same
// errors.
TEST_F(FindMasks, ExactNamesAnswerAsTheListingDoes) {
    t.write("Long Host Name.text", "12345");
    std::string alias;
    // The short name made for the long host name is not fixed here; it is found by its first four
    // letters.
    for (const std::string& n : findAll(m, "C:\\*.*", 0))
        if (n.rfind("LONG", 0) == 0) alias = n;
    ASSERT_FALSE(alias.empty());
    struct Case {
        std::string name;
        uint8_t mask;
    } cases[] = {
        {"PLAIN.TXT", 0}, {"plain.txt", 0}, {alias, 0}, {"NOEXT", 0}, {"HIDDEN.TXT", 0},
        {"HIDDEN.TXT", kvp::kAttrHidden}, {"SYSTEM.SYS", 0}, {"SYSTEM.SYS", kvp::kAttrSystem}, {"DIR", 0},
        {"DIR", kvp::kAttrDirectory}, {"HIDEDIR", kvp::kAttrDirectory}, {"NOSUCH.TXT", 0x37},
        {"PLAIN.TXTX", 0}, {"PLAINTEXTFILE.TXT", 0}, {"PLAIN.", 0}, {"DIR\\NOSUCH", 0}, {"NODIR\\X.TXT", 0},
        {"PLAIN.TXT\\X.TXT", 0},
    };
    for (const Case& c : cases) {
        // What the full listing holds for that name, with the same mask.
        std::string dir = c.name.find('\\') == std::string::npos ? "" : c.name.substr(0, c.name.find('\\') + 1);
        int listErr = 0, exactErr = 0;
        std::vector<std::string> listed = findAll(m, "C:\\" + dir + "*.*", c.mask, &listErr);
        kvp::FindData exact;
        exactErr = m.findFirst("C:\\" + c.name, c.mask, exact);
        // Where the directory itself is missing or is a file, as with NODIR\X.TXT and
        // PLAIN.TXT\X.TXT, both ways must fail with the same code and there is nothing left to
        // compare.
        if (listErr != 0) {
            EXPECT_EQ(exactErr, listErr) << c.name;
            continue;
        }
        // For DIR\NOSUCH the backslash is at 3, so dir is the first 4 characters, DIR\, and leaf
        // is NOSUCH.
        std::string leaf = c.name.substr(dir.size());
        kvp::FindData viaPattern;
        // The same name as a pattern with one wildcard goes through the listing.
        std::string probe = leaf;
        int patternErr = kvp::kErrNoMoreFiles;
        for (const std::string& n : listed) {
            char a[11], b[11];
            // Both names are brought to the 11-byte form before comparing, so padding does not
            // matter and probe ends up with the name as the listing spells it.
            kvp::names83::patternToName11(kvp::names83::upper(leaf), a);
            kvp::names83::toName11(n, b);
            if (std::equal(a, a + 11, b)) patternErr = 0, probe = n;
        }
        EXPECT_EQ(exactErr, patternErr) << c.name << " mask " << int(c.mask);
        if (exactErr == 0 && patternErr == 0) {
            ASSERT_EQ(m.findFirst("C:\\" + dir + "*.*", c.mask, viaPattern), 0);
            while (probe != viaPattern.name) ASSERT_EQ(m.findNext(viaPattern), 0);
            m.findClose(viaPattern);
            EXPECT_EQ(std::string(exact.name), std::string(viaPattern.name)) << c.name;
            EXPECT_EQ(exact.attr, viaPattern.attr) << c.name;
            EXPECT_EQ(exact.size, viaPattern.size) << c.name;
            EXPECT_EQ(exact.date, viaPattern.date) << c.name;
            EXPECT_EQ(exact.time, viaPattern.time) << c.name;
            EXPECT_EQ(exact.hostName, viaPattern.hostName) << c.name;
            EXPECT_EQ(m.findNext(exact), kvp::kErrNoMoreFiles) << c.name;
        }
    }
}

TEST(DosHandles, TooManyOpenFiles) {
    TempDir t;
    t.write("f.txt");
    TestMachine m;
    mountHost(m, t.path());
    std::vector<int> handles;
    int h = -1, r = 0;
    while ((r = m.open("F.TXT", TestMachine::kRead, h)) == 0 && handles.size() < 1000) handles.push_back(h);
    // The loop stops on the first failing open, whose code is in r; the limit of 1000 ends it if
    // opens keep succeeding.
    EXPECT_EQ(r, kvp::kErrTooManyOpen);
    ASSERT_FALSE(handles.empty());
    EXPECT_EQ(handles.front(), 5);
    ASSERT_EQ(m.close(handles[3]), 0);
    ASSERT_EQ(m.open("F.TXT", TestMachine::kRead, h), 0);
    EXPECT_EQ(h, handles[3]);  // the lowest free handle is reused
    for (int x : handles) m.close(x);
    uint32_t done = 0;
    EXPECT_EQ(m.read(999, nullptr, 0, done), kvp::kErrInvalidHandle);
}

}  // namespace
