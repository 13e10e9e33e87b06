// The drive map: which host directory or image each drive letter shows, and
// where the printer and serial ports write.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/launcher_shm.h"
#include "platform/names83.h"

namespace kvp {

namespace {

// Turns drive map text into DriveMapLine records and works out the directories that the text and
// its defaults come from. loadDriveMap picks the text, hands it to parseDriveMap and adds a
// default drive if the result names none. Parsing goes line by line, so a rejected line doesn't
// stop the later ones. Nothing is mounted here, and the environment is read afresh on each call.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Stripping '\r' lets text with CRLF line ends parse like text with plain newlines.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits a line into words; a word in double quotes may hold blanks.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        std::string w;
        if (s[i] == '"') {
            // A quote left open runs to the end of the line. Quotes count only at the start of a
            // word, so a label with a blank is written "label=MY DISK", quoted as a whole.
            size_t j = s.find('"', i + 1);
            if (j == std::string::npos) j = s.size();
            w = s.substr(i + 1, j - i - 1);
            i = j + 1;
        } else {
            size_t j = i;
            while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
            w = s.substr(i, j - i);
            i = j;
        }
        out.push_back(w);
    }
    return out;
}

// Only "~" itself or a leading "~/" is expanded; "~name/x" passes through unchanged. substr(1)
// keeps the slash, so "~/dos" with home /home/u becomes /home/u/dos.
std::string expandHome(const std::string& p) {
    if (p == "~" || p.rfind("~/", 0) == 0) {
        std::string home = userHomeDir();
        // Without a home "~" is left as it is: a relative path, never "/".
        return home.empty() ? p : home + p.substr(1);
    }
    return p;
}

}  // namespace

std::vector<DriveMapLine> parseDriveMap(const std::string& text, std::vector<std::string>* errors) {
    std::vector<DriveMapLine> out;
    std::string norm = text;
    // This happens before quotes or '#' are looked at, so neither protects a ';': in "# old; D:
    // /x" the D: part is a live line.
    for (char& c : norm)
        if (c == ';') c = '\n';
    std::istringstream in(norm);
    std::string raw;
    auto bad = [&](const std::string& line, const std::string& why) {
        if (errors) errors->push_back(why + ": " + line);
    };
    while (std::getline(in, raw)) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            bad(line, "no drive or port");
            continue;
        }
        std::string head = names83::upper(line.substr(0, colon));
        std::string rest = trim(line.substr(colon + 1));
        DriveMapLine d;
        if (head.size() == 1 && head[0] >= 'A' && head[0] <= 'Z') {
            d.drive = head[0] - 'A';
            std::vector<std::string> w = words(rest);
            if (w.empty()) {
                bad(line, "no host path");
                continue;
            }
            d.path = expandHome(w[0]);
            bool ok = true;
            for (size_t i = 1; i < w.size(); ++i) {
                std::string o = w[i];
                if (o[0] == '#') break;  // the rest of the line is a comment
                std::string lo = names83::lower(o);
                if (lo == "ro") d.options.readOnly = true;
                else if (lo == "removable") d.options.removable = d.options.removableSet = true;
                else if (lo == "cdrom") d.options.cdrom = true;
                else if (lo == "remote") d.options.remote = true;
                else if (lo.rfind("label=", 0) == 0) d.options.label = names83::upper(o.substr(6)).substr(0, 11);
                else {
                    bad(line, "unknown option " + o);
                    ok = false;
                }
            }
            // One unknown option drops the whole line, but only after the loop has reported the
            // others too.
            if (!ok) continue;
        } else if (head == "LPT1" || head == "LPT2" || head == "LPT3" || head == "COM1" || head == "COM2") {
            d.port = head;
            if (rest.empty()) {
                bad(line, "no target");
                continue;
            }
            // A port target is not split into words: blanks, quotes and '#' stay part of it. A
            // command keeps its leading '|', which tells it from a path.
            d.path = rest[0] == '|' ? rest : expandHome(rest);
        } else {
            bad(line, "no drive or port");
            continue;
        }
        out.push_back(d);
    }
    return out;
}

std::string userHomeDir() {
    std::string home = envOr("HOME");
    if (!home.empty() && home[0] == '/') return home;
    // pw's strings point into buf, so buf must live until the result is copied. A return of 0 with
    // found still null means there is no entry.
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// KARNOVA_HOME is taken as it stands, even when relative; a relative XDG_CONFIG_HOME is passed
// over.
std::string karnovaHomeDir() {
    std::string h = envOr("KARNOVA_HOME");
    if (!h.empty()) return h;
    std::string x = envOr("XDG_CONFIG_HOME");
    if (!x.empty() && x[0] == '/') return x + "/karnova";
    std::string home = userHomeDir();
    return home.empty() ? std::string() : home + "/.config/karnova";
}

std::vector<DriveMapLine> loadDriveMap() {
    std::vector<DriveMapLine> map;
    std::string text = envOr("KARNOVA_DRIVES");
    std::string home = karnovaHomeDir();
    // A non-empty variable keeps the file from being read at all. Bad lines are dropped silently
    // here, as no error list is passed.
    if (!text.empty() || (!home.empty() && hostReadFile(home + "/drives", text))) map = parseDriveMap(text);
    bool anyDrive = false;
    for (auto& l : map)
        if (l.drive >= 0) anyDrive = true;
    std::string user = userHomeDir();
    // A map with only port lines still gets C: (drive 2) appended, while one that maps just D:
    // gets no C:.
    if (!anyDrive && !user.empty()) {
        DriveMapLine c;
        c.drive = 2;
        c.path = user;
        map.push_back(c);
    }
    return map;
}

}  // namespace kvp
