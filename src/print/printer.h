// The print engine: one byte at a time to a printer port, a serial port or
// an output file, with the page formatting of the printer configuration
// (margins, page length, tab stop, line numbers, page top with set-up
// string, file name and header, the page range), hexadecimal lines, and the
// "Printing" progress box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "print/printer_config.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

// What print text returns besides 0 and 011Bh.
constexpr int kPastPageStop = -2;

class Printer {
public:
    Printer(kvp::Machine& machine, Screen& screen, Dialogs& dialogs, Settings& settings,
            CriticalState& critical);

    // The first row of the window area (the progress box stands on it).
    int windowTop = 6;

    // ---- a job ----
    // Starts a job with the layout: counters at page 1, line 1; the output
    // is the port, or the file when the layout says so (created, truncated;
    // false when it cannot be: the job is cancelled).
    bool begin(const PrintLayout& layout);
    // Ends the job: sends what is held back, closes the output. False when
    // not everything reached the printer or the file.
    bool end();
    bool stopped() const { return stopped_; }

    // ---- per file ----
    // The file whose bytes follow (its full path for Print Filename, and its
    // size for the progress box); applies the layout's numbers again.
    void startFile(const std::string& path, uint64_t size, bool isFile = true);
    // Sends the end of a printed file: a form feed unless the last byte was
    // one, then the Final Setup string. 0 or 011Bh.
    int endFile();

    // Print text: bytes with the formatting; 0, 011Bh when stopped, or
    // kPastPageStop.
    int text(std::string_view bytes);
    // Ends a hexadecimal line left open by the last bytes.
    int finishHex();

    // Sends one byte to the output (counted, held back on pages outside the
    // range); false when the print is to stop.
    bool send(uint8_t c);
    // A string; with tabs: a TAB becomes blanks to the tab stop.
    bool sendString(std::string_view s, bool tabs = false);

    // ---- the progress box ----
    void openProgress(std::string_view line = {});
    void closeProgress();
    // The share of the file sent and the pages still to come (morePages:
    // those of the files after this one).
    void showProgress(int morePages = 0);

    // The page estimate of a file of size bytes.
    int estimatePages(uint64_t size) const;

    // ---- state a caller may look at ----
    int page() const { return page_; }
    uint64_t bytes() const { return bytes_; }
    uint64_t jobBytes() const { return jobBytes_; }
    int jobPages() const { return jobPages_; }
    const PrintLayout& layout() const { return l_; }

    // The page header line for the page top (macro expansion is the
    // caller's): none means the template as it stands.
    std::function<std::string(const std::string& templ)> expandHeader;

private:
    bool toPrinter() const { return !l_.toFile; }
    bool formatting() const { return !l_.noFormatting; }
    bool out(uint8_t c);
    bool outFile(uint8_t c);
    bool outPort(uint8_t c);
    bool flushFile();
    void newPage();
    bool pageTop();
    bool lineStart();
    bool sendLine(std::string_view s);
    int hexLine();
    int afterByte(bool hexLineDone);

    kvp::Machine& m_;
    Screen& scr_;
    Dialogs& dlg_;
    Settings& s_;
    CriticalState& crit_;

    PrintLayout l_;
    bool active_ = false;
    bool stopped_ = false;
    int handle_ = -1;
    std::vector<uint8_t> fileBuf_;
    int column_ = 0, line_ = 0, page_ = 1;
    long absLine_ = 1;
    uint64_t bytes_ = 0;          // bytes of this file
    uint64_t pageBytesStart_ = 0; // bytes_ when the current page began
    int lastPageBytes_ = 0;       // bytes of the last completed page
    int jobPages_ = 0;
    uint64_t jobBytes_ = 0;
    int filePagesStart_ = 1;
    bool printed_ = true;         // the current page is printed
    bool topPending_ = true;      // the page top is still to be sent
    bool atLineStart_ = true;     // the margin is still to be sent
    bool pageFresh_ = false;      // a page was just counted full, nothing on the next yet
    uint8_t last_ = 0;            // the last byte printed
    bool isFile_ = true;          // printing a file (line numbers, file name)
    std::string path_;
    uint64_t size_ = 0;
    uint64_t textSent_ = 0;       // bytes of the file taken by text()
    uint32_t hexOffset_ = 0;
    std::string hex_;             // bytes of the open hexadecimal line
    bool progressUp_ = false;
    std::vector<uint16_t> progressSave_;
    int sinceCheck_ = 0;
};

}  // namespace kv
