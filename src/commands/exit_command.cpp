/*
 * Turns the exit setting, or the user's answer when the setting fixes no choice, into one flag
 * that says whether to change to the original directory, then runs the hooks that are set. The
 * exit hook comes last because it does not return.
 */
#include "commands/exit_command.h"

#include <cctype>

namespace kv {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

}  // namespace

void exitCommand(Dialogs& dialogs, Settings& s, const std::string& currentPath,
                 const std::string& originalPath, const ExitHooks& hooks) {
    bool original = false;
    switch (s[kExitTo]) {
    case 1:
        break;
    case 2:
        original = true;
        break;
    default: {
        int answer;
        // Where to exit is asked only if the original path is known and differs by more than
        // letter case; C:\A and c:\a get the plain question.
        if (!originalPath.empty() && !sameIgnoringCase(currentPath, originalPath)) {
            answer = dialogs.question("", std::string("CO") + kEscChar, "\r\r  Exit To Where?");
        } else {
            answer = dialogs.question("", "YNCO", "\r\r  Exit Now?");
        }
        if (answer == 'O') original = true;
        else if (answer != 'Y' && answer != 'C') return;
        break;
    }
    }
    if (original && !originalPath.empty() && hooks.changeTo) hooks.changeTo(originalPath);
    if (s[kSaveCommands] && hooks.saveCommands) hooks.saveCommands();
    if (hooks.exitProgram) hooks.exitProgram();
}

}  // namespace kv
