// Monkey runs of the whole program on the test machine: seeded random keys
// over a few directory fixtures (empty, one file, hundreds of host names,
// more files than the capacity, a FAT floppy image, screens of 25 and 50
// rows and a row count that changes), with the program's invariants checked
// at every key it reads and a cap on the work it may do between two keys, so
// that a busy loop fails instead of running for ever.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/fat_images.h"
#include "scenario/scenario.h"
#include "platform/keys.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

// A fault the monkey found: a broken invariant or a hang.
struct MonkeyFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hex(uint16_t k) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", k);
    return b;
}

// The test machine with keys made on demand: whenever the program blocks
// for input and nothing is scripted, feed() is asked for the next events.
// The machine calls a loop makes (key checks, waits, the clock, the shift
// flags, directory searches and reads) are counted between two keys, and so
// is the time the clock moves beyond the pauses scripted for that key.
class MonkeyMachine : public kvp::TestMachine {
public:
    using kvp::TestMachine::TestMachine;

    // Pushes the next event(s), nothing when the run is over; needKey: the
    // events must end with a key (the program reads one without waiting).
    std::function<void(bool needKey)> feed;
    std::function<void()> onRead;   // before each key the program takes
    long pollLimit = 100000;        // machine calls allowed between two keys
    uint64_t clockSlackMs = 20000;  // clock movement allowed beyond the scripted pauses
    uint64_t scriptedMs = 0;        // pauses pushed since the last key

    void pause(int ms) {
        pushWait(ms);
        scriptedMs += uint64_t(ms);
    }

    bool keyWaiting(uint16_t& key) override {
        poll();
        return kvp::TestMachine::keyWaiting(key);
    }
    bool waitInput(int milliseconds) override {
        poll();
        if (pendingEvents() == 0 && feed) feed(false);
        return kvp::TestMachine::waitInput(milliseconds);
    }
    uint16_t readKey() override {
        uint16_t k = 0;
        if (!kvp::TestMachine::keyWaiting(k) && pendingEvents() == 0 && feed) feed(true);
        if (onRead) onRead();
        k = kvp::TestMachine::readKey();
        polls_ = 0;
        clockAtKey_ = elapsedMs();
        scriptedMs = 0;
        return k;
    }
    uint16_t shiftFlags() override {
        poll();
        return kvp::TestMachine::shiftFlags();
    }
    uint32_t ticks() override {
        poll();
        return kvp::TestMachine::ticks();
    }
    kvp::DateTime now() override {
        poll();
        return kvp::TestMachine::now();
    }
    void sleepMs(int milliseconds) override {
        poll();
        kvp::TestMachine::sleepMs(milliseconds);
    }
    kvp::MouseInfo mouseState() override {
        poll();
        return kvp::TestMachine::mouseState();
    }
    // Disk work counts too: a loop that reads for ever is a hang as well.
    int findFirst(const std::string& pattern, uint8_t attrMask, kvp::FindData& fd) override {
        poll();
        return kvp::TestMachine::findFirst(pattern, attrMask, fd);
    }
    int findNext(kvp::FindData& fd) override {
        poll();
        return kvp::TestMachine::findNext(fd);
    }
    int read(int handle, void* buffer, uint32_t count, uint32_t& done) override {
        poll();
        return kvp::TestMachine::read(handle, buffer, count, done);
    }
    int absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer, int* error) override {
        poll();
        return kvp::TestMachine::absRead(drive, sector, count, buffer, error);
    }

private:
    void poll() {
        if (++polls_ > pollLimit)
            throw MonkeyFault("busy loop: " + std::to_string(polls_) + " machine calls without a key read");
        if (elapsedMs() > clockAtKey_ + scriptedMs + clockSlackMs)
            throw MonkeyFault("the clock ran " + std::to_string(elapsedMs() - clockAtKey_) +
                              " ms without a key (" + std::to_string(scriptedMs) + " ms scripted)");
    }
    long polls_ = 0;
    uint64_t clockAtKey_ = 0;
};

struct Key {
    uint16_t code = 0;
    uint16_t shift = 0;
};

constexpr uint16_t kShift = 0x02, kCtrl = 0x04, kAlt = 0x08;

// Scan codes of the letters A..Z and of the digits 0..9.
const uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
const uint8_t kDigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

struct Punct {
    char c;
    uint8_t scan;
    bool shifted;
};
const Punct kPunct[] = {
    {'+', 0x0D, true}, {'-', 0x0C, false}, {'*', 0x09, true}, {'/', 0x35, false}, {'=', 0x0D, false},
    {'"', 0x28, true}, {'&', 0x08, true},  {'?', 0x35, true}, {';', 0x27, false}, {':', 0x27, true},
    {',', 0x33, false}, {'.', 0x34, false}, {'<', 0x33, true}, {'>', 0x34, true}, {'%', 0x06, true},
    {'\\', 0x2B, false}, {'\'', 0x28, false}, {'|', 0x2B, true}, {'!', 0x02, true}, {'#', 0x04, true},
    {'_', 0x0C, true}, {'[', 0x1A, false}, {']', 0x1B, false}, {'~', 0x29, true},
};

class Monkey {
public:
    explicit Monkey(uint64_t seed) : rng_(seed) {}

    // A key for the file window: every key of the key table, movement most.
    Key anyKey() {
        const size_t r = rng_.below(100);
        if (r < 30) return movement();
        if (r < 55) return letter();
        if (r < 68) return function();
        if (r < 83) return punctuation();
        return misc();
    }

    Key movement() {
        static const uint16_t keys[] = {kKeyUp,       kKeyDown,     kKeyLeft,     kKeyRight,    kKeyHome,
                                        kKeyEnd,      kKeyPgUp,     kKeyPgDn,     kKeyCtrlHome, kKeyCtrlEnd,
                                        kKeyCtrlPgUp, kKeyCtrlPgDn, kKeyCtrlLeft, kKeyCtrlRight, kKeyPad5,
                                        kKeyCtrlUp,   kKeyCtrlDown, kKeyUp,       kKeyDown,     kKeyDown};
        Key k{keys[rng_.below(std::size(keys))]};
        const uint16_t c = k.code;
        if ((c == kKeyUp || c == kKeyDown) && rng_.below(4) == 0) k.shift = kShift;   // tag while moving
        if (c == kKeyCtrlHome || c == kKeyCtrlEnd || c == kKeyCtrlPgUp || c == kKeyCtrlPgDn || c == kKeyCtrlLeft ||
            c == kKeyCtrlRight || c == kKeyCtrlUp || c == kKeyCtrlDown)
            k.shift = kCtrl;
        return k;
    }

    Key letter() {
        const int i = int(rng_.below(26));
        const uint16_t scan = uint16_t(kLetterScan[i] << 8);
        switch (rng_.below(10)) {
        case 0: case 1: case 2: case 3: case 4: return {uint16_t(scan | ('a' + i))};
        case 5: case 6: return {uint16_t(scan | ('A' + i)), kShift};
        case 7: case 8: return {uint16_t(scan | (i + 1)), kCtrl};
        default: return {scan, kAlt};
        }
    }

    // The key of a letter, in either case.
    Key letterKey(char c) {
        const int i = (c >= 'a' ? c - 'a' : c - 'A') % 26;
        const uint16_t scan = uint16_t(kLetterScan[i] << 8);
        if (rng_.below(3) == 0) return {uint16_t(scan | ('A' + i)), kShift};
        return {uint16_t(scan | ('a' + i))};
    }

    Key function() {
        const int n = 1 + int(rng_.below(12));
        const int mod = int(rng_.below(6));   // plain twice as often
        if (n <= 10) {
            switch (mod) {
            case 2: return {keyShiftF(n), kShift};
            case 3: return {keyCtrlF(n), kCtrl};
            case 4: return {keyAltF(n), kAlt};
            default: return {keyF(n)};
            }
        }
        const bool eleven = n == 11;
        switch (mod) {
        case 2: return {eleven ? kKeyShiftF11 : kKeyShiftF12, kShift};
        case 3: return {eleven ? kKeyCtrlF11 : kKeyCtrlF12, kCtrl};
        case 4: return {eleven ? kKeyAltF11 : kKeyAltF12, kAlt};
        default: return {eleven ? kKeyF11 : kKeyF12};
        }
    }

    Key punctuation() {
        const size_t r = rng_.below(10);
        if (r < 3) {
            const int d = int(rng_.below(10));
            return {uint16_t(kDigitScan[d] << 8 | ('0' + d))};
        }
        if (r < 4) {
            const int d = int(rng_.below(10));
            return {uint16_t((0x78 + (d == 0 ? 9 : d - 1)) << 8), kAlt};   // Alt+1..Alt+0
        }
        if (r < 5) {
            static const uint16_t alt[] = {kKeyAltBackslash, kKeyAltSlash, 0x2800, kKeyAltEquals};
            return {alt[rng_.below(std::size(alt))], kAlt};
        }
        const Punct& p = kPunct[rng_.below(std::size(kPunct))];
        return {uint16_t(p.scan << 8 | uint8_t(p.c)), uint16_t(p.shifted ? kShift : 0)};
    }

    Key misc() {
        static const Key keys[] = {{kKeyTab},      {kKeyShiftTab, kShift}, {kKeySpace | 0x3900}, {kKeySpace | 0x3900},
                                   {kKeyEnter},    {kKeyCtrlEnter, kCtrl}, {kKeyAltEnter, kAlt}, {kKeyEsc},
                                   {kKeyBackspace}, {kKeyIns},             {kKeyDel},            {kKeyCtrlDel, kCtrl},
                                   {kKeyCtrlTab, kCtrl}, {kKeyAltTab, kAlt}, {kKeyCtrlBackspace, kCtrl},
                                   {kKeyAltBackspace, kAlt},
                                   // The grey keys of the enhanced keyboard (E0h prefix).
                                   {0x48E0}, {0x50E0}, {0x4BE0}, {0x4DE0}, {0x47E0}, {0x4FE0}, {0x49E0},
                                   {0x51E0}, {0x53E0}, {0xE00D}, {0xE02F}, {0xE00A, kCtrl}};
        return keys[rng_.below(std::size(keys))];
    }

    // Text as a user types it into an input line: file specs mostly.
    std::vector<Key> typing() {
        static const char kChars[] = "*?.;:ABCXYZabcxyz019\\/ -_~!";
        std::vector<Key> out;
        const int n = 1 + int(rng_.below(24));
        for (int i = 0; i < n; ++i) out.push_back({uint16_t(uint8_t(kChars[rng_.below(sizeof kChars - 1)]))});
        return out;
    }

    size_t below(size_t n) { return rng_.below(n); }

private:
    fattest::Rng rng_;
};

// One monkey run: a machine with C: (and maybe A:), the program started in
// a directory with some switches, a budget of keys. The program is started
// again whenever it ends through the exit path.
struct RunSpec {
    uint64_t seed = 1;
    int keys = 500;
    int columns = 80, rows = 25;
    std::vector<int> resizeTo;         // row counts the terminal may change to
    std::string where = "C:\\";
    std::vector<std::string> args;
    std::string more;                  // more drive map text
    bool varySettings = true;          // start with some settings changed
    int hour = 10, minute = 0;         // the clock at the start
    // Changes the host directory under the running program (another
    // process at work); called now and then while the program waits.
    // below(n) draws a number under n.
    std::function<void(const std::function<size_t(size_t)>& below)> world;
};

class MonkeyRun {
public:
    MonkeyRun(const kvtest::TempDir& dir, const RunSpec& spec)
        : spec_(spec), m_(spec.columns, spec.rows), monkey_(spec.seed) {
        kvtest::mountHost(m_, dir.path(), 2, "", spec.more);
        m_.makeLauncherBlock();
        m_.feed = [this](bool needKey) { feed(needKey); };
        m_.setTime(spec.hour, spec.minute, 0);
        m_.onRead = [this] { checkOnRead(); };
    }

    // Runs the whole budget; returns the faults found (empty: none).
    std::string run() {
        left_ = spec_.keys;
        if (spec_.where.size() >= 2 && spec_.where[1] == ':') m_.selectDrive(spec_.where[0] - 'A');
        m_.changeDir(spec_.where);
        while (left_ > 0) {
            // The launcher writes the program path before every start.
            const std::string program = "C:\\KARNOVA\\KV.EXE";
            uint8_t* p = m_.launcherBlock();
            std::fill(p + block::kProgramPath, p + block::kProgramPath + block::kPathSize, uint8_t(0));
            std::copy(program.begin(), program.end(), p + block::kProgramPath);
            app_ = std::make_unique<App>(m_);
            std::vector<std::string> args = {"1", "0"};
            args.insert(args.end(), spec_.args.begin(), spec_.args.end());
            try {
                app_->startup(args);
                if (spec_.varySettings) varySettings();
                app_->run();
            } catch (const ProgramExit& e) {
                ++exits_;
                if (exits_ > spec_.keys / 5 + 5) return report("the program ends again and again");
                const std::string bad = checkExit(e);
                if (!bad.empty()) return report(bad);
                continue;   // the launcher starts it again
            } catch (const kvp::ScriptEnded&) {
                break;
            } catch (const MonkeyFault& f) {
                return report(f.what());
            } catch (const std::exception& e) {
                return report(std::string("exception: ") + e.what());
            } catch (...) {
                return report("unknown exception");
            }
        }
        return {};
    }
    int exits() const { return exits_; }
    int keysTaken() const { return spec_.keys - left_; }
    MonkeyMachine& machine() { return m_; }

private:
    std::string report(const std::string& what) {
        std::ostringstream o;
        o << what << "\n  seed " << spec_.seed << ", key " << keysTaken() << " of " << spec_.keys << ", starts "
          << exits_ + 1 << "\n  last keys:";
        for (const std::string& k : recent_) o << ' ' << k;
        o << "\n  screen:\n" << m_.screenText();
        return o.str();
    }

    void fault(const std::string& what) { throw MonkeyFault(what); }

    // The exit path leaves a blank screen in the DOS attribute and, unless
    // it was the Ctrl-Break path, the screen word before the block.
    std::string checkExit(const ProgramExit& e) {
        if (e.code != 0) return "exit code " + std::to_string(e.code);
        const uint8_t attr = app_->start.dosScreenAttr;
        for (int r = 1; r <= m_.rows(); ++r)
            for (int c = 1; c <= m_.columns(); ++c)
                if (m_.charAt(c, r) != ' ' || m_.attrAt(c, r) != attr)
                    return "the screen is not cleared at exit (" + std::to_string(c) + ", " + std::to_string(r) + ")";
        if (e.aborted) return {};
        const uint8_t* p = m_.launcherBlock();
        const int word = p[block::kScreenWord] | p[block::kScreenWord + 1] << 8;
        if (word != (m_.rows() - 1) * 256 + 39) return "screen word " + hex(uint16_t(word)) + " at exit";
        return {};
    }

    // Settings as a configuration file may hold them: each changed (to a
    // value the settings menus offer) or left as it is.
    void varySettings() {
        Settings& s = app_->settings;
        struct Range {
            Setting which;
            int from, to;
        };
        static const Range kRanges[] = {
            {kFileBorderType, 0, 9}, {kBoxBorderType, 0, 9}, {kFileColumns, 0, 1},   {kShowNameExt, 0, 1},
            {kShowFileSpec, 0, 1},   {kSlackDisplay, 0, 1},  {kMode, 0, 1},          {kUseUniqueExitKey, 0, 1},
            {kAltCtrlLock, 0, 1},    {kTamberTouch, 0, 1},   {kGrowPopups, 0, 1},    {kDisplayMode, 0, 3},
            {kDateFormat, 0, 5},     {kTimeFormat, 0, 2},    {kThousandsIndex, 0, 2}, {kExitTo, 0, 2},
            {kSaveCommands, 0, 1},   {kTagChar, 1, 254},     {kRetagChar, 1, 254},   {kScreenSave, 0, 1},
            {kHighSpeed, 0, 1},      {kShowNoteLetter, 0, 1}, {kBoxTop, 3, 16},
        };
        for (const Range& r : kRanges)
            if (monkey_.below(3) == 0) s[r.which] = int16_t(r.from + int(monkey_.below(size_t(r.to - r.from + 1))));
        if (monkey_.below(3) == 0) {
            const int left = 1 + int(monkey_.below(20));
            s[kBoxLeft] = int16_t(left);
            s[kBoxRight] = int16_t(left + 43 + int(monkey_.below(size_t(80 - left - 43 + 1))));
        }
    }

    bool mainLoopReading() const { return app_ && app_->keyboard.watchRows && !app_->keyboard.viewerActive; }

    // The file list stays within its bounds at every key the program reads
    // and agrees with itself at every key the main loop reads.
    void checkOnRead() {
        if (!app_) return;
        const FileList& f = app_->files;
        const int n = f.count();
        if (n > f.capacity) fault("more records than the capacity: " + std::to_string(n));
        if (f.highlight < 0 || f.top < 0) fault("negative highlight or top");
        // A dialog may stand in the middle of a load (the capacity message):
        // the rest holds whenever the main loop reads a key.
        if (!mainLoopReading()) return;
        int files = 0, dirs = 0, labels = 0, tagged = 0;
        uint64_t bytes = 0, taggedBytes = 0;
        for (const FileRecord& r : f.rec) {
            if (r.tagged()) {
                ++tagged;
                taggedBytes += r.size;
            }
            if (r.isDir()) ++dirs;
            else if (r.attr & 0x08) ++labels;
            else {
                ++files;
                bytes += r.size;
            }
        }
        if (files != f.fileCount() || dirs != f.dirCount() || labels != f.labelCount())
            fault("counts " + std::to_string(f.fileCount()) + "/" + std::to_string(f.dirCount()) + "/" +
                  std::to_string(f.labelCount()) + " but the records hold " + std::to_string(files) + "/" +
                  std::to_string(dirs) + "/" + std::to_string(labels));
        if (bytes != f.fileBytes()) fault("file bytes " + std::to_string(f.fileBytes()) + " but " + std::to_string(bytes));
        if (tagged != f.taggedCount() || taggedBytes != f.taggedBytes())
            fault("tagged " + std::to_string(f.taggedCount()) + " (" + std::to_string(f.taggedBytes()) + " bytes) but " +
                  std::to_string(tagged) + " (" + std::to_string(taggedBytes) + ")");
        const int fps = app_->window.layout.filesPerScreen;
        if (n == 0 ? (f.highlight != 0 || f.top != 0) : (f.highlight >= n || f.top > f.highlight))
            fault("highlight " + std::to_string(f.highlight) + ", top " + std::to_string(f.top) + " of " +
                  std::to_string(n));
        if (f.highlight > f.top + fps - 1)
            fault("highlight " + std::to_string(f.highlight) + " below the window (top " + std::to_string(f.top) +
                  ", " + std::to_string(fps) + " a screen)");
    }

    // The main loop waits for a key: the screen it drew matches the state.
    void checkMainLoopWaiting() {
        const int rows = m_.rows();
        if (app_->screen.rows() != rows)
            fault("the main loop waits with " + std::to_string(app_->screen.rows()) + " rows on a screen of " +
                  std::to_string(rows));
        const FileLayout& l = app_->window.layout;
        if (l.totalsRow != rows - 1 || l.L >= l.totalsRow || l.F > l.L)
            fault("layout rows F " + std::to_string(l.F) + ", L " + std::to_string(l.L) + ", totals " +
                  std::to_string(l.totalsRow) + " on " + std::to_string(rows) + " rows");
        // The ASCII table and the title box cover the window; no other
        // pop-up stays up while the main loop waits.
        if (app_->keyboard.firstRun) return;
        if (app_->screen.popupUp()) {
            const PopupRect& p = app_->screen.popup();
            fault("a pop-up stays up in the main loop: (" + std::to_string(p.x1) + ", " + std::to_string(p.y1) +
                  ") to (" + std::to_string(p.x2) + ", " + std::to_string(p.y2) + ")");
        }
        if (m_.line(rows).find("Tap a key to continue") != std::string::npos) return;
        checkTotals();
        checkPathAndMenu();
        checkFileArea();
    }

    // The number in a field of the totals line ("Files:    12" and the like).
    static long fieldNumber(const std::string& field) {
        long v = -1;
        for (char c : field.substr(field.find(':') + 1)) {
            if (c >= '0' && c <= '9') v = (v < 0 ? 0 : v * 10) + (c - '0');
        }
        return v;
    }

    void checkTotals() {
        const FileLayout& l = app_->window.layout;
        const FileList& f = app_->files;
        const std::string line = m_.line(l.totalsRow);
        const std::string files = line.substr(size_t(l.X0 - 1), 12);
        if (files.rfind("Files:", 0) != 0 || fieldNumber(files) != f.fileCount())
            fault("the totals line says '" + files + "' for " + std::to_string(f.fileCount()) + " files");
        if (f.taggedCount() > 0) {
            const std::string tagged = line.substr(size_t(l.X1 - 37), 13);
            if (tagged.rfind("Tagged:", 0) != 0 || fieldNumber(tagged) != f.taggedCount())
                fault("the totals line says '" + tagged + "' for " + std::to_string(f.taggedCount()) + " tagged");
        } else {
            const std::string mode = app_->settings[kMode] ? "Mode: Immediate" : "Mode: Delay";
            if (line.find(mode) == std::string::npos) fault("the totals line lacks '" + mode + "': " + line);
        }
    }

    void checkPathAndMenu() {
        const FileLayout& l = app_->window.layout;
        const std::string& path = app_->start.currentPath;
        const size_t width = size_t(l.X1 - l.X0 - 20);
        const std::string line = m_.line(l.pathRow);
        const size_t at = size_t(l.X0 + 12);
        if (line.compare(at - 13, 13, "Current Path>") != 0 ||
            line.compare(at, std::min(width, path.size()), path, 0, width) != 0)
            fault("the path line does not show " + path + ": " + line);
        const std::string menu = m_.line(l.M);
        if (app_->loop.menuLevel() == 1 ? menu.rfind("Attrib ", 0) != 0 : menu.find(" Options:") == std::string::npos)
            fault("the menu line does not show level " + std::to_string(app_->loop.menuLevel()) + ": " + menu);
    }

    // The name of a record as its file line shows it.
    std::string shownName(const FileRecord& r) const {
        if (r.isParent()) return "<PARENT>";
        std::string name, ext;
        for (int i = 0; i < 8 && r.name[i]; ++i) name += char(r.name[i]);
        for (int i = 8; i < 11 && r.name[i]; ++i) ext += char(r.name[i]);
        if (ext.empty()) return name;
        if (!app_->settings[kShowNameExt]) name.resize(8, ' ');
        return name + "." + ext;
    }

    // Every line of the window shows its record, only the highlighted one
    // in the highlight colour, and no line below the last record shows a
    // name.
    void checkFileArea() {
        const FileList& f = app_->files;
        const FileLayout& l = app_->window.layout;
        const Screen& scr = app_->screen;
        const int shown = std::min(f.count() - f.top, l.filesPerScreen);
        for (int rel = 0; rel < l.filesPerScreen; ++rel) {
            const int i = f.top + rel;
            int x = 0, y = 0;
            app_->window.position(i, x, y);
            const std::string line = m_.line(y);
            if (rel >= shown) {
                const std::string cells = line.substr(size_t(x), 12);
                if (cells.find_first_not_of(' ') != std::string::npos)
                    fault("line " + std::to_string(y) + " shows '" + cells + "' below the last record");
                continue;
            }
            const FileRecord& r = f.at(i);
            const std::string want = shownName(r);
            if (line.compare(size_t(x), want.size(), want) != 0)
                fault("record " + std::to_string(i) + " (" + r.dotted() + ") is not at (" + std::to_string(x + 1) +
                      ", " + std::to_string(y) + "): '" + line + "'");
            const uint8_t a = m_.attrAt(x + 1, y);
            const uint8_t want_a = i == f.highlight ? (r.isDir() ? scr.dirHilightColor() : scr.hilightedColor())
                                                    : (r.isDir() ? scr.directoryColor() : scr.fileAreaColor());
            if (a != want_a)
                fault("record " + std::to_string(i) + " (" + r.dotted() + ") has attribute " + hex(a) + ", not " +
                      hex(want_a) + (i == f.highlight ? " (highlighted)" : ""));
        }
        // The details row under the window names the highlighted file.
        if (f.count() > 0 && l.columnWidth < 78) {
            const std::string want = shownName(f.at(f.highlight));
            if (m_.line(scr.rows()).compare(1, want.size(), want) != 0)
                fault("the details row does not name " + want + ": " + m_.line(scr.rows()));
        }
    }

    void push(const Key& k) {
        // Ins toggles the insert state and Caps Lock comes and goes; the
        // BIOS reports both in the shift flags of every key after.
        if (k.code == kKeyIns) locks_ ^= kvp::kShiftInsert;
        if (monkey_.below(200) == 0) locks_ ^= kvp::kShiftCapsLock;
        m_.pushKey(k.code, uint16_t(k.shift | locks_));
        recent_.push_back(hex(k.code) + (k.shift ? "/" + std::to_string(k.shift) : ""));
        if (recent_.size() > 40) recent_.pop_front();
        --left_;
    }

    void feed(bool needKey) {
        if (left_ <= 0 || !app_) return;
        const bool main = mainLoopReading();
        if (main) checkMainLoopWaiting();
        // The terminal changes its row count now and then.
        if (!needKey && !spec_.resizeTo.empty() && monkey_.below(100) < 3) {
            const int rows = spec_.resizeTo[monkey_.below(spec_.resizeTo.size())];
            if (rows != m_.rows()) {
                m_.pushResize(rows);
                recent_.push_back("rows" + std::to_string(rows));
                return;
            }
        }
        // A Ctrl or Alt key tapped alone (Alt/Ctrl Lock and Tamber Touch):
        // down in one wait, up in the next.
        if (tapDown_ && !needKey) {
            m_.setShiftFlags(locks_);
            m_.pause(30);
            tapDown_ = false;
            return;
        }
        if (!needKey && monkey_.below(100) < 3) {
            static const uint16_t kTaps[] = {kCtrl, kAlt, kCtrl, kAlt, 0x03};   // 03h: both Shift keys
            m_.setShiftFlags(uint16_t(kTaps[monkey_.below(std::size(kTaps))] | locks_));
            m_.pause(30);
            tapDown_ = true;
            recent_.push_back("tap");
            return;
        }
        if (spec_.world && monkey_.below(100) < 2) {
            spec_.world([this](size_t n) { return monkey_.below(n); });
            recent_.push_back("world");
        }
        // The user pauses now and then (the title box and the clock run).
        if (monkey_.below(100) < 3) m_.pause(100 + int(monkey_.below(6000)));
        if (monkey_.below(1000) < 5) m_.pause(61000 + int(monkey_.below(9000)));   // the screen saver's minute
        const std::string screen = m_.screenText();
        const bool exitBox = screen.find("Exit Now?") != std::string::npos ||
                             screen.find("Exit To Where?") != std::string::npos;
        Key k;
        if (exitBox && !main) {
            // Mostly stay in the program.
            const size_t r = monkey_.below(100);
            if (r < 8) k = monkey_.movement();   // the arrows move the box
            else if (r < 50) k = {kKeyEsc};
            else if (r < 88) k = {0x316E};   // n
            else if (r < 94) k = {0x1579};   // y
            else if (r < 97) k = {0x2E63};   // c
            else k = {0x186F};               // o
        } else if (!main && monkey_.below(100) < 35) {
            k = monkey_.below(2) ? Key{kKeyEnter} : Key{kKeyEsc};
        } else if (!main && monkey_.below(100) < 25) {
            const std::vector<Key> text = monkey_.typing();
            for (size_t i = 0; i + 1 < text.size() && left_ > 1; ++i) push(text[i]);
            k = text.back();
        } else if (main && monkey_.below(100) < (app_->loop.menuLevel() == 2 ? 50 : 10)) {
            // A command letter of the menu on the screen (submenus most).
            const std::vector<MenuItem>& items = app_->loop.menu();
            const std::string label = items.empty() ? "T" : items[monkey_.below(items.size())].label;
            k = monkey_.letterKey(label.empty() ? 'T' : label[0]);
        } else {
            k = monkey_.anyKey();
        }
        push(k);
        // Sometimes a few keys typed ahead.
        if (monkey_.below(100) < 5) {
            const int more = 1 + int(monkey_.below(3));
            for (int i = 0; i < more && left_ > 0; ++i) push(monkey_.anyKey());
        }
    }

    RunSpec spec_;
    MonkeyMachine m_;
    Monkey monkey_;
    std::unique_ptr<App> app_;
    int left_ = 0;
    int exits_ = 0;
    bool tapDown_ = false;
    uint16_t locks_ = 0;
    std::deque<std::string> recent_;
};

// ---- fixtures ---------------------------------------------------------------

// The fixture's files lie in the root of C: (so that the monkey stays among
// them: Ctrl+Left does nothing there); the program's own directory is
// C:\KARNOVA unless a fixture leaves it out.
struct MonkeyTest : ::testing::Test {
    kvtest::TempDir dir;
    void file(const std::string& rel, const std::string& content = "x") {
        dir.write(rel, content);
        kvtest::setFixedTime(dir.path() + "/" + rel);
    }
    // Runs sessions of spec.keys keys each, every one on a fresh machine
    // started in the fixture's directory, with seeds seed, seed + 1, ...
    void runAll(RunSpec spec, int sessions) {
        const uint64_t first = spec.seed;
        // KV_MONKEY_RUNS=n runs n times the sessions (more seeds) for a
        // longer hunt by hand; the suite runs the fixed ones.
        if (const char* n = std::getenv("KV_MONKEY_RUNS")) sessions *= std::max(1, std::atoi(n));
        for (int i = 0; i < sessions; ++i) {
            spec.seed = first + uint64_t(i);
            // Each session starts without the settings and history files an
            // earlier one saved.
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(fs::path(dir.path()) / "KARNOVA", ec))
                fs::remove_all(e.path(), ec);
            MonkeyRun run(dir, spec);
            const std::string faults = run.run();
            EXPECT_EQ(faults, "") << "seed " << spec.seed;
            EXPECT_GT(run.keysTaken(), spec.keys / 2) << "seed " << spec.seed;
        }
    }
    // Another process deletes, makes and grows host files and directories
    // in the root of C: and one level down.
    std::function<void(const std::function<size_t(size_t)>&)> hostChanges() {
        const std::string root = dir.path();
        return [root, made = 0](const std::function<size_t(size_t)>& below) mutable {
            std::vector<fs::path> entries;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(root, ec)) {
                if (e.path().filename() == "KARNOVA") continue;
                entries.push_back(e.path());
                if (e.is_directory(ec))
                    for (const auto& inner : fs::directory_iterator(e.path(), ec)) entries.push_back(inner.path());
            }
            std::sort(entries.begin(), entries.end());
            switch (below(4)) {
            case 0:
                if (!entries.empty()) fs::remove_all(entries[below(entries.size())], ec);
                break;
            case 1: {
                std::ofstream(fs::path(root) / ("new host file " + std::to_string(++made) + ".txt")) << "new";
                break;
            }
            case 2:
                fs::create_directories(fs::path(root) / ("NEWDIR" + std::to_string(++made)) / "INNER", ec);
                break;
            default:
                if (!entries.empty()) {
                    const fs::path p = entries[below(entries.size())];
                    if (fs::is_regular_file(p, ec)) std::ofstream(p, std::ios::app) << std::string(below(5000), 'g');
                }
                break;
            }
        };
    }

    // Many host names: long ones, dotfiles, names that clash in 8.3 form,
    // subdirectories with files of their own.
    void manyHostNames(int count) {
        dir.mkdir("KARNOVA");
        for (int i = 0; i < count; ++i) {
            std::string name;
            switch (i % 6) {
            case 0: name = "a rather long host file name number " + std::to_string(i) + ".text"; break;
            case 1: name = ".dotfile" + std::to_string(i); break;
            case 2: name = "F" + std::to_string(i) + ".TXT"; break;
            case 3: name = "MixedCase_" + std::to_string(i) + ".Data.bak"; break;
            case 4: name = "same prefix clash " + std::to_string(i); break;
            default: name = "N" + std::to_string(i); break;
            }
            file(name, std::string(size_t(i * 37 % 5000), 'x'));
        }
        for (int d = 0; d < 12; ++d) {
            const std::string sub = d % 3 == 0 ? ".hidden dir " + std::to_string(d) : "Sub Directory " + std::to_string(d);
            dir.mkdir(sub);
            for (int i = 0; i < 6; ++i) file(sub + "/inner file " + std::to_string(i) + ".c", "int x;");
            dir.mkdir(sub + "/deeper");
            file(sub + "/deeper/LEAF.TXT");
        }
    }
};

// The root of C: holds nothing at all (not even the program's directory:
// its settings cannot be read or written).
TEST_F(MonkeyTest, EmptyRoot) {
    RunSpec s;
    s.seed = 1000;
    s.keys = 150;
    runAll(s, 2);
}

TEST_F(MonkeyTest, EmptyDirectory) {
    dir.mkdir("KARNOVA");
    dir.mkdir("WORK");
    RunSpec s;
    s.seed = 1100;
    s.keys = 150;
    s.where = "C:\\WORK";
    runAll(s, 2);
}

TEST_F(MonkeyTest, OneFile) {
    dir.mkdir("KARNOVA");
    file("ONLY.TXT", "just one");
    RunSpec s;
    s.seed = 2100;
    s.keys = 200;
    runAll(s, 1);
    // Mono colours, other tag characters, no enhanced keyboard.
    s.seed = 2200;
    s.args = {"/M", "/T=1", "/R=255", "/Y=0"};
    runAll(s, 1);
}

TEST_F(MonkeyTest, HundredsOfHostNamesOn50Rows) {
    manyHostNames(300);
    RunSpec s;
    s.seed = 3100;
    s.keys = 150;
    s.rows = 50;
    runAll(s, 2);
    // Files come and go under the program.
    s.seed = 3200;
    s.world = hostChanges();
    runAll(s, 1);
}

TEST_F(MonkeyTest, MoreFilesThanTheCapacity) {
    dir.mkdir("KARNOVA");
    for (int i = 0; i < 80; ++i) file("FILE" + std::to_string(i) + ".DAT", std::string(size_t(i), 'd'));
    dir.mkdir("SUB");
    file("SUB/IN.TXT");
    RunSpec s;
    s.seed = 4100;
    s.keys = 125;
    s.args = {"/F=50"};
    runAll(s, 2);
    // A start-up target beyond the capacity, and a file spec.
    s.seed = 4200;
    s.args = {"/F=50", "*.DAT", "FILE79.DAT"};
    s.world = hostChanges();
    runAll(s, 2);
}

TEST_F(MonkeyTest, RowCountChangesUnderTheProgram) {
    manyHostNames(60);
    RunSpec s;
    s.seed = 5100;
    s.keys = 150;
    s.resizeTo = {25, 50, 43, 28, 25};
    s.hour = 23;   // the clock passes midnight
    s.minute = 59;
    runAll(s, 4);
}

// A floppy image made by mkfs.fat and filled by mtools: long names (with
// their VFAT entries), a directory of many clusters, deleted entries,
// hidden and system files, a label; the fast listing reads it sector by
// sector.
TEST_F(MonkeyTest, FloppyImageAsDriveA) {
    dir.mkdir("KARNOVA");
    fattest::TempDir tmp;
    fattest::Image img = fattest::makeImage(tmp, fattest::Kind::Floppy12, "-n MONKEY");
    const std::string i = "mcopy -i " + img.m() + " ";
    fs::create_directories(tmp / "many");
    std::string many;
    for (int n = 0; n < 90; ++n) {
        const std::string f = tmp / ("many/M" + std::to_string(n) + ".DAT");
        fattest::writeHostFile(f, std::string(size_t(n * 11), 'm'));
        many += " " + fattest::q(f);
    }
    fs::create_directories(tmp / "long");
    std::string longNames;
    for (int n = 0; n < 12; ++n) {
        const std::string f = tmp / ("long/a long file name " + std::to_string(n) + ".text");
        fattest::writeHostFile(f, std::string(size_t(n * 300), 'l'));
        longNames += " " + fattest::q(f);
    }
    fattest::writeHostFile(tmp / "data", std::string(3000, 'f'));
    fattest::mustRun("mmd -i " + img.m() + " ::/DOCS ::/DOCS/OLD ::/EMPTY ::/MANY");
    for (int n = 0; n < 30; ++n) fattest::mustRun(i + fattest::q(tmp / "data") + " ::/FILE" + std::to_string(n) + ".BIN");
    fattest::mustRun(i + many + " ::/MANY/");
    fattest::mustRun(i + longNames + " ::/DOCS/");
    fattest::mustRun("mdel -i " + img.m() + " ::/FILE3.BIN ::/FILE17.BIN ::/MANY/M5.DAT ::/MANY/M40.DAT");
    fattest::mustRun("mattrib -i " + img.m() + " +h ::/FILE4.BIN");
    fattest::mustRun("mattrib -i " + img.m() + " +s +r ::/FILE5.BIN");
    RunSpec s;
    s.seed = 6100;
    s.keys = 125;
    s.more = "A: " + img.file;
    s.where = "A:\\";
    runAll(s, 3);
    s.seed = 6200;
    s.where = "A:\\MANY";
    runAll(s, 1);
    fattest::RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

}  // namespace
