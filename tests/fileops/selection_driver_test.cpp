// The selection driver with operations made up by the tests: which entries
// it runs on and in what order, what a done entry becomes, and what the DOS
// Error box and the "Interrupted" box decide.
#include "fileops/selection_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_dialog_fixture.h"

using namespace kv;

namespace {

struct Driver : ::testing::Test {
    kvtest::UiDialogFixture f;
    FileList list;
    std::string path = "C:\\";
    FileWindow window{f.screen, f.settings, list, path};
    SelectionScope scope{list, window, f.screen, f.dialogs, f.critical};
    std::vector<std::string> ran;   // the entries the operation was run on, in order

    Driver() {
        window.computeLayout();
        for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) {
            FileRecord r;
            toName11(n, r.name);
            r.attr = 0x20;
            r.size = 10;
            list.rec.push_back(r);
        }
        FileRecord d;
        toName11("SUB", d.name);
        d.attr = 0x10;
        list.rec.push_back(d);
        list.recount();
    }
    void tag(std::initializer_list<int> indexes) {
        for (int i : indexes) list.setTag(i, kTagged);
    }
    std::string highlighted() const { return list.at(list.highlight).dotted(); }
    // An operation that answers from a script, one answer per call.
    SelectionRun scripted(std::vector<int> answers, AfterDone after = AfterDone::Retag) {
        SelectionRun run;
        run.after = after;
        auto left = std::make_shared<std::vector<int>>(std::move(answers));
        run.operation = [this, left] {
            ran.push_back(highlighted());
            if (left->empty()) return kOpDone;
            const int a = left->front();
            left->erase(left->begin());
            return a;
        };
        return run;
    }
    void notReady() {
        kvp::CriticalEvent e;
        e.code = kvp::kCritNotReady;
        f.critical.record(e);
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(Driver, TaggedFilesInOrderEachDoneGetsTheRetagMark) {
    tag({1, 3, 4});
    list.highlight = 0;
    EXPECT_EQ(applyToSelection(scope, scripted({})), kOpDone);
    EXPECT_EQ(ran, (Names{"B.TXT", "D.TXT", "E.TXT"}));
    for (int i : {1, 3, 4}) EXPECT_EQ(list.at(i).tag, kRetagged) << i;
    EXPECT_EQ(list.at(0).tag, kUntagged);
    EXPECT_EQ(list.taggedCount(), 0);
    EXPECT_FALSE(list.fileOperation);
}

TEST_F(Driver, SingleItemAndNothingTaggedRunOnTheHighlightedEntry) {
    tag({0, 1});
    list.highlight = 2;
    SelectionRun run = scripted({});
    run.singleItem = true;
    applyToSelection(scope, run);
    EXPECT_EQ(ran, Names{"C.TXT"});
    EXPECT_EQ(list.taggedCount(), 2);
    ran.clear();
    list.setTag(0, kUntagged);
    list.setTag(1, kUntagged);
    list.highlight = 5;   // a directory: an operation on any entry takes it
    run = scripted({});
    run.needs = Needs::AnyEntry;
    applyToSelection(scope, run);
    EXPECT_EQ(ran, Names{"SUB"});
}

TEST_F(Driver, RemovedRecordsGoAndTheLoopTakesTheNextInTheirPlace) {
    tag({0, 1, 2, 4});
    std::vector<int> removedAt;
    SelectionRun run = scripted({kOpDone, kOpSkipped, kOpDone, kOpDone}, AfterDone::Remove);
    run.removed = [&](int i) { removedAt.push_back(i); };
    EXPECT_EQ(applyToSelection(scope, run), kOpSkipped);
    EXPECT_EQ(ran, (Names{"A.TXT", "B.TXT", "C.TXT", "E.TXT"}));
    EXPECT_EQ(removedAt, (std::vector<int>{0, 1, 2}));
    Names left;
    for (const FileRecord& r : list.rec) left.push_back(r.dotted());
    EXPECT_EQ(left, (Names{"B.TXT", "D.TXT", "SUB"}));
    EXPECT_EQ(list.at(0).tag, kTagged) << "the skipped file stays tagged";
    EXPECT_EQ(list.fileCount(), 2);
    EXPECT_LT(list.highlight, list.count());
}

TEST_F(Driver, AgainRunsTheSameEntryStopEndsTheCommand) {
    tag({0, 1, 2});
    int agains = 0;
    SelectionRun run = scripted({kOpAgain, 7, kOpDone, kOpStop});
    run.again = [&](int) { ++agains; };
    EXPECT_EQ(applyToSelection(scope, run), kOpStop);
    EXPECT_EQ(ran, (Names{"A.TXT", "A.TXT", "A.TXT", "B.TXT"}));
    EXPECT_EQ(agains, 2);
    EXPECT_EQ(list.at(0).tag, kRetagged);
    EXPECT_EQ(list.at(1).tag, kTagged);
    EXPECT_EQ(list.at(2).tag, kTagged);
}

// A critical error left by the operation: Retry runs it again, Skip goes
// on with the next file, Cancel ends the command.
TEST_F(Driver, DosErrorBoxDecidesAfterACriticalError) {
    tag({0, 1, 2});
    int calls = 0;
    SelectionRun run;
    run.operation = [&] {
        ran.push_back(highlighted());
        if (++calls <= 3) notReady();
        return kOpDone;
    };
    for (uint16_t k : {uint16_t('r'), uint16_t('s'), kKeyEsc}) {
        f.pause();
        f.machine.pushKey(k);
    }
    EXPECT_EQ(applyToSelection(scope, run), kOpStop);
    EXPECT_EQ(ran, (Names{"A.TXT", "A.TXT", "B.TXT"}));
    EXPECT_EQ(list.at(0).tag, kTagged) << "skipped";
    EXPECT_EQ(list.at(1).tag, kTagged) << "cancelled";
    EXPECT_FALSE(f.critical.pending());
    // A critical error pending before the command: nothing runs.
    ran.clear();
    notReady();
    EXPECT_EQ(applyToSelection(scope, scripted({})), kOpSkipped);
    EXPECT_TRUE(ran.empty());
}

// Esc or Space between files asks "Interrupted": Skip passes the file
// over, Esc ends the command.
TEST_F(Driver, InterruptedBoxSkipsOrQuits) {
    tag({0, 1, 2, 3});
    SelectionRun run = scripted({});
    run.operation = [&] {
        ran.push_back(highlighted());
        if (ran.size() == 1) {
            f.machine.typeAhead(kKeySpace);
            f.machine.pushKey('s');
        }
        if (ran.size() == 2) {
            f.machine.typeAhead(kKeyEsc);
            f.machine.pushKey(kKeyEsc);
        }
        return kOpDone;
    };
    EXPECT_EQ(applyToSelection(scope, run), kOpStop);
    EXPECT_EQ(ran, (Names{"A.TXT", "C.TXT"}));
    EXPECT_EQ(list.at(1).tag, kTagged);
    EXPECT_EQ(list.at(3).tag, kTagged);
}

TEST_F(Driver, AnEmptyListOrNoPlainFileRunsNothing) {
    list.rec.erase(list.rec.begin(), list.rec.begin() + 5);
    list.recount();
    EXPECT_EQ(applyToSelection(scope, scripted({})), kOpDone);
    EXPECT_TRUE(ran.empty());
    list.rec.clear();
    list.recount();
    SelectionRun run = scripted({});
    run.needs = Needs::AnyEntry;
    EXPECT_EQ(applyToSelection(scope, run), kOpDone);
    EXPECT_TRUE(ran.empty());
}
