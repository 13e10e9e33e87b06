/*
 * Moves the highlight by name search, brings back the previous directory's list and reorders
 * records by hand, all on the one shared file list. Searches work on a copy of the highlight index
 * and write it back only on a hit, then let the main loop scroll. The snapshot is filled in two
 * stages: replacing() must run before a load overwrites the records and parks a copy in pending_,
 * and replaced() promotes that copy once the load has succeeded. lastDirectory() swaps the
 * snapshot with the current list, or hands over to returnToMulti(), which reads the disk again and
 * rolls everything back on failure.
 */
#include "frame/navigation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/keys.h"
#include "system/critical.h"

namespace kv {

namespace {

// Index i is the same sort level in both tables and in the ListSettings arrays, so listSettings()
// and apply() stay inverse only while the order here is unchanged.
constexpr Setting kSortKeys[4] = {kSortKey1, kSortKey2, kSortKey3, kSortKey4};
constexpr Setting kSortDirs[4] = {kSortDir1, kSortDir2, kSortDir3, kSortDir4};

constexpr const char* kRearrangeText = " [\x18]-Up  [\x19]Down\r [\x11\xbc]-Stop Moving";
constexpr int kRearrangeContext = 31;
constexpr int kRearrangeHelpTopic = 5;

}  // namespace

NameMatcher fileSpecMatcher(std::string& specText) {
    // The returned matcher shares ownership of the compiled spec, so it stays usable after this
    // call and copies of it do not compile again.
    auto spec = std::make_shared<FileSpec>();
    spec->set(specText);
    return [spec](const uint8_t name[11]) { return spec->matches(name); };
}

Navigation::Navigation(Settings& settings, Screen& screen, Keyboard& keyboard, FileList& list,
                       FileWindow& window, MainLoop& loop, CommandRegistry& commands, std::string& currentPath)
    : s_(settings), scr_(screen), kb_(keyboard), list_(list), win_(window), loop_(loop), commands_(commands),
      path_(currentPath) {}

// ---- finding by name -------------------------------------------------------------

NameSearchList Navigation::fileNames() const {
    NameSearchList names;
    // The count is fixed here while the names are read from the live list on each call, so the
    // result must not be kept across a change of the list.
    names.count = list_.count();
    names.name = [this](int i) { return list_.at(i).name; };
    return names;
}

uint16_t Navigation::typeAheadPrompt() { return search.prompt(scr_, kb_, win_.layout.M); }

CommandResult Navigation::typeAhead(uint16_t key) {
    if (key == 0) {
        search.start(list_.count());
        return CommandResult::done();
    }
    int highlight = list_.highlight;
    const TypeAheadSearch::Step step = search.handle(key, fileNames(), highlight, fileSpecMatcher);
    // Only Moved commits the local highlight; after any other step the list keeps the one it had.
    if (step == TypeAheadSearch::Step::Moved) {
        list_.highlight = highlight;
        loop_.ensureVisible(false);
    } else if (step == TypeAheadSearch::Step::Ended) {
        scr_.hideCursor();
        if (win_.drawMenu) win_.drawMenu();
    }
    return CommandResult::done();
}

CommandResult Navigation::altJump(uint16_t key) {
    const char c = altJumpChar(key);
    int highlight = list_.highlight;
    // The qualified name is needed: inside the class, plain altJump would find this member and not
    // the free function. A key that yields no character skips the search.
    if (c && kv::altJump(c, fileNames(), highlight)) {
        list_.highlight = highlight;
        loop_.ensureVisible(false);
    }
    return CommandResult::done();
}

// ---- the last directory -------------------------------------------------------------

// A copy of the list shown now, named path. A multi-directory list is
// never kept: its order fields name path entries, not disk order.
bool Navigation::capture(DirectorySnapshot& into, const std::string& path) const {
    // Cleared first, so every refusal leaves held false and callers can test that instead of the
    // result.
    into = DirectorySnapshot{};
    if (path.empty() || list_.multi || list_.count() > snapshotLimit()) return false;
    // Copying the records can be a large allocation; running out of memory here only means no
    // snapshot, and the load or command goes on.
    try {
        into.records = list_.rec;
    } catch (const std::bad_alloc&) {
        into = DirectorySnapshot{};
        return false;
    }
    into.path = path;
    into.settings = listSettings();
    into.highlight = list_.highlight;
    into.top = list_.top;
    into.notesLoaded = list_.count() > 0;
    into.held = true;
    return true;
}

bool Navigation::takeSnapshot() {
    DirectorySnapshot taken;
    // Captured into a local so that a refusal leaves the old snapshot untouched. shown_ is empty
    // until a first load has been reported, and path_ stands in for it.
    if (!capture(taken, shown_.empty() ? path_ : shown_)) return false;
    snapshot_ = std::move(taken);
    return true;
}

// A load into another directory keeps the list it replaces; a load that
// fails keeps the snapshot there was.
void Navigation::replacing(const std::string& path) {
    pending_ = DirectorySnapshot{};
    // No copy is made for returnToMulti()'s own reload, while view flags are set, before any list
    // was shown, or when the same directory is read again; the last would make F8 lead back to
    // where it started.
    if (restoring_ || loop_.viewFlags() != 0 || shown_.empty() || path == shown_) return;
    capture(pending_, shown_);
}

void Navigation::replaced(const std::string& path) {
    if (pending_.held) snapshot_ = std::move(pending_);
    pending_ = DirectorySnapshot{};
    shown_ = path;
}

ListSettings Navigation::listSettings() const {
    ListSettings ls;
    for (size_t i = 0; i < 4; ++i) {
        ls.sortKeys[i] = s_[kSortKeys[i]];
        ls.sortDirs[i] = s_[kSortDirs[i]];
    }
    ls.visibleMask = s_[kVisibleAttrMask];
    return ls;
}

void Navigation::apply(const ListSettings& ls) {
    for (size_t i = 0; i < 4; ++i) {
        s_[kSortKeys[i]] = ls.sortKeys[i];
        s_[kSortDirs[i]] = ls.sortDirs[i];
    }
    s_[kVisibleAttrMask] = ls.visibleMask;
    // The list's mask takes the low seven bits from the setting and has all higher bits set:
    // 0x0006 gives 0xFF86.
    list_.mask = uint16_t(ls.visibleMask | 0xFF80);
}

// The highlight and top as they were, the highlight kept on the screen.
void Navigation::placeHighlight(int highlight, int top) {
    const int n = list_.count();
    // At least one row, so the arithmetic below holds for any layout; an empty list ends with
    // highlight and top both 0.
    const int fps = std::max(1, win_.layout.filesPerScreen);
    list_.highlight = std::clamp(highlight, 0, std::max(0, n - 1));
    list_.top = std::clamp(top, 0, list_.highlight);
    // With 20 files per screen, highlight 50 and top 10, row 50 lies past 29, so top becomes 31
    // and the highlight is the last line shown.
    if (list_.highlight >= list_.top + fps) list_.top = list_.highlight - fps + 1;
    list_.endShown = list_.top + fps;
    list_.redrawAll = true;
}

CommandResult Navigation::lastDirectory() {
    if (!snapshot_.held || (!list_.multi && snapshot_.path == path_)) return CommandResult::done();
    const FileListHooks& h = list_.hooks;
    const int changed = h.changeTo ? h.changeTo(snapshot_.path) : 0;
    if (changed < 0) return CommandResult::done();   // the critical error is shown by the loop
    if (changed > 0) {
        // The directory is gone (or shut): its old list is not shown as if
        // it were there.
        if (h.changeTo) h.changeTo(path_);
        if (h.message) h.message("\r Can't read directory " + snapshot_.path + "\r " + dosErrorText(changed));
        return CommandResult::done();
    }
    if (list_.multi) return returnToMulti();
    DirectorySnapshot here;
    // Copied before anything is altered: if this list cannot be kept, the drive and directory are
    // changed back and the screen stays as it was.
    if (!capture(here, path_)) {
        if (h.changeTo) h.changeTo(path_);
        return CommandResult::done();
    }
    // Notes are saved while path_ and the records still belong to the directory being left.
    if (!list_.fileOperation && h.saveNotes) h.saveNotes();
    path_ = snapshot_.path;
    apply(snapshot_.settings);
    list_.rec = std::move(snapshot_.records);
    list_.recount();
    placeHighlight(snapshot_.highlight, snapshot_.top);
    if (snapshot_.notesLoaded && h.loadNotes) h.loadNotes();
    shown_ = path_;
    // F8 again goes back.
    snapshot_ = std::move(here);
    return CommandResult::redraw();
}

// From a multi-directory list the directory is read again, keeping the
// tags it had; no snapshot remains.
CommandResult Navigation::returnToMulti() {
    // Full copies for the rollback, since the load below works on list_ itself.
    FileList before = list_;
    const std::string pathBefore = path_;
    const ListSettings settingsBefore = listSettings();
    uint8_t name[11] = {};
    const bool named = snapshot_.highlight >= 0 && snapshot_.highlight < int(snapshot_.records.size());
    if (named) std::memcpy(name, snapshot_.records[size_t(snapshot_.highlight)].name, 11);
    path_ = snapshot_.path;
    apply(snapshot_.settings);
    // The old records go in by copy, not by move, so the tags can be carried over and the snapshot
    // survives a failed load.
    list_.rec = snapshot_.records;
    list_.multi = false;
    list_.paths.clear();
    list_.recount();
    list_.keepTagsOnReload();
    restoring_ = true;
    const int n = win_.loadDirectory(path_);
    restoring_ = false;
    if (n < 0) {
        list_ = std::move(before);
        path_ = pathBefore;
        apply(settingsBefore);
        if (list_.hooks.changeTo) list_.hooks.changeTo(path_);
        return CommandResult::redraw();
    }
    // The directory may have changed on disk, so the file is looked up by name; if it is gone, the
    // old index is used and clamped.
    const int found = named ? list_.findName(name) : -1;
    placeHighlight(found >= 0 ? found : snapshot_.highlight, snapshot_.top);
    snapshot_ = DirectorySnapshot{};
    return CommandResult::redraw();
}

// ---- rearrange mode ---------------------------------------------------------------

// Swaps the highlighted record with its neighbour; the highlight moves
// with it.
bool Navigation::moveRecord(int direction) {
    const int from = list_.highlight, to = from + direction;
    if (from < 0 || to < 0 || to >= list_.count()) return false;
    std::swap(list_.rec[size_t(from)], list_.rec[size_t(to)]);
    list_.highlight = to;
    const int top = list_.top;
    loop_.ensureVisible(true);
    // A scroll shifts every line, so the whole area is painted; otherwise only the two swapped
    // lines differ.
    if (list_.top != top) {
        win_.paintFileArea();
    } else {
        win_.drawLine(from, to);
        win_.drawLine(to, to);
    }
    return true;
}

CommandResult Navigation::rearrange() {
    if (list_.count() < 2) return CommandResult::done();
    const int M = win_.layout.M;
    if (scr_.openPopup("", 20, M, 50, M + 3) != 0) return CommandResult::done();
    scr_.writeLines(kRearrangeText, 24, M + 1);
    for (;;) {
        kb_.mouseContext = kRearrangeContext;
        const uint16_t key = kb_.getKey(1);
        switch (key) {
        case kKeyUp:
        case kKeyDown:
            moveRecord(key == kKeyUp ? -1 : 1);
            break;
        case kKeyMouseSelect: {
            const int target = loop_.hooks.clickedFile ? loop_.hooks.clickedFile() : -1;
            if (target < 0 || target >= list_.count()) break;
            // Moving by single swaps keeps the order of the others: from 2 to 5, the records at 3,
            // 4 and 5 end up at 2, 3 and 4. The break on a refused move prevents an endless loop.
            while (list_.highlight != target)
                if (!moveRecord(target < list_.highlight ? -1 : 1)) break;
            break;
        }
        case kKeyF1: {
            CommandCall call;
            call.key = key;
            call.number = kRearrangeHelpTopic;
            commands_.run(Command::HelpTopic, call);
            break;
        }
        // All three keys end the mode alike; Esc does not undo the moves already made.
        case kKeyEsc:
        case kKeyEnter:
        case kKeyF5:
            scr_.closePopup();
            return CommandResult::done();
        default:
            break;
        }
    }
}

}  // namespace kv
