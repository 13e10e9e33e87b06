/*
 * Turns files, byte blocks, file listings and directory trees into print jobs on the one Printer
 * object. Each job goes through configure, which shows the form, saves a changed block and begins
 * the job; from then on text is fed to the printer, and the job has to be closed with printer.end,
 * also after an Esc. File contents and byte blocks finish with endFile, while the listing and the
 * tree finish with a plain form feed. The shared critical-error state is cleared before a DOS call
 * and looked at after it, so that an older error is not taken for a new one.
 */
#include "print/print_commands.h"
#include "print/printer_form.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "filelist/filewindow.h"
#include "platform/dos_handle.h"
#include "platform/keys.h"
#include "system/dos_file.h"
#include "ui/open_retry.h"

namespace kv {

namespace {

// A read that brings fewer bytes than this marks the end of the file. A file of 4,096 bytes
// therefore takes a third read, which brings 0.
constexpr uint32_t kReadBlock = 2048;
constexpr uint8_t kEof = 0x1A;

std::string yesNoKeys(bool yesFirst) { return std::string(yesFirst ? "YN" : "NY") + kEscChar; }

// The digits of value with the thousands separator.
std::string grouped(uint64_t value, char separator) {
    // The number is taken from a blank-filled field 26 wide and its leading blanks are cut off.
    // Should the field be all blank, the cut starts at 25 and gives a single blank, because substr
    // with npos would throw.
    char field[32];
    std::fill(std::begin(field), std::end(field), ' ');
    formatNumber(field, 26, value, separator);
    std::string s(field, 26);
    return s.substr(s.find_first_not_of(' ') == std::string::npos ? 25 : s.find_first_not_of(' '));
}

}  // namespace

PrintCommands::PrintCommands(kvp::Machine& machine, Screen& screen, Dialogs& dialogs, Settings& settings,
                             CriticalState& critical, PrinterBlock& block, std::string& blockFile)
    : printer(machine, screen, dialogs, settings, critical), m_(machine), scr_(screen), dlg_(dialogs),
      s_(settings), crit_(critical), block_(block), blockFile_(blockFile) {}

// Leaving the form returns at once: nothing is saved and no job is open, so callers must not go on
// to print. After a 0 the job is open and the caller owes it a printer.end.
int PrintCommands::configure() {
    bool changed = false;
    if (configurePrinterForm(scr_, dlg_, s_, block_, changed) != 0) return kKeyEsc;
    // Without a configOnFloppy hook the block is saved. A failed save is reported and kept in
    // saveError, but the job still starts.
    if (changed && !(configOnFloppy && configOnFloppy())) {
        crit_.clear();
        saveError = replaceDosFile(m_, blockFile_, std::string(block_.begin(), block_.end()));
        if (crit_.pending()) dlg_.dosErrorBox(false);
        else if (saveError != 0) dlg_.messageBox("File Error", "\r Can't write\r" + blockFile_);
        crit_.clear();
    }
    // The layout is worked out from the block and the last port used, and the port it settles on
    // is stored for the next job. The "P" set below comes after the save, so it changes only the
    // block in memory.
    PrintLayout l = layoutOf(block_, s_[kLastPrinterPort]);
    s_[kLastPrinterPort] = int16_t(l.port);
    // A file destination without a name prints to the printer.
    if (!l.toFile) pfgSet(block_, PfgField::Destination, "P");
    return printer.begin(l) ? 0 : kKeyEsc;
}

// One file: opened, read 2,048 bytes at a time, the end-of-file bytes at
// its end dropped, printed with its end. 0, 011Bh, or -1 when it could not
// be read (the job goes on with the next file).
int PrintCommands::printOneFile(const std::string& path, uint64_t size, int morePages) {
    kvp::DosHandle file(m_);
    FileAccess access{m_, dlg_, crit_};
    // The open dialog gets the bare name: "C:\DOC\A.TXT" gives "A.TXT", and a path without a
    // backslash is passed whole.
    const size_t slash = path.find_last_of('\\');
    const int opened = openWithRetry(access, file, path, true, path.substr(slash == std::string::npos ? 0 : slash + 1));
    // Only Esc ends the job here; other failures give -1 and skip the file. The printer has not
    // been told of the file yet, so its counters are untouched.
    if (opened != 0) return opened == kKeyEsc ? kKeyEsc : -1;
    printer.startFile(path, size);
    std::vector<char> buf(kReadBlock);
    int result = 0;
    for (;;) {
        uint32_t got = 0;
        crit_.clear();
        const int rc = file.read(buf, got);
        if (rc != 0 || crit_.pending()) {
            if (crit_.pending()) dlg_.dosErrorBox(false);
            else dlg_.messageBox("File Error", "\r Error reading file");
            result = -1;
            break;
        }
        uint32_t n = got;
        // Only the short last block is trimmed, so a 1Ah inside the file is printed. With got =
        // 100 and two 1Ah at the end, n becomes 98; n may also drop to 0, and then text gets an
        // empty view.
        if (got < kReadBlock)
            while (n > 0 && uint8_t(buf[n - 1]) == kEof) --n;
        const int r = printer.text(std::string_view(buf.data(), n));
        printer.showProgress(morePages);
        if (r == kKeyEsc) {
            result = kKeyEsc;
            break;
        }
        // Past the last page of the range the rest of the file need not be read. This is no error,
        // so result stays 0 and endFile still runs.
        if (r == kPastPageStop || got < kReadBlock) break;
    }
    (void)file.close();
    // After Esc nothing more is sent. After a read error the part already printed is still
    // finished by endFile, and -1 is passed on unless that is stopped too.
    crit_.clear();
    if (result == kKeyEsc) return result;
    return printer.endFile() == kKeyEsc ? kKeyEsc : result;
}

// The indices are gathered before the form is shown, so an empty choice ends with the tip and no
// job is begun.
CommandResult PrintCommands::printFiles(FileList& list, const std::string& currentPath, bool single) {
    std::vector<int> chosen;
    if (single) {
        if (list.count() > 0 && list.at(list.highlight).isPlain()) chosen.push_back(list.highlight);
    } else {
        for (int i = 0; i < list.count(); ++i)
            if (list.at(i).tagged() && list.at(i).isPlain()) chosen.push_back(i);
    }
    if (chosen.empty()) {
        dlg_.messageBox("Tip", "\r You must first pick one or more files\r to use.");
        return CommandResult::done();
    }
    if (configure() != 0) return CommandResult::cancelled();
    printer.openProgress();
    for (size_t k = 0; k < chosen.size(); ++k) {
        int more = 0;
        // The estimate of the files still to come is made anew for each file, because
        // estimatePages follows the page sizes seen so far in the job.
        for (size_t j = k + 1; j < chosen.size(); ++j) more += printer.estimatePages(list.at(chosen[j]).size);
        const FileRecord& r = list.at(chosen[k]);
        const int rc = printOneFile(list.fullName(chosen[k], currentPath), r.size, more);
        // A -1 is let through on purpose of the loop: one unreadable file does not end the job.
        if (rc == kKeyEsc) break;
    }
    printer.closeProgress();
    printer.end();
    return CommandResult::done();
}

// The whole block goes to text in one call, so the progress box is filled in once, after it. The
// output is closed by end even after Esc, and a failure there also makes the result false.
bool PrintCommands::printBytes(std::string_view bytes, const std::string& name) {
    if (configure() != 0) return false;
    printer.openProgress();
    printer.startFile(name, bytes.size());
    int rc = printer.text(bytes);
    printer.showProgress();
    if (rc != kKeyEsc) rc = printer.endFile();
    printer.closeProgress();
    const bool whole = printer.end();
    return rc != kKeyEsc && whole;
}

CommandResult PrintCommands::printListing(FileList& list, const std::string& currentPath) {
    bool taggedOnly = false, tagChars = true;
    if (list.taggedCount() > 0) {
        // With one to four tagged files N comes first in the key string, with five or more Y does.
        const int a = dlg_.question("", yesNoKeys(list.taggedCount() > 4), "\r\r List tagged files only? (Y/N)");
        if (a == kKeyEsc) return CommandResult::cancelled();
        taggedOnly = a == 'Y';
        if (taggedOnly) {
            const int b = dlg_.question("", yesNoKeys(true), "\r Show tag characters? (Y/N)");
            if (b == kKeyEsc) return CommandResult::cancelled();
            tagChars = b == 'Y';
        }
    }
    if (configure() != 0) return CommandResult::cancelled();
    // With isFile false the page top carries no file name and the margin no line numbers.
    printer.startFile({}, 0, false);
    int items = 0;
    uint64_t bytes = 0;
    // The parent entry is no item of the directory.
    auto listed = [&](const FileRecord& r) { return !r.isParent() && (!taggedOnly || r.tagged()); };
    // The heading names the totals, so the records are counted in a pass of their own before the
    // first line is printed. Only plain records add to the bytes.
    for (int i = 0; i < list.count(); ++i) {
        const FileRecord& r = list.at(i);
        if (!listed(r)) continue;
        ++items;
        if (r.isPlain()) bytes += r.size;
    }
    const char sep = hooks.separator ? hooks.separator() : ',';
    char head[160];
    std::snprintf(head, sizeof head, "   Directory of %s  (%d items;  %s bytes)\r\n", currentPath.c_str(), items,
                  grouped(bytes, sep).c_str());
    // Any result but 0 ends the listing, the end of the page range as well as a stop.
    bool ok = printer.text(head) == 0;
    for (int i = 0; ok && i < list.count(); ++i) {
        const FileRecord& r = list.at(i);
        if (!listed(r)) continue;
        std::string line = hooks.listingLine ? hooks.listingLine(i) : r.dotted();
        // Tabs become single blanks here, before text could widen them to the tab stop.
        std::replace(line.begin(), line.end(), '\t', ' ');
        // The tag character stands in the first column. It is blanked before the trailing blanks
        // are cut, so a line holding nothing else comes out empty.
        if (!tagChars && !line.empty()) line[0] = ' ';
        while (!line.empty() && line.back() == ' ') line.pop_back();
        ok = printer.text(line + "\r\n") == 0;
        const std::string* note = hooks.noteOf ? hooks.noteOf(i) : nullptr;
        std::string extra = note ? *note : std::string();
        // A note takes precedence; the directory is shown only for a record without one, and only
        // when list.multi is set.
        if (extra.empty() && list.multi) extra = list.directoryOf(i, currentPath);
        if (ok && !extra.empty()) ok = printer.text("            << " + extra + " >>\r\n") == 0;
    }
    if (ok) printer.send(0x0C);
    printer.end();
    return CommandResult::done();
}

void PrintCommands::printTree(DirTree& tree, TreeWindow& window) {
    bool space = false;
    if (tree.taggedCount > 0) {
        const int a = dlg_.question("", yesNoKeys(true), "\r Show space used by each \r tagged directory (Y/N)");
        if (a == kKeyEsc) return;
        space = a == 'Y';
    }
    // Printed in the indented layout, whatever the window shows.
    tree.treeType = 1;
    tree.layout();
    // The width to which a line is filled with dots before its size: with deepest() at 4 it is 3 *
    // 4 + 12 = 24.
    const int lineLength = 3 * tree.deepest() + 12;
    std::vector<TreeWindow::RowText> rows = window.renderRows();
    if (configure() != 0) return;
    printer.openProgress("Printing Tree...");
    printer.startFile({}, 0, false);
    const char sep = hooks.separator ? hooks.separator() : ',';
    std::string head = "Directory tree for drive ";
    head += tree.drive();
    head += ":\r\n";
    bool ok = printer.text(head) == 0;
    uint64_t totalBytes = 0;
    int totalFiles = 0;
    for (size_t k = 0; ok && k < rows.size(); ++k) {
        std::string line = rows[k].text;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (space) {
            // A row can stand for several records. The first tagged one fills the line up to
            // lineLength, and the sizes of further ones follow directly.
            for (int i : rows[k].records) {
                if (!tree.isTagged(i)) continue;
                int files = 0;
                uint64_t bytes = 0;
                // Without the hook both counts stay 0.
                if (hooks.countFiles) hooks.countFiles(tree.pathOf(i), files, bytes);
                totalBytes += bytes;
                totalFiles += files;
                if (int(line.size()) < lineLength) line.resize(size_t(lineLength), '.');
                char field[14];
                std::fill(std::begin(field), std::end(field), ' ');
                formatNumber(field, 13, bytes, sep);
                std::string size(field, 13);
                // The leading blanks of the size turn into dots and carry on the leader: 12,345 in
                // 13 places becomes ".......12,345".
                for (char& c : size) {
                    if (c != ' ') break;
                    c = '.';
                }
                line += size;
            }
        }
        ok = printer.text(line + "\r\n") == 0;
    }
    if (ok && space) {
        char tail[160];
        const std::string body = "Totals: " + grouped(totalBytes, sep) + " bytes";
        // Padding, body and the 8-wide file count together end where the size column ends. With
        // lineLength 24 and the 20 characters of "Totals: 12,345 bytes" the padding is 24 + 13 -
        // 20 - 8 = 9. The max matters because printf reads a negative width as left-justified and
        // would still pad.
        std::snprintf(tail, sizeof tail, "%*s%s%8d files\r\n", std::max(0, lineLength + 13 - int(body.size()) - 8), "",
                      body.c_str(), totalFiles);
        ok = printer.text(tail) == 0;
    }
    if (ok) printer.send(0x0C);
    printer.closeProgress();
    printer.end();
}

}  // namespace kv
