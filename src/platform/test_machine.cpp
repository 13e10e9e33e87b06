/*
 * Plays a scripted user to a program and lets a test inspect the result. The push functions queue
 * events; keyWaiting(), readKey(), waitInput() and the mouse queries take them from the front, so
 * a key stays out of reach until the waits, mouse reports and resizes before it are done. The
 * clock is a count of milliseconds that only moves forward, and an offset turns it into the time
 * of day.
 */
#include "platform/test_machine.h"

#include <cstring>

#include "platform/keys.h"

namespace kvp {

TestMachine::TestMachine(int columns, int rows)
    : columns_(columns), rows_(rows), video_(size_t(columns) * rows, 0x0720) {
    mouse_.reset(true, columns, rows);
}

void TestMachine::pushKey(uint16_t key, uint16_t shift) {
    Event e;
    e.kind = Event::Key;
    e.key = key;
    e.shift = shift;
    script_.push_back(e);
}

void TestMachine::pushKeys(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) pushKey(k);
}

// Enter, Esc, Tab and Backspace get their named key codes; other characters keep a zero scan code,
// so 'A' is queued as 0041h.
void TestMachine::pushText(const std::string& text) {
    for (unsigned char c : text) {
        uint16_t k = c;
        if (c == '\r') k = kv::kKeyEnter;
        else if (c == 27) k = kv::kKeyEsc;
        else if (c == '\t') k = kv::kKeyTab;
        else if (c == 8) k = kv::kKeyBackspace;
        pushKey(k);
    }
}

void TestMachine::pushMouse(int column, int row, int buttons) {
    Event e;
    e.kind = Event::Mouse;
    e.column = column;
    e.row = row;
    e.buttons = buttons;
    script_.push_back(e);
}

void TestMachine::pushResize(int rows) {
    Event e;
    e.kind = Event::Resize;
    e.row = rows;
    script_.push_back(e);
}

void TestMachine::pushWait(int milliseconds) {
    Event e;
    e.kind = Event::Wait;
    e.milliseconds = milliseconds;
    script_.push_back(e);
}

void TestMachine::setTime(int hour, int minute, int second) {
    uint64_t day = 24ull * 3600 * 1000;
    uint64_t now = (midnightOffsetMs_ + clockMs_) % day;
    uint64_t want = (uint64_t(hour) * 3600 + minute * 60 + second) * 1000;
    // Only the offset changes, so elapsedMs() is undisturbed. Adding a day keeps the unsigned
    // difference from wrapping: going from 10:00 to 9:00 adds 23 hours, modulo 24.
    midnightOffsetMs_ = (midnightOffsetMs_ + (want + day - now)) % day;
}

void TestMachine::setDate(int year, int month, int day) {
    year_ = year;
    month_ = month;
    day_ = day;
}

void TestMachine::advance(int milliseconds) {
    if (milliseconds > 0) clockMs_ += uint64_t(milliseconds);
}

static int weekdayOf(int y, int m, int d) {
    // Sakamoto's method, 0 = Sunday.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the year before, which puts the leap day at its end.
    // 2026-12-20 sums to 2541, a multiple of 7: Sunday.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[(m - 1) % 12] + d) % 7;
}

DateTime TestMachine::now() {
    DateTime t;
    uint64_t ms = (midnightOffsetMs_ + clockMs_) % (24ull * 3600 * 1000);
    t.year = year_;
    t.month = month_;
    t.day = day_;
    t.hour = int(ms / 3600000);
    t.minute = int(ms / 60000 % 60);
    t.second = int(ms / 1000 % 60);
    t.hundredths = int(ms / 10 % 100);
    t.weekday = weekdayOf(year_, month_, day_);
    return t;
}

std::string TestMachine::getEnv(const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

int TestMachine::runCommand(const Command& command, int& exitCode) {
    commandsRun.push_back(translateCommand(command));
    if (reallyRun) return DosMachine::runCommand(command, exitCode);
    exitCode = nextExitCode;
    return 0;
}

std::string TestMachine::line(int row) const {
    std::string s;
    if (row < 1 || row > rows_) return s;
    for (int c = 0; c < columns_; ++c) {
        unsigned char ch = video_[size_t(row - 1) * columns_ + c] & 0xFF;
        s.push_back(ch == 0 ? ' ' : char(ch));
    }
    return s;
}

std::vector<std::string> TestMachine::screen() const {
    std::vector<std::string> out;
    for (int r = 1; r <= rows_; ++r) out.push_back(line(r));
    return out;
}

std::string TestMachine::screenText() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) {
        if (r > 1) s.push_back('\n');
        s += line(r);
    }
    return s;
}

uint8_t TestMachine::attrAt(int column, int row) const {
    if (column < 1 || column > columns_ || row < 1 || row > rows_) return 0;
    return uint8_t(video_[size_t(row - 1) * columns_ + column - 1] >> 8);
}

uint8_t TestMachine::charAt(int column, int row) const {
    if (column < 1 || column > columns_ || row < 1 || row > rows_) return 0;
    return uint8_t(video_[size_t(row - 1) * columns_ + column - 1] & 0xFF);
}

// Keeps the top rows: 25 to 50 adds 25 blank rows, 50 to 25 drops the lower half. The storage is
// replaced, so a pointer got earlier from videoBuffer() is no longer valid.
void TestMachine::resize(int rows) {
    if (rows < 1) return;
    std::vector<uint16_t> v(size_t(columns_) * rows, 0x0720);
    int keep = rows < rows_ ? rows : rows_;
    std::memcpy(v.data(), video_.data(), size_t(columns_) * keep * 2);
    video_.swap(v);
    rows_ = rows;
    mouse_.fitRows(rows);
}

void TestMachine::videoCall(VideoRegs& r) { videoBiosCall(r, vs_, columns_, video_); }

// Applies events until a key is in front or the script is empty; waits pass in full, whatever time
// the caller asked for.
void TestMachine::settle() {
    while (!script_.empty()) {
        Event& e = script_.front();
        if (e.kind == Event::Wait) {
            advance(e.milliseconds);
            script_.pop_front();
        } else if (e.kind == Event::Resize) {
            resize(e.row);
            script_.pop_front();
        } else if (e.kind == Event::Mouse) {
            mouse_.report(e.column, e.row, e.buttons);
            script_.pop_front();
        } else {
            break;
        }
    }
}

// Moves at most one scripted key into the BIOS buffer and leaves it there, so repeated calls see
// the same key until readKey() takes it. Keys already in the buffer go first. The shift flags
// change when the key is moved, not when it is read.
bool TestMachine::keyWaiting(uint16_t& key) {
    if (biosBuffer_.empty()) {
        // Only whole events that the user already "typed" count: a Wait in
        // front means nothing is waiting yet.
        if (!script_.empty() && script_.front().kind == Event::Key) {
            shift_ = script_.front().shift;
            biosBuffer_.push_back(script_.front().key);
            script_.pop_front();
        }
    }
    if (biosBuffer_.empty()) return false;
    key = biosBuffer_.front();
    return true;
}

uint16_t TestMachine::readKey() {
    uint16_t key;
    // settle() leaves either a key in front or an empty script, so the second round returns a key
    // or ends the scenario.
    while (!keyWaiting(key)) {
        if (script_.empty()) throw ScriptEnded();
        settle();
    }
    biosBuffer_.pop_front();
    return key;
}

bool TestMachine::waitInput(int milliseconds) {
    ++waits_;
    flush();
    uint16_t key;
    if (keyWaiting(key)) return true;
    if (!script_.empty()) {
        Event& e = script_.front();
        if (e.kind == Event::Wait) {
            // A wait of 500 polled with 200 returns false twice, leaving 100; the third call
            // advances 100 and returns true.
            if (e.milliseconds > milliseconds) {
                e.milliseconds -= milliseconds;
                advance(milliseconds);
                return false;
            }
            advance(e.milliseconds);
            script_.pop_front();
            settle();
            return true;
        }
        // A key would have been taken by keyWaiting() above, so a mouse event or a resize is in
        // front. These return true as well, so true does not promise a key.
        settle();
        return true;
    }
    // Nothing scripted: the user will never type again, so a program that
    // waits for input would wait forever. End the scenario instead.
    (void)milliseconds;
    throw ScriptEnded();
}

uint32_t TestMachine::ticks() {
    uint64_t ms = (midnightOffsetMs_ + clockMs_) % (24ull * 3600 * 1000);
    // 18.2 ticks a second: 10:00 gives 655200. The product for a late hour exceeds 32 bits, hence
    // the 64-bit value.
    return uint32_t(ms * 182 / 10000);
}

int TestMachine::mouseReset() {
    mouse_.reset(mousePresent, columns_, rows_);
    return mousePresent ? 2 : 0;
}

MouseInfo TestMachine::mouseState() {
    // Brings in scripted mouse events first, which also runs the waits and resizes among them and
    // so may move the clock.
    settle();
    return mouse_.state();
}

MousePress TestMachine::mousePressInfo(int button, bool release) {
    settle();
    return mouse_.takePresses(button, release);
}

void TestMachine::mouseSetPosition(int column, int row) { mouse_.setPosition(column, row); }

void TestMachine::mouseSetRange(int c1, int r1, int c2, int r2) { mouse_.setRange(c1, r1, c2, r2); }

void TestMachine::makeLauncherBlock() {
    sharedArea.assign(kLauncherShmSize, 0);
    attachSharedArea(sharedArea.data());
}

}  // namespace kvp
