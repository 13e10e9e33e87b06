// The command menus of the file window: the main menu, the Find, Notes,
// Print and Tag submenus, and the Hilighted/Tagged choice a command asks
// when files are tagged.
#pragma once

#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "frame/registry.h"

namespace kv {

enum class Submenu : uint8_t { None, Find, Notes, Print, Tag, Choice };

struct MenuItem {
    std::string label;         // its first character is the command letter
    std::string description;
    Command command = Command::Count;   // what the item runs, unless it opens a submenu
    Submenu opens = Submenu::None;
};

// The twelve items of the main menu.
const std::vector<MenuItem>& mainMenuItems();

// A submenu as it opens for the list as it stands: its items and the item
// it starts on. No items: it does not open (Tag with an empty list).
// opener is the main-menu item that asked (the choice runs its command).
struct SubmenuSpec {
    std::vector<MenuItem> items;
    int start = 0;
};
SubmenuSpec submenuFor(Submenu which, const FileList& list, const MenuItem& opener);

// The submenus in which "L" is a command letter, not Change disk.
bool lIsACommandIn(Submenu which);

}  // namespace kv
