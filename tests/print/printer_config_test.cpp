// The printer configuration block: every field at its offset, the defaults,
// and damaged or hostile blocks read into a layout that is safe to print
// with.
#include <gtest/gtest.h>

#include <cstring>

#include "print/printer_config.h"
#include "support/fat_images.h"

using namespace kv;

namespace {

struct Expect {
    PfgField field;
    int offset, size;
};

// Writes an overlong text into each field and then looks at all 256 bytes: the width must hold Q,
// the rest of the slot zeros, and the other bytes must be untouched. The numbers are spelled out
// here, so moving a field in the block fails this test.
TEST(PrinterBlockLayout, EveryFieldHasItsSlotAndWritesOnlyThere) {
    const Expect table[] = {
        {PfgField::InitialSetup, 0, 51}, {PfgField::PageHeader, 51, 51}, {PfgField::Left, 102, 4},
        {PfgField::Top, 106, 4},         {PfgField::Right, 110, 4},      {PfgField::Bottom, 114, 4},
        {PfgField::PageLength, 118, 4},  {PfgField::TabStop, 122, 2},    {PfgField::PrintFilename, 124, 2},
        {PfgField::Port, 126, 2},        {PfgField::NoFormatting, 128, 2}, {PfgField::LineNumbers, 130, 2},
        {PfgField::Destination, 132, 2}, {PfgField::FileName, 134, 51},  {PfgField::PageStart, 185, 6},
        {PfgField::PageStop, 191, 6},    {PfgField::PageStep, 197, 6},   {PfgField::FinalSetup, 203, 51},
        {PfgField::HexPrint, 254, 2},
    };
    int next = 0;
    for (const Expect& e : table) {
        SCOPED_TRACE(e.offset);
        EXPECT_EQ(pfgSlot(e.field).offset, e.offset);
        EXPECT_EQ(pfgSlot(e.field).size, e.size);
        EXPECT_EQ(e.offset, next);   // the slots tile the block
        next = e.offset + e.size;
        PrinterBlock b;
        // 0xEE is neither 'Q' nor 0, so a stray write or stray padding outside the slot is
        // noticed.
        b.fill(0xEE);
        pfgSet(b, e.field, std::string(size_t(e.size) + 10, 'Q'));   // longer than the slot
        for (int i = 0; i < 256; ++i) {
            const bool inside = i >= e.offset && i < e.offset + e.size;
            const uint8_t want = !inside ? 0xEE : i < e.offset + pfgSlot(e.field).width ? 'Q' : 0;
            ASSERT_EQ(b[size_t(i)], want) << i;
        }
        EXPECT_EQ(pfgGet(b, e.field), std::string(size_t(pfgSlot(e.field).width), 'Q'));
    }
    EXPECT_EQ(next, 256);
}

TEST(PrinterBlockLayout, DefaultsFillAnEmptyBlockAndLeaveAFilledOneAlone) {
    PrinterBlock b{};
    pfgFillDefaults(b, 4, 0x11);
    EXPECT_EQ(pfgGet(b, PfgField::Right), "80");
    EXPECT_EQ(pfgGet(b, PfgField::PageLength), "66");
    EXPECT_EQ(pfgGet(b, PfgField::TabStop), "4");
    EXPECT_EQ(pfgGet(b, PfgField::Port), "B");
    EXPECT_EQ(pfgGet(b, PfgField::NoFormatting), "Y");
    EXPECT_EQ(pfgGet(b, PfgField::PageStop), "9999");
    EXPECT_EQ(pfgGet(b, PfgField::HexPrint), "");
    const PrintLayout l = layoutOf(b, 0);
    EXPECT_TRUE(l.noFormatting);
    EXPECT_FALSE(l.hex);
    // The port comes from the "B" in the block, not from the 0 passed as the last port used.
    EXPECT_EQ(l.port, 0x11);
    EXPECT_FALSE(l.toFile);
    pfgSet(b, PfgField::Left, "7");
    pfgFillDefaults(b, 8, 0);
    EXPECT_EQ(pfgGet(b, PfgField::Left), "7");
    // The block counted as filled, so the port number 0 passed above did not turn B into 1.
    EXPECT_EQ(pfgGet(b, PfgField::Port), "B");
}

TEST(PrinterBlockLayout, PortLettersAndNumbers) {
    for (auto [c, n] : {std::pair{'1', 0}, {'2', 1}, {'3', 2}, {'A', 0x10}, {'B', 0x11}}) {
        EXPECT_TRUE(validPortChar(c));
        EXPECT_EQ(portNumberOf(c), n);
        EXPECT_EQ(portCharOf(n), c);
    }
    for (char c : {'0', '4', 'C', 'a', ' ', '\0'}) EXPECT_FALSE(validPortChar(c)) << int(c);
    PrinterBlock b{};
    pfgFillDefaults(b, 8, 2);
    // Z names no port, so layoutOf() falls back on its second argument, 1, and not on the 2 that
    // the defaults had stored.
    pfgSet(b, PfgField::Port, "Z");
    EXPECT_EQ(layoutOf(b, 1).port, 1);   // the last port used
}

// A layout never asks for a page with no line of text, a page range that
// cannot begin, or a margin that wraps every character.
void expectSafe(const PrintLayout& l) {
    EXPECT_GE(l.pageLength, 1);
    EXPECT_GE(l.top, 0);
    EXPECT_GE(l.bottom, 0);
    // Leaves at least one line for text: on a page of 66 lines the two margins may take 65
    // together.
    EXPECT_LT(l.top + l.bottom, l.pageLength);
    EXPECT_GE(l.left, 0);
    EXPECT_LE(l.left, 999);
    // Zero is accepted whatever the left margin is. Otherwise a column must remain, so left 5 with
    // right 3 would fail.
    EXPECT_TRUE(l.right == 0 || l.right > l.left);
    EXPECT_GE(l.pageStart, 1);
    EXPECT_GE(l.pageStop, 1);
    EXPECT_GE(l.pageStep, 1);
    EXPECT_GE(l.tabStop, 0);
    EXPECT_LE(l.tabStop, 9);
    EXPECT_TRUE(l.port == 0 || l.port == 1 || l.port == 2 || l.port == 0x10 || l.port == 0x11);
    // These text slots are 51 bytes long, so 50 characters leave one for a NUL, even when the
    // damaged block contains none.
    EXPECT_LE(l.initialSetup.size(), 50u);
    EXPECT_LE(l.finalSetup.size(), 50u);
    EXPECT_LE(l.pageHeader.size(), 50u);
    EXPECT_LE(l.fileName.size(), 50u);
    EXPECT_TRUE(!l.toFile || !l.fileName.empty());
}

// The block as the configuration reader leaves it: the file's bytes, the
// rest zero.
PrinterBlock fromFile(const std::string& bytes) {
    PrinterBlock b{};
    // Bytes past 256 are dropped. A file of 108 bytes ends inside Top (106 to 109), and the fields
    // from Right on read as empty.
    for (size_t i = 0; i < bytes.size() && i < b.size(); ++i) b[i] = uint8_t(bytes[i]);
    return b;
}

std::string goodFile() {
    PrinterBlock b{};
    pfgFillDefaults(b, 8, 0);
    pfgSet(b, PfgField::NoFormatting, "N");
    pfgSet(b, PfgField::Left, "5");
    // Built from iterators, so the NULs inside the block are kept and the string is 256 bytes
    // long.
    return std::string(b.begin(), b.end());
}

TEST(DamagedPrinterBlock, TableOfDamages) {
    const std::string good = goodFile();
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string noNuls(256, 'Z');
    std::string digits(256, '9');
    std::string zeros = good;
    for (PfgField f : {PfgField::PageLength, PfgField::PageStart, PfgField::PageStop, PfgField::PageStep})
        for (int i = 0; i < pfgSlot(f).size; ++i) zeros[size_t(pfgSlot(f).offset + i)] = i == 0 ? '0' : '\0';
    std::string margins = good;
    // Changes one field by way of a block, so s comes back as exactly 256 bytes and anything
    // longer would lose its tail.
    auto put = [](std::string& s, PfgField f, const char* v) {
        PrinterBlock b = fromFile(s);
        pfgSet(b, f, v);
        s.assign(b.begin(), b.end());
    };
    // Margins of 999 + 999 lines meet a page of 5, and the right margin 3 lies before the left
    // margin 5 set by goodFile().
    put(margins, PfgField::Top, "999");
    put(margins, PfgField::Bottom, "999");
    put(margins, PfgField::PageLength, "5");
    put(margins, PfgField::Right, "3");
    std::string fileNoName = good;
    put(fileNoName, PfgField::Destination, "F");
    std::string signs = good;
    put(signs, PfgField::Left, "-5");
    put(signs, PfgField::PageStep, "+0");
    const Damage table[] = {
        {"empty file", ""},
        {"truncated in the margins", good.substr(0, 108)},
        {"truncated in the file name", good.substr(0, 150)},
        {"one byte short", good.substr(0, 255)},
        {"longer than a block", good + std::string(1000, 'x')},
        {"no NUL anywhere", noNuls},
        {"every number at its largest", digits},
        {"zero page length and range", zeros},
        {"margins larger than the page", margins},
        {"file destination without a name", fileNoName},
        {"signs in numbers", signs},
        {"high bytes", std::string(256, '\xFF')},
    };
    for (const Damage& d : table) {
        SCOPED_TRACE(d.what);
        // No defaults are filled in first, so layoutOf() has to turn the raw bytes into a usable
        // layout by itself.
        const PrintLayout l = layoutOf(fromFile(d.bytes), 0);
        expectSafe(l);
    }
    // Beyond being in range, the replacements are fixed: a page length of 0 becomes 66, the same
    // as the default, a left margin of -5 becomes 0 and a step of +0 becomes 1.
    EXPECT_EQ(layoutOf(fromFile(zeros), 0).pageLength, 66);
    EXPECT_FALSE(layoutOf(fromFile(fileNoName), 0).toFile);
    EXPECT_EQ(layoutOf(fromFile(signs), 0).left, 0);
    EXPECT_EQ(layoutOf(fromFile(signs), 0).pageStep, 1);
}

TEST(DamagedPrinterBlock, RandomDamage) {
    fattest::Rng rng(9101);
    const std::string good = goodFile();
    for (int round = 0; round < 400; ++round) {
        std::string s = round % 2 ? good : std::string(256, '\0');
        const size_t hits = 1 + rng.below(40);
        for (size_t k = 0; k < hits; ++k) {
            const size_t at = rng.below(256);
            const uint32_t kind = rng.next() % 3;
            // Digits and NULs are favoured over plain random bytes because they form numbers and
            // end fields early, which gets further into the parsing.
            s[at] = kind == 0 ? char(rng.next()) : kind == 1 ? char('0' + rng.below(10)) : '\0';
        }
        // The length changes only after the hits, because they index up to 255 and a shortened
        // string would not have those bytes. What exceeds 256 is cut by fromFile().
        if (rng.below(4) == 0) s.resize(rng.below(300), 'x');
        PrinterBlock b = fromFile(s);
        // Tab stops up to 11 and port numbers up to 0x1F exceed what a layout may hold, so the
        // defaults can be bad input as well.
        pfgFillDefaults(b, int(rng.below(12)), int(rng.below(0x20)));
        SCOPED_TRACE(round);
        expectSafe(layoutOf(b, int(rng.below(0x20))));
        // Runs over the whole enum up to Count, so a field added before Count is covered too. Each
        // read must stop at the width even when no NUL ends the text.
        for (int f = 0; f < int(PfgField::Count); ++f)
            ASSERT_LE(pfgGet(b, PfgField(f)).size(), size_t(pfgSlot(PfgField(f)).width));
    }
}

}  // namespace
