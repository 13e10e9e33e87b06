// Disk and system services: the small operations over DOS, the BIOS and the
// hardware that the rest of the program uses, so that nothing above this
// layer issues a machine call for these itself. Absolute sector reads, drive
// classification, current directories and true names, volume labels, the
// drive list and the drive chooser, keyboard and video primitives.
//
// The name and buffer routines live in system/names.h, the two quicksorts in
// system/sort.h and the number syntax in system/number.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "settings/settings.h"
#include "platform/machine.h"
#include "system/critical.h"

namespace kv {

// The CD-ROM drives found at start-up: count and 0-based drive numbers.
struct CdromTable {
    int count = 0;
    std::array<uint8_t, 26> drives{};
};

// How absolute reads are issued: decided on the first failure of the
// classic form and then kept for the rest of the run.
enum class AbsReadMethod { Undecided, Classic, Large };

// What the drive chooser knows about the command that asks.
struct AskDriveContext {
    uint16_t startKey = 0;        // the key that started the command
    bool fileOperation = false;   // a copy or move is asking: "." (the parent) is offered
    std::string currentPath;      // the directory the file window shows
};

// The answer of the drive chooser.
struct DriveChoice {
    enum class Kind {
        Cancelled,   // Esc, or no question box to ask with
        Drive,       // letter
        Parent,      // Ctrl+P or ".": the parent directory, see chooserPath
    };
    Kind kind = Kind::Cancelled;
    char letter = 0;   // the drive (A-Z) when kind is Drive

    static DriveChoice drive(char letter) { return {Kind::Drive, letter}; }
    static DriveChoice parent() { return {Kind::Parent, 0}; }
    static DriveChoice cancelled() { return {}; }
    bool operator==(const DriveChoice&) const = default;
};

class Services {
public:
    // dosVersion: major x 100 + minor; floppyCount: from the equipment word.
    Services(kvp::Machine& machine, Settings& settings, CriticalState& critical,
             int dosVersion, int floppyCount);

    kvp::Machine& machine() { return m_; }
    int dosVersion() const { return dosVersion_; }
    int floppyCount() const { return floppies_; }

    // ---- Boxes and questions, set by the application ----
    // The "Disk, Please" question box: title, message, the letters offered;
    // returns the key that answered (011Bh for Esc).
    std::function<uint16_t(const std::string& title, const std::string& message,
                           const std::string& letters)> questionBox;
    // A message box for "\r Drive X does not exist".
    std::function<void(const std::string& message)> messageBox;
    // The offer to format a disk that could not be read: returns 1 when the
    // disk was formatted, -1 when the offer does not apply, is refused or
    // fails. Unset means "does not apply".
    std::function<int(char letter)> formatOffer;
    // Mouse pointer hide/show around writes to the video buffer (a pointer
    // drawn into the buffer would otherwise be overwritten). Unset: nothing.
    std::function<void(bool visible)> mousePointer;

    // ---- Absolute reads ----
    // Classic form: 16-bit start sector. 0, or -1 on failure. The classic
    // form cannot address a sector above 65535; such a request fails.
    int absReadClassic(int drive, uint16_t sector, uint16_t count, uint8_t* buffer);
    // Large-disk form: 32-bit start sector. 0, or -1 with lastAbsError set.
    int absReadLarge(int drive, uint32_t sector, uint16_t count, uint8_t* buffer);
    // The read the fast directory reading uses: the large-disk form once it
    // is chosen, else the classic form; the first failure of the classic form
    // tries the large-disk form once and decides the method.
    int absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer);
    AbsReadMethod absReadMethod() const { return method_; }
    void setAbsReadMethod(AbsReadMethod m) { method_ = m; }
    int lastAbsError() const { return absError_; }

    // ---- Drive classification ----
    bool driveIsRemote(char letter);
    int driveIsRemovable(char letter);       // 1 removable, else 0 (also on failure)
    // A drive letter ('A'..'Z') or a drive number (0 = A).
    int driveIsCdrom(int driveOrLetter);
    void detectCdrom();
    const CdromTable& cdrom() const { return cdrom_; }

    // ---- Directories and names ----
    // Copies src to dest; unless src's drive is remote, dest becomes the
    // canonical name. Returns the DOS call's result (0 on a remote drive).
    int trueName(std::string& dest, const std::string& src);
    // "X:\PATH" of a drive (1 = A); true name when Get True Names is on.
    int currentDir(int drive1, std::string& out);
    int currentDirDefault(std::string& out);

    // ---- Labels, IOCTL, FCB, keyboard buffer ----
    // op 0x13 delete, 0x16 create. Returns the FCB call's AL in both bytes.
    int volumeLabel(char letter, const std::string& name, int op);
    int genericBlockRequest(int drive1, uint8_t* block, int minor);
    // A normal (drive at byte 0) or extended (FFh, attribute at 6, drive at
    // 7) FCB; the 11-byte name follows the drive byte. Returns AL.
    int deleteByFcb(const uint8_t* fcb);
    void flushKeyboard();

    // ---- Drives offered to the user ----
    // mode 0 quiet, 1 select, 2 report. 1 when usable, else 0.
    int validateDrive(int driveOrLetter, int mode);
    // The letters the drive chooser offers (see the .cpp for the order).
    std::string driveList(bool keep);
    // The drive chooser: a drive letter, the parent directory (chooserPath
    // holds it) or cancelled.
    DriveChoice askDrive(const std::string& message, int mode, const AskDriveContext& ctx);
    std::string chooserPath;

    // ---- Keyboard primitives ----
    uint8_t enhancedBase = 0x10;             // 10h enhanced keyboard, else 00h
    uint16_t keyWaiting();                    // 0 when none; the key stays buffered
    uint16_t readKey();
    uint16_t shiftState();
    // The key-code rules shared by both: E0h character bytes become 0, the
    // keypad Enter scan codes E0h and A6h become 1Ch.
    static uint16_t normaliseKey(uint16_t key);

    // ---- Video primitives ----
    void writeText(int column, int row, const std::string& text, int width, uint8_t attr);
    // The menu row (1, or 2 under the mouse bar): the fill of item text at or
    // above it uses the Normal Menu Color.
    int menuRow = 1;
    void writeItemText(int column, int row, const std::string& text, int highlight,
                       int letterIndex, int width);
    void detectAdapter();
    bool ega = false;
    bool vga = false;
    uint8_t egaFlag = 0;                      // the raw value detection stored
    kvp::VideoRegs videoBios(uint16_t ax, uint8_t bl);

    // ---- Processor ----
    int processor();                          // 0x86, 0x286, 0x386 or 0x486

private:
    int driveNumber(int driveOrLetter) const;

    kvp::Machine& m_;
    Settings& s_;
    CriticalState& crit_;
    int dosVersion_;
    int floppies_;
    CdromTable cdrom_;
    AbsReadMethod method_ = AbsReadMethod::Undecided;
    int absError_ = 0;
};

}  // namespace kv
