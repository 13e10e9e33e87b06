/*
 * Sends print data byte by byte to a port or a file and lays it out in pages on the way. text
 * takes the caller's bytes, has lineStart put the page top and margin before a new line, passes
 * each byte through send, and lets afterByte add the wrap, the bottom margin and the end of the
 * range. Text, margins, headers and set-up strings all pass through send, which moves the line,
 * page and byte counters. A job runs from begin through startFile, text and endFile for each file
 * to end. Once stopped_ is set, send refuses further bytes until the next begin.
 */
#include "print/printer.h"

#include <algorithm>
#include <cstdio>

#include "platform/keys.h"

namespace kv {

namespace {

// Output to a file is gathered until this many bytes are held, then written in one call.
constexpr size_t kFileBuffer = 512;
// How many bytes go by between two looks at the keyboard.
constexpr int kKeyCheckEvery = 256;
constexpr uint8_t kFormFeed = 0x0C;
constexpr int kStatusTimeOut = 0x01, kStatusIoError = 0x08, kStatusPaperOut = 0x20;

// Several bits can be set at once; paper out is named first, then time-out. A status of 21h gives
// "Printer out of paper".
const char* statusTitle(int st) {
    if (st & kStatusPaperOut) return "Printer out of paper";
    if (st & kStatusTimeOut) return "Printer not ready";
    return "Printer error";
}

}  // namespace

Printer::Printer(kvp::Machine& machine, Screen& screen, Dialogs& dialogs, Settings& settings,
                 CriticalState& critical)
    : m_(machine), scr_(screen), dlg_(dialogs), s_(settings), crit_(critical) {}

// The job becomes active only once its output file is open, so end after a failed begin does
// nothing and returns false. The layout must be stored before startFile, which works out from it
// whether page 1 is printed.
bool Printer::begin(const PrintLayout& layout) {
    l_ = layout;
    stopped_ = false;
    jobPages_ = 0;
    jobBytes_ = 0;
    lastPageBytes_ = 0;
    fileBuf_.clear();
    handle_ = -1;
    if (l_.toFile) {
        crit_.clear();
        int h = -1;
        const int rc = m_.create(l_.fileName, 0, h);
        if (rc != 0 || crit_.pending()) {
            // The create can succeed while a critical error is pending; the handle is then given
            // back before the job is refused.
            if (rc == 0) (void)m_.close(h);
            if (crit_.pending()) dlg_.dosErrorBox(false);
            else dlg_.messageBox("File Error", "\r Can't open\r" + l_.fileName);
            return false;
        }
        handle_ = h;
    }
    active_ = true;
    startFile({}, 0, false);
    return true;
}

// May be called after a stop: the file or port is still closed, but the result is false. A second
// call finds the job inactive and returns false.
bool Printer::end() {
    if (!active_) return false;
    active_ = false;
    bool ok = !stopped_;
    if (l_.toFile) {
        // After a stop the bytes still held are dropped, not written.
        if (!stopped_ && !flushFile()) ok = false;
        crit_.clear();
        if (m_.close(handle_) != 0 && ok) ok = false;
        handle_ = -1;
        crit_.clear();
        return ok;
    }
    // What the port still holds goes out; a printer that does not take it
    // is asked about as for any byte.
    while (!stopped_) {
        // The flush is repeated until the port reports no trouble or the user quits; N tries
        // again. Ports from 10h up are serial and give up at once, 10h being shown as serial port
        // 1.
        const int st = m_.portFlush(l_.port);
        if (!(st & (kStatusTimeOut | kStatusIoError | kStatusPaperOut))) break;
        if (l_.port >= 0x10) {
            dlg_.errorBox("\r Serial port " + std::to_string(l_.port - 0x10 + 1) + " is not active");
            stopped_ = true;
            ok = false;
            break;
        }
        const int a = dlg_.question(statusTitle(st), std::string("YN") + kEscChar, "\r\r   Quit print? Y/N");
        if (a == 'Y' || a == kKeyEsc) {
            stopped_ = true;
            ok = false;
        }
    }
    // The port is closed after a stop too, but the message appears only if no failure was met
    // before.
    if (m_.portClose(l_.port) != 0 && ok) {
        dlg_.messageBox("Printer error", "\r The printer did not take the whole job");
        ok = false;
    }
    return ok;
}

// Resets what belongs to one file. The job totals and lastPageBytes_ stay, so page estimates for a
// later file can draw on the earlier ones.
void Printer::startFile(const std::string& path, uint64_t size, bool isFile) {
    path_ = path;
    size_ = size;
    isFile_ = isFile;
    column_ = 0;
    line_ = 0;
    page_ = 1;
    absLine_ = 1;
    bytes_ = 0;
    pageBytesStart_ = 0;
    textSent_ = 0;
    hexOffset_ = 0;
    hex_.clear();
    last_ = 0;
    atLineStart_ = true;
    topPending_ = true;
    pageFresh_ = false;
    // pageStep is a divisor and must not be 0. With start 2, stop 8 and step 3, pages 2, 5 and 8
    // are printed.
    printed_ = page_ >= l_.pageStart && page_ <= l_.pageStop && (page_ - l_.pageStart) % l_.pageStep == 0;
}

// Called by send when a form feed has passed or the page is full. It sends nothing itself;
// topPending_ leaves the page top to the next lineStart, so no top is printed on a page that gets
// no text.
void Printer::newPage() {
    lastPageBytes_ = int(std::min<uint64_t>(bytes_ - pageBytesStart_, 0x7FFFFFFF));
    pageBytesStart_ = bytes_;
    ++page_;
    line_ = 0;
    printed_ = page_ >= l_.pageStart && page_ <= l_.pageStop && (page_ - l_.pageStart) % l_.pageStep == 0;
    topPending_ = true;
    atLineStart_ = true;
}

bool Printer::send(uint8_t c) {
    if (stopped_) return false;
    // Bytes of pages outside the range are not put out but are counted below all the same, so page
    // breaks fall where they would in a full print. Without formatting the range is ignored.
    if (printed_ || !formatting()) {
        if (!out(c)) {
            stopped_ = true;
            return false;
        }
    }
    last_ = c;
    pageFresh_ = false;
    ++bytes_;
    ++column_;
    if (c == '\n') {
        ++line_;
        ++absLine_;
        column_ = 0;
        atLineStart_ = true;
    } else if (c == '\r') {
        column_ = 0;
    }
    // The form feed has gone out already, so it belongs to the page it ends. A page filled by its
    // lines gets no form feed; pageFresh_ notes this so that endFile does not eject an empty
    // sheet.
    if (c == kFormFeed) {
        column_ = 0;
        newPage();
    } else if (formatting() && line_ >= l_.pageLength) {
        newPage();
        pageFresh_ = true;
    }
    return true;
}

bool Printer::sendString(std::string_view s, bool tabs) {
    for (char ch : s) {
        const uint8_t c = uint8_t(ch);
        if (tabs && c == '\t' && l_.tabStop > 0) {
            // A tab gives at least one blank, and stops are counted from the left margin. With
            // left 5 and tabStop 8, a tab at column 7 moves to 13.
            do {
                if (!send(' ')) return false;
            } while ((column_ - l_.left) % l_.tabStop != 0);
        } else if (!send(c)) {
            return false;
        }
    }
    return true;
}

bool Printer::sendLine(std::string_view s) {
    if (!sendString(s)) return false;
    if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n") return true;
    return send('\r') && send('\n');
}

bool Printer::out(uint8_t c) { return l_.toFile ? outFile(c) : outPort(c); }

// False only when a due write failed; send then stops the job.
bool Printer::outFile(uint8_t c) {
    fileBuf_.push_back(c);
    return fileBuf_.size() < kFileBuffer || flushFile();
}

bool Printer::flushFile() {
    if (fileBuf_.empty()) return true;
    crit_.clear();
    uint32_t done = 0;
    const int rc = m_.write(handle_, fileBuf_.data(), uint32_t(fileBuf_.size()), done);
    // A write that takes fewer bytes than asked, as on a full disk, counts as a failure even when
    // rc is 0.
    const bool ok = rc == 0 && done == fileBuf_.size() && !crit_.pending();
    fileBuf_.clear();
    if (!ok) {
        if (crit_.pending()) dlg_.dosErrorBox(false);
        else dlg_.messageBox("File Error", "\r Error writing file\r" + l_.fileName);
    }
    return ok;
}

// Stays with the same byte until the port takes it or the user quits, so answering N loses
// nothing.
bool Printer::outPort(uint8_t c) {
    for (;;) {
        const int st = m_.portStatus(l_.port);
        if (!(st & (kStatusTimeOut | kStatusIoError | kStatusPaperOut))) {
            if (m_.portWrite(l_.port, std::span<const uint8_t>(&c, 1)) == 0) return true;
            continue;   // gone since: the status says so now
        }
        if (l_.port >= 0x10) {
            dlg_.errorBox("\r Serial port " + std::to_string(l_.port - 0x10 + 1) + " is not active");
            return false;
        }
        const int a = dlg_.question(statusTitle(st), std::string("YN") + kEscChar, "\r\r   Quit print? Y/N");
        if (a == 'Y' || a == kKeyEsc) return false;
    }
}

// Fills the top margin around the name and header. With top 6, 6 / 2 - 1 = 2 blank lines come
// first, then the name and the header if used, then blank lines up to 6. With a small top the name
// and header are still sent and make the page top longer.
bool Printer::pageTop() {
    const long absLine = absLine_;
    const int column = column_;
    if (!sendString(l_.initialSetup)) return false;
    column_ = column;   // set-up bytes take no room on the paper
    int lines = 0;
    for (int k = 0; k < std::max(0, l_.top / 2 - 1); ++k, ++lines)
        if (!sendLine({})) return false;
    if (l_.printFilename && isFile_ && !path_.empty()) {
        if (!sendLine(path_)) return false;
        ++lines;
    }
    if (!l_.pageHeader.empty()) {
        if (!sendLine(expandHeader ? expandHeader(l_.pageHeader) : l_.pageHeader)) return false;
        ++lines;
    }
    for (; lines < l_.top; ++lines)
        if (!sendLine({})) return false;
    absLine_ = absLine;   // the top lines are no lines of the file
    return true;
}

// Both flags are cleared before sending. The line feeds of the page top set atLineStart_ again,
// hence the second clearing; otherwise the next byte would get another margin.
bool Printer::lineStart() {
    atLineStart_ = false;
    if (topPending_) {
        topPending_ = false;
        if (!pageTop()) return false;
        atLineStart_ = false;
    }
    if (l_.left <= 0) return true;
    if (toPrinter() && !send('\r')) return false;
    if (l_.lineNumbers && isFile_) {
        const std::string n = std::to_string(absLine_);
        if (int(n.size()) <= l_.left && !sendString(n)) return false;
    }
    while (column_ < l_.left)
        if (!send(' ')) return false;
    return true;
}

// Lays out up to 16 bytes on 78 columns: the offset, the hex pairs from column 10 with a wider gap
// after the eighth, and the characters from column 62. Byte 8 lands at 10 + 24 + 2 = 36. A short
// last line keeps blanks in the unused places.
int Printer::hexLine() {
    if (hex_.empty()) return 0;
    std::string line(78, ' ');
    char head[16];
    std::snprintf(head, sizeof head, "%08X", unsigned(hexOffset_));
    line.replace(0, 8, head);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < hex_.size(); ++k) {
        const uint8_t b = uint8_t(hex_[k]);
        const size_t at = 10 + 3 * k + (k >= 8 ? 2 : 0);
        line[at] = digits[b >> 4];
        line[at + 1] = digits[b & 15];
        line[62 + k] = b < 32 || b > 127 ? '.' : char(b);
    }
    hexOffset_ += uint32_t(hex_.size());
    hex_.clear();
    if (!sendLine(line)) return kKeyEsc;
    return afterByte(true);
}

int Printer::finishHex() {
    if (!l_.hex || hex_.empty()) return stopped_ ? kKeyEsc : 0;
    return hexLine();
}

// The wrap, the bottom margin and the end of the page range after a byte.
int Printer::afterByte(bool hexLineDone) {
    if (stopped_) return kKeyEsc;
    if (!formatting()) return 0;
    // The wrap comes right after the byte that reaches the right margin; with right 80 that is the
    // one that makes column_ 80. A hexadecimal line has ended itself and is not wrapped.
    if (!hexLineDone && l_.right > 0 && column_ >= l_.right && last_ != '\r') {
        if (!send('\r') || !send('\n')) return kKeyEsc;
    }
    // With pageLength 66 and bottom 6 the form feed goes out once line_ reaches 60. The test for
    // line_ > 0 keeps a bottom margin as large as the page from ejecting a sheet for every byte.
    if (l_.bottom > 0 && line_ > 0 && line_ >= l_.pageLength - l_.bottom && !send(kFormFeed)) return kKeyEsc;
    if (page_ > l_.pageStop) return kPastPageStop;
    return 0;
}

int Printer::text(std::string_view bytes) {
    for (char ch : bytes) {
        // The count runs on across calls and files, so many short texts still get their look at
        // the keyboard.
        if (++sinceCheck_ >= kKeyCheckEvery) {
            sinceCheck_ = 0;
            if (dlg_.resumeCheck()) {
                stopped_ = true;
                return kKeyEsc;
            }
        }
        if (stopped_) return kKeyEsc;
        const uint8_t c = uint8_t(ch);
        ++textSent_;
        // In hexadecimal mode the bytes are only collected, so the margin is due at the first of
        // each 16 and not again while the line is open.
        if (formatting() && atLineStart_ && !(l_.hex && !hex_.empty()) && !lineStart()) return kKeyEsc;
        if (l_.hex) {
            hex_ += char(c);
            if (hex_.size() == 16)
                if (const int r = hexLine(); r != 0) return r;
            continue;
        }
        if (!sendString(std::string_view(&ch, 1), formatting())) return kKeyEsc;
        if (const int r = afterByte(false); r != 0) return r;
    }
    return 0;
}

int Printer::endFile() {
    // The open hexadecimal line comes first, as the form feed must follow it. A result past the
    // page range does not end the work here.
    if (const int r = finishHex(); r == kKeyEsc) return r;
    if (stopped_) return kKeyEsc;
    // The end of a file goes out whatever page it falls on.
    printed_ = true;
    if (last_ != kFormFeed && !pageFresh_ && !send(kFormFeed)) return kKeyEsc;
    if (!sendString(l_.finalSetup)) return kKeyEsc;
    // The final form feed or a full page has already moved page_ on by one: a file of three pages
    // stands at 4 and adds 3.
    jobPages_ += std::max(1, page_ - 1);
    jobBytes_ += bytes_;
    return 0;
}

int Printer::estimatePages(uint64_t size) const {
    // Uses the last completed page, else the average of the job, and assumes at least 1,200 bytes
    // a page. At 1,200, a file of 12,000 bytes gives 10 pages; the result is never below 1.
    uint64_t perPage = lastPageBytes_ > 0 ? uint64_t(lastPageBytes_) : jobPages_ > 0 ? jobBytes_ / uint64_t(jobPages_) : 0;
    perPage = std::max<uint64_t>(perPage, 1200);
    return int(std::max<uint64_t>(1, std::min<uint64_t>(size / perPage, 0x7FFFFFFF)));
}

void Printer::openProgress(std::string_view line) {
    // A box already up is taken down first, or its own picture would be saved as the background.
    // windowTop must stay the same while the box is up, because closeProgress restores at that
    // row.
    closeProgress();
    const int t = windowTop;
    scr_.drawBox("Printing", 20, t, 60, t + 5, scr_.lineBorderColor(), scr_.boxBorderType(), scr_.totalsTextColor(),
                 &progressSave_);
    progressUp_ = true;
    if (!line.empty()) scr_.writeText(30, t + 2, line, scr_.totalsTextColor());
    m_.flush();
}

void Printer::closeProgress() {
    if (!progressUp_) return;
    scr_.restoreRect(20, windowTop, 60, windowTop + 5, progressSave_);
    progressSave_.clear();
    progressUp_ = false;
}

void Printer::showProgress(int morePages) {
    if (!progressUp_) return;
    int pct = 0;
    // Up to 100 bytes the share stays 0, which also keeps a size of 0 out of the division. 2,048
    // of 5,000 bytes show as 40%. textSent_ counts only the caller's bytes, not margins or
    // headers.
    if (size_ > 100) pct = int(std::min<uint64_t>(100, textSent_ * 100 / size_));
    const int pages = estimatePages(size_ > textSent_ ? size_ - textSent_ : 0) + morePages;
    char buf[64];
    std::snprintf(buf, sizeof buf, "   (%d%%)  \r# pages: %d   ", pct, pages);
    scr_.writeLines(buf, 33, windowTop + 2);
    m_.flush();
}

}  // namespace kv
