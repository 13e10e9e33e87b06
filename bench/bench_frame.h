// The test machine's screen as the terminal renderer sees it, for the
// benchmarks that count the bytes a key sends.
#pragma once

#include "platform/term_screen.h"
#include "platform/test_machine.h"

namespace kvbench {

inline kvp::ScreenFrame frameOf(kvp::TestMachine& m) {
    kvp::ScreenFrame f;
    f.cells = m.videoBuffer();
    f.columns = m.columns();
    f.rows = m.rows();
    return f;
}

}  // namespace kvbench
