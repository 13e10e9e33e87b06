// Attrib (set or clear archive, read-only, hidden and system on every
// selected entry) and the date/time command (one date and time for every
// selected file).
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "fileops/attrdialog.h"
#include "fileops/commands_common.h"
#include "platform/keys.h"

namespace kv {

namespace {

// The "Change File Date/Time" input line.
constexpr int kDateTimePrompt = 10;
// Taken out of the dialog's changed bits in attribCommand, so that it never counts as an attribute
// to apply.
constexpr uint8_t kAttrNormal = 0x40;

// Writes the new attributes, reads them back and touches the record only when the disk agrees, so
// the list keeps the old value after a failure.
int setAttributes(FileOpsView& v, uint16_t changed) {
    FileRecord& r = v.files.at(v.files.highlight);
    if (r.isLabel() || r.isParent()) return kOpSkipped;
    const uint8_t wanted = attributesToSet(r.attr, uint16_t(v.settings[kAttributeSetting]), changed);
    const std::string path = entryPath(v, v.files.highlight);
    const int rc = v.machine.setAttr(path, wanted);
    if (v.critical.pending()) return kOpAgain;   // the DOS Error box asks
    uint8_t now = 0;
    // A failed write skips the read and leaves its code in got, so the test below covers both
    // calls.
    const int got = rc == 0 ? v.machine.getAttr(path, now) : rc;
    if (v.critical.pending()) return kOpAgain;
    // Only these four bits are compared, since the disk may report a directory's own bit, which
    // wanted lacks.
    const uint8_t kept = kvp::kAttrReadOnly | kvp::kAttrHidden | kvp::kAttrSystem | kvp::kAttrArchive;
    if (got != 0 || (now & kept) != (wanted & kept)) {
        v.dialogs.messageBox("Problem", "\r Disk error");
        return kOpStop;
    }
    // The Directory bit, left out of wanted, is put back: a directory given the archive bit has
    // 0x20 in wanted and 0x30 in its record.
    r.attr = uint8_t(wanted | (r.isDir() ? kvp::kAttrDirectory : 0));
    return kOpDone;
}

int setDateTime(FileOpsView& v, const DosStamp& stamp) {
    FileRecord& r = v.files.at(v.files.highlight);
    if (r.isLabel() || r.isParent()) return kOpSkipped;
    const std::string path = entryPath(v, v.files.highlight);
    FileAccess access = accessOf(v);
    kvp::DosHandle file(v.machine);
    const int opened = openWithRetry(access, file, path, true, r.dotted());
    if (opened != 0) return opened == kKeyEsc ? kOpStop : kOpSkipped;
    int rc = file.setTime(stamp.time, stamp.date);
    const int closed = file.close();
    // A close can fail too; its code counts only when setting the time went well, so the first
    // error is the one reported.
    if (rc == 0) rc = closed;
    // Must come before sayFailure, which would show its own DOS error box and skip the file
    // instead of leaving the question to the driver.
    if (v.critical.pending()) return kOpAgain;
    if (rc != 0) return sayFailure(v, "Can't change the date of", r.dotted(), rc);
    r.time = stamp.time;
    r.date = stamp.date;
    return kOpDone;
}

// Unpacks the DOS fields and checks them against the calendar: 0x5A5D is 29 February 2025 and
// fails, as 2025 is no leap year.
bool validStamp(const DosStamp& s) {
    const int month = (s.date >> 5) & 15, day = s.date & 31, year = 1980 + (s.date >> 9);
    const int hour = s.time >> 11, minute = (s.time >> 5) & 63, seconds = (s.time & 31) * 2;
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because its four bits can hold 0 or 13 to 15, which would index
    // outside kDays.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month == 2 && day == 29 && !leap) return false;
    return hour < 24 && minute < 60 && seconds < 60;
}

// Today's date and the time now, as the date/time answer reads them back.
std::string nowText(FileOpsView& v) {
    const kvp::DateTime t = v.machine.now();
    const uint16_t time = uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2);
    char date[16];
    std::snprintf(date, sizeof date, "%d-%d-%02d", t.month, t.day, t.year % 100);
    return std::string(date) + " " + formatTime(time, v.settings[kTimeFormat] == 1 ? 1 : 2, v.settings);
}

}  // namespace

// Takes numbers by position (month, day, year, hour, minute, second), with non-digits as
// separators; missing ones are 0. "3-15-25 2:05p" gives 15 March 2025, 14:05. An empty text gives
// month 0, which validStamp refuses.
DosStamp parseDateTime(const std::string& text) {
    int n[12] = {};
    int count = 0;
    bool inNumber = false;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c)) {
            if (!inNumber && count == 12) break;
            if (!inNumber) ++count;
            inNumber = true;
            // The cap keeps a long run of digits from overflowing int: at most 100000 * 10 + 9 is
            // computed.
            n[count - 1] = std::min(n[count - 1] * 10 + (c - '0'), 100000);
        } else {
            inNumber = false;
        }
    }
    const int month = n[0], day = n[1], minute = n[4], second = n[5];
    int year = n[2], hour = n[3];
    // Years become offsets from 1980: 2025 and 25 both give 45, and 99 gives 19.
    if (year >= 1980 && year <= 2099) year -= 1980;
    else if (year <= 79) year += 20;
    else if (year <= 99) year -= 80;
    year &= 0x7F;
    size_t end = text.find_last_not_of(' ');
    const char last = end == std::string::npos ? 0 : char(std::toupper(static_cast<unsigned char>(text[end])));
    // With P, 2 becomes 14 and 12 stays; with A, 12 becomes 0.
    if (last == 'P' && hour < 12) hour += 12;
    if (last == 'A' && hour >= 12) hour -= 12;
    DosStamp s;
    s.time = uint16_t((hour & 31) << 11 | (minute & 63) << 5 | ((second / 2) & 31));
    s.date = uint16_t(year << 9 | (month & 15) << 5 | (day & 31));
    return s;
}

CommandResult attribCommand(FileOpsView& v, const CommandCall& call) {
    if (v.files.count() == 0) return CommandResult::done();
    AttrDialogState st;
    const uint16_t key = attribQuestions(v.screen, v.keyboard, v.settings, v.files, st, v.help);
    v.files.redrawAll = true;
    if (key != kKeyEnter) return CommandResult::cancelled();
    const uint16_t changed = uint16_t(st.changed & ~kAttrNormal);
    SelectionScope scope = scopeOf(v);
    SelectionRun run;
    run.operation = [&v, changed] { return setAttributes(v, changed); };
    run.singleItem = call.singleItem;
    const int r = applyToSelection(scope, run);
    return r == kOpStop ? CommandResult::cancelled() : CommandResult::done();
}

CommandResult dateTimeCommand(FileOpsView& v, const CommandCall& call) {
    if (v.files.count() == 0) return CommandResult::done();
    std::string answer;
    int key = 0;
    for (;;) {
        key = v.dialogs.inputLine(answer, 0, kDateTimePrompt);
        if (key != kKeyF10) break;
        // F10 fills in the present moment and the line comes up again, so it can still be edited.
        answer = nowText(v);
    }
    if (key == kKeyEsc) return CommandResult::cancelled();
    const DosStamp stamp = parseDateTime(answer);
    if (!validStamp(stamp)) {
        v.dialogs.errorBox("\r That is no date and time:\r " + answer);
        return CommandResult::done();
    }
    // With nothing tagged the run takes the highlighted file alone; with tags, mode 0 asks first,
    // and H narrows the run to the highlighted file.
    bool single = call.singleItem || v.files.taggedCount() == 0;
    if (!single && v.settings[kMode] == 0) {
        const int which = v.dialogs.question("", std::string("TH") + kEscChar, "");
        if (which == kKeyEsc) return CommandResult::cancelled();
        single = which == 'H';
    }
    SelectionScope scope = scopeOf(v);
    SelectionRun run;
    run.operation = [&v, stamp] { return setDateTime(v, stamp); };
    run.singleItem = single;
    const int r = applyToSelection(scope, run);
    v.files.redrawAll = true;
    return r == kOpStop ? CommandResult::cancelled() : CommandResult::done();
}

}  // namespace kv
