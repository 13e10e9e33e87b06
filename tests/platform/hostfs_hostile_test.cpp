// Host drives and command lines against awkward outside input: names the
// host cannot hold as shown, entries the mapping leaves out, and DOS paths
// that have no host form.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "platform/command.h"
#include "platform/test_machine.h"

using kvp::TestMachine;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

std::string aliasOf(TestMachine& m, const std::string& dir, const std::string& host) {
    kvp::FindData fd;
    for (int r = m.findFirst(dir + "*.*", 0x16, fd); r == 0; r = m.findNext(fd))
        if (fd.hostName == host) {
            std::string n = fd.name;
            m.findClose(fd);
            return n;
        }
    return {};
}

TEST(HostHostile, NewNamesThatWouldComeBackAsAliasesAreRefusedAndCreateNothing) {
    // A DOS name whose host form would show as an alias would be lost to
    // the name it was made with: ï (8Bh) and ß (E1h) have no capital in
    // code page 437, so such names cannot stand for themselves on a host.
    TempDir t;
    t.write("a.txt", "a");
    t.mkdir("sub");
    TestMachine m;
    mountHost(m, t.path());
    const std::string cp = "NA\x8BVE.TXT";
    struct Case {
        const char* what;
        std::function<int()> op;
    } cases[] = {
        {"create", [&] { int h = -1; return m.create(cp, 0, h); }},
        {"createNew", [&] { int h = -1; return m.createNew(cp, 0, h); }},
        {"replaceFile", [&] { return m.replaceFile(cp, "x", 1); }},
        {"makeDir", [&] { return m.makeDir("SUB\\STRA\xE1" "E"); }},
        {"rename", [&] { return m.rename("A.TXT", cp); }},
    };
    auto before = t.names(), beforeSub = t.names("sub");
    for (auto& c : cases) {
        EXPECT_EQ(c.op(), kvp::kErrAccessDenied) << c.what;
        EXPECT_EQ(t.names(), before) << c.what;
        EXPECT_EQ(t.names("sub"), beforeSub) << c.what;
    }
    EXPECT_EQ(t.read("a.txt"), "a");
}

// Code page 437 letters with a capital make UTF-8 host names in lower case,
// found again under the DOS name they were made with, typed in either case.
TEST(HostHostile, NewNamesWithCodePage437LettersRoundTrip) {
    TempDir t;
    t.write("a.txt", "a");
    TestMachine m;
    mountHost(m, t.path());
    int h = -1;
    ASSERT_EQ(m.create("CAF\x90.TXT", 0, h), 0);     // CAFÉ.TXT
    m.close(h);
    EXPECT_TRUE(t.exists("caf\xc3\xa9.txt"));
    ASSERT_EQ(m.makeDir("\x8E" "RGER"), 0);           // ÄRGER
    EXPECT_TRUE(t.exists("\xc3\xa4rger"));
    ASSERT_EQ(m.rename("A.TXT", "\x99L.TXT"), 0);     // ÖL.TXT
    EXPECT_EQ(t.read("\xc3\xb6l.txt"), "a");
    const auto found = kvtest::findAll(m, "*.*", 0x10);
    for (const char* dos : {"CAF\x90.TXT", "\x8E" "RGER", "\x99L.TXT"})
        EXPECT_NE(std::find(found.begin(), found.end(), dos), found.end()) << dos;
    // Typed in lower case (é is 82h, ö 94h), the names are the same.
    ASSERT_EQ(m.open("caf\x82.txt", TestMachine::kRead, h), 0);
    m.close(h);
    ASSERT_EQ(m.changeDir("\x84rger"), 0);
    EXPECT_EQ(m.hostPath("C:\\\x94l.txt"), t / "\xc3\xb6l.txt");
    EXPECT_EQ(m.dosPathOf(t / "\xc3\xb6l.txt"), "C:\\\x99L.TXT");
    // A name not made yet keeps its code page 437 form.
    EXPECT_EQ(m.dosPathOf(t / "\xc3\xbc" "ber.txt"), "C:\\\x9A" "BER.TXT");
}

TEST(HostHostile, MovesOfUtf8NamesKeepTheirHostName) {
    TempDir t;
    t.write("caf\xc3\xa9.txt", "c");
    t.mkdir("sub");
    TestMachine m;
    mountHost(m, t.path());
    std::string alias = aliasOf(m, "", "caf\xc3\xa9.txt");
    ASSERT_FALSE(alias.empty());
    ASSERT_EQ(m.rename(alias, "SUB\\" + alias), 0);
    EXPECT_EQ(t.read("sub/caf\xc3\xa9.txt"), "c");
    EXPECT_EQ(aliasOf(m, "SUB\\", "caf\xc3\xa9.txt"), alias);
}

TEST(HostHostile, RenameNeverReplacesAnEntryTheMappingLeavesOut) {
    // A link back up the path is listed (a scan never follows it); a
    // rename onto its name must not silently replace it.
    TempDir t;
    t.mkdir("sub");
    t.write("sub/a.txt", "a");
    ASSERT_EQ(symlink("..", (t / "sub/loop").c_str()), 0);
    TestMachine m;
    mountHost(m, t.path());
    ASSERT_EQ(aliasOf(m, "SUB\\", "loop"), "LOOP");
    struct Case {
        const char* from;
        const char* to;
    } cases[] = {
        {"SUB\\A.TXT", "SUB\\LOOP"},
        {"SUB\\A.TXT", "SUB\\loop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.rename(c.from, c.to), kvp::kErrAccessDenied) << c.to;
        struct stat st {};
        ASSERT_EQ(lstat((t / "sub/loop").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(t.read("sub/a.txt"), "a");
    }
}

TEST(HostHostile, DosPathsWithoutAHostFormStayData) {
    TempDir t;
    t.write("notes.txt");
    TestMachine m;
    mountHost(m, t.path());
    std::string n = kvp::shellQuote(t / "notes.txt");
    struct Case {
        std::string text, out;
    } cases[] = {
        {"type C:\\NO\\SUCH\\$HOME", "type 'C:\\NO\\SUCH\\$HOME'"},
        {"cat C:\\NOTES.TXT C:\\..\\`id`", "cat " + n + " 'C:\\..\\`id`'"},
        {"echo Q:\\$HOME", "echo Q:\\$HOME"},  // no such drive: the user's own text
    };
    for (const auto& c : cases) EXPECT_EQ(m.translateCommand({c.text, {}}), c.out) << c.text;

    m.reallyRun = true;
    int code = -1;
    ASSERT_EQ(m.runCommand({"printf '%s\\n' C:\\NO\\$(touch${IFS}pwned) > C:\\OUT.TXT", {}}, code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(t.read("out.txt"), "C:\\NO\\$(touch${IFS}pwned)\n");
    EXPECT_FALSE(t.exists("pwned"));
}

TEST(HostHostile, ControlBytesInDosPathsReachNothing) {
    TempDir t;
    t.write("a.txt", "a");
    TestMachine m;
    mountHost(m, t.path());
    const std::string paths[] = {std::string("A.TXT\0", 6), std::string("A.TXT\0X", 7), "A\nB.TXT", "C:\\A\x01"};
    for (const std::string& p : paths) {
        int h = -1;
        uint8_t attr = 0;
        EXPECT_EQ(m.open(p, TestMachine::kRead, h), kvp::kErrPathNotFound);
        EXPECT_EQ(m.create(p, 0, h), kvp::kErrPathNotFound);
        EXPECT_EQ(m.getAttr(p, attr), kvp::kErrPathNotFound);
        EXPECT_EQ(m.hostPath(p), "");
    }
    EXPECT_EQ(t.names(), std::vector<std::string>{"a.txt"});
}

}  // namespace

TEST(HostHostile, ACdromDriveIsWriteProtectedEvenWhereTheHostWouldWrite) {
    TempDir t;
    t.write("DISC.TXT", "data");
    TestMachine m;
    m.mount(kvp::parseDriveMap("E: " + t.path() + " cdrom"));
    int critical = -1;
    m.setCriticalHook([&](const kvp::CriticalEvent& e) { critical = e.code; });
    int h = -1;
    EXPECT_NE(m.create("E:\\NEW.TXT", 0, h), 0);
    EXPECT_EQ(critical, kvp::kCritWriteProtect);
    EXPECT_NE(m.removeFile("E:\\DISC.TXT"), 0);
    EXPECT_TRUE(m.driveInfo(4).readOnly);
    EXPECT_EQ(t.read("DISC.TXT"), "data");
}
