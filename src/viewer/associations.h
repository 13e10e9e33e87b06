// The viewer associations (VIEWERS.KAR): per file extension either viewer
// options ("TXT =D4T4W") or the command of an outside viewer. The file is
// outside input: every line is taken apart by position and checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kv {

constexpr size_t kAssociationBytes = 3200;   // read at most
constexpr size_t kAssociationLines = 40;     // kept at most
constexpr size_t kAssociationWidth = 79;     // each line cut to

// The table of an association file: its lines as stored (upper case up to
// the first blank at or after the sixth column).
struct AssociationTable {
    std::vector<std::string> lines;
};

// Builds the table from the bytes of the file (at most 3,200 of them are
// looked at).
AssociationTable parseAssociations(std::string_view bytes);
// Whether a three-character pattern matches an extension ("" for none).
bool extensionMatches(std::string_view pattern, std::string_view extension);
// The first line whose pattern matches the extension, or null.
const std::string* findAssociation(const AssociationTable& table, std::string_view extension);

// The viewer settings an option text may set.
struct ViewerOptions {
    int caseSetting = 1;
    int filter = 1;
    int tabExpansion = 8;
    int tabStop = 8;
    int ebcdic = 0;
    bool lineLabel = true, arrowMode = true, orphan = false, wrap = false;

    static ViewerOptions from(const Settings& s);
    void store(Settings& s) const;   // all but the EBCDIC state, which is the viewing's
};

// Applies the option letters that follow the "=" of an entry.
void applyViewerOptions(std::string_view options, ViewerOptions& o);

// What an entry asks for.
struct ViewerAssociation {
    enum Kind { None, Options, Outside } kind = None;
    std::string text;   // the options after "=", or the outside viewer command
};
ViewerAssociation lookUpViewer(const AssociationTable& table, std::string_view extension);

struct ViewerAssociations {
    AssociationTable table;
};

}  // namespace kv

namespace kvp {
class Machine;
}

namespace kv {

// Reads VIEWERS.KAR from the configuration directory into the table; a
// missing file leaves it empty, one that cannot be read in full is taken as
// far as it was read.
void readViewerAssociations(kvp::Machine& m, const std::string& configDir, ViewerAssociations& out);

}  // namespace kv
