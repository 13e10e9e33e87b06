/*
 * Turns the text of an association file into a table of lines and finds, for a file extension, the
 * viewer options or outside command that apply. Lines stay plain text: columns 1 to 3 hold the
 * extension pattern, column 5 onward the options after a "=" or the command, and each lookup takes
 * the line apart again by position. The option letters are then applied over a ViewerOptions,
 * which can itself be filled from the settings and stored back.
 */
#include "viewer/associations.h"

#include <algorithm>

#include "system/dos_file.h"
#include "system/names.h"

namespace kv {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

AssociationTable parseAssociations(std::string_view bytes) {
    AssociationTable t;
    bytes = bytes.substr(0, std::min(bytes.size(), kAssociationBytes));
    size_t i = 0;
    while (i < bytes.size() && t.lines.size() < kAssociationLines) {
        size_t e = i;
        while (e < bytes.size() && bytes[e] != '\r' && bytes[e] != '\n') ++e;
        std::string line(bytes.substr(i, e - i));
        i = e;
        // CR, LF or both end a line.
        if (i < bytes.size() && bytes[i] == '\r') ++i;
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        // Empty lines do not count toward the limit on kept lines.
        if (line.empty()) continue;
        if (line.size() > kAssociationWidth) line.resize(kAssociationWidth);
        // Upper case up to the first blank at or after the sixth column.
        size_t stop = line.size();
        // The search starts past the blank after the pattern, so "txt =d4 note" is kept as "TXT
        // =D4 note".
        for (size_t k = 5; k < line.size(); ++k)
            if (line[k] == ' ') {
                stop = k;
                break;
            }
        for (size_t k = 0; k < stop; ++k) line[k] = upper(line[k]);
        t.lines.push_back(std::move(line));
    }
    return t;
}

bool extensionMatches(std::string_view pattern, std::string_view extension) {
    std::string p(pattern.substr(0, std::min<size_t>(3, pattern.size())));
    while (!p.empty() && p.back() == ' ') p.pop_back();
    // A blank pattern stands for files without an extension.
    if (p.empty()) return extension.empty();
    for (size_t k = 0; k < 3; ++k) {
        // A "*" accepts whatever is left, be it nothing or more than three characters.
        if (k < p.size() && p[k] == '*') return true;
        // A missing character counts as 0 on both sides, so "C" fails on "CPP" where 0 meets "P".
        // Only the extension is upper-cased here; the pattern must already be.
        const char pc = k < p.size() ? p[k] : '\0';
        const char ec = k < extension.size() ? upper(extension[k]) : '\0';
        if (pc == '?') {
            if (ec == '\0') return false;
            continue;
        }
        if (pc != ec) return false;
    }
    return extension.size() <= 3;
}

const std::string* findAssociation(const AssociationTable& table, std::string_view extension) {
    // File order decides, so a "*" line hides those after it. The pointer leads into the table and
    // is good only while its lines stay unchanged.
    for (const std::string& line : table.lines)
        if (extensionMatches(line, extension)) return &line;
    return nullptr;
}

ViewerOptions ViewerOptions::from(const Settings& s) {
    ViewerOptions o;
    o.caseSetting = std::clamp<int>(s[kViewerCase], 0, 3);
    o.filter = std::clamp<int>(s[kDisplayFilter], 0, 5);
    o.tabExpansion = s[kTabExpansion];
    o.tabStop = std::clamp<int>(s[kTabStop], 1, 8);
    o.lineLabel = s[kLineLabel] != 0;
    o.arrowMode = s[kArrowMode] != 0;
    o.orphan = s[kOrphanFilter] != 0;
    o.wrap = s[kWrap] != 0;
    return o;
}

void ViewerOptions::store(Settings& s) const {
    s[kViewerCase] = int16_t(caseSetting);
    s[kDisplayFilter] = int16_t(filter);
    s[kTabExpansion] = int16_t(tabExpansion);
    s[kTabStop] = int16_t(tabStop);
    s[kLineLabel] = lineLabel;
    s[kArrowMode] = arrowMode;
    s[kOrphanFilter] = orphan;
    s[kWrap] = wrap;
}

void applyViewerOptions(std::string_view text, ViewerOptions& o) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char letter = upper(text[i]);
        if (std::string_view("CDHILMOTW").find(letter) == std::string_view::npos) continue;
        const bool hasNext = i + 1 < text.size();
        const char next = hasNext ? text[i + 1] : '\0';
        // A letter followed by nothing or by "-" gets the value 0, so "T-" turns expansion off and
        // leaves the tab stop alone.
        const int value = std::max(0, int(uint8_t(next)) - 48);
        const bool off = next == '-';
        switch (letter) {
        case 'C': o.caseSetting = std::min(value, 3); break;
        case 'D': o.filter = std::min(value, 5); break;
        // H and D set the same field, so the later one in the text wins.
        case 'H': o.filter = off ? 1 : 0; break;
        case 'I':
            if (!off) o.ebcdic = std::min(value, 3);
            break;
        case 'L': o.lineLabel = !off; break;
        case 'M': o.arrowMode = !off; break;
        case 'O': o.orphan = !off; break;
        case 'W': o.wrap = !off; break;
        case 'T':
            // A value past 8 keeps expansion on with the widest stop.
            o.tabExpansion = std::min(value, 8);
            if (value != 0) o.tabStop = std::min(value, 8);
            break;
        default: break;
        }
    }
}

ViewerAssociation lookUpViewer(const AssociationTable& table, std::string_view extension) {
    const std::string* line = findAssociation(table, extension);
    if (!line) return {};
    // "TXT =D4T4W" gives the options "D4T4W". A matching line of four characters or fewer gives
    // None, and no later line is tried.
    if (line->size() > 4 && (*line)[4] == '=') return {ViewerAssociation::Options, line->substr(5)};
    if (line->size() > 4) return {ViewerAssociation::Outside, line->substr(4)};
    return {};
}

void readViewerAssociations(kvp::Machine& m, const std::string& configDir, ViewerAssociations& out) {
    std::string bytes;
    (void)readDosFile(m, joinPath(configDir, "VIEWERS.KAR"), bytes, kAssociationBytes);
    out.table = parseAssociations(bytes);
}

}  // namespace kv
