// The program's commands by name, and the registry the main loop runs them
// through. Every command of the program has an entry: a built one runs its
// subsystem's routine, one not built yet answers "done" without doing
// anything, as its key always has. App::registerCommands holds one line per
// command.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "ui/command.h"

namespace kv {

enum class Command : uint8_t {
    // The main menu's own commands (Find, Notes, Print and Tag open submenus).
    // DirTree first makes sure the tree in memory belongs to the current
    // drive and answers cancelled when it cannot.
    Attrib, Copy, DirTree, Edit, Move, Rename, Space, View,
    // The Find submenu.
    FindDate, FindGlobal, FindLoad, FindMerge, FindPrevious, FindRefresh, FindSave, FindText,
    // The Notes submenu.
    NotesAdd, NotesErase, NotesFind,
    // The Print submenu: Hilighted and Tagged share PrintFiles (the
    // single-item flag tells them apart).
    PrintFiles, PrintListing,
    // The Tag submenu (Dupe replaces Diff in a multi-directory list).
    TagAll, TagDiff, TagDupe, TagGroup, TagHigh, TagInvert, TagKeep, TagLow, TagNotes, TagRetag, TagUntag,
    // Direct keys.
    KeyHelp,          // "/" and "?": the key pages; passes on the key they end with
    HelpTopics,       // F1 at the main level
    HelpTopic,        // F1 in a submenu: call.number is the topic
    SortDialog,       // F2: call.number is the sort level; cancelled keeps the level
    SortFiles,        // sorts the list by the sort settings, keeping the highlighted file
    SortByName,       // sorts by name for the duplicates; cancelled when it cannot
    DosGateway,       // F3, X, O, U, Alt+F1..F12, Enter in Immediate mode: call.key is the raw key
    Customize,        // F4, until the menus are left
    Rearrange,        // F5
    ChangeDisk,       // call.key: 'A'..'Z', kKeyMouseDrive, Alt+\ or Alt+/ (the current disk again), or F6 to ask
    Erase,            // call.key: Ctrl+Del erases the highlighted entry only
    LastDirectory,    // F8
    SaveSettings,     // F9
    Visibility,       // F10: which files are visible
    LogAllFiles,      // F11, Ctrl+F10
    LogCurrentDisk,   // F12, Ctrl+F2
    Compare,          // Ctrl+F8 in a single-directory list
    DateTime,         // Ctrl+T
    VolumeLabel,      // Ctrl+L at a root; redraw when a new label was created
    ReadAssociations, // Alt+Enter, and at start-up
    TypeAhead,        // "=": call.key 0 starts it, else the key read with its prompt
    AltJump,          // Alt+letter, Alt+digit
    Exit,             // Q, Esc, the unique exit key: the exit dialog
    // Steps of the exit and Ctrl-Break paths. SaveNotes with call.number
    // kQuietNotesSave (the Ctrl-Break path) shows no failure: the terminal
    // may be gone and nobody there to answer a box.
    SaveNotes,
    CloseViewerFile,
    Count
};

constexpr int kQuietNotesSave = 1;

using CommandFn = std::function<CommandResult(const CommandCall&)>;

class CommandRegistry {
public:
    static constexpr size_t kCount = size_t(Command::Count);

    void set(Command id, CommandFn fn) { entries_[index(id)] = std::move(fn); }
    // A command whose subsystem is not built yet.
    void unbuilt(Command id) { entries_[index(id)] = nullptr; }
    bool built(Command id) const { return bool(entries_[index(id)]); }
    CommandResult run(Command id, const CommandCall& call = {}) const {
        const CommandFn& f = entries_[index(id)];
        return f ? f(call) : CommandResult::done();
    }

private:
    static constexpr size_t index(Command id) { return size_t(id); }
    std::array<CommandFn, kCount> entries_{};
};

}  // namespace kv
