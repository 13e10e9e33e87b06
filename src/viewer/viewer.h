// The file viewer: one file read-only on the full screen, as text through a
// display filter or as a hexadecimal dump, through a sliding view buffer of
// at most 28,672 bytes, so that a file of any size (positions are 64-bit)
// costs the same memory and the same time to open, to show at its end and
// to jump into. It also searches, jumps, patches the file in place and
// works on marked blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "viewer/associations.h"
#include "viewer/text_layout.h"

namespace kv {

// The largest view buffer, and the one of help mode.
constexpr size_t kViewBufferSize = 28672;
constexpr size_t kHelpBufferSize = 16384;

// What a viewing is asked to do.
struct ViewRequest {
    std::string path;               // full DOS path
    std::string helpText;           // the bottom row in help mode
    bool fromFileWindow = false;
    bool help = false;
    bool canStep = false;           // Ctrl+PgUp/PgDn, "<" and ">" leave the viewer
    bool skipAssociations = false;  // Alt+V: the built-in viewer whatever VIEWERS.KAR says
};

// The last search, kept across viewings (and, where a launcher block is
// attached, in its search record).
struct SearchRecord {
    std::string text;           // as typed (at most 60 characters)
    std::string replacement;    // as typed
    bool hexText = false;       // typed with F10
    bool hexReplacement = false;
};

// What the viewer asks the rest of the program for; every hook may be empty.
struct ViewerHooks {
    // Erases the viewed file (with its note) as the erase command does,
    // after its confirmation; true when it was erased.
    std::function<bool(const std::string& path)> eraseFile;
    // Runs the editor on a file.
    std::function<void(const std::string& path)> runEditor;
    // Prints bytes as printing does (after asking for the printer set-up);
    // false when cancelled.
    std::function<bool(std::span<const uint8_t> bytes)> printBytes;
};

class Viewer {
public:
    // The file being viewed (its full DOS path).
    const std::string& path() const { return req_.path; }
    Viewer(kvp::Machine& machine, Settings& settings, Screen& screen, Keyboard& keyboard, Dialogs& dialogs,
           CriticalState& critical);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Views a file: the key that ended the viewing, 0 when an outside viewer
    // ran, or -1 when the file could not be opened or no memory was had.
    int view(const ViewRequest& request);
    // Closes the file a viewing holds open (the Ctrl-Break path).
    void closeFile();

    // After view(): whether the viewing changed the file, and its length.
    bool changedFile() const { return changed_; }
    uint64_t fileLength() const { return length_; }

    ViewerAssociations associations;
    SearchRecord search;
    ViewerHooks hooks;

    // ---- the state a viewing works on (tests look at it) ----
    uint64_t bufferStart() const { return start_; }
    size_t bytesHeld() const { return count_; }
    size_t bufferSize() const { return S_; }
    size_t topOffset() const { return top_; }
    uint64_t rowNumber() const { return row_; }
    uint64_t topPosition() const { return start_ + top_; }   // 1-based
    int64_t hitOffset() const { return hit_; }
    int horizontalOffset() const { return hoff_; }
    int ebcdic() const { return ebcdic_; }
    bool nulFlag() const { return nul_; }

    // ---- the search engine (also for a text search over files) ----
    // Searches the open file from the current place; 0 on a hit (buffer and
    // offsets placed on it), -1 when not found, 011Bh when interrupted.
    int searchFile(bool backward, bool interactive);
    // Turns the typed text into the bytes searched for (hex when asked and
    // every character is a hex digit or blank); sets the ignore-case flag.
    static std::string searchBytes(const std::string& text, bool hex, int caseSetting, bool& ignoreCase,
                                   const std::function<bool()>& askIgnore);

private:
    // ---- opening, reading ----
    int openFile(const ViewRequest& r);
    bool readAt(uint64_t position, bool sliding = false);
    bool atTop() const { return start_ <= 1; }
    bool atEnd() const { return start_ - 1 + count_ >= length_; }
    std::span<const uint8_t> held() const { return {buf_.data(), count_}; }
    bool slideForward(size_t& o);
    bool slideBack(size_t& o);
    void releaseBuffer();

    // ---- layout and painting ----
    TextLayout layout() const;
    bool effectiveWrap() const;
    int textRows() const { return std::max(1, R_ - T_ - 4); }
    int textWidth() const { return C_; }
    size_t nextRow(size_t o);
    size_t previousRow(size_t o);
    void paintAll();
    void paintMenu();
    void paintTitle();
    void paintNumber();
    void paintRow3();
    void paintBottom();
    size_t paintRows(int first, int last, size_t o);
    void drawRow(int y, size_t o, size_t& next);
    bool rowHoldsMark(size_t o, size_t next) const;

    // ---- commands ----
    int loop();
    int dispatch(uint16_t key, bool& leave);
    void down();
    void up();
    void pageDown();
    void pageUp(int n);
    void home();
    void end();
    void leftRight(uint16_t key);
    void modeKey(uint16_t key);
    uint16_t autoScroll(int digit);
    bool scrollStep();
    void lettersPerLine();
    bool stepsFiles(uint16_t key) const;
    uint16_t keyHelp();

    // ---- search, jump, replace, blocks ----
    void findCommand(bool backward, bool ask);
    void placeHit();
    size_t previousRowFrom(size_t o);
    void prepareReplacement();
    int openForWriting(int& handle);
    void reportFailure(int e, const std::string& name);
    void untranslate(std::string& bytes) const;
    int readBlock(std::string& out, size_t limit);
    static uint16_t upperKeyOf(uint16_t k);
    void dropMark();
    void replaceCommand(bool write);
    void undoCommand();
    bool writePatch(uint64_t position, const std::string& bytes);
    void jumpCommand();
    void blockCommand(bool wholeFile);
    void blockMenu();
    int blockOperation(char item);
    int transformBlock(char item, uint8_t with);
    int appendBlock();
    int deleteBlock();
    int askReplaceChar(uint8_t& with);
    bool confirmChange();
    bool reopen();

    kvp::Machine& m_;
    Settings& s_;
    Screen& scr_;
    Keyboard& kb_;
    Dialogs& dlg_;
    CriticalState& crit_;

    ViewRequest req_;
    std::string name_;          // the file's name without directory
    int handle_ = -1;
    uint64_t length_ = 0;
    std::vector<uint8_t> buf_;  // S + 1 bytes, the last one 0
    size_t S_ = 0, Q_ = 0;
    uint64_t start_ = 1;
    size_t count_ = 0;
    size_t top_ = 0, bottom_ = 0;
    int hoff_ = 0;
    uint64_t row_ = 1;          // 0 = unknown
    int lpl_ = 0;
    bool nul_ = false;
    int ebcdic_ = 0;
    bool changed_ = false;
    int rowsWithData_ = 0;

    // The found-text mark: offsets into the buffer, -1 when there is none.
    int64_t hit_ = -1, hitRow_ = -1;
    bool clearMarkOnRead_ = false;
    std::string searched_;      // the bytes of the last search
    bool ignoreCase_ = false;
    std::string undo_;          // the bytes found, for undo
    std::string replaceBytes_;  // the prepared replacement
    bool replaceSet_ = false;

    // Block marking.
    uint64_t blockStart_ = 0, blockEnd_ = 0;
    bool marking_ = false;
    uint64_t savedStart_ = 1, savedRow_ = 0;
    size_t savedTop_ = 0;
    int savedHoff_ = 0;
    int16_t savedArrow_ = 0;

    // Auto-scroll.
    bool scrolling_ = false, scrollDown_ = true, paused_ = false;
    int delayMs_ = 256;

    int item_ = 3;              // highlighted menu item ("Display")
    int T_ = 1, R_ = 25, C_ = 80;
    enum class Paint { None, Rows, All } paint_ = Paint::All;
};

}  // namespace kv
