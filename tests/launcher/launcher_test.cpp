#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/launcher_shm.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(LauncherKeys, TypedLineAsThePromptReadsIt) {
    auto keys = [](const std::string& s) {
        std::deque<uint16_t> d;
        for (char c : s) d.push_back(c == '\r' ? 0x1C0D : uint16_t(static_cast<unsigned char>(c)));
        return d;
    };
    struct Case {
        std::string typed;
        std::string line;
        bool complete;
        size_t rest;
    } cases[] = {
        {"KVRUN\r", "KVRUN", true, 0},
        {"kvrun\rdir\r", "kvrun", true, 4},
        {"dirx\b\r", "dir", true, 0},
        {"junk\x1b" "cls\r", "cls", true, 0},
        {"KVRUN", "KVRUN", false, 0},
        {"", "", false, 0},
    };
    for (const Case& c : cases) {
        bool complete = false;
        std::deque<uint16_t> rest;
        EXPECT_EQ(kv::typedLine(keys(c.typed), &complete, &rest), c.line);
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(rest.size(), c.rest);
    }
    // Extended keys type nothing.
    bool complete = false;
    EXPECT_EQ(kv::typedLine({0x3B00, 'a', 0x1C0D}, &complete, nullptr), "a");

    for (const char* yes : {"KVRUN", "kvrun", " KvRun.Bat "}) EXPECT_TRUE(kv::isKvrunLine(yes)) << yes;
    for (const char* no : {"KVRUN2", "KVRUN.EXE", "C:\\KVRUN", "kvrun x", ""}) EXPECT_FALSE(kv::isKvrunLine(no)) << no;
}

TEST(LauncherBlock, HandoffFields) {
    constexpr size_t kArgs = kvp::block::kHandOff, kText = kArgs + 1, kPath = kvp::block::kProgramPath;
    std::vector<uint8_t> block(kvp::kLauncherBlockSize, 0);
    kv::clearHandoff(block.data());
    EXPECT_FALSE(kv::readHandoff(block.data()).present);
    for (size_t i = 0; i < size_t(kvp::block::kHandOffSize); ++i) EXPECT_EQ(block[kArgs + i], 0x0D);

    // A program without arguments: length 0.
    ASSERT_TRUE(kv::writePathField(block.data() + kPath, "C:\\BIN\\EDIT.EXE"));
    block[kArgs] = 0;
    block[kvp::block::kRunMode] = 2;
    kv::Handoff h = kv::readHandoff(block.data());
    EXPECT_TRUE(h.present);
    EXPECT_EQ(h.program, "C:\\BIN\\EDIT.EXE");
    EXPECT_EQ(h.args, "");
    EXPECT_EQ(h.runMode, 2);

    const char text[] = " D:\\DOC\\A.TXT";
    block[kArgs] = uint8_t(std::strlen(text));
    std::memcpy(&block[kText], text, std::strlen(text));
    block[kText + std::strlen(text)] = 0x0D;
    // Thirteen characters of arguments: the length byte is 0x0D as well.
    ASSERT_EQ(std::strlen(text), 13u);
    EXPECT_TRUE(kv::readHandoff(block.data()).present);
    EXPECT_EQ(kv::readHandoff(block.data()).args, text);

    // A length beyond the buffer reads no further than the buffer.
    block[kArgs] = 0xFF;
    std::memset(&block[kText], 'x', 127);
    EXPECT_EQ(kv::readHandoff(block.data()).args.size(), 126u);

    // A path field keeps room for its NUL.
    EXPECT_FALSE(kv::writePathField(block.data() + kPath, std::string(70, 'A')));
    EXPECT_TRUE(kv::writePathField(block.data() + kPath, std::string(69, 'A')));
    EXPECT_EQ(block[kPath + 69], 0);
}

TEST(LauncherShm, CreatedMemoryIsSeenThroughThePassedDescriptor) {
    kvp::LauncherShm shm;
    ASSERT_TRUE(shm.create());
    EXPECT_EQ(shm.size(), kvp::kLauncherShmSize);
    EXPECT_EQ(shm.block(), shm.area() + kvp::kLauncherBlockOffset);
    EXPECT_EQ(shm.block()[0], 0);
    shm.block()[kvp::block::kProgramPath] = 'K';
    shm.area()[0] = 'P';

    kvp::LauncherShm kv;
    std::string error;
    ASSERT_TRUE(kv.attachArgs(std::to_string(dup(shm.fd())), std::to_string(shm.blockOffset()), &error)) << error;
    EXPECT_EQ(kv.block()[kvp::block::kProgramPath], 'K');
    EXPECT_EQ(kv.area()[0], 'P');
    kv.block()[kvp::block::kScreenWord] = 0x27;  // the words before P are shared too
    EXPECT_EQ(shm.block()[kvp::block::kScreenWord], 0x27);

    for (auto [fd, off] : std::vector<std::pair<std::string, std::string>>{
             {"x", "4102"}, {"", "4102"}, {"999999", "4102"}, {"-1", "4102"}}) {
        kvp::LauncherShm bad;
        EXPECT_FALSE(bad.attachArgs(fd, off, &error)) << fd;
        EXPECT_FALSE(bad.valid());
    }
    // An offset that would put the block past the end is refused.
    kvp::LauncherShm past;
    EXPECT_FALSE(past.attachArgs(std::to_string(dup(shm.fd())), "8000", &error));
    kvp::LauncherShm before;
    EXPECT_FALSE(before.attachArgs(std::to_string(dup(shm.fd())), "100", &error));
}

struct LauncherDirs : ::testing::Test {
    kvtest::TempDir tmp;
    fs::path root = tmp.path();
    void SetUp() override {
        fs::create_directories(root / "work" / "sub");
        fs::create_directories(root / "home");
        fs::create_directories(root / "my home");
        std::ofstream(root / "work" / "notes.txt") << "x";
    }
};

TEST_F(LauncherDirs, HomeGetsASpareLetterWhenNoDriveCoversIt) {
    kv::LauncherMachine m;
    std::string dos;
    std::string map = kv::driveMapWithHome(m, "C: " + (root / "work").string(), (root / "home").string(), &dos);
    EXPECT_EQ(map, "C: " + (root / "work").string() + ";D: " + (root / "home").string());
    EXPECT_EQ(dos, "D:\\");
    EXPECT_EQ(m.hostPath("D:\\"), (root / "home").string());

    // Covered already: the map stays as it is.
    kv::LauncherMachine m2;
    map = kv::driveMapWithHome(m2, "E: " + root.string(), (root / "home").string(), &dos);
    EXPECT_EQ(map, "E: " + root.string());
    EXPECT_EQ(dos, "E:\\HOME");

    // A home with a blank is quoted in the map.
    kv::LauncherMachine m3;
    map = kv::driveMapWithHome(m3, "C: " + (root / "work").string() + ";D: " + (root / "work").string() + ";",
                               (root / "my home").string(), &dos);
    EXPECT_EQ(map, "C: " + (root / "work").string() + ";D: " + (root / "work").string() + ";E: \"" +
                       (root / "my home").string() + "\"");
    EXPECT_EQ(dos, "E:\\");
}

// A path the map cannot hold must not be cut into another directory's.
TEST_F(LauncherDirs, MapEntriesOnlyForPathsTheMapCanHold) {
    struct Case {
        std::string path;
        bool ok;
        std::string line;
    } cases[] = {
        {"/home/u", true, "C: /home/u"},
        {"/home/my user", true, "C: \"/home/my user\""},
        {"/home/a;b", false, ""},
        {"/home/a\"b", false, ""},
        {"/home/a\nD: /etc", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        EXPECT_EQ(kv::driveMapEntry(2, c.path, &line), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(line, c.line);
        }
    }

    // A home with ';' gets no letter, and the map keeps no cut-off line.
    fs::create_directories(root / "a;b");
    kv::LauncherMachine m;
    std::string dos = "x";
    std::string map = kv::driveMapWithHome(m, "C: " + (root / "work").string(), (root / "a;b").string(), &dos);
    EXPECT_EQ(dos, "");
    EXPECT_EQ(map, "C: " + (root / "work").string());
}

TEST_F(LauncherDirs, ArgumentsForKv) {
    kv::LauncherMachine m;
    m.mount(kvp::parseDriveMap("D: " + (root / "work").string()));
    std::vector<std::string> warnings;
    std::string sub = (root / "work" / "sub").string();
    auto args = kv::kvArguments(m, {"/D=2000", "*.TXT", "/M", sub}, "D:\\", &warnings);
    EXPECT_EQ(args, (std::vector<std::string>{"/D=2000", "*.TXT", "/M", "D:\\SUB"}));

    // No target: the default one is added; a file is a target too.
    args = kv::kvArguments(m, {"/5"}, "D:\\", &warnings);
    EXPECT_EQ(args, (std::vector<std::string>{"/5", "D:\\"}));
    args = kv::kvArguments(m, {(root / "work" / "notes.txt").string()}, "D:\\", &warnings);
    EXPECT_EQ(args, (std::vector<std::string>{"D:\\NOTES.TXT"}));

    // A DOS path passes as it is; a host path on no drive is left out.
    EXPECT_TRUE(warnings.empty());
    args = kv::kvArguments(m, {"D:\\DOS", (root / "home").string()}, "", &warnings);
    EXPECT_EQ(args, (std::vector<std::string>{"D:\\DOS"}));
    EXPECT_EQ(warnings.size(), 1u);

    // A DOS path on a letter the map does not have is refused, in any case
    // of the letter, rather than opening an empty drive.
    for (const char* target : {"Z:\\", "z:\\WORK", "C:"}) {
        warnings.clear();
        args = kv::kvArguments(m, {target}, "D:\\", &warnings);
        EXPECT_EQ(args, (std::vector<std::string>{"D:\\"})) << target;
        ASSERT_EQ(warnings.size(), 1u) << target;
        EXPECT_NE(warnings[0].find("is on no KARNOVA drive"), std::string::npos) << warnings[0];
    }
}

TEST_F(LauncherDirs, ATargetThroughALinkKeepsTheLinkedPath) {
    // The window enters links wherever they lead; so does the start target.
    fs::create_directories(root / "work" / "sub");
    fs::create_directories(root / "elsewhere" / "deep");
    fs::create_directory_symlink(root / "elsewhere", root / "work" / "out");
    fs::create_directory_symlink(".", root / "work" / "loop");
    kv::LauncherMachine m;
    m.mount(kvp::parseDriveMap("D: " + (root / "work").string()));
    std::vector<std::string> warnings;
    auto args = kv::kvArguments(m, {(root / "work" / "out" / "deep").string(),
                                    (root / "work" / "loop" / "sub").string(),
                                    (root / "work" / "out" / "..").string()},
                                "", &warnings);
    EXPECT_EQ(args, (std::vector<std::string>{"D:\\OUT\\DEEP", "D:\\LOOP\\SUB", "D:\\"}));
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
