#include "launcher/launcher.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/launcher_shm.h"
#include "platform/term_screen.h"

namespace kv {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string joinDos(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// The DOS current directory as a full path ("C:\WORK"), "" without a drive.
std::string currentDosDir(kvp::Machine& m) {
    int drive = m.currentDrive();
    if (drive < 0 || drive > 25) return {};
    std::string dir;
    if (m.getCurrentDir(0, dir) != 0) return {};
    return std::string(1, char('A' + drive)) + ":\\" + dir;
}

bool isSwitch(const std::string& a) {
    if (a.empty() || a[0] != '/') return false;
    if (a.find('/', 1) != std::string::npos) return false;  // a host path
    // "/M", "/D=2000"; a longer word naming a host file is a path.
    return a.size() <= 2 || a[2] == '=' || !kvp::hostExists(a);
}

bool isShellProgram(const std::string& program) {
    if (program.empty()) return true;
    std::string base = programBaseName(program);
    if (base == "COMMAND") return true;
    return program == kvp::hostShell() || program == kvp::hostEnv("COMSPEC");
}

// Outside text quoted in a message.
std::string shown(const std::string& text) { return kvp::printableText(text); }

// The drive letter a DOS path starts with ("Z:\\", "d:sub"), -1 for none.
int dosDriveOf(const std::string& a) {
    if (a.size() < 2 || a[1] != ':' || !std::isalpha(static_cast<unsigned char>(a[0]))) return -1;
    return std::toupper(static_cast<unsigned char>(a[0])) - 'A';
}

constexpr const char* kNoUserHome =
    "HOME is not set and the password database gives no home directory for this user";
constexpr const char* kShellNotice = "Type  exit  to return to KARNOVA";
constexpr const char* kWaitPrompt = "Press any key to return to KARNOVA . . .";

}  // namespace

// ------------------------------------------------------------ block fields --

Handoff readHandoff(const uint8_t* block) {
    Handoff h;
    const uint8_t* args = block + kvp::block::kHandOff;
    // An argument text of 13 characters puts 0x0D in the length byte too;
    // its first character (never a carriage return) tells it from the
    // untouched buffer.
    h.present = !(args[0] == 0x0D && args[1] == 0x0D);
    if (!h.present) return h;
    size_t len = std::min<size_t>(args[0], size_t(kvp::block::kHandOffSize) - 2);
    for (size_t i = 0; i < len && args[1 + i] != 0x0D; ++i) h.args += char(args[1 + i]);
    const uint8_t* path = block + kvp::block::kProgramPath;
    for (size_t i = 0; i < size_t(kvp::block::kPathSize) && path[i] != 0; ++i) h.program += char(path[i]);
    h.runMode = block[kvp::block::kRunMode];
    return h;
}

void clearHandoff(uint8_t* block) { std::memset(block + kvp::block::kHandOff, 0x0D, size_t(kvp::block::kHandOffSize)); }

bool writePathField(uint8_t* field, const std::string& path) {
    if (path.size() >= size_t(kvp::block::kPathSize)) return false;
    std::memset(field, 0, size_t(kvp::block::kPathSize));
    std::memcpy(field, path.data(), path.size());
    return true;
}

// ------------------------------------------------------------ typed keys --

std::string typedLine(const std::deque<uint16_t>& keys, bool* complete, std::deque<uint16_t>* rest) {
    std::string line;
    bool done = false;
    size_t i = 0;
    for (; i < keys.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(keys[i] & 0xFF);
        if (c == 0x0D) {
            done = true;
            ++i;
            break;
        }
        if (c == 0x08) {
            if (!line.empty()) line.pop_back();
        } else if (c == 0x1B) {
            line.clear();
        } else if (c >= 0x20) {
            line += char(c);
        }
    }
    if (complete != nullptr) *complete = done;
    if (rest != nullptr) rest->assign(keys.begin() + std::ptrdiff_t(i), keys.end());
    return line;
}

bool isKvrunLine(const std::string& line) {
    std::string u = upper(trimmed(line));
    return u == "KVRUN" || u == "KVRUN.BAT";
}

// ------------------------------------------------------------- drive map --

bool driveMapEntry(int drive, const std::string& hostPath, std::string* line) {
    // A ';' separates lines and a '"' ends a quoted path: a path holding
    // either cannot be written, and a cut-off path would map another
    // directory.
    if (drive < 0 || drive > 25 || hostPath.empty() || hostPath.find_first_of(";\"\r\n") != std::string::npos)
        return false;
    std::string path = hostPath.find_first_of(" \t") == std::string::npos ? hostPath : "\"" + hostPath + "\"";
    if (line != nullptr) *line = std::string(1, char('A' + drive)) + ": " + path;
    return true;
}

std::string driveMapWithHome(LauncherMachine& machine, const std::string& mapText, const std::string& home,
                             std::string* homeDos) {
    std::string text = mapText;
    std::vector<kvp::DriveMapLine> lines = kvp::parseDriveMap(text);
    machine.mount(lines);
    std::string dos = machine.dosPathOf(home);
    if (dos.empty()) {
        bool used[26] = {};
        for (const kvp::DriveMapLine& l : lines)
            if (l.drive >= 0 && l.drive < 26) used[l.drive] = true;
        int spare = -1;
        for (int d = 2; d < 26 && spare < 0; ++d)
            if (!used[d]) spare = d;
        std::string line;
        if (spare >= 0 && driveMapEntry(spare, home, &line)) {
            while (!text.empty() && (text.back() == '\n' || text.back() == ';' || text.back() == ' ')) text.pop_back();
            text = text.empty() ? line : text + ";" + line;
            machine.mount(kvp::parseDriveMap(text));
            dos = machine.dosPathOf(home);
            if (dos.empty()) dos = std::string(1, char('A' + spare)) + ":\\";
        }
    }
    if (homeDos != nullptr) *homeDos = dos;
    return text;
}

// ------------------------------------------------------------- arguments --

std::vector<std::string> kvArguments(kvp::Machine& machine, const std::vector<std::string>& args,
                                     const std::string& defaultTarget, std::vector<std::string>* warnings) {
    std::vector<std::string> out;
    bool target = false;
    for (const std::string& a : args) {
        if (a.empty()) continue;
        if (isSwitch(a) || a.find_first_of("*?") != std::string::npos) {
            out.push_back(a);
            continue;
        }
        if (kvp::hostExists(a)) {
            // Through the links in it first, as the window enters them.
            std::string dos = machine.dosPathOf(kvp::hostLexicalPath(a));
            if (dos.empty()) dos = machine.dosPathOf(kvp::hostAbsolutePath(a));
            if (dos.empty()) {
                if (warnings != nullptr) warnings->push_back(shown(a) + " is on no KARNOVA drive");
                continue;
            }
            out.push_back(dos);
        } else {
            // A DOS path as it is, on a drive the map has.
            int drive = dosDriveOf(a);
            if (drive >= 0 && machine.driveInfo(drive).kind == kvp::DriveKind::None) {
                if (warnings != nullptr)
                    warnings->push_back(shown(a) + " is on no KARNOVA drive (" + char('A' + drive) + ": is not mapped)");
                continue;
            }
            out.push_back(a);
        }
        target = true;
    }
    if (!target && !defaultTarget.empty()) out.push_back(defaultTarget);
    return out;
}

// ------------------------------------------------------------ batch host --

class KvtBatchHost : public BatchHost {
public:
    explicit KvtBatchHost(Launcher& l) : l_(l) {}
    void print(const std::string& text) override { kvp::termWrite(text); }
    void clearScreen() override { kvp::termClear(); }
    int readKey(const std::string& prompt) override { return kvp::termReadKey(prompt); }
    bool loadBatch(const std::string& name, std::string& text) override { return l_.loadBatchFile(name, text); }
    int runKeyPrompt(const std::string& program, const std::string& tail) override {
        std::string host;
        if (!program.empty() && program[0] == '/') host = program;
        else host = l_.machine_.hostPath(program);
        if (host.empty() || !kvp::hostExists(host)) host = l_.selfDir_ + "/askkv";
        std::vector<std::string> argv{host};
        if (!tail.empty()) argv.push_back(tail);
        int code = 0;
        int err = kvp::runProgram(argv, l_.currentHostDir(), -1, code);
        if (err != 0) {
            kvp::termWrite("kvt: cannot run " + shown(host) + ": " + std::strerror(err) + "\r\n");
            return -1;
        }
        return code;
    }
    int runCommandLine(const std::string& line) override {
        int code = 0;
        int err = kvp::runShellLine(line, l_.currentHostDir(), code);
        if (err != 0) {
            kvp::termWrite("kvt: cannot start " + shown(kvp::hostShell()) + ": " + std::strerror(err) + "\r\n");
            return -1;
        }
        return code;
    }

private:
    Launcher& l_;
};

std::string Launcher::currentHostDir() {
    std::string dos = currentDosDir(machine_);
    std::string host = dos.empty() ? std::string() : machine_.hostPath(dos);
    return kvp::hostIsDir(host) ? host : std::string();
}

bool Launcher::loadBatchFile(const std::string& name, std::string& text) {
    std::vector<std::string> candidates;
    bool hasExt = name.find('.', name.find_last_of("\\/:") == std::string::npos ? 0 : name.find_last_of("\\/:")) !=
                  std::string::npos;
    if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
        if (!hasExt) {
            candidates.push_back(name + ".bat");
            candidates.push_back(name + ".BAT");
        }
    } else {
        candidates.push_back(machine_.hostPath(name));
        if (!hasExt) candidates.push_back(machine_.hostPath(name + ".BAT"));
    }
    for (const std::string& c : candidates)
        if (!c.empty() && kvp::hostReadFile(c, text)) return true;
    return false;
}

// The batch file KARNOVA writes lies in its configuration directory, which
// KARNOVA makes the current directory before it types the name.
static bool loadKvrun(const std::string& homeDos, const std::string& home, std::string& text, BatchHost& host) {
    if (host.loadBatch("KVRUN.BAT", text)) return true;
    std::string find = kvp::hostEnv("KVFIND");
    if (!find.empty() && host.loadBatch(joinDos(find, "KVRUN.BAT"), text)) return true;
    if (!homeDos.empty() && host.loadBatch(joinDos(homeDos, "KVRUN.BAT"), text)) return true;
    return kvp::hostReadFile(home + "/kvrun.bat", text) || kvp::hostReadFile(home + "/KVRUN.BAT", text);
}

// ---------------------------------------------------------------- set-up --

bool Launcher::setUpHome() {
    home_ = kvp::karnovaHomeDir();
    if (home_.empty()) {
        kvp::termWrite(std::string("kvt: no home directory for KARNOVA: ") + kNoUserHome + "\n");
        return false;
    }
    // A first start: no home directory yet, or an empty one.
    bool fresh = !kvp::hostIsDir(home_) || kvp::hostIsEmptyDir(home_);
    if (!kvp::hostMakeDirs(home_)) {
        kvp::termWrite("kvt: cannot create " + shown(home_) + "\n");
        return false;
    }
    home_ = kvp::hostAbsolutePath(home_);
    if (fresh) {
        // The data files KARNOVA ships: installed next to the programs, or
        // the source tree's data folder when run from a build tree.
        std::string data = selfDir_ + "/../share/karnova";
        if (!kvp::hostIsDir(data)) {
            std::string src = kvp::buildSourceDir(selfDir_);
            data = src.empty() ? std::string() : src + "/data";
        }
        if (!data.empty() && kvp::hostIsDir(data) && !kvp::hostCopyTreeKeep(data, home_))
            kvp::termWrite("kvt: not every file of " + shown(data) + " could be copied\n");
    }
    // Entries that make the program paths KARNOVA writes work.
    if (kvp::hostExists(selfDir_ + "/askkv")) kvp::hostEnsureSymlink(selfDir_ + "/askkv", home_ + "/askkv.exe");
    if (kvp::hostExists(selfDir_ + "/kvt")) kvp::hostEnsureSymlink(selfDir_ + "/kvt", home_ + "/kvt");
    kvp::hostEnsureScript(home_ + "/karedit.exe",
                          "#!/bin/sh\n"
                          "# KARNOVA's editor: the user's own.\n"
                          "exec ${VISUAL:-${EDITOR:-vi}} \"$@\"\n");
    return true;
}

void Launcher::waitForKey() {
    kvp::termReadKey(std::string("\r\n") + kWaitPrompt);
    kvp::termWrite("\r\n");
}

int Launcher::runHandoff(const Handoff& h) {
    std::string cwd = currentHostDir();
    int code = 0, err = 0;
    if (isShellProgram(h.program) && trimmed(h.args).empty()) {
        // KARNOVA wrote this on its own screen, which the terminal no longer
        // shows once it has ended: the shell's screen repeats it.
        kvp::termWrite(std::string(kShellNotice) + "\r\n");
        err = kvp::runShellLine("", cwd, code);
    } else {
        kvp::Command cmd;
        cmd.text = h.program;
        cmd.pathSpans.push_back({0, h.program.size()});
        if (!h.args.empty()) {
            if (h.args[0] != ' ' && h.args[0] != '\t') cmd.text += ' ';
            cmd.text += h.args;
        }
        std::string line = machine_.translateCommand(cmd);
        if (line.empty()) {
            kvp::termWrite("kvt: cannot run " + shown(h.program) + "\r\n");
            waitForKey();
            return -1;
        }
        err = kvp::runShellLine(line, cwd, code);
    }
    if (err != 0) {
        kvp::termWrite("kvt: cannot run " + shown(h.program) + ": " + std::strerror(err) + "\r\n");
        waitForKey();
        return -1;
    }
    if (h.runMode == 2 || (h.runMode == 1 && code != 0)) waitForKey();
    return code;
}

int Launcher::main(const std::vector<std::string>& args) {
    if (!kvp::hostHasTerminal()) {
        kvp::termWrite("kvt: KARNOVA needs a terminal to run in\n");
        return 1;
    }
    selfDir_ = kvp::selfExecutableDir();
    if (!setUpHome()) return 1;

    // The drive map, with the home directory on a drive, goes to kv.
    std::string mapText = kvp::hostEnv("KARNOVA_DRIVES");
    const std::string mapSource = mapText.empty() ? home_ + "/drives" : "KARNOVA_DRIVES";
    if (mapText.empty() && !kvp::hostReadFile(mapSource, mapText)) {
        mapText.clear();
        // Something that is there but cannot be read as a file (a FIFO, a
        // device, no permission) is no drive map: starting without it
        // would silently lose the user's drives.
        if (kvp::hostExists(mapSource)) {
            kvp::termWrite("kvt: " + shown(mapSource) + ": not a readable file\n");
            return 2;
        }
    }
    // A line of the map that cannot be read would silently lose its drive.
    std::vector<std::string> mapErrors;
    kvp::parseDriveMap(mapText, &mapErrors);
    if (!mapErrors.empty()) {
        for (const std::string& e : mapErrors) kvp::termWrite("kvt: " + shown(mapSource) + ": " + shown(e) + "\n");
        return 2;
    }
    if (trimmed(mapText).empty()) {
        const std::string userHome = kvp::userHomeDir();
        if (userHome.empty()) {
            kvp::termWrite(std::string("kvt: nothing to map as C: there is no drive map, and ") + kNoUserHome + "\n");
            return 1;
        }
        if (!driveMapEntry(2, userHome, &mapText)) {
            kvp::termWrite("kvt: the home directory " + shown(userHome) + " cannot be mapped to C:\n");
            return 1;
        }
    }
    std::replace(mapText.begin(), mapText.end(), '\n', ';');
    mapText.erase(std::remove(mapText.begin(), mapText.end(), '\r'), mapText.end());
    mapText = driveMapWithHome(machine_, mapText, home_, &homeDos_);
    if (homeDos_.empty()) {
        kvp::termWrite("kvt: cannot map a drive letter to " + shown(home_) + "\n");
        return 1;
    }
    kvp::setHostEnv("KARNOVA_DRIVES", mapText);
    const std::string kvDos = joinDos(homeDos_, "KV.EXE");
    if (kvDos.size() >= size_t(kvp::block::kPathSize)) {
        kvp::termWrite("kvt: the DOS path of " + shown(home_) + " is too long\n");
        return 1;
    }
    std::string kvHost = kvp::hostEnv("KARNOVA_KV");
    if (kvHost.empty()) kvHost = selfDir_ + "/kv";

    kvp::LauncherShm shm;
    std::string error;
    if (!shm.create(&error)) {
        kvp::termWrite("kvt: " + error + "\n");
        return 1;
    }
    machine_.attachSharedArea(shm.area());
    clearHandoff(shm.block());

    // DOS starts where the user is, when a drive covers it. A directory
    // deeper than a DOS path can reach is still handed to KARNOVA, which
    // says why it opens the nearest directory above it instead.
    std::string cwdDos = machine_.coveringDosPath(kvp::hostCurrentDir());
    if (!cwdDos.empty() && cwdDos.size() >= 2 && cwdDos[1] == ':') {
        machine_.selectDrive(std::toupper(static_cast<unsigned char>(cwdDos[0])) - 'A');
        machine_.changeDir(cwdDos);
    }
    std::vector<std::string> warnings;
    std::vector<std::string> kvArgs = kvArguments(machine_, args, cwdDos, &warnings);
    // A directory named on the command line that no drive covers ends the
    // start with the reason, rather than opening somewhere else unasked.
    if (!warnings.empty()) {
        for (const std::string& w : warnings) kvp::termWrite("kvt: " + w + "\n");
        kvp::termWrite("kvt: map it in " + shown(home_) + "/drives or in KARNOVA_DRIVES\n");
        return 2;
    }

    KvtBatchHost batchHost(*this);
    for (;;) {
        writePathField(shm.block() + kvp::block::kProgramPath, kvDos);
        machine_.saveDosState();
        std::vector<std::string> argv{kvHost, std::to_string(shm.fd()), std::to_string(shm.blockOffset())};
        argv.insert(argv.end(), kvArgs.begin(), kvArgs.end());
        int code = 0;
        int err = kvp::runProgram(argv, "", shm.fd(), code, true);
        if (err != 0) {
            kvp::termWrite("kvt: cannot start " + shown(kvHost) + ": " + std::strerror(err) + "\n");
            return 1;
        }
        if (code != 0) {
            // Killed or crashed, kv may have left the terminal in its own
            // modes; the message belongs on the normal screen.
            kvp::termWrite(kvp::TermScreen::resetSequence());
            kvp::termWrite("kvt: KARNOVA ended with exit code " + std::to_string(code) + "\n");
            return code;
        }
        machine_.attachSharedArea(shm.area());  // what kv left: drive, directories, keys

        Handoff h = readHandoff(shm.block());
        if (h.present) {
            clearHandoff(shm.block());
            runHandoff(h);
            continue;
        }

        // No hand-off: the keys kv typed are a command line for DOS's prompt.
        bool complete = false;
        std::deque<uint16_t> rest;
        std::string line = typedLine(machine_.biosBuffer(), &complete, &rest);
        machine_.flushKeys();
        for (uint16_t k : rest) machine_.stuffKey(k);
        machine_.saveDosState();
        if (!complete || trimmed(line).empty()) return 0;
        if (isKvrunLine(line)) {
            std::string text;
            if (!loadKvrun(homeDos_, home_, text, batchHost)) {
                kvp::termWrite("kvt: batch file KVRUN.BAT not found\n");
                return 1;
            }
            BatchInterpreter batch(machine_, batchHost);
            BatchOutcome outcome = batch.run(text);
            machine_.saveDosState();
            if (!outcome.restart) return 0;
            warnings.clear();
            kvArgs = kvArguments(machine_, outcome.kvtArgs, "", &warnings);
            for (const std::string& w : warnings) kvp::termWrite("kvt: " + w + "\r\n");
            continue;
        }
        // Any other line runs as DOS would run it after the launcher ended.
        kvp::Command cmd;
        cmd.text = trimmed(line);
        int code2 = 0;
        std::string shellLine = machine_.translateCommand(cmd);
        if (shellLine.empty()) shellLine = cmd.text;
        kvp::runShellLine(shellLine, currentHostDir(), code2);
        return code2;
    }
}

}  // namespace kv
