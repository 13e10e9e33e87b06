/*
 * Runs exitCommand with chosen settings, directories and queued answer keys, then checks the
 * question on the screen and the hook calls that follow. Calls turns the three hooks into one
 * ordered log of strings, so a wrong order fails just as a missing call does. The keys have to be
 * queued in the fixture before exitCommand is called, since the call returns only once the dialog
 * is over.
 */
#include "commands/exit_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_dialog_fixture.h"
#include "platform/keys.h"

using namespace kv;

namespace {

struct ExitCase {
    const char* what;
    int exitTo;              // 0 Ask, 1 Current, 2 Original
    const char* current;
    uint16_t answer;         // 0: no question expected
    const char* question;    // the text asked, or ""
    bool exits;
    bool toOriginal;
};

constexpr const char* kOriginal = "C:\\WORK";

// The current directory picks the question: "c:\\work" still counts as the original directory and
// gets "Exit Now?", while "C:\\WORK\\SRC" gets "Exit To Where?".
const ExitCase kCases[] = {
    {"Current goes at once", 1, "C:\\WORK\\SRC", 0, "", true, false},
    {"Original goes at once to the original", 2, "C:\\WORK\\SRC", 0, "", true, true},
    {"Ask, same directory, Y", 0, "C:\\WORK", 'y', "Exit Now?", true, false},
    {"Ask, same directory ignoring case, C", 0, "c:\\work", 'c', "Exit Now?", true, false},
    {"Ask, same directory, O", 0, "C:\\WORK", 'o', "Exit Now?", true, true},
    {"Ask, same directory, N stays", 0, "C:\\WORK", 'n', "Exit Now?", false, false},
    {"Ask, same directory, Esc stays", 0, "C:\\WORK", kKeyEsc, "Exit Now?", false, false},
    {"Ask, elsewhere, C", 0, "C:\\WORK\\SRC", 'c', "Exit To Where?", true, false},
    {"Ask, elsewhere, O", 0, "C:\\WORK\\SRC", 'o', "Exit To Where?", true, true},
    {"Ask, elsewhere, Esc stays", 0, "C:\\WORK\\SRC", kKeyEsc, "Exit To Where?", false, false},
};

class ExitTable : public ::testing::TestWithParam<ExitCase> {};

struct Calls {
    std::vector<std::string> log;
    // The lambdas hold this object's address, so a Calls must stay alive and in place as long as
    // its hooks are in use.
    ExitHooks hooks() {
        ExitHooks h;
        h.changeTo = [this](const std::string& d) { log.push_back("cd " + d); };
        h.saveCommands = [this] { log.push_back("save"); };
        h.exitProgram = [this] { log.push_back("exit"); };
        return h;
    }
};

}  // namespace

TEST_P(ExitTable, QuestionAndWhereTo) {
    const ExitCase& c = GetParam();
    for (int save : {0, 1}) {
        kvtest::UiDialogFixture f;
        f.settings[kExitTo] = int16_t(c.exitTo);
        f.settings[kSaveCommands] = int16_t(save);
        if (c.answer) {
            f.pause();
            f.machine.pushKey(c.answer);
        }
        Calls calls;
        exitCommand(f.dialogs, f.settings, c.current, kOriginal, calls.hooks());
        if (*c.question) {
            ASSERT_TRUE(f.shot.taken) << c.what;
            bool shown = false;
            for (const std::string& l : f.shot.lines) shown = shown || l.find(c.question) != std::string::npos;
            EXPECT_TRUE(shown) << c.what;
        } else {
            EXPECT_FALSE(f.shot.taken) << c.what << ": no question";
        }
        // The directory change comes first, then the save, then the exit. "Original" with save=1
        // wants "cd C:\\WORK", "save", "exit"; a row that stays wants an empty log even with
        // save=1.
        std::vector<std::string> want;
        if (c.exits) {
            if (c.toOriginal) want.push_back(std::string("cd ") + kOriginal);
            if (save) want.push_back("save");
            want.push_back("exit");
        }
        EXPECT_EQ(calls.log, want) << c.what << " save=" << save;
        EXPECT_FALSE(f.screen.popupUp());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitTable, ::testing::ValuesIn(kCases));

TEST(ExitCommand, ExitNowOffersYesNoCurrentOriginalAndExitToWhereCurrentOriginal) {
    kvtest::UiDialogFixture f;
    f.pause();
    f.machine.pushKey('x');   // not an answer: the box stays
    f.pause();
    f.machine.pushKey('n');
    Calls calls;
    exitCommand(f.dialogs, f.settings, kOriginal, kOriginal, calls.hooks());
    EXPECT_TRUE(calls.log.empty());
    EXPECT_GE(f.beeps(), 1);   // the wrong key was refused

    // The second fixture starts with no beeps, so its count belongs to the refused 'y' alone. The
    // log is shared and must still be empty after both calls.
    kvtest::UiDialogFixture g;
    g.pause();
    g.machine.pushKey('y');   // no Yes in "Exit To Where?"
    g.pause();
    g.machine.pushKey(kKeyEsc);
    exitCommand(g.dialogs, g.settings, "C:\\OTHER", kOriginal, calls.hooks());
    EXPECT_TRUE(calls.log.empty());
    EXPECT_GE(g.beeps(), 1);
}
