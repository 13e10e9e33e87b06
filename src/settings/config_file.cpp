#include "settings/config_file.h"

#include <algorithm>
#include <vector>

namespace kv {

namespace {

// Decimal with an optional sign; stops at the first non-digit; cut to 16
// bits as the table stores it.
int16_t toSetting(const std::string& token) {
    size_t i = 0;
    bool neg = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) neg = token[i++] == '-';
    uint32_t v = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) v = v * 10 + uint32_t(token[i] - '0');
    if (neg) v = 0u - v;
    return int16_t(uint16_t(v & 0xFFFF));
}

// The same number at full width, for the capacities; a value beyond 32 bits
// saturates (the clamps bring it into range).
int32_t toWideSetting(const std::string& token) {
    size_t i = 0;
    bool neg = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) neg = token[i++] == '-';
    int64_t v = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (token[i] - '0'), int64_t(1) << 31);
    if (neg) return int32_t(-std::min<int64_t>(v, int64_t(1) << 31));
    return int32_t(std::min<int64_t>(v, 0x7FFFFFFF));
}

bool isOneOf(char c, const char* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// strtok-style tokenizer over one line: each call skips leading
// delimiters, takes the token up to the next delimiter and steps over that
// one delimiter.
struct Tokens {
    const std::string& line;
    size_t pos = 0;
    bool next(const char* delims, std::string& out) {
        while (pos < line.size() && isOneOf(line[pos], delims)) ++pos;
        if (pos >= line.size()) return false;
        size_t start = pos;
        while (pos < line.size() && !isOneOf(line[pos], delims)) ++pos;
        out = line.substr(start, pos - start);
        if (pos < line.size()) ++pos;
        return true;
    }
    // The rest of the line with leading blanks skipped, up to CR or LF.
    std::string rest() {
        size_t p = pos;
        while (p < line.size() && line[p] == ' ') ++p;
        size_t e = p;
        while (e < line.size() && line[e] != '\r' && line[e] != '\n') ++e;
        return line.substr(p, e - p);
    }
};

// The content of a line without its line end. A line ends at a NUL byte
// too: every text setting is NUL-terminated.
std::string content(const std::string& line) {
    size_t e = std::min(line.find('\0'), line.size());
    while (e > 0 && (line[e - 1] == '\n' || line[e - 1] == '\r')) --e;
    return line.substr(0, e);
}

// No text setting is longer than a DOS command line; a longer one read
// from a damaged file is cut there, so that Save settings writes a file
// that reads back the same.
constexpr size_t kTextMax = 127;

std::string bounded(std::string text) {
    if (text.size() > kTextMax) text.resize(kTextMax);
    return text;
}

// The first line of a question box; it never stands higher.
constexpr int kBoxTopMin = 3;

// A line of a file spec (ended by one of specEnd), a program and the rest of
// the line as that program's parameters; missing fields keep their values.
void readProgramLine(const std::string& line, const char* specEnd, std::string& spec, std::string& program,
                     std::string& params) {
    Tokens t{line};
    std::string tok;
    if (!t.next(specEnd, tok)) return;
    spec = bounded(tok);
    if (!t.next(" \r\n", tok)) return;
    program = bounded(tok);
    params = bounded(t.rest());
}

}  // namespace

void parseConfiguration(const std::string& fileText, Settings& s) {
    // A text file ends at Ctrl-Z.
    std::string text = fileText.substr(0, fileText.find('\x1A'));
    // Split into lines, each without its line end; only five are used.
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < text.size() && lines.size() < 5) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        lines.push_back(content(text.substr(p, e - p)));
        p = e + 1;
    }
    if (lines.empty()) {
        // An empty file still counts as read: the fallbacks apply.
        lines.push_back("");
    }

    // Line 1: the numbered entries.
    {
        Tokens t{lines[0]};
        std::string tok;
        for (int n = 0; n < kSettingCount && t.next(n == 0 ? " " : " \r\n", tok); ++n) {
            if (int32_t* w = s.wide(n)) *w = toWideSetting(tok);
            else s[n] = toSetting(tok);
        }
    }
    s.applyColorFallbacks();
    // A box too narrow for its buttons, or one starting left of the screen
    // (it could never be opened), comes back at the built-in place.
    if (s[kBoxRight] - s[kBoxLeft] < 43 || s[kBoxLeft] < 1) {
        s[kBoxLeft] = 20;
        s[kBoxRight] = 63;
    }
    if (s[kBoxTop] < kBoxTopMin) s[kBoxTop] = kBoxTopMin;
    s.searchSpec = "*.*";
    s.fileSpec = "*.*";
    if (lines.size() < 2) return;

    readProgramLine(lines[1], " ", s.fileSpec, s.editor, s.editorParams);
    if (lines.size() < 3) return;
    readProgramLine(lines[2], " \r\n", s.searchSpec, s.formatProgram, s.formatParams);
    if (lines.size() < 4) return;
    {
        // Only a full line of names counts; the line end is not a name.
        const std::string& c = lines[3];
        if (c.size() >= 21) s.dayNames = c.substr(0, 21);
    }
    if (lines.size() < 5) return;
    {
        const std::string& c = lines[4];
        if (c.size() >= 36) s.monthNames = c.substr(0, 36);
    }
}

std::string formatConfiguration(const Settings& s) {
    std::string out;
    for (int i = 0; i < kSettingCount; ++i) {
        const int32_t* w = s.wide(i);
        out += std::to_string(w ? *w : int(s[i])) + " ";
    }
    // An empty spec means "*.*"; writing it out keeps the line's fields apart.
    const std::string& spec = s.fileSpec.empty() ? std::string("*.*") : s.fileSpec;
    const std::string& sspec = s.searchSpec.empty() ? std::string("*.*") : s.searchSpec;
    out += "\r\n" + spec + "  " + s.editor + " " + s.editorParams;
    out += "\r\n" + sspec + "  " + s.formatProgram + "  " + s.formatParams;
    out += "\r\n" + s.dayNames;
    out += "\r\n" + s.monthNames + "\r\n";
    return out;
}

// The settings replace the configuration file as a whole (through a
// scratch file the machine renames over it), so a full or failing disk never
// leaves a cut-off configuration behind, and a link to the file stays a link.
void saveSettings(kvp::Machine& m, Settings& s, const std::string& target, const SavingPopup& popup) {
    if (popup) popup(true);
    s[kWantedColumns] = int16_t(m.columns());
    const std::string text = formatConfiguration(s);
    (void)m.replaceFile(target, text.data(), text.size());
    if (popup) popup(false);
}

}  // namespace kv
