#include "filelist/tagging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kv;

namespace {

// A list in display order: its tag states as one letter per record
// ('.' untagged, 'r' retag mark, 'T' tagged), directories and the label
// among the plain files.
struct Tags {
    FileList list;
    explicit Tags(const std::string& states) {
        const char* names[] = {"..", "SUB", "A.TXT", "B.TXT", "VOLUME", "C.TXT", "D.TXT", "E.TXT"};
        const uint8_t attrs[] = {0x10, 0x10, 0x20, 0x20, 0x08, 0x20, 0x20, 0x20};
        for (size_t i = 0; i < states.size(); ++i) {
            FileRecord r;
            toName11(names[i], r.name);
            r.attr = attrs[i];
            r.size = uint32_t(100 * i);
            list.rec.push_back(r);
        }
        list.recount();
        for (size_t i = 0; i < states.size(); ++i)
            list.setTag(int(i), states[i] == 'T' ? kTagged : states[i] == 'r' ? kRetagged : kUntagged);
    }
    std::string states() const {
        std::string out;
        for (const FileRecord& r : list.rec) out += r.tag == kTagged ? 'T' : r.tag == kRetagged ? 'r' : '.';
        return out;
    }
};

TEST(Tagging, TagMenuCommandsOnPlainFilesOnly) {
    struct Case {
        const char* what;
        CommandResult (*command)(FileList&);
        const char* before;
        int highlight;
        const char* after;
    } cases[] = {
        {"all", tagAll, "........", 0, "..TT.TTT"},
        {"above the highlight", tagAboveHighlight, "........", 5, "..TT...."},
        {"from the highlight down", tagFromHighlight, "........", 3, "...T.TTT"},
        {"invert", invertTags, "..T..T..", 0, "...T..TT"},
        {"invert drops a retag mark", invertTags, "...r....", 0, "..T..TTT"},
        {"retag", retagMarked, "..r..rT.", 0, "..T..TT."},
        {"untag keeps retag marks", untagAll, "..r..TT.", 0, "..r....."},
        {"a second untag clears them", untagAll, "..r.....", 0, "........"},
    };
    for (const Case& c : cases) {
        Tags t(c.before);
        t.list.highlight = c.highlight;
        EXPECT_EQ(c.command(t.list), CommandResult::done()) << c.what;
        EXPECT_EQ(t.states(), c.after) << c.what;
        EXPECT_TRUE(t.list.redrawAll) << c.what;
        // The counters follow every change.
        FileList again = t.list;
        again.recount();
        EXPECT_EQ(t.list.counts(), again.counts()) << c.what;
    }
}

TEST(Tagging, KeepLeavesOnlyTheTaggedFilesInTheirOrder) {
    Tags t("..T..T.T");
    t.list.highlight = 6;
    keepTagged(t.list);
    ASSERT_EQ(t.list.count(), 3);
    EXPECT_EQ(t.list.at(0).dotted(), "A.TXT");
    EXPECT_EQ(t.list.at(1).dotted(), "C.TXT");
    EXPECT_EQ(t.list.at(2).dotted(), "E.TXT");
    EXPECT_EQ(t.list.highlight, 0);
    EXPECT_EQ(t.list.fileCount(), 3);
    EXPECT_EQ(t.list.taggedCount(), 3);
    EXPECT_EQ(t.list.dirCount(), 0);
    EXPECT_EQ(t.list.taggedBytes(), 200u + 500u + 700u);
}

TEST(Tagging, RangeAndDuplicateNames) {
    Tags t("........");
    tagRange(t.list, 1, 4);   // the directory in it stays untagged
    EXPECT_EQ(t.states(), "..TT....");
    FileList names;
    for (const char* n : {"A.TXT", "B.TXT", "B.TXT", "C.TXT", "D.TXT", "D.TXT", "D.TXT"}) {
        FileRecord r;
        toName11(n, r.name);
        r.attr = 0x20;
        names.rec.push_back(r);
    }
    names.recount();
    tagDuplicateNames(names);
    std::string tagged;
    for (const FileRecord& r : names.rec) tagged += r.tagged() ? 'T' : '.';
    EXPECT_EQ(tagged, ".TT.TTT");
}

// A list sorted by the 8-byte name first need not keep a name's files side
// by side (a second level by size puts A.DOC between two A.TXT): every
// duplicate is still tagged, a directory of a file's name is no duplicate,
// and a name that occurs once keeps its state.
TEST(Tagging, DuplicateNamesApartInTheList) {
    FileList names;
    for (const char* n : {"A.TXT", "A.DOC", "A.TXT", "B", "B.TXT", "C.TXT", "C.TXT"}) {
        FileRecord r;
        toName11(n, r.name);
        r.attr = std::string(n) == "B" ? 0x10 : 0x20;
        names.rec.push_back(r);
    }
    names.rec[1].tag = kRetagged;
    names.rec[4].tag = kTagged;
    names.recount();
    tagDuplicateNames(names);
    std::string states;
    for (const FileRecord& r : names.rec) states += r.tagged() ? 'T' : r.tag == kRetagged ? 'r' : '.';
    EXPECT_EQ(states, "TrT.TTT");
    EXPECT_EQ(names.taggedCount(), 5);
}

TEST(Tagging, SpaceTogglesRetagMarksToUntaggedAndLeavesDirectoriesAlone) {
    Tags t(".Tr.T..r");
    for (int i = 0; i < t.list.count(); ++i) toggleTag(t.list, i);
    // The directory keeps its state, the label too; a retag mark goes.
    EXPECT_EQ(t.states(), ".T.TTTT.");
    FileList again = t.list;
    again.recount();
    EXPECT_EQ(t.list.counts(), again.counts());
    EXPECT_FALSE(toggleTag(t.list, 1));
    EXPECT_FALSE(toggleTag(t.list, 99));
}

TEST(Tagging, GroupTagsBySpec) {
    struct Case {
        const char* spec;
        std::vector<const char*> tagged;
    } cases[] = {
        {"", {"OLD.BAK", "NOTES.BAK"}},            // the empty answer: every .BAK file
        {"*.*", {"A.TXT", "OLD.BAK", "NOTES.BAK", "README", "B.C"}},
        {"*.TXT:*.C", {"A.TXT", "B.C"}},
        {"*", {"README"}},                         // names without an extension
        {"N*S.*", {"NOTES.BAK"}},                  // a piecewise element
        {"*.XYZ", {}},
    };
    for (const Case& c : cases) {
        FileList list;
        const char* names[] = {"..", "A.TXT", "OLD.BAK", "SUB.BAK", "NOTES.BAK", "README", "B.C"};
        for (const char* n : names) {
            FileRecord r;
            toName11(n, r.name);
            r.attr = std::string(n) == ".." || std::string(n) == "SUB.BAK" ? 0x10 : 0x20;
            list.rec.push_back(r);
        }
        list.recount();
        EXPECT_EQ(tagBySpec(list, c.spec), CommandResult::done()) << c.spec;
        std::vector<std::string> got;
        for (const FileRecord& r : list.rec)
            if (r.tagged()) got.push_back(r.dotted());
        EXPECT_EQ(got, std::vector<std::string>(c.tagged.begin(), c.tagged.end())) << c.spec;
        EXPECT_EQ(list.taggedCount(), int(c.tagged.size())) << c.spec;
    }
}

}  // namespace
