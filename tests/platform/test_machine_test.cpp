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

// The pointer stays inside the range the program set, as the driver keeps it
// on the host: reports, presses and a set position are all held inside it.
TEST(TestMachine, MouseStaysInsideItsRange) {
    kvp::TestMachine m;
    ASSERT_EQ(m.mouseReset(), 2);
    m.mouseSetRange(20, 8, 10, 5);   // corners in any order
    struct Case {
        int column, row, wantColumn, wantRow;
    } cases[] = {{1, 1, 10, 5}, {80, 25, 20, 8}, {15, 6, 15, 6}, {9, 9, 10, 8}, {21, 4, 20, 5}};
    for (const Case& c : cases) {
        m.pushMouse(c.column, c.row, 1);
        m.pushMouse(c.column, c.row, 0);
        kvp::MouseInfo info = m.mouseState();
        EXPECT_EQ(info.column, c.wantColumn) << c.column << "," << c.row;
        EXPECT_EQ(info.row, c.wantRow) << c.column << "," << c.row;
        kvp::MousePress press = m.mousePressInfo(0, false);
        EXPECT_EQ(press.count, 1);
        EXPECT_EQ(press.column, c.wantColumn);
        EXPECT_EQ(press.row, c.wantRow);
        EXPECT_EQ(m.mousePressInfo(0, true).count, 1);
        EXPECT_EQ(m.mousePressInfo(0, true).count, 0);   // counted once
    }
    m.mouseSetPosition(70, 2);
    EXPECT_EQ(m.mouseState().column, 20);
    EXPECT_EQ(m.mouseState().row, 5);
    // A reset gives the whole screen back.
    m.mouseReset();
    m.pushMouse(80, 25, 0);
    EXPECT_EQ(m.mouseState().column, 80);
    EXPECT_EQ(m.mouseState().row, 25);
    m.pushMouse(200, 300, 0);
    EXPECT_EQ(m.mouseState().column, 80);
    EXPECT_EQ(m.mouseState().row, 25);
    // A screen that lost rows ends the range at its last row.
    m.pushResize(20);
    m.pushMouse(5, 25, 0);
    EXPECT_EQ(m.mouseState().row, 20);
}
