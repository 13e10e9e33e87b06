/*
 * Checks how a critical error code and a drive number become a message, and how an error state
 * records such errors, words them and forgets them again.
 */
#include <gtest/gtest.h>

#include "system/critical.h"

namespace {

TEST(CriticalMessages, TableWithDriveLetter) {
    // Drives count from zero, so 0 is A and 25 is Z. Codes outside 0 to 12 get the general text,
    // and so does drive 26 even with the known code 2, since it has no letter.
    struct Case { int code; int drive; const char* message; };
    const Case cases[] = {
        {0, 0, "\r Drive A is write-protected"},
        {1, 2, "\r Unknown Unit"},
        {2, 1, "\r No disk detected in B"},
        {3, 0, "\r Unknown command"},
        {4, 3, "\r Data error (CRC) on D"},
        {5, 0, "\r Bad request structure length"},
        {6, 25, "\r Seek error on Z"},
        {7, 0, "\r Unknown media type"},
        {8, 2, "\r Sector not found on C"},
        {9, 0, "\r Printer out of paper"},
        {10, 4, "\r Write fault on E"},
        {11, 2, "\r Read fault on C"},
        {12, 0, "\r Unreadable disk in A"},
        {13, 0, "\rFile currently unavailable"},
        {-1, 0, "\rFile currently unavailable"},
        {2, 26, "\rFile currently unavailable"},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::criticalMessage(c.code, c.drive), c.message) << c.code;
}

TEST(CriticalMessages, HandlerRecordsFlagAndDeviceErrors) {
    kv::CriticalState st;
    st.record({2, 0, false});
    EXPECT_EQ(st.flag, 3);
    EXPECT_EQ(st.message, "\r No disk detected in A");
    st.record({9, 0, true});
    // The flag is the code plus one: 2 gave 3 and 9 gives 10. The second record replaces the first
    // without a clear between them, and a device error takes its own text instead of the one for
    // code 9.
    EXPECT_EQ(st.flag, 10);
    EXPECT_TRUE(st.deviceError);
    EXPECT_EQ(st.message, "\r Unknown device error");
    st.clear();
    EXPECT_FALSE(st.pending());
}

}  // namespace
