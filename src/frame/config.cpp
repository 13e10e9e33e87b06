#include "frame/config.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "system/services.h"

namespace kv {

int readDosFile(kvp::Machine& m, const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    int h = -1;
    int rc = m.open(path, kvp::Machine::kRead, h);
    if (rc != 0) return rc;
    char buf[4096];
    while (out.size() < maxBytes) {
        uint32_t want = uint32_t(std::min(sizeof buf, maxBytes - out.size()));
        uint32_t done = 0;
        rc = m.read(h, buf, want, done);
        if (rc != 0) break;
        out.append(buf, done);
        if (done < want) break;
    }
    m.close(h);
    return rc;
}

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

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
        for (int n = 0; n < kSettingCount && t.next(n == 0 ? " " : " \r\n", tok); ++n) s[n] = toSetting(tok);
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

    {
        Tokens t{lines[1]};
        std::string tok;
        if (t.next(" ", tok)) {
            s.fileSpec = bounded(tok);
            if (t.next(" \r\n", tok)) {
                s.editor = bounded(tok);
                s.editorParams = bounded(t.rest());
            }
        }
    }
    if (lines.size() < 3) return;
    {
        Tokens t{lines[2]};
        std::string tok;
        if (t.next(" \r\n", tok)) {
            s.searchSpec = bounded(tok);
            if (t.next(" \r\n", tok)) {
                s.formatProgram = bounded(tok);
                s.formatParams = bounded(t.rest());
            }
        }
    }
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

int readConfiguration(kvp::Machine& m, Services& services, Settings& s, CriticalState& crit,
                      Config& cfg, int dosVersion) {
    cfg.processor = services.processor();
    cfg.emsPresent = false;  // no expanded-memory driver on this machine

    if (dosVersion >= 300) {
        kvp::CountryInfo c = m.country();
        if (c.dateOrder == 0) s[kDateFormat] = 0;
        else if (c.dateOrder == 1) s[kDateFormat] = 2;
        else if (c.dateOrder == 2) s[kDateFormat] = 1;
        s[kTimeFormat] = c.time24 ? 1 : 0;
        char th = c.thousands == ' ' ? char(0xFF) : c.thousands;
        if (th == ',') s[kThousandsIndex] = 0;
        else if (th == '.') s[kThousandsIndex] = 1;
        else {
            s[kThousandsIndex] = 2;
            s.thousandsSeparators[2] = th;
        }
        s.timeSeparator = c.timeSep;
        s.dateSeparator = c.dateSep;
        cfg.clockFormat = std::string("%2d") + c.timeSep + "%02d %cm";
        cfg.dateFormat = std::string("%2d") + c.dateSep + "%02d" + c.dateSep + "%02d";
    }

    s[kVisibleAttrMask] = int16_t(uint16_t(s[kVisibleAttrMask]) | 0xFF80);
    s[kSearchAttrMask] = int16_t(uint16_t(s[kSearchAttrMask]) | 0xFF80);

    s.formatProgram.clear();
    s.formatParams.clear();
    s.editorParams.clear();
    cfg.printerBlock.fill(0);

    cfg.configDir = cfg.homeDir;
    s.editor = joinPath(cfg.homeDir, "KAREDIT.EXE");
    std::string find = m.getEnv("KVFIND");
    if (!find.empty()) cfg.configDir = upper(find);

    cfg.printerFile = joinPath(cfg.configDir, "KARNOVA.PFG");
    cfg.cdromMapFile = joinPath(cfg.configDir, "KVCDRMAP.KEY");
    {
        std::string pfg;
        if (readDosFile(m, cfg.printerFile, pfg, cfg.printerBlock.size()) == 0)
            for (size_t i = 0; i < pfg.size() && i < cfg.printerBlock.size(); ++i) cfg.printerBlock[i] = uint8_t(pfg[i]);
        crit.clear();  // a missing or unreadable set-up leaves the block zero, silently
    }
    cfg.lastFindName = "LASTFIND.KVG";

    std::string name = m.getEnv("KVCONFIG");
    if (name.empty()) name = "KARNOVA.CFG";
    cfg.configFile = joinPath(cfg.configDir, name);

    int h = -1;
    int rc = m.open(cfg.configFile, kvp::Machine::kRead, h);
    if (crit.pending() || rc != 0) {
        if (rc == 0) m.close(h);
        // No message for a missing or unreadable configuration.
        crit.clear();
        s[kDirsFirst] = 1;
        return -1;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        uint32_t done = 0;
        if (m.read(h, buf, sizeof buf, done) != 0 || done == 0) break;
        text.append(buf, done);
        if (text.size() > 1 << 20) break;  // no configuration is this long
    }
    m.close(h);
    crit.clear();
    cfg.noConfig = false;
    parseConfiguration(text, s);
    // A box reaching beyond the screen's right edge would be cut off.
    if (s[kBoxRight] > std::max(80, m.columns())) {
        s[kBoxLeft] = 20;
        s[kBoxRight] = 63;
    }
    return 0;
}

std::string formatConfiguration(const Settings& s) {
    std::string out;
    for (int i = 0; i < kSettingCount; ++i) out += std::to_string(int(s[i])) + " ";
    // An empty spec means "*.*"; writing it out keeps the line's fields apart.
    const std::string& spec = s.fileSpec.empty() ? std::string("*.*") : s.fileSpec;
    const std::string& sspec = s.searchSpec.empty() ? std::string("*.*") : s.searchSpec;
    out += "\r\n" + spec + "  " + s.editor + " " + s.editorParams;
    out += "\r\n" + sspec + "  " + s.formatProgram + "  " + s.formatParams;
    out += "\r\n" + s.dayNames;
    out += "\r\n" + s.monthNames + "\r\n";
    return out;
}

// The settings are written to a scratch file beside the configuration file
// first and put in its place only when all of it was written, so a full or
// failing disk never leaves a cut-off configuration behind.
void saveSettings(kvp::Machine& m, Settings& s, const Config& cfg, const SavingPopup& popup) {
    if (popup) popup(true);
    s[kWantedColumns] = int16_t(m.columns());
    const std::string& target = cfg.configFile;
    size_t slash = target.find_last_of('\\');
    std::string scratch = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "KARNOVA.$$$";
    if (scratch == target) scratch.back() = '_';
    const std::string text = formatConfiguration(s);
    auto writeWhole = [&](const std::string& path) {
        int h = -1;
        if (m.create(path, 0, h) != 0) return false;
        uint32_t done = 0;
        bool whole = m.write(h, text.data(), uint32_t(text.size()), done) == 0 && done == text.size();
        return m.close(h) == 0 && whole;
    };
    if (writeWhole(scratch)) {
        // Rewriting the file in place keeps its host name; should that fail
        // half-way, the scratch copy takes its place.
        if (!writeWhole(target)) {
            m.removeFile(target);
            if (m.rename(scratch, target) == 0) scratch.clear();
        }
    }
    if (!scratch.empty()) m.removeFile(scratch);
    if (popup) popup(false);
}

std::string settingsSummary(const Settings& s, const std::string& startupMenu) {
    auto state = [](int v) -> const char* {
        static const char* const kStates[3] = {" No", "Yes", "N/C"};
        if (v < 0 || v > 2) v = 1;  // any other non-zero value is "on"
        return kStates[v];
    };
    auto on = [](int v) { return v != 0 ? 1 : 0; };
    auto ch = [](int v) { return char(v & 0xFF) == 0 ? ' ' : char(v & 0xFF); };
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "\r   Current KARNOVA settings are as follows:\r\r      Files:%5d    Store Tree:%3s     "
                  "Tamber Touch:%3s\r\rDirectories:%5d    Prof. mode:%3s    Alt/Ctrl lock:%3s\r\r      "
                  "Notes:%5d    High Speed:%3s      Enhanced KB:%3s\r\r  Find Dirs:%5d  Erase Prompt:%3s       "
                  "Last Drive:%c\r\r Macro keys:%5d     Save Tags:%3s     Macro Symbol:%c\r\r  Menu Line:%5d    "
                  "Alt+X exit:%3s     Startup Menu:%s\r\r  Overwrite:%5s   View Shrink:%3s   Toss Filespace:%s",
                  int(s[kFilesCapacity]), state(s[kStoreTree]), state(s[kTamberTouch]), int(s[kDirsCapacity]),
                  state(s[kProfessionalMode]), state(s[kAltCtrlLock]), int(s[kNotesCapacity]),
                  state(s[kHighSpeed]), state(on(s[kEnhancedKeyboard])), int(s[kFindDirsCapacity]),
                  state(s[kPromptForErase]), ch(s[kLastDrive]), int(s[kMacroKeysCapacity]),
                  state(s[kSaveFileTags]), ch(s[kMacroSymbol]), int(s[kMenuLineCapacity]),
                  state(s[kUseUniqueExitKey]), startupMenu.c_str(), state(s[kCopyOverwrite]),
                  state(s[kViewShrink] / 2), state(s[kAlwaysFreeFilespace]));
    return buf;
}

}  // namespace kv
