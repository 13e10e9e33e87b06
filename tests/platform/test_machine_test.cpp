#include <gtest/gtest.h>

#include "platform/test_machine.h"

using kvp::TestMachine;

TEST(TestMachine, ScriptedKeysAndEndOfScript) {
    TestMachine m;
    m.pushKeys({0x1C0D, 0x011B});
    uint16_t k = 0;
    EXPECT_TRUE(m.keyWaiting(k));
    EXPECT_EQ(k, 0x1C0D);
    EXPECT_EQ(m.readKey(), 0x1C0D);
    EXPECT_EQ(m.readKey(), 0x011B);
    EXPECT_THROW(m.readKey(), kvp::ScriptEnded);
}

TEST(TestMachine, WaitAdvancesTheClockOnlyWhileIdle) {
    TestMachine m;
    m.setTime(10, 0, 0);
    m.pushWait(3000);
    m.pushKey('a');
    EXPECT_FALSE(m.waitInput(1000));
    EXPECT_FALSE(m.waitInput(1000));
    EXPECT_TRUE(m.waitInput(1000));
    EXPECT_EQ(m.readKey(), 'a');
    EXPECT_EQ(m.now().second, 3);
}

TEST(TestMachine, ScreenReadsBackAsText) {
    TestMachine m(80, 25);
    uint16_t* v = m.videoBuffer();
    v[0] = 0x1F00 | 'K';
    v[1] = 0x1F00;  // character 0 shows as a blank
    v[2] = 0x1F00 | 'V';
    EXPECT_EQ(m.line(1).substr(0, 3), "K V");
    EXPECT_EQ(m.attrAt(1, 1), 0x1F);
}
