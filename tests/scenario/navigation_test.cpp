// Getting around the file window on the test machine: the type-ahead search
// with its prompt on the menu row, the Alt+letter jump, the last directory
// (F8) and the rearrange mode (F5), read from the screen.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario/scenario.h"
#include "platform/keys.h"

using namespace kv;
using kvtest::Scenario;

namespace {

constexpr uint16_t kAltB = 0x3000;
constexpr const char* kPromptLabel = "Type name to look for:";

struct Navigate : Scenario {
    // C:\WORK: .., A.TXT, ALPHA.C, ALPHABET.DOC, ALPHABET.TXT, B.TXT, BETA,
    // C.TXT, SRC (SRC holds INNER.C and MAIN.C).
    void someFiles() {
        for (const char* f : {"A.TXT", "ALPHA.C", "ALPHABET.DOC", "ALPHABET.TXT", "B.TXT", "C.TXT"})
            file(std::string("WORK/") + f);
        subdir("WORK/BETA");
        subdir("WORK/SRC");
        file("WORK/SRC/INNER.C");
        file("WORK/SRC/MAIN.C");
    }
    void begin() {
        m.pushKey(kKeyDown);   // past the title box
        start();
        ASSERT_FALSE(exited);
    }
    void keys(std::initializer_list<uint16_t> k) {
        m.pushKeys(k);
        resume();
    }
    void type(const std::string& text) {
        for (char c : text) m.pushKey(uint16_t(uint8_t(c)));
        resume();
    }
    void highlight(const std::string& name) {
        for (int i = 0; i < files().count(); ++i)
            if (files().at(i).dotted() == name) files().highlight = i;
        ASSERT_EQ(highlighted(), name);
        keys({});
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const FileRecord& r : files().rec) out.push_back(r.dotted());
        return out;
    }
    std::vector<std::string> tagged() {
        std::vector<std::string> out;
        for (const FileRecord& r : files().rec)
            if (r.tagged()) out.push_back(r.dotted());
        return out;
    }
    int menuRow() const { return app->window.layout.M; }
    std::string promptText() const { return m.line(menuRow()).substr(22, 13); }
    bool promptShown() const { return m.line(menuRow()).rfind(kPromptLabel, 0) == 0; }
    // The highlighted file's cell on the screen shows its name in the
    // highlight colour.
    bool shownHighlighted(const std::string& name) const {
        int x = 0, y = 0;
        const int i = app->files.highlight;
        if (i < app->files.top || i >= app->files.top + app->window.layout.filesPerScreen) return false;
        app->window.position(i, x, y);
        const std::string base = name.substr(0, name.find('.'));
        const std::string cells = m.line(y).substr(size_t(x - 1), app->window.layout.columnWidth);
        const size_t at = cells.find(base);
        return at != std::string::npos && app->screen.attrAt(x + int(at), y) == app->screen.hilightedColor();
    }
};

}  // namespace

TEST_F(Navigate, TypeAheadFindsFromTheHighlightWrapsAndStepsWithoutWrapping) {
    someFiles();
    begin();
    highlight("B.TXT");
    keys({'='});
    ASSERT_TRUE(promptShown()) << m.line(menuRow());
    EXPECT_NE(m.line(menuRow()).find("[Enter]-Keep  [\x18 \x19]-Prev/Next match"), std::string::npos);
    EXPECT_EQ(m.line(menuRow()).substr(37, 13), "[Enter]-Keep ");
    // Searching from B.TXT on finds nothing beginning with A before the
    // end: the first match from the top.
    type("a");
    EXPECT_EQ(highlighted(), "A.TXT");
    EXPECT_EQ(promptText().substr(0, 2), "A ");
    EXPECT_TRUE(shownHighlighted("A.TXT"));
    type("L");
    EXPECT_EQ(highlighted(), "ALPHA.C");
    // The highlighted file itself still matches: it stays.
    type("P");
    EXPECT_EQ(highlighted(), "ALPHA.C");
    keys({kKeyDown});
    EXPECT_EQ(highlighted(), "ALPHABET.DOC");
    keys({kKeyDown, kKeyDown});
    EXPECT_EQ(highlighted(), "ALPHABET.TXT");   // the last match: Down stops there
    keys({kKeyCtrlEnter});
    EXPECT_EQ(highlighted(), "ALPHABET.TXT");
    keys({kKeyUp, kKeyUp, kKeyUp, kKeyUp});
    EXPECT_EQ(highlighted(), "ALPHA.C");         // Up stops at the first match
    // A name no file has leaves the highlight where it is.
    type("Q");
    EXPECT_EQ(highlighted(), "ALPHA.C");
    EXPECT_EQ(promptText().substr(0, 5), "ALPQ ");
    // Backspace and Left take characters away; the search goes on from the
    // highlight.
    keys({kKeyBackspace, kKeyLeft, kKeyLeft});
    EXPECT_EQ(promptText().substr(0, 2), "A ");
    EXPECT_EQ(highlighted(), "ALPHA.C");
    keys({kKeyEsc});
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(m.line(menuRow()).substr(0, 6), "Attrib") << m.line(menuRow());
    EXPECT_TRUE(app->screen.cursorHidden());
    // The search is over: letters are commands again ("=" starts anew).
    EXPECT_FALSE(app->navigation.search.active());
}

TEST_F(Navigate, TheNinthCharacterComesAfterADotAndTwelveIsTheMost) {
    someFiles();
    begin();
    highlight("A.TXT");
    keys({'='});
    type("ALPHABETS");
    EXPECT_EQ(promptText(), "ALPHABET.S   ");
    // ALPHABET.S* matches nothing: the highlight stays on the last match.
    EXPECT_EQ(highlighted(), "ALPHABET.DOC");
    keys({kKeyBackspace, kKeyBackspace});
    EXPECT_EQ(promptText().substr(0, 9), "ALPHABET ");
    type(".T");
    EXPECT_EQ(promptText().substr(0, 11), "ALPHABET.T ");
    EXPECT_EQ(highlighted(), "ALPHABET.TXT");
    type("XTRA");
    EXPECT_EQ(promptText(), "ALPHABET.TXT ");   // 12 characters: no more
    keys({kKeyEsc});
    // The characters that cannot stand in a name are not taken.
    keys({'='});
    type("\"+,/:;<>=\\|[]B");
    EXPECT_EQ(promptText().substr(0, 2), "B ");
    EXPECT_EQ(highlighted(), "B.TXT");
    keys({kKeyEsc});
}

TEST_F(Navigate, EnterKeepsTheTextAndF10BringsItBack) {
    someFiles();
    begin();
    keys({'='});
    type("c");
    EXPECT_EQ(highlighted(), "C.TXT");
    keys({kKeyEnter});
    EXPECT_FALSE(promptShown());
    keys({kKeyHome});
    EXPECT_EQ(highlighted(), "..");
    keys({'='});
    EXPECT_EQ(promptText(), std::string(13, ' '));   // a new search starts empty
    keys({kKeyF10});
    EXPECT_EQ(promptText().substr(0, 2), "C ");
    EXPECT_EQ(highlighted(), "C.TXT");
    // Esc does not keep: the kept text stays "C".
    type("Z");
    keys({kKeyEsc, '=', kKeyF10});
    EXPECT_EQ(promptText().substr(0, 2), "C ");
    keys({kKeyEsc});
}

TEST_F(Navigate, TheSearchFindsNamesWithAndWithoutAnExtension) {
    someFiles();
    begin();
    keys({'='});
    type("BE");
    EXPECT_EQ(highlighted(), "BETA");
    keys({kKeyEsc, '='});
    type("SR");
    EXPECT_EQ(highlighted(), "SRC");
    keys({kKeyEsc});
    // A file spec in force with a piecewise element does not narrow it.
    app->settings.fileSpec = "*A*:*B*:*C*";
    keys({'\\'});
    highlight("A.TXT");
    keys({'='});
    type("ALPHAB");
    EXPECT_EQ(highlighted(), "ALPHABET.DOC");
    keys({kKeyEsc});
}

TEST_F(Navigate, AltLetterJumpsToTheNextNameWrappingPastTheEnd) {
    someFiles();
    subdir("WORK/9LIVES");
    begin();
    highlight("ALPHA.C");
    keys({kAltB});
    EXPECT_EQ(highlighted(), "B.TXT");
    keys({kAltB});
    EXPECT_EQ(highlighted(), "BETA");
    keys({kAltB});
    EXPECT_EQ(highlighted(), "B.TXT");   // past the end, from the top
    EXPECT_TRUE(shownHighlighted("B.TXT"));
    keys({0x2D00 /* Alt+X */});
    EXPECT_EQ(highlighted(), "B.TXT");   // no name begins with X
    keys({uint16_t(kKeyAlt1 + 8 * 0x100) /* Alt+9 */});
    EXPECT_EQ(highlighted(), "9LIVES");
}

// Ctrl+Right into a directory, F8 back: the parent as it was shown, with its
// highlight, tags and sort order; F8 again goes back into the directory.
TEST_F(Navigate, LastDirectoryComesBackWithHighlightTagsAndSortOrder) {
    someFiles();
    begin();
    highlight("A.TXT");
    keys({kKeySpace});   // tags A.TXT, moves on to ALPHA.C
    highlight("C.TXT");
    keys({kKeySpace});
    app->settings[kSortKey1] = 2;
    app->settings[kSortDir2] = 1;
    highlight("SRC");
    keys({kKeyCtrlRight});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK\\SRC");
    app->settings[kSortKey1] = 4;
    app->settings[kSortDir2] = 0;
    highlight("MAIN.C");
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_TRUE(onScreen("C:\\WORK")) << m.screenText();
    EXPECT_TRUE(onScreen("ALPHABET.DOC") || onScreen("ALPHABET DOC")) << m.screenText();
    EXPECT_EQ(highlighted(), "SRC");
    EXPECT_TRUE(shownHighlighted("SRC"));
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    EXPECT_EQ(files().taggedCount(), 2);
    EXPECT_EQ(app->settings[kSortKey1], 2);
    EXPECT_EQ(app->settings[kSortDir2], 1);
    std::string dos;
    ASSERT_EQ(m.getCurrentDir(0, dos), 0);
    EXPECT_EQ(dos, "WORK");
    // And back into SRC, as it was left.
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK\\SRC");
    EXPECT_EQ(highlighted(), "MAIN.C");
    EXPECT_EQ(app->settings[kSortKey1], 4);
    EXPECT_TRUE(onScreen("INNER")) << m.screenText();
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
}

TEST_F(Navigate, LastDirectoryFollowsCtrlLeftAndTheTreeAndIsNothingBeforeAChange) {
    someFiles();
    begin();
    const std::vector<std::string> before = names();
    keys({kKeyF8});   // nothing was left yet
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(names(), before);
    keys({'\\', kKeyF8});   // reading the same directory again leaves nothing
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    keys({kKeyCtrlLeft});
    ASSERT_EQ(app->start.currentPath, "C:\\");
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(names(), before);
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\");
    keys({kKeyF8});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK");
    // Enter in the tree window changes the directory too.
    keys({'D', kKeyRight, kKeyEnter});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK\\BETA");
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(names(), before);
    // A directory that cannot be entered leaves the last directory as it was.
    std::filesystem::remove_all(dir.path() + "/WORK/SRC");
    highlight("SRC");
    keys({kKeyCtrlRight, kKeyEsc});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK");
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK\\BETA");
}

TEST_F(Navigate, LastDirectoryThatVanishedSaysSoAndTheListStays) {
    someFiles();
    begin();
    highlight("SRC");
    keys({kKeyCtrlRight, kKeyCtrlLeft});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK");
    std::filesystem::remove_all(dir.path() + "/WORK/SRC");
    const std::vector<std::string> here = names();
    keys({kKeyF8});
    EXPECT_TRUE(onScreen("Can't read directory C:\\WORK\\SRC")) << m.screenText();
    keys({kKeyEsc});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(names(), here);
    EXPECT_EQ(highlighted(), "SRC");
    std::string dos;
    ASSERT_EQ(m.getCurrentDir(0, dos), 0);
    EXPECT_EQ(dos, "WORK");
}

// From a multi-directory list F8 reads the last directory again, keeping
// the tags it had; no snapshot remains after.
TEST_F(Navigate, LastDirectoryFromAMultiDirectoryListReadsItAgainKeepingTags) {
    someFiles();
    begin();
    highlight("B.TXT");
    keys({kKeySpace});
    highlight("SRC");
    keys({kKeyCtrlRight});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK\\SRC");
    // A gathered list stands in for a search's.
    FileList& l = files();
    l.multi = true;
    l.paths = {PathEntry{uint32_t(l.count()), "C:\\WORK\\SRC"}};
    for (FileRecord& r : l.rec) r.order = 0;
    file("WORK/NEW.TXT");
    std::filesystem::remove(dir.path() + "/WORK/C.TXT");
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_FALSE(files().multi);
    std::vector<std::string> now = names();
    EXPECT_NE(std::find(now.begin(), now.end(), "NEW.TXT"), now.end());
    EXPECT_EQ(std::find(now.begin(), now.end(), "C.TXT"), now.end());
    EXPECT_EQ(tagged(), (std::vector<std::string>{"B.TXT"}));
    EXPECT_EQ(highlighted(), "SRC");
    EXPECT_FALSE(app->navigation.snapshot().held);
    keys({kKeyF8});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
}

// The rearrange mode keeps the keyboard until it ends: each case is one
// run of it.
TEST_F(Navigate, RearrangeMovesTheHighlightedFileAndEscKeepsTheOrder) {
    someFiles();
    begin();
    const std::vector<std::string> before = names();
    // Up on the first record does nothing; Down twice takes it two down.
    keys({kKeyHome, kKeyF5, kKeyUp, kKeyDown, kKeyDown});
    EXPECT_TRUE(onScreen("-Stop Moving")) << m.screenText();
    EXPECT_TRUE(onScreen("]-Up  [")) << m.screenText();
    std::vector<std::string> moved = before;
    std::rotate(moved.begin(), moved.begin() + 1, moved.begin() + 3);
    EXPECT_EQ(names(), moved);
    EXPECT_EQ(files().highlight, 2);
    EXPECT_TRUE(shownHighlighted(before[0])) << m.screenText();
    // The lines show the new order.
    int x = 0, y = 0;
    app->window.position(0, x, y);
    EXPECT_NE(m.line(y).find("A "), std::string::npos) << m.line(y);
    EXPECT_EQ(m.line(y).find(".."), std::string::npos) << m.line(y);
}

TEST_F(Navigate, RearrangeEndsWithEscEnterOrF5AndTheOrderStays) {
    someFiles();
    begin();
    const std::vector<std::string> before = names();
    // F1 (no help yet) and letters leave it running; Esc ends it.
    keys({kKeyHome, kKeyF5, kKeyDown, kKeyF1, 'q', kKeyDown, kKeyEsc});
    EXPECT_FALSE(onScreen("-Stop Moving"));
    std::vector<std::string> moved = before;
    std::rotate(moved.begin(), moved.begin() + 1, moved.begin() + 3);
    EXPECT_EQ(names(), moved);
    EXPECT_EQ(files().highlight, 2);
    // Down on the last record does nothing; Enter ends it.
    keys({kKeyEnd, kKeyF5, kKeyDown, kKeyEnter});
    EXPECT_EQ(names(), moved);
    EXPECT_FALSE(onScreen("-Stop Moving"));
    keys({kKeyF5, kKeyUp, kKeyF5});
    EXPECT_EQ(names()[names().size() - 2], before.back());
    EXPECT_EQ(highlighted(), before.back());
    EXPECT_FALSE(onScreen("-Stop Moving"));
    // The main loop has the keys again.
    keys({kKeyHome});
    EXPECT_EQ(files().highlight, 0);
}

TEST_F(Navigate, RearrangeScrollsWhenTheRecordLeavesTheWindow) {
    for (int i = 0; i < 40; ++i) file("WORK/F" + std::to_string(100 + i) + ".TXT");
    begin();
    const std::string first = names()[0];
    const int fps = app->window.layout.filesPerScreen;
    m.pushKeys({kKeyHome, kKeyF5});
    for (int i = 0; i < fps; ++i) m.pushKey(kKeyDown);
    m.pushKey(kKeyEsc);
    resume();
    EXPECT_EQ(files().top, 1);
    EXPECT_EQ(files().highlight, fps);
    EXPECT_EQ(names()[size_t(fps)], first);
    EXPECT_EQ(names()[0], "F100.TXT");
    EXPECT_TRUE(shownHighlighted(first)) << m.screenText();
}
