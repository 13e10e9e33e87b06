// The Exit command: asks where to exit to (per the Exit to setting), changes
// to the original directory when asked, keeps the command history and ends
// the program through the common exit path.
#pragma once

#include <functional>
#include <string>

#include "settings/settings.h"
#include "ui/dialogs.h"

namespace kv {

struct ExitHooks {
    std::function<void(const std::string& dosPath)> changeTo;   // drive and directory
    std::function<void()> saveCommands;                         // KARNOVA.CMD
    std::function<void()> exitProgram;                          // the common exit path (does not return)
};

// Returns only when the user stays in the program.
void exitCommand(Dialogs& dialogs, Settings& settings, const std::string& currentPath,
                 const std::string& originalPath, const ExitHooks& hooks);

}  // namespace kv
