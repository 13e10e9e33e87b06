/*
 * Builds the menus that MainLoop shows: one fixed main menu, and submenus put together afresh from
 * the file list each time one opens. openSubmenu() passes the main-menu item that asked to
 * submenuFor(), which picks a builder and returns the items with a starting position. An empty
 * result leaves the current menu in place. MainLoop::execute() finds an item by the first letter
 * of its label and takes the first match, so letters must stay unique within a menu.
 */
#include "frame/menus.h"

namespace kv {

// The order matters too: MainLoop keeps its opener as an index into this list, and afterCommand()
// sets item 2 to return to DirTree.
const std::vector<MenuItem>& mainMenuItems() {
    // Items with Command::Count open a submenu instead; execute() tests opens before it would run
    // the command.
    static const std::vector<MenuItem> items = {
        {"Attrib", "Change file attributes", Command::Attrib},
        {"Copy", "Copy file(s) to another disk or directory", Command::Copy},
        {"DirTree", "Manage directories of files via graphic tree", Command::DirTree},
        {"Edit", "Edit selected file(s)", Command::Edit},
        {"Find", "Work with global selection of files", Command::Count, Submenu::Find},
        {"Move", "Move file(s) to another directory or disk", Command::Move},
        {"Notes", "Attach or edit notes to files", Command::Count, Submenu::Notes},
        {"Print", "Print file(s), or the current directory listing", Command::Count, Submenu::Print},
        {"Rename", "Rename file(s) or directories", Command::Rename},
        {"Space", "Show file/disk/RAM usage statistics", Command::Space},
        {"Tag", "Tag/untag file(s); [Space] tags the highlighted file", Command::Count, Submenu::Tag},
        {"View", "Browse the highlighted file", Command::View},
    };
    return items;
}

namespace {

// The count is tested first because the highlight is 0 even in an empty list, where at() would
// have no record to return.
bool highlightedIsPlain(const FileList& list) {
    return list.count() > 0 && list.at(list.highlight).isPlain();
}

// A highlighted saved selection (.KVL, .KVG) is most likely to be loaded.
bool highlightedIsSelection(const FileList& list) {
    if (!highlightedIsPlain(list)) return false;
    // Bytes 8 to 10 of the 11-byte name hold the extension, compared here in upper case only.
    const uint8_t* n = list.at(list.highlight).name;
    return n[8] == 'K' && n[9] == 'V' && (n[10] == 'L' || n[10] == 'G');
}

SubmenuSpec findMenu(const FileList& list) {
    // The start is an index into these items: 2 is Load, 1 is Global. Inserting an item before
    // them means changing both numbers.
    return {{{"Date", "Gather all files between a range of dates", Command::FindDate},
             {"Global", "Make global selection of files by filespec", Command::FindGlobal},
             {"Load", "Load a previously saved file selection", Command::FindLoad},
             {"Merge", "Merge a saved file selection with current one", Command::FindMerge},
             {"Previous", "Load most recent search", Command::FindPrevious},
             {"Refresh", "Refresh information for displayed files", Command::FindRefresh},
             {"Save", "Save current file selection", Command::FindSave},
             {"Text", "Search for text in files", Command::FindText}},
            highlightedIsSelection(list) ? 2 : 1};
}

SubmenuSpec notesMenu() {
    return {{{"Add", "Add/edit notes to selected file(s)", Command::NotesAdd},
             {"Erase", "Erase notes from selected file(s)", Command::NotesErase},
             {"Find", "Find all noted files with specified string", Command::NotesFind}},
            0};
}

// Tagged is there only while files are tagged.
SubmenuSpec printMenu(const FileList& list) {
    SubmenuSpec s{{{"Hilighted", "Print the contents of the highlighted file", Command::PrintFiles},
                   {"Listing", "Print list of items shown in this directory", Command::PrintListing}},
                  0};
    // Hilighted and Tagged run the same command; execute() tells them apart by letter, setting
    // singleItem for H and clearing it for T.
    const bool tagged = list.taggedCount() > 0;
    if (tagged) s.items.push_back({"Tagged", "Print the contents of all tagged files", Command::PrintFiles});
    // Tagged was appended last, so it is index 2 and exists only in this case. With no tags, a
    // highlighted plain file starts on Hilighted, anything else or an empty list on Listing.
    s.start = tagged ? 2 : highlightedIsPlain(list) ? 0 : 1;
    return s;
}

SubmenuSpec tagMenu(const FileList& list) {
    // Without items openSubmenu() returns before it changes any menu state.
    if (list.count() == 0) return {};
    return {{{"All", "Tag all files in this directory", Command::TagAll},
             list.multi ? MenuItem{"Dupe", "Mark all files with duplicate names", Command::TagDupe}
                        : MenuItem{"Diff", "Mark files that differ from previous directory", Command::TagDiff},
             {"Group", "Mark a group of files that match a wildcard specification", Command::TagGroup},
             {"High", "Tag all files above highlight bar", Command::TagHigh},
             {"Invert", "Mark tagged files as untagged, and vice versa", Command::TagInvert},
             {"Keep", "Keep only tagged files", Command::TagKeep},
             {"Low", "Tag all files below and including highlight bar", Command::TagLow},
             {"Notes", "Tag all files that have a note attached", Command::TagNotes},
             {"Retag", "Retag all files marked with 'retag' char", Command::TagRetag},
             {"Untag", "Untag all files", Command::TagUntag}},
            0};
}

// Both answers run the command that asked; it starts on Tagged when the
// list holds plain files.
SubmenuSpec choiceMenu(const FileList& list, const MenuItem& opener) {
    // In immediate mode nextKey() returns Enter for this menu without waiting for a key, so the
    // start position matters even when the user is not asked.
    return {{{"Hilighted", "Just the highlighted item", opener.command},
             {"Tagged", "All files with tags", opener.command}},
            list.fileCount() > 0 ? 1 : 0};
}

}  // namespace

SubmenuSpec submenuFor(Submenu which, const FileList& list, const MenuItem& opener) {
    switch (which) {
    case Submenu::Find: return findMenu(list);
    case Submenu::Notes: return notesMenu();
    case Submenu::Print: return printMenu(list);
    case Submenu::Tag: return tagMenu(list);
    case Submenu::Choice: return choiceMenu(list, opener);
    case Submenu::None: break;
    }
    return {};
}

// Matches the labels above: Low in Tag, Load in Find, Listing in Print. Notes and the choice have
// no L item; keep this in step when labels change.
bool lIsACommandIn(Submenu which) {
    return which == Submenu::Tag || which == Submenu::Find || which == Submenu::Print;
}

}  // namespace kv
