// The subset of the video BIOS (INT 10h) that a virtual VGA text screen
// answers, shared by the host and the test machine: mode set and query,
// cursor shape and position, the border colour, and the EGA and VGA
// presence checks. Font and scan-line calls do nothing on a terminal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace kvp {

struct VideoBiosState {
    int mode = 3;
    int cursorColumn = 1, cursorRow = 1;   // 1-based
    int shapeStart = 6, shapeEnd = 7;
    int border = -1;   // border (overscan) colour 0..15; -1 never set
};

inline void videoBiosCall(VideoRegs& r, VideoBiosState& st, int columns, std::vector<uint16_t>& buffer) {
    uint8_t ah = r.ax >> 8, al = r.ax & 0xFF;
    switch (ah) {
    case 0x00:  // set mode: the rows follow the terminal; the buffer is cleared
        st.mode = al & 0x7F;
        if (!(al & 0x80)) std::fill(buffer.begin(), buffer.end(), uint16_t(0x0720));
        break;
    case 0x01:
        st.shapeStart = (r.cx >> 8) & 0xFF;
        st.shapeEnd = r.cx & 0xFF;
        break;
    case 0x02:
        st.cursorRow = (r.dx >> 8) + 1;
        st.cursorColumn = (r.dx & 0xFF) + 1;
        break;
    case 0x03:
        r.dx = uint16_t(((st.cursorRow - 1) << 8) | (st.cursorColumn - 1));
        r.cx = uint16_t((st.shapeStart << 8) | st.shapeEnd);
        break;
    case 0x0B:  // BH=0: border colour (in text modes)
        if ((r.bx >> 8) == 0) st.border = r.bx & 0x0F;
        break;
    case 0x0F:
        r.ax = uint16_t((columns << 8) | st.mode);
        r.bx &= 0x00FF;  // page 0
        break;
    case 0x12:
        if ((r.bx & 0xFF) == 0x10) {
            r.bx = 0x0003;  // colour, 256 KB
            r.cx = 0x0009;
        }
        break;
    case 0x1A:
        if (al == 0) {
            r.ax = 0x001A;
            r.bx = 0x0008;  // VGA colour
        }
        break;
    default:
        break;
    }
}

}  // namespace kvp
