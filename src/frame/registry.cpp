// One line per command of the program: what each one runs. A command whose
// subsystem is not built yet is listed as unbuilt; its key answers as it
// always has (nothing happens, the loop redraws what it redraws after any
// command).
#include "filelist/selection.h"
#include "filelist/tagging.h"
#include "fileops/compare.h"
#include "frame/app.h"
#include "notes/notes_menu.h"
#include "viewer/view_command.h"

namespace kv {

// Fills the table that CommandRegistry::run() looks up. The stored closures capture this and reach
// the App's members when the command runs, so the App must stay at its address for as long as the
// registry is used. An entry never set here is empty and behaves just like an unbuilt one. Setting
// an id twice keeps the later routine.
void App::registerCommands() {
    CommandRegistry& r = commands;
    // Wraps a routine that has no result to report: the call's fields are ignored and the answer
    // is done, so a failure inside it does not reach the caller. The stored closure holds its own
    // copy of fn, as this helper is gone when the function returns.
    auto done = [](auto fn) {
        return [fn](const CommandCall&) {
            fn();
            return CommandResult::done();
        };
    };
    // For list commands that need nothing from the call; the function pointer is copied and the
    // list is passed by reference, so each run sees its current contents.
    auto onFiles = [this](CommandResult (*fn)(FileList&)) {
        return [this, fn](const CommandCall&) { return fn(files); };
    };
    // The main menu.
    auto onFileOps = [this](CommandResult (*fn)(FileOpsView&, const CommandCall&)) {
        return [this, fn](const CommandCall& call) { return fn(fileOps, call); };
    };
    r.set(Command::Attrib, onFileOps(attribCommand));
    r.set(Command::Copy, onFileOps(copyCommand));
    r.set(Command::DirTree, [this](const CommandCall&) { return openTree(); });
    // An explicit empty entry: built() answers false and run() answers done, so callers need no
    // check unless they rely on the work having happened.
    r.unbuilt(Command::Edit);
    r.set(Command::Move, onFileOps(moveCommand));
    r.set(Command::Rename, onFileOps(renameCommand));
    r.unbuilt(Command::Space);
    r.set(Command::View, [this](const CommandCall& call) {
        return viewCommand(viewer, dialogs, files, start.currentPath, call.key);
    });
    // Find.
    r.unbuilt(Command::FindDate);
    r.unbuilt(Command::FindGlobal);
    // Load and merge share one routine; the flag is false to load and true to merge.
    r.set(Command::FindLoad, [this](const CommandCall&) { return loadSelectionCommand(selectionView, false); });
    r.set(Command::FindMerge, [this](const CommandCall&) { return loadSelectionCommand(selectionView, true); });
    r.set(Command::FindPrevious, [this](const CommandCall&) { return loadPreviousSearch(selectionView); });
    r.set(Command::FindRefresh, done([this] { window.refresh(); }));
    r.set(Command::FindSave, [this](const CommandCall&) { return saveSelectionCommand(selectionView); });
    r.unbuilt(Command::FindText);
    // Notes.
    auto onNotes = [this](CommandResult (*fn)(NotesView&)) {
        return [this, fn](const CommandCall&) { return fn(notesView); };
    };
    r.set(Command::NotesAdd, onNotes(addNotes));
    r.set(Command::NotesErase, onNotes(eraseSelectedNotes));
    r.set(Command::NotesFind, onNotes(findNotes));
    // Print.
    r.set(Command::PrintFiles, [this](const CommandCall& call) {
        // Taken from the layout at each run, not at registration, so the printer gets the window's
        // present top row even after the layout has changed.
        print.printer.windowTop = window.layout.H;
        return print.printFiles(files, start.currentPath, call.singleItem);
    });
    r.set(Command::PrintListing, [this](const CommandCall&) {
        print.printer.windowTop = window.layout.H;
        return print.printListing(files, start.currentPath);
    });
    // Tag.
    r.set(Command::TagAll, onFiles(tagAll));
    // The same routine as Command::Compare below; a change to one entry usually belongs in the
    // other.
    r.set(Command::TagDiff, [this](const CommandCall&) { return diffWithPrevious(compareView); });
    // The duplicates need the list in name order first.
    r.set(Command::TagDupe, [this](const CommandCall& call) {
        // The built() test must come first: an unbuilt sort would answer done, which is not
        // cancelled, and the duplicates would then be looked for in an unsorted list. A cancelled
        // sort leaves the tags alone.
        if (!commands.built(Command::SortByName) || commands.run(Command::SortByName, call).isCancelled())
            return CommandResult::done();
        return tagDuplicateNames(files);
    });
    r.set(Command::TagGroup, [this](const CommandCall&) { return tagGroup(dialogs, files, tagGroupAnswer); });
    r.set(Command::TagHigh, onFiles(tagAboveHighlight));
    r.set(Command::TagInvert, onFiles(invertTags));
    r.set(Command::TagKeep, onFiles(keepTagged));
    r.set(Command::TagLow, onFiles(tagFromHighlight));
    r.set(Command::TagNotes, onNotes(tagNotedFiles));
    r.set(Command::TagRetag, onFiles(retagMarked));
    r.set(Command::TagUntag, onFiles(untagAll));
    // Direct keys.
    r.unbuilt(Command::KeyHelp);
    r.unbuilt(Command::HelpTopics);
    // Navigation::rearrange() runs this for F1; while it is unbuilt the key does nothing there and
    // the mode goes on waiting.
    r.unbuilt(Command::HelpTopic);
    r.set(Command::SortDialog, [this](const CommandCall& call) {
        // The dialog returns a key code, which is turned into a command result together with the
        // key that opened it.
        return resultOfKeyCode(sorting.dialog(call.number), call.key);
    });
    r.set(Command::SortFiles, done([this] { sorting.sortKeepingHighlight(); }));
    r.set(Command::SortByName, [this](const CommandCall&) { return sorting.sortByName(); });
    r.unbuilt(Command::DosGateway);
    r.unbuilt(Command::Customize);
    r.set(Command::Rearrange, [this](const CommandCall&) { return navigation.rearrange(); });
    r.set(Command::ChangeDisk, [this](const CommandCall& call) { return changeDisk(call.key); });
    r.set(Command::Erase, onFileOps(eraseCommand));
    r.set(Command::LastDirectory, [this](const CommandCall&) { return navigation.lastDirectory(); });
    r.set(Command::SaveSettings, done([this] { saveSettingsFile(); }));
    r.set(Command::Visibility, [this](const CommandCall&) { return changeVisibility(); });
    r.unbuilt(Command::LogAllFiles);
    r.unbuilt(Command::LogCurrentDisk);
    r.set(Command::Compare, [this](const CommandCall&) { return diffWithPrevious(compareView); });
    r.set(Command::DateTime, onFileOps(dateTimeCommand));
    r.set(Command::VolumeLabel, [this](const CommandCall&) { return volumeLabelCommand(fileOps); });
    // The viewer's table; the program table comes with the DOS gateway.
    r.set(Command::ReadAssociations, done([this] { readViewerAssociations(machine, config.configDir, viewer.associations); }));
    // The key is passed on unchanged because 0 has a meaning of its own: it starts a new search,
    // while any other value is a step of the running one.
    r.set(Command::TypeAhead, [this](const CommandCall& call) { return navigation.typeAhead(call.key); });
    r.set(Command::AltJump, [this](const CommandCall& call) { return navigation.altJump(call.key); });
    r.set(Command::Exit, [this](const CommandCall&) { return runExit(); });
    // The exit and Ctrl-Break paths.
    r.set(Command::SaveNotes, [this](const CommandCall& call) {
        // The flag asks for failures to be shown. A call with the default number differs from
        // kQuietNotesSave only if that constant stays distinct from it, so keep it nonzero if
        // CommandCall starts at 0.
        saveNotesShown(notesView, call.number != kQuietNotesSave);
        return CommandResult::done();
    });
    // Goes through done, so the exit path gets the same answer whether or not a file was open.
    r.set(Command::CloseViewerFile, done([this] { viewer.closeFile(); }));
}

}  // namespace kv
