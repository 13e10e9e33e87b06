/*
 * Turns a file list and its search settings into the bytes of a selection file and back, and runs
 * the save, load and merge commands on top of that. Saving goes through encodeSelection, which
 * checks the limits before it writes a byte, and then writeSelection. Loading decodes the header
 * first, reads the body only if the counts fit, and hands the decoded body to takeBody, the one
 * step that changes the list's records. The functions share the list, settings and critical-error
 * state in SelectionView; that state is cleared before an operation so that a pending error
 * belongs to the operation just made.
 */
#include "filelist/selection.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_handle.h"
#include "platform/dos_layout.h"
#include "system/dos_file.h"
#include "system/names.h"
#include "ui/open_retry.h"

namespace kv {

namespace {

using kvp::get16;
using kvp::put16;

// The input lines of the commands.
constexpr int kSaveFilesPrompt = 15;
constexpr int kFileNamePrompt = 18;
// The "Saving..." and "Reading..." box.
constexpr int kBoxLeft = 30, kBoxTop = 8, kBoxRight = 50, kBoxBottom = 12, kBoxTextX = 35, kBoxTextY = 10;

// Only a to z change; bytes above 127 stay as they are, so national letters in a name compare by
// their exact byte.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::string upperName(std::string s) {
    for (char& c : s) c = upperAscii(c);
    return s;
}

// The comparison is case-sensitive, so callers upper-case the name first; a name shorter than the
// tail simply does not match.
bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool isGlobalName(const std::string& name) { return endsWith(upperName(name), ".KVG"); }
bool isListName(const std::string& name) { return endsWith(upperName(name), ".KVL"); }

// The part of a typed answer before its first ".", upper-cased.
std::string baseOf(const std::string& answer) { return upperName(answer.substr(0, answer.find('.'))); }

// The search spec as far as whole elements fit the header's field.
std::string specForHeader(const std::string& spec) {
    // 79 characters, as the last of the 80 bytes must stay NUL.
    const size_t room = selfile::kSpecSize - 1;
    if (spec.size() <= room) return spec;
    // The search starts at index 79, one past the last usable character: a colon exactly there
    // still leaves a 79-character prefix that fits. With no colon in reach the first element alone
    // is too long, and an empty spec is stored rather than half an element.
    const size_t colon = spec.rfind(':', room);
    return colon == std::string::npos ? std::string() : spec.substr(0, colon);
}

// A drive path as the path table holds it: "X:\" and names, no wildcard,
// no control byte, no empty component.
bool validPath(const std::string& p) {
    if (p.size() < 3 || p[0] < 'A' || p[0] > 'Z' || p[1] != ':' || p[2] != '\\') return false;
    // Only the root "C:\" may end in a backslash; "C:\DOS\" is refused.
    if (p.size() > 3 && p.back() == '\\') return false;
    // Starting at 3 skips the drive's own colon, which the character test below would refuse,
    // while p[i - 1] still sees the root backslash, so a doubled one right after the drive is
    // caught too.
    for (size_t i = 3; i < p.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        // The control-byte test has to come first: strchr also matches the terminating NUL of its
        // set.
        if (c < 0x20 || std::strchr("/*?\"<>|:", c) != nullptr) return false;
        if (c == '\\' && p[i - 1] == '\\') return false;
    }
    return true;
}

// One part of a record name: bytes a name can hold, left-aligned, padded
// with NULs.
bool validNamePart(const uint8_t* p, int n, bool mayBeEmpty) {
    // Once a NUL is seen only NULs may follow: "AB" padded with NULs passes, while a letter after
    // a NUL is refused.
    bool ended = false;
    for (int i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c == 0) {
            ended = true;
            continue;
        }
        if (ended || c < 0x20 || std::strchr("\\/:*?.\"<>|", c) != nullptr) return false;
    }
    return mayBeEmpty || p[0] != 0;
}

bool validRecordName(const FileRecord& r) {
    // The nine bytes not listed are zero, so the 11-byte comparison accepts exactly ".." padded
    // with NULs, and then only for a directory; a single "." is refused.
    static const uint8_t kParent[11] = {'.', '.'};
    if (r.name[0] == '.') return r.isDir() && std::memcmp(r.name, kParent, 11) == 0;
    return validNamePart(r.name, 8, false) && validNamePart(r.name + 8, 3, true);
}

}  // namespace

// ---- the file format --------------------------------------------------------

void encodeHeader(const SelectionHeader& h, uint8_t out[selfile::kHeaderSize]) {
    // Clearing first supplies the NUL after the spec, since the copy below brings none, and keeps
    // the unused bytes at zero.
    std::memset(out, 0, selfile::kHeaderSize);
    put16(out + selfile::kTop, h.top);
    put16(out + selfile::kPathCount, h.pathCount);
    put16(out + selfile::kRecordCount, h.recordCount);
    put16(out + selfile::kHighlight, h.highlight);
    put16(out + selfile::kReverse, h.search.reverse ? 1 : 0);
    put16(out + selfile::kMask, h.search.mask);
    const std::string spec = specForHeader(h.search.spec);
    std::memcpy(out + selfile::kSpec, spec.data(), spec.size());
}

SelectionHeader decodeHeader(const uint8_t in[selfile::kHeaderSize]) {
    SelectionHeader h;
    h.top = get16(in + selfile::kTop);
    h.pathCount = get16(in + selfile::kPathCount);
    h.recordCount = get16(in + selfile::kRecordCount);
    h.highlight = get16(in + selfile::kHighlight);
    h.search.reverse = get16(in + selfile::kReverse) != 0;
    // Only the low seven bits come from the file; the upper nine are forced on. A stored 0x0019
    // becomes 0xFF99, and the default 0xFFF9 comes back unchanged.
    h.search.mask = uint16_t(get16(in + selfile::kMask) | 0xFF80);
    const char* spec = reinterpret_cast<const char*>(in + selfile::kSpec);
    // The length is bounded by the field, so a spec that fills all 80 bytes without a NUL does not
    // run on into the body.
    h.search.spec.assign(spec, strnlen(spec, selfile::kSpecSize));
    return h;
}

// A single-directory file has no path entries, so its path count is ignored. With 3 paths and 10
// records a .KVG body takes 3 * 64 + 10 * 22 = 412 bytes, a .KVL body 220.
size_t selectionBodySize(const SelectionHeader& h, bool multi) {
    return (multi ? size_t(h.pathCount) * selfile::kEntrySize : 0) + size_t(h.recordCount) * FileRecord::kSize;
}

// Every limit is tested before out is resized, which is what leaves it empty on refusal. The
// counts per directory are gathered in the same pass that checks the path indexes.
SelectionFit encodeSelection(const FileList& list, const SelectionSearch& search, std::string& out) {
    out.clear();
    const size_t records = list.rec.size();
    const size_t paths = list.multi ? list.paths.size() : 0;
    if (records > selfile::kMostRecords) return SelectionFit::TooManyRecords;
    if (paths > selfile::kMostPaths) return SelectionFit::TooManyPaths;
    std::vector<uint32_t> perPath(paths, 0);
    if (list.multi) {
        for (const FileRecord& r : list.rec) {
            // The index must fit 14 bits and also point into the table, because it is used as a
            // subscript on the next line. A table with more than 16,384 entries still fits as long
            // as no record refers to an entry past index 16,383.
            if (r.order > selfile::kMostPathIndex || r.order >= paths) return SelectionFit::PathIndexTooLarge;
            ++perPath[r.order];
        }
        for (const PathEntry& p : list.paths)
            if (p.path.size() >= selfile::kEntryPathSize) return SelectionFit::PathTooLong;
    }
    SelectionHeader h;
    h.top = uint16_t(std::clamp(list.top, 0, int(selfile::kMostRecords)));
    h.highlight = uint16_t(std::clamp(list.highlight, 0, int(selfile::kMostRecords)));
    h.pathCount = uint16_t(paths);
    h.recordCount = uint16_t(records);
    h.search = search;
    // out was cleared above, so resize fills the whole buffer with zeros; the path entries rely on
    // this for their terminating NUL and padding.
    out.resize(selfile::kHeaderSize + selectionBodySize(h, list.multi));
    uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
    encodeHeader(h, p);
    p += selfile::kHeaderSize;
    for (size_t i = 0; i < paths; ++i, p += selfile::kEntrySize) {
        put16(p + selfile::kEntryCount, uint16_t(perPath[i]));
        std::memcpy(p + selfile::kEntryPath, list.paths[i].path.data(), list.paths[i].path.size());
    }
    // The records go in runs of 1024; a single-directory list's disk order
    // beyond what 14 bits hold stays at the largest value, so the order of
    // the first 16,384 is kept and the rest follow them.
    for (size_t start = 0; start < records; start += selfile::kRun) {
        const size_t end = std::min(records, start + selfile::kRun);
        for (size_t i = start; i < end; ++i, p += FileRecord::kSize) {
            // A copy, so that limiting the order does not alter the list in memory. For a
            // multi-directory list the limit changes nothing, as larger indexes were refused
            // above.
            FileRecord r = list.rec[i];
            r.order = std::min(r.order, selfile::kMostPathIndex);
            r.encode(p);
        }
    }
    return SelectionFit::Fits;
}

std::string selectionFitMessage(SelectionFit fit) {
    switch (fit) {
    case SelectionFit::TooManyRecords: return "\r Sorry - too many files to save:\r a selection holds 65,535 at most";
    case SelectionFit::TooManyPaths: return "\r Sorry - too many directories:\r a selection holds 65,535 at most";
    case SelectionFit::PathIndexTooLarge: return "\r Sorry - too many directories:\r a selection holds 16,384 at most";
    case SelectionFit::PathTooLong: return "\r Sorry - a directory path is too\r long for a selection file";
    case SelectionFit::Fits: break;
    }
    return "";
}

// Can be called with the header alone: out.header is filled in before the body's size is tested,
// so after a Damaged result on exactly 92 bytes the caller can take the body's size from it. On
// other failures out may hold part of the paths and records and must not be used.
SelectionRead decodeSelection(std::string_view bytes, bool multi, const SelectionRoom& room, SelectionBody& out) {
    out = {};
    if (bytes.empty()) return SelectionRead::Empty;
    if (bytes.size() < selfile::kHeaderSize) return SelectionRead::Damaged;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    out.header = decodeHeader(p);
    const SelectionHeader& h = out.header;
    // Tested before the body's size, so a list too big for the room is refused without its body
    // having to be read.
    if (h.recordCount > room.records || (multi && h.pathCount > room.paths)) return SelectionRead::TooBig;
    // Bytes beyond the computed size are ignored; only a shortfall counts as damage.
    if (bytes.size() < selfile::kHeaderSize + selectionBodySize(h, multi)) return SelectionRead::Damaged;
    p += selfile::kHeaderSize;
    const size_t pathCount = multi ? h.pathCount : 0;
    out.paths.reserve(pathCount);
    for (size_t i = 0; i < pathCount; ++i, p += selfile::kEntrySize) {
        const char* text = reinterpret_cast<const char*>(p + selfile::kEntryPath);
        const size_t n = strnlen(text, selfile::kEntryPathSize);
        // No NUL within the 62 bytes means the text has no end inside its entry.
        if (n == selfile::kEntryPathSize) return SelectionRead::Damaged;
        PathEntry e;
        e.path.assign(text, n);
        if (!validPath(e.path)) return SelectionRead::Damaged;
        out.paths.push_back(std::move(e));
    }
    out.records.reserve(h.recordCount);
    for (size_t i = 0; i < h.recordCount; ++i, p += FileRecord::kSize) {
        FileRecord r = FileRecord::decode(p);
        if (!validRecordName(r)) return SelectionRead::Damaged;
        if (multi) {
            if (r.order >= pathCount) return SelectionRead::Damaged;
            // The count stored in the file is not read; it is rebuilt from the records, so it
            // agrees with what was loaded.
            ++out.paths[r.order].count;
        }
        if (!r.isPlain()) r.tag = kUntagged;
        out.records.push_back(r);
    }
    return SelectionRead::Read;
}

// ---- loading and saving -----------------------------------------------------

namespace {

// The box shown while the body of a selection file is written or read.
struct WorkBox {
    // Ties the box to a scope: the destructor takes it down on every way out. If the popup cannot
    // be opened the work goes on without it, and shown keeps close() from closing a popup that is
    // not its own.
    Screen& screen;
    bool shown = false;
    WorkBox(Screen& s, bool show, const char* text) : screen(s) {
        if (!show || screen.openPopup("", kBoxLeft, kBoxTop, kBoxRight, kBoxBottom) != 0) return;
        screen.writeText(kBoxTextX, kBoxTextY, text, screen.totalsTextColor());
        shown = true;
    }
    ~WorkBox() { close(); }
    void close() {
        if (shown) screen.closePopup();
        shown = false;
    }
};

// Reads up to n more bytes onto out; the DOS error, or 0 (fewer bytes at
// the end of the file).
int readMore(kvp::DosHandle& file, size_t n, std::string& out) {
    // Room for one run, 1024 * 22 = 22,528 bytes; longer requests go through the buffer in several
    // reads.
    char buf[selfile::kRun * FileRecord::kSize];
    while (n > 0) {
        const size_t want = std::min(n, sizeof buf);
        uint32_t done = 0;
        if (const int rc = file.read(std::span(buf, want), done); rc != 0) return rc;
        out.append(buf, done);
        // A short read is the end of the file and not an error here; decodeSelection finds the
        // shortfall from the total size.
        if (done < want) break;
        n -= want;
    }
    return 0;
}

// A merge leaves only what the list has not used yet: capacity 1000 with 990 records gives room
// for 10. The subtraction is signed and wide so that a list already over its limit gives 0 instead
// of wrapping to a huge number.
SelectionRoom roomFor(const SelectionView& v, bool merge) {
    const FileList& f = v.files;
    const int64_t records = int64_t(f.capacity) - (merge ? f.count() : 0);
    const int64_t paths = int64_t(v.settings.capacity.findDirs) - (merge ? int64_t(f.paths.size()) : 0);
    return {uint32_t(std::clamp<int64_t>(records, 0, selfile::kMostRecords)),
            uint32_t(std::clamp<int64_t>(paths, 0, selfile::kMostPaths))};
}

// Puts what was read into the list: in place of its records, or after
// them (merge) with the path indexes moved past the list's own entries. A
// .KVL merged into a multi-directory list becomes one more path entry, the
// directory it was read from.
void takeBody(SelectionView& v, SelectionBody& body, bool multiFile, bool merge, const std::string& dir) {
    FileList& f = v.files;
    if (!merge) {
        f.rec = std::move(body.records);
        f.paths = multiFile ? std::move(body.paths) : std::vector<PathEntry>{};
        f.multi = multiFile;
    } else {
        // Must be taken before the new entries are added. With 3 paths in the list, an incoming
        // record with index 0 becomes 3 and so points at the first added entry.
        const uint32_t first = uint32_t(f.paths.size());
        if (multiFile) {
            for (PathEntry& p : body.paths) f.paths.push_back(std::move(p));
            for (FileRecord& r : body.records) r.order += first;
        } else {
            f.paths.push_back({uint32_t(body.records.size()), dir});
            for (FileRecord& r : body.records) r.order = first;
        }
        f.rec.insert(f.rec.end(), body.records.begin(), body.records.end());
    }
    const SelectionHeader& h = body.header;
    // The file's search settings replace the current ones for a merge as well as for a plain load.
    v.settings.searchSpec = h.search.spec;
    v.settings[kSearchReverseSpec] = h.search.reverse ? 1 : 0;
    v.settings[kSearchAttrMask] = int16_t(h.search.mask);
    f.recount();
    // The stored positions may lie outside the list now in memory, so they are limited to it:
    // highlight 50 in a list of 10 becomes 9, and an empty list gives 0. The count is read after
    // the records are in place.
    f.highlight = std::clamp(int(h.highlight), 0, std::max(0, f.count() - 1));
    f.top = std::min(int(h.top), f.highlight);
    // With top 0, 20 rows and highlight 30 the highlight would be below the window, so the list is
    // centred on it. The minimum of 1 covers a row count of zero.
    if (f.highlight >= f.top + std::max(f.fileRows, 1)) f.centreHighlight();
    // Lets saveForHandOver keep the untagged files of this list too.
    f.loadedSelection = true;
    f.redrawAll = true;
}

// Writes the bytes as the file's new contents; a critical error offers a
// retry. 0, the critical-error code, or -1 (said in a box).
int writeSelection(SelectionView& v, const std::string& path, const std::string& name, const std::string& bytes,
                   bool quiet) {
    // Each turn is a complete new attempt, with the critical state cleared so that an earlier
    // error is not taken for this one's.
    for (;;) {
        v.critical.clear();
        int rc = 0;
        {
            // The inner scope closes the box before an error box can open.
            WorkBox box(v.screen, !quiet, "Saving...");
            rc = replaceDosFile(v.machine, path, bytes);
        }
        // Looked at before rc, since a critical error has its own box with a retry; any answer but
        // 'R' gives up and returns its code.
        if (v.critical.pending()) {
            const int code = v.critical.flag;
            if (v.dialogs.dosErrorBox(true) == 'R') continue;
            return code;
        }
        if (rc == 0) return 0;
        v.dialogs.messageBox("File Error", rc == kDiskFull ? "\r Disk full - selection not saved:\r" + name
                                                           : "\r Can't open\r" + name);
        return -1;
    }
}

// Empties a handed-over file: it stays, cut to 0 bytes.
void emptyFile(SelectionView& v, const std::string& path) {
    (void)replaceDosFile(v.machine, path, std::string());
    // A file that could not be emptied is passed over silently; its error must not show up in the
    // next operation.
    v.critical.clear();
}

// Whatever extension was typed is dropped at the first dot: "list.old" becomes "LIST.KVL" for a
// single-directory list.
std::string withExtension(const std::string& name, bool multi) {
    return upperName(name.substr(0, name.find('.'))) + (multi ? ".KVG" : ".KVL");
}

}  // namespace

std::string selectionDirectory(const SelectionView& v, const std::string& name) {
    const std::string upper = upperName(name);
    return isGlobalName(upper) || upper == kAutoList ? v.configDir : v.currentPath;
}

bool isSelectionName(const uint8_t n[11]) { return n[8] == 'K' && n[9] == 'V' && (n[10] == 'L' || n[10] == 'G') && n[0] != '.'; }

int saveSelection(SelectionView& v, const std::string& requested, bool keepOnlyTagged, bool quiet) {
    FileList& f = v.files;
    const std::string name = withExtension(requested, f.multi);
    const std::string dir = selectionDirectory(v, name);
    // Done before encoding, so the file holds the reduced list; the list in memory stays reduced
    // even if the save then fails.
    if (keepOnlyTagged) {
        f.keepOnlyTagged();
        f.redrawAll = true;
    }
    const SelectionSearch search{v.settings.searchSpec, v.settings[kSearchReverseSpec] != 0,
                                 uint16_t(v.settings[kSearchAttrMask])};
    std::string bytes;
    const SelectionFit fit = encodeSelection(f, search, bytes);
    if (fit != SelectionFit::Fits) {
        v.dialogs.messageBox("", selectionFitMessage(fit));
        return -1;
    }
    return writeSelection(v, joinPath(dir, name), name, bytes, quiet);
}

SelectionLoad loadSelection(SelectionView& v, const std::string& dir, const std::string& name, bool merge,
                            bool reportOpen) {
    const bool multiFile = isGlobalName(name);
    if (!multiFile && !isListName(name)) return SelectionLoad::NotLoaded;
    // A merge into a single-directory list becomes a plain load that replaces the list.
    merge = merge && v.files.multi;
    kvp::DosHandle file(v.machine);
    FileAccess access{v.machine, v.dialogs, v.critical};
    if (openWithRetry(access, file, joinPath(dir, name), reportOpen, name) != 0) return SelectionLoad::NotLoaded;
    std::string bytes;
    // Just the header at first: it tells how long the body is and whether the list has room for
    // it.
    int rc = readMore(file, selfile::kHeaderSize, bytes);
    const SelectionRoom room = roomFor(v, merge);
    SelectionBody body;
    SelectionRead got = SelectionRead::Damaged;
    if (rc == 0 && !v.critical.pending()) {
        got = decodeSelection(bytes, multiFile, room, body);
        // With exactly the header's bytes read, Damaged can only mean that the body is still to
        // come; a shorter header is damaged for good. A file with both counts zero is already Read
        // at this point.
        if (got == SelectionRead::Damaged && bytes.size() == selfile::kHeaderSize) {
            // The header is whole and fits: the body follows.
            WorkBox box(v.screen, true, "Reading...");
            // The body is appended to the header, so the second decode sees the file from its
            // start and checks it as a whole.
            rc = readMore(file, selectionBodySize(body.header, multiFile), bytes);
            if (rc == 0 && !v.critical.pending()) got = decodeSelection(bytes, multiFile, room, body);
        }
    }
    (void)file.close();
    if (v.critical.pending()) {
        v.dialogs.dosErrorBox(false);
        return SelectionLoad::NotLoaded;
    }
    if (rc != 0) {
        if (reportOpen) v.dialogs.messageBox("File Error", "\r Can't read\r" + name);
        return SelectionLoad::NotLoaded;
    }
    // A .KVL merged into a multi-directory list takes a path entry too.
    if (got == SelectionRead::Read && merge && !multiFile &&
        (room.paths == 0 || v.currentPath.size() >= selfile::kEntryPathSize || dir.size() >= selfile::kEntryPathSize))
        got = SelectionRead::TooBig;
    switch (got) {
    case SelectionRead::Empty: return SelectionLoad::NotLoaded;
    case SelectionRead::TooBig: v.dialogs.messageBox("", kTooBigToFit); return SelectionLoad::Refused;
    case SelectionRead::Damaged:
        v.dialogs.messageBox("File Error", "\r Damaged selection file:\r" + name);
        return SelectionLoad::Refused;
    case SelectionRead::Read: break;
    }
    // A .KVL names files of the directory it was read from (AUTOKV.KVL:
    // of the current directory): that directory is shown.
    const std::string listDir = upperName(name) == kAutoList ? v.currentPath : dir;
    // The directory is changed before the list is touched, so a failure here still leaves the old
    // list standing. Without a changeTo hook the change counts as successful.
    if (!multiFile && !merge && listDir != v.currentPath) {
        const int changed = v.files.hooks.changeTo ? v.files.hooks.changeTo(listDir) : 0;
        if (changed != 0) {
            if (v.critical.pending()) v.dialogs.dosErrorBox(false);
            else v.dialogs.messageBox("Directory Error", "\r " + dosErrorText(changed) + "\r " + listDir);
            v.critical.clear();
            return SelectionLoad::Refused;
        }
    }
    // Has to come before currentPath and the records are replaced, while the list shown is still
    // the old one.
    if (!merge && v.files.hooks.saveNotes) v.files.hooks.saveNotes();
    if (!multiFile && !merge) v.currentPath = listDir;
    takeBody(v, body, multiFile, merge, listDir);
    // A list of several directories shows no notes; the table of the
    // directory shown before stays, so that notes it could not save yet are
    // tried again when a directory is loaded.
    if (!v.files.multi && v.files.hooks.loadNotes) v.files.hooks.loadNotes();
    return SelectionLoad::Loaded;
}

int saveForHandOver(SelectionView& v, bool keepTags) {
    FileList& f = v.files;
    // A multi-directory list passes this test whatever the settings say; a single-directory one
    // needs tags with the setting on, or keepTags.
    if (!f.multi && !((v.settings[kSaveFileTags] && f.taggedCount() > 0) || keepTags)) return 0;
    const bool onlyTagged = !f.multi && !f.loadedSelection;
    return saveSelection(v, f.multi ? kAutoGlobal : kAutoList, onlyTagged, true);
}

SelectionTaken takeOverSelection(SelectionView& v) {
    // The order gives the multi-directory file precedence. A missing or already emptied file
    // counts as NotLoaded and leads on to the next name; a refused one is emptied first, so its
    // message does not return at the next start.
    for (const char* name : {kAutoGlobal, kAutoList}) {
        const SelectionLoad got = loadSelection(v, v.configDir, name, false, false);

        if (got == SelectionLoad::NotLoaded) continue;
        emptyFile(v, joinPath(v.configDir, name));
        if (got != SelectionLoad::Loaded) continue;
        // Compared as strings, since name is a bare pointer and == on two pointers would compare
        // addresses.
        if (name == std::string(kAutoGlobal)) return SelectionTaken::Global;
        // takeBody set the flag, but this list stands for an ordinary directory, so a later
        // hand-over may again keep just the tagged files.
        v.files.loadedSelection = false;
        return SelectionTaken::List;
    }
    v.critical.clear();
    return SelectionTaken::Nothing;
}

bool loadHighlightedSelection(SelectionView& v) {
    FileList& f = v.files;
    if (f.count() == 0 || f.highlight < 0 || f.highlight >= f.count()) return false;
    const FileRecord& r = f.at(f.highlight);
    // The plain-file test keeps a directory with such an extension from being opened as a
    // selection.
    if (!r.isPlain() || !isSelectionName(r.name)) return false;
    const std::string dir = f.directoryOf(f.highlight, v.currentPath);
    // A refused file counts as used up too, because its message has already been shown.
    return loadSelection(v, dir, r.dotted(), false, true) != SelectionLoad::NotLoaded;
}

CommandResult saveSelectionCommand(SelectionView& v) {
    std::string answer;
    if (v.dialogs.inputLine(answer, 0, kSaveFilesPrompt) == kKeyEsc) return CommandResult::cancelled();
    const std::string base = baseOf(answer);
    // An answer with nothing before its first dot, such as ".KVL", ends the command quietly.
    if (base.empty()) return CommandResult::done();
    saveSelection(v, base, false, false);
    return CommandResult::done();
}

CommandResult loadSelectionCommand(SelectionView& v, bool merge) {
    std::string answer;
    if (v.dialogs.inputLine(answer, 0, kFileNamePrompt) == kKeyEsc) return CommandResult::cancelled();
    const std::string base = baseOf(answer);
    if (base.empty()) return CommandResult::done();
    // A .KVG of that name in the configuration directory comes first.
    std::string name = base + ".KVG";
    uint8_t attr = 0;
    v.critical.clear();
    // Any failure to find the .KVG, not just a missing file, leads to the .KVL, which
    // selectionDirectory then places in the current directory. The critical state is cleared on
    // both sides so that an error from this probe is not blamed on the load.
    if (v.machine.getAttr(joinPath(v.configDir, name), attr) != 0) name = base + ".KVL";
    v.critical.clear();
    const SelectionLoad got = loadSelection(v, selectionDirectory(v, name), name, merge, true);
    // A load that was refused or did not happen left the list unchanged, so no redraw is asked
    // for.
    return got == SelectionLoad::Loaded ? CommandResult::redraw() : CommandResult::done();
}

CommandResult loadPreviousSearch(SelectionView& v) {
    const std::string& name = v.lastFindName;
    const std::string dir = selectionDirectory(v, name);
    uint8_t attr = 0;
    v.critical.clear();
    const int missing = v.machine.getAttr(joinPath(dir, name), attr);
    // Only a missing file or path gets this message; other errors go on to loadSelection, whose
    // open reports them.
    if (missing == kvp::kErrFileNotFound || missing == kvp::kErrPathNotFound) {
        v.critical.clear();
        v.dialogs.messageBox("", "\r No search has been saved yet\r (" + name + ")");
        return CommandResult::done();
    }
    v.critical.clear();
    const SelectionLoad got = loadSelection(v, dir, name, false, true);
    return got == SelectionLoad::Loaded ? CommandResult::redraw() : CommandResult::done();
}

}  // namespace kv
