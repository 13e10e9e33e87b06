#include "ui/command.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace {

using kv::CommandResult;

// The DOS result codes a dialog or an older routine answers with, as the
// typed result the main loop acts on.
TEST(CommandResult, FromDosResultCodes) {
    struct Case {
        int code;
        uint16_t key;
        CommandResult want;
    } cases[] = {
        {0, 'V', CommandResult::done()},
        {-1, 'V', CommandResult::done()},
        {kv::kKeyEsc, 'V', CommandResult::cancelled()},
        {kv::kKeyNotTaken, 'V', CommandResult::passKey('V')},
        {kv::kKeyNotTaken, kv::kKeyF7, CommandResult::passKey(kv::kKeyF7)},
        {kv::kKeyEnter, 'V', CommandResult::done()},
        {'R', 'V', CommandResult::done()},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::resultOfKeyCode(c.code, c.key), c.want) << std::hex << c.code;
}

}  // namespace
