/*
 * Carries out disk, drive, keyboard and video operations through one Machine and reduces their
 * results to small codes. Drive checks rest on the shared CriticalState: validateDrive clears it,
 * probes with currentDir and then looks for a pending error; driveList and askDrive build on that.
 * The callbacks may be unset and are tested before each call. Drive numbers come in two bases:
 * driveInfo, selectDrive and the absolute reads count from 0, while current directory, IOCTL and
 * FCB calls count from 1.
 */
#include "system/services.h"

#include <algorithm>
#include <cstring>

#include "platform/keys.h"
#include "system/names.h"

namespace kv {

Services::Services(kvp::Machine& machine, Settings& settings, CriticalState& critical,
                   int dosVersion, int floppyCount)
    : m_(machine), s_(settings), crit_(critical), dosVersion_(dosVersion), floppies_(floppyCount) {}

// Turns 'C' or 'c' into 2 and passes other values through unchanged, so callers must still check
// for 0 to 25.
int Services::driveNumber(int driveOrLetter) const {
    if (driveOrLetter >= 'a' && driveOrLetter <= 'z') return driveOrLetter - 'a';
    if (driveOrLetter >= 'A' && driveOrLetter <= 'Z') return driveOrLetter - 'A';
    return driveOrLetter;
}

// ---------------------------------------------------------------- reads

int Services::absReadClassic(int drive, uint16_t sector, uint16_t count, uint8_t* buffer) {
    // The classic request holds a 16-bit start sector: a run that reaches
    // past sector 65535 cannot be expressed and fails, as DOS refuses it.
    if (uint32_t(sector) + count > 0x10000u) return -1;
    int err = 0;
    // The error code is dropped here; lastAbsError() only ever tells of the large-disk form.
    return m_.absRead(drive, sector, count, buffer, &err) == 0 ? 0 : -1;
}

int Services::absReadLarge(int drive, uint32_t sector, uint16_t count, uint8_t* buffer) {
    int err = 0;
    if (m_.absRead(drive, sector, count, buffer, &err) == 0) return 0;
    // Set on failure only: a later successful read leaves the old code in place.
    absError_ = err;
    return -1;
}

int Services::absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer) {
    if (method_ == AbsReadMethod::Large) return absReadLarge(drive, sector, count, buffer);
    // The range is tested before the cast to 16 bits, which would otherwise read a wrong, lower
    // sector.
    int rc = sector > 0xFFFFu ? -1 : absReadClassic(drive, uint16_t(sector), count, buffer);
    if (rc != 0 && method_ == AbsReadMethod::Undecided) {
        rc = absReadLarge(drive, sector, count, buffer);
        // A classic success leaves the method undecided, so this runs on the first failure only.
        // If both forms fail the classic one is kept, and from then on sectors above 65535 fail
        // without a further attempt.
        method_ = rc == 0 ? AbsReadMethod::Large : AbsReadMethod::Classic;
    }
    return rc;
}

// ---------------------------------------------------------------- drives

bool Services::driveIsRemote(char letter) {
    int d = driveNumber(uint8_t(letter));
    if (d < 0 || d >= 26) return false;
    kvp::DriveInfo info = m_.driveInfo(d);
    return info.kind != kvp::DriveKind::None && info.remote;
}

int Services::driveIsRemovable(char letter) {
    int d = driveNumber(uint8_t(letter));
    if (d < 0 || d >= 26) return 0;
    kvp::DriveInfo info = m_.driveInfo(d);
    return (info.kind != kvp::DriveKind::None && info.removable) ? 1 : 0;
}

int Services::driveIsCdrom(int driveOrLetter) {
    // Until detectCdrom has found a drive the answer is 0, without querying the machine.
    if (cdrom_.count == 0) return 0;
    int d = driveNumber(driveOrLetter);
    if (d < 0 || d >= 26) return 0;
    kvp::DriveInfo info = m_.driveInfo(d);
    return (info.kind != kvp::DriveKind::None && info.cdrom) ? 1 : 0;
}

void Services::detectCdrom() {
    // Starting from an empty table lets detection be repeated without adding drives twice.
    cdrom_ = CdromTable{};
    for (int d = 0; d < 26; ++d) {
        kvp::DriveInfo info = m_.driveInfo(d);
        if (info.kind != kvp::DriveKind::None && info.cdrom) cdrom_.drives[size_t(cdrom_.count++)] = uint8_t(d);
    }
}

// ---------------------------------------------------------------- names

int Services::trueName(std::string& dest, const std::string& src) {
    // Set first so that dest holds the name as given on the remote and failure paths.
    dest = src;
    if (src.size() >= 2 && src[1] == ':' && driveIsRemote(src[0])) return 0;
    // A name without a drive letter belongs to the current drive, so that drive decides whether it
    // counts as remote.
    if (src.size() < 2 || src[1] != ':') {
        int cur = m_.currentDrive();
        if (cur >= 0 && cur < 26 && driveIsRemote(char('A' + cur))) return 0;
    }
    std::string out;
    int rc = m_.trueName(src, out);
    if (rc == 0) dest = out;
    return rc;
}

int Services::currentDir(int drive1, std::string& out) {
    // Drive 0 is the default drive, as DOS takes it; the letter written
    // must then be that drive's.
    if (drive1 == 0) {
        int cur = m_.currentDrive();
        if (cur < 0 || cur >= 26) return kvp::kErrInvalidDrive;
        drive1 = cur + 1;
    }
    std::string path;
    int rc = m_.getCurrentDir(drive1, path);
    // On failure the caller's string is left as it was.
    if (rc != 0) return rc;
    int d = drive1 - 1;
    out.clear();
    out += char('A' + d);
    out += ":\\";
    out += path;
    if (s_[kGetTrueNames] != 0) {
        std::string t;
        // The result is ignored on purpose of the flow: if the call fails, t still holds the plain
        // path, and currentDir succeeds with that.
        trueName(t, out);
        out = t;
    }
    return 0;
}

int Services::currentDirDefault(std::string& out) {
    int d = m_.currentDrive();
    if (d < 0 || d >= 26) return kvp::kErrInvalidDrive;
    return currentDir(d + 1, out);
}

// ---------------------------------------------------------------- labels

int Services::volumeLabel(char letter, const std::string& name, int op) {
    char name11[11];
    // Reuses the file spec rules, so the label is split at the first dot and '*' expands to '?':
    // "*.*" gives eleven '?'. The blanks put in next are the padding that FCB names use.
    specToPattern(name, name11);
    for (char& c : name11)
        if (c == 0) c = ' ';
    int drive1 = uint8_t(letter) - 0x40;
    if (letter >= 'a' && letter <= 'z') drive1 = letter - 'a' + 1;

    if (dosVersion_ >= 400 && dosVersion_ < 1000) {
        // The media ID carries a copy of the label; keep it in step.
        uint8_t media[0x19] = {};
        int err = 0;
        // The block is read before it is written so that the serial number and file system type
        // around the label survive. A failure here is ignored, and the label entry itself is still
        // changed below.
        if (m_.genericIoctl(drive1, 0x66, media, &err) == 0) {
            // The label sits at offset 6, after a 2-byte info level and a 4-byte serial number,
            // and is 11 bytes without a terminator.
            std::memcpy(media + 6, op == 0x13 ? "NO NAME    " : name11, 11);
            m_.genericIoctl(drive1, 0x46, media, &err);
        }
    }

    int al;
    if (op == 0x13) al = m_.fcbDelete(drive1, kvp::kAttrLabel, name11);
    else al = m_.fcbCreateLabel(drive1, name11);
    al &= 0xFF;
    // Repeats AL in the high byte: FFh becomes FFFFh and 0 stays 0.
    return (al << 8) | al;
}

int Services::genericBlockRequest(int drive1, uint8_t* block, int minor) {
    int err = 0;
    return m_.genericIoctl(drive1, minor, block, &err) & 0xFF;
}

int Services::deleteByFcb(const uint8_t* fcb) {
    uint8_t attr = 0;
    const uint8_t* p = fcb;
    // An extended FCB puts 7 bytes before the normal layout; stepping over them lets the rest
    // treat both forms alike. A normal one deletes with attribute 0.
    if (fcb[0] == 0xFF) {
        attr = fcb[6];
        p = fcb + 7;
    }
    int drive1 = p[0];
    // Drive 0 means the default drive, so it is replaced by the current one counted from 1.
    if (drive1 == 0) {
        int cur = m_.currentDrive();
        drive1 = cur >= 0 ? cur + 1 : 0;
    }
    char name11[11];
    std::memcpy(name11, p + 1, 11);
    return m_.fcbDelete(drive1, attr, name11) & 0xFF;
}

void Services::flushKeyboard() { m_.flushKeys(); }

// ---------------------------------------------------------------- chooser

int Services::validateDrive(int driveOrLetter, int mode) {
    int d = driveNumber(driveOrLetter);
    // Must come before the probe, so that a pending error found afterwards belongs to this drive
    // and not to an earlier call.
    crit_.clear();
    if (d < 0 || d >= 26) {
        if (mode != 0 && messageBox) messageBox("\r Drive ? does not exist");
        return 0;
    }
    char letter = char('A' + d);
    std::string msg = "\r Drive % does not exist";
    msg[msg.find('%')] = letter;

    std::string dir;
    int rc = currentDir(d + 1, dir);
    // A critical error is handled apart from a plain error code: it leads to the format offer
    // instead of the "does not exist" message. After a successful format the state is cleared and
    // the probe repeated, so the checks below see the new result.
    if (crit_.pending()) {
        if (mode == 0) return 0;
        if (formatOffer && formatOffer(letter) == 1) {
            crit_.clear();
            rc = currentDir(d + 1, dir);
        }
    } else if (rc != 0) {
        if (mode != 0 && messageBox) messageBox(msg);
        return 0;
    }
    if (mode == 1 && !crit_.pending() && rc == 0) {
        // With true names on, the path can start with another drive's letter. That drive's
        // directory is then set first, and the requested drive is selected after it.
        if (!dir.empty() && dir[0] != letter) (void)m_.changeDir(dir);
        (void)m_.selectDrive(d);
    }
    return crit_.pending() || rc != 0 ? 0 : 1;
}

std::string Services::driveList(bool keep) {
    std::string kept;
    for (int i = 0; i < floppies_ && i < 26; ++i) kept += char('A' + i);
    // Without floppies, A is still offered when C is remote.
    if (floppies_ == 0 && driveIsRemote('C')) kept += 'A';
    std::string appended;
    char from = char('A' + kept.size());
    // Probing starts after the floppies but never below C: two floppies start at C, three at D,
    // and with one floppy B is not offered.
    if (from < 'C') from = 'C';
    int last = s_[kLastDrive];
    if (last > 'Z') last = 'Z';
    for (int c = from; c <= last; ++c) {
        // A removable drive is accepted without the directory probe, so an empty one is still
        // listed; other drives must pass the quiet check.
        bool ok = (dosVersion_ >= 300 && driveIsRemovable(char(c))) || validateDrive(c, 0) == 1;
        // A quiet probe leaves no error behind for the next caller.
        crit_.clear();
        if (ok) appended += char(c);
    }
    std::string all = kept + appended;
    if (keep) return all;
    // The current drive comes first, but only when it is offered at all:
    // a drive beyond Last Drive is never offered.
    int cur = m_.currentDrive();
    char curLetter = (cur >= 0 && cur < 26) ? char('A' + cur) : 0;
    // Zero stands for "no current drive to put first". With "ACD" and D current the result is
    // "DAC"; without a match the order stays as it is.
    if (all.find(curLetter) == std::string::npos) curLetter = 0;
    std::string out;
    if (curLetter) out += curLetter;
    for (char c : all)
        if (c != curLetter) out += c;
    return out;
}

DriveChoice Services::askDrive(const std::string& message, int mode, const AskDriveContext& ctx) {
    std::string letters = driveList(false);
    // Three characters or fewer is a root such as "C:\", which has no parent to offer.
    bool root = ctx.currentPath.size() <= 3;
    if (ctx.fileOperation && !root) letters += '.';
    uint8_t startChar = uint8_t(ctx.startKey & 0xFF);
    // Only capitals count, so a command started with a lower-case letter goes to the question box.
    // If the check fails, the box is shown as well.
    if (startChar >= 'A' && startChar <= 'Z' && letters.find(char(startChar)) != std::string::npos) {
        // Shift+letter: that drive, without asking (it is still checked).
        if (validateDrive(startChar, mode != 0 ? 1 : 2) == 1) return DriveChoice::drive(char(startChar));
    }
    int startDrive = m_.currentDrive();
    for (;;) {
        if (!questionBox) return DriveChoice::cancelled();
        uint16_t key = questionBox("Disk, Please", message, letters);
        if (key == kKeyEsc) return DriveChoice::cancelled();
        // The "." choice answers the parent directory, as Ctrl+P does.
        uint8_t c = uint8_t(key & 0xFF);
        if (key == kKeyCtrlP || (c == '.' && letters.find('.') != std::string::npos)) {
            std::string p = ctx.currentPath;
            size_t slash = p.rfind('\\');
            // Keeps the backslash of a root: "C:\DOS" gives "C:\", while "C:\A\B" gives "C:\A".
            if (slash != std::string::npos) p = slash <= 2 ? p.substr(0, 3) : p.substr(0, slash);
            chooserPath = p;
            return DriveChoice::parent();
        }
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        if (c >= 'A' && c <= 'Z') {
            // A nonzero mode makes the drive current; mode 0 only checks it and reports a failure.
            if (validateDrive(c, mode != 0 ? 1 : 2) == 1) return DriveChoice::drive(char(c));
            // A failed check may already have switched drives, so the starting drive is selected
            // again before the next question.
            if (startDrive >= 0 && startDrive < 26) (void)m_.selectDrive(startDrive);
        }
    }
}

// ---------------------------------------------------------------- keyboard

uint16_t Services::normaliseKey(uint16_t key) {
    uint8_t ch = key & 0xFF, scan = key >> 8;
    // Extended keys carry E0h with a real scan code, so 48E0h becomes 4800h. With scan code 0, E0h
    // is a character and stays.
    if (ch == 0xE0 && scan != 0) ch = 0;
    if (scan == 0xE0 || scan == 0xA6) scan = 0x1C;
    return uint16_t((scan << 8) | ch);
}

uint16_t Services::keyWaiting() {
    uint16_t key = 0;
    if (!m_.keyWaiting(key)) return 0;
    key = normaliseKey(key);
    // Printable characters lose their scan code here but not in readKey: a waiting 'a' gives
    // 0061h, and reading it can give 1E61h. Control keys such as 011Bh keep theirs.
    if ((key & 0xFF) >= 0x20) key &= 0x00FF;
    return key;
}

uint16_t Services::readKey() { return normaliseKey(m_.readKey()); }

uint16_t Services::shiftState() { return m_.shiftFlags(); }

// ---------------------------------------------------------------- video

void Services::writeText(int column, int row, const std::string& text, int width, uint8_t attr) {
    uint16_t* buf = m_.videoBuffer();
    int cols = m_.columns(), rows = m_.biosRows();
    if (!buf || row < 1 || row > rows || column < 1 || width <= 0) return;
    if (mousePointer) mousePointer(false);
    // The text ends at its length or at a NUL, whichever comes first.
    const size_t len = std::min(text.size(), text.find('\0'));
    // Cells past the text are written as NUL with the same attribute, which clears the rest of the
    // field; the right screen edge cuts it off.
    for (int k = 0; k < width && column + k <= cols; ++k) {
        uint8_t ch = k < int(len) ? uint8_t(text[size_t(k)]) : 0;
        buf[size_t((row - 1) * cols + column - 1 + k)] = uint16_t((attr << 8) | ch);
    }
    if (mousePointer) mousePointer(true);
}

void Services::writeItemText(int column, int row, const std::string& text, int highlight,
                             int letterIndex, int width) {
    uint16_t* buf = m_.videoBuffer();
    int cols = m_.columns(), rows = m_.biosRows();
    if (!buf || row < 1 || row > rows || column < 1 || width <= 0) return;
    const uint8_t normal = uint8_t(s_[kNormalMenuColor]);
    const uint8_t hilight = uint8_t(s_[kMenuHilightColor]);
    const uint8_t letter = uint8_t(s_[kMenuLetterColor]);
    const uint8_t base = highlight == 0 ? normal : hilight;
    uint8_t last = base;
    if (mousePointer) mousePointer(false);
    // Without a NUL, find returns npos, the largest size_t, so the text's own length wins.
    const size_t len = std::min(text.size(), text.find('\0'));
    int k = 0;
    for (; k < width && k < int(len); ++k) {
        uint8_t attr = base;
        // Only highlight 1 suppresses the letter colour; other nonzero values show the highlight
        // colour with the letter still marked.
        if (k == letterIndex && highlight != 1) attr = letter;
        last = attr;
        if (column + k <= cols)
            buf[size_t((row - 1) * cols + column - 1 + k)] = uint16_t((attr << 8) | uint8_t(text[size_t(k)]));
    }
    // Below the menu row the padding continues the colour of the last character, which is the
    // letter colour if that character was the marked one.
    uint8_t fill = row <= menuRow ? normal : last;
    for (; k < width && column + k <= cols; ++k) buf[size_t((row - 1) * cols + column - 1 + k)] = uint16_t(fill << 8);
    if (mousePointer) mousePointer(true);
}

void Services::detectAdapter() {
    kvp::VideoRegs r;
    r.ax = 0x1200;
    r.bx = 0x0010;
    // A marker value: if CX comes back unchanged, the BIOS did not answer the EGA information
    // call, and all flags keep their defaults.
    r.cx = 0xFFFF;
    m_.videoCall(r);
    if (r.cx == 0xFFFF) return;
    // BH is 0 for colour and 1 for mono, so the complement is FFh or FEh, nonzero in both cases.
    egaFlag = uint8_t(~(r.bx >> 8));
    ega = egaFlag != 0;
    kvp::VideoRegs v;
    v.ax = 0x1A00;
    m_.videoCall(v);
    // AL returns 1Ah only where the BIOS supports the display code call; otherwise the EGA result
    // above stands.
    if ((v.ax & 0xFF) == 0x1A) {
        uint8_t code = v.bx & 0xFF;
        if (code == 0x04) {
            egaFlag = 1;
            ega = true;
        } else if (code == 0x07 || code == 0x08) {
            egaFlag = 1;
            ega = vga = true;
        }
    }
}

kvp::VideoRegs Services::videoBios(uint16_t ax, uint8_t bl) {
    kvp::VideoRegs r;
    r.ax = ax;
    r.bx = bl;
    m_.videoCall(r);
    return r;
}

int Services::processor() { return m_.processor(); }

}  // namespace kv
