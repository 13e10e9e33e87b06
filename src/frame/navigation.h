// Getting around the file window: the type-ahead search ("=") and the
// Alt+letter jump over the file names, the last directory (F8: the list
// shown before the last change of directory, brought back from a snapshot
// with its tags, highlight and sort order), and the rearrange mode (F5: the
// highlighted file moved up or down by hand).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "frame/mainloop.h"
#include "frame/registry.h"
#include "settings/settings.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "ui/type_ahead.h"

namespace kv {

// The settings a list was shown with: the sort order and the visible
// attribute mask.
struct ListSettings {
    std::array<int16_t, 4> sortKeys{}, sortDirs{};
    int16_t visibleMask = 0;
};

// A list as it was shown: what F8 brings back.
struct DirectorySnapshot {
    bool held = false;                 // false: no snapshot
    std::string path;
    ListSettings settings;
    int highlight = 0, top = 0;
    bool notesLoaded = false;
    std::vector<FileRecord> records;
};

// Compiles a file spec into a matcher of 11-byte names.
NameMatcher fileSpecMatcher(std::string& spec);

class Navigation {
public:
    Navigation(Settings& settings, Screen& screen, Keyboard& keyboard, FileList& list, FileWindow& window,
               MainLoop& loop, CommandRegistry& commands, std::string& currentPath);

    // The search state is shared with the tree window (the last kept text
    // comes back in either).
    TypeAheadSearch search;

    // ---- the commands ----
    CommandResult typeAhead(uint16_t key);   // 0 starts it, else a key its prompt read
    uint16_t typeAheadPrompt();
    CommandResult altJump(uint16_t key);
    CommandResult lastDirectory();
    CommandResult rearrange();

    // ---- the snapshot ----
    // Lists longer than this are never kept (the records are copied).
    int snapshotLimit() const { return list_.capacity; }
    // Keeps the list shown now as the last directory (a search does this
    // before it gathers); false when none was taken and the old one stays.
    bool takeSnapshot();
    const DirectorySnapshot& snapshot() const { return snapshot_; }
    // What the file list tells about its loads.
    void replacing(const std::string& path);
    void replaced(const std::string& path);

private:
    NameSearchList fileNames() const;
    bool capture(DirectorySnapshot& into, const std::string& path) const;
    ListSettings listSettings() const;
    void apply(const ListSettings& settings);
    void placeHighlight(int highlight, int top);
    CommandResult returnToMulti();
    bool moveRecord(int direction);

    Settings& s_;
    Screen& scr_;
    Keyboard& kb_;
    FileList& list_;
    FileWindow& win_;
    MainLoop& loop_;
    CommandRegistry& commands_;
    std::string& path_;

    std::string shown_;                // the path of the list shown now
    DirectorySnapshot snapshot_, pending_;
    bool restoring_ = false;           // F8 reloads: no snapshot of that
};

}  // namespace kv
