// Settings tables in test failure messages: the configuration text they
// would be saved as, and the country values the file does not hold.
#pragma once

#include <ostream>

#include "settings/config_file.h"
#include "settings/settings.h"

namespace kv {

inline void PrintTo(const Settings& s, std::ostream* os) {
    *os << formatConfiguration(s) << "separators '" << s.thousandsSeparators[0] << s.thousandsSeparators[1]
        << s.thousandsSeparators[2] << "' '" << s.timeSeparator << "' '" << s.dateSeparator << "'";
}

}  // namespace kv
