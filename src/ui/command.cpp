/*
 * Sorts a dialog's integer code into a typed result; key matters only for kKeyNotTaken.
 */
#include "ui/command.h"

#include "platform/keys.h"

namespace kv {

CommandResult resultOfKeyCode(int code, uint16_t key) {
    if (code == kKeyEsc) return CommandResult::cancelled();
    if (code == kKeyNotTaken) return CommandResult::passKey(key);
    return CommandResult::done();
}

}  // namespace kv
