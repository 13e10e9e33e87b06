// The test machine's screen as the terminal renderer sees it, for the
// benchmarks that count the bytes a key sends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

// The terminal rows that text was written on, from the cursor positioning
// sequences in the output (autowrap is off, so text stays on its row).
inline std::vector<int> rowsWritten(const std::string& o) {
    std::vector<int> rows;
    int row = 1;
    for (size_t i = 0; i < o.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(o[i]);
        if (c == 0x1b && i + 1 < o.size() && o[i + 1] == '[') {
            size_t j = i + 2;
            while (j < o.size() && !(o[j] >= 0x40 && o[j] <= 0x7e)) ++j;
            if (j < o.size() && o[j] == 'H') {
                std::string params = o.substr(i + 2, j - i - 2);
                row = params.empty() || params[0] == ';' ? 1 : std::atoi(params.c_str());
            }
            i = j;
        } else if (c == 0x1b) {
            ++i;
        } else if (c >= 0x20) {
            if (rows.empty() || rows.back() != row) rows.push_back(row);
        }
    }
    return rows;
}

inline std::string joinRows(const std::vector<int>& rows) {
    std::string text;
    for (int y : rows) text += (text.empty() ? "" : ",") + std::to_string(y);
    return text;
}

// The rows (1-based) on which two copies of a video buffer differ.
inline std::vector<int> rowsChanged(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after,
                                    int columns) {
    std::vector<int> rows;
    for (size_t c = 0; c < before.size() && c < after.size(); ++c) {
        const int y = int(c) / columns + 1;
        if (before[c] != after[c] && (rows.empty() || rows.back() != y)) rows.push_back(y);
    }
    return rows;
}

}  // namespace kvbench
