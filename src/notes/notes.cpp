#include "notes/notes.h"

#include <algorithm>
#include <cstring>

#include "platform/names83.h"
#include "system/dos_file.h"
#include "system/names.h"
#include "platform/keys.h"

namespace kv {

NoteKey noteKey(const uint8_t name11[11]) {
    NoteKey k{};
    std::memcpy(k.data(), name11, k.size());
    return k;
}

NoteKey noteKeyOf(const std::string& dotted) {
    char name11[11];
    dottedToName11(dotted, name11);
    return noteKey(reinterpret_cast<const uint8_t*>(name11));
}

namespace {

// A note text as the record holds it: up to the first NUL, at most 52 bytes.
std::string recordText(const char* p, size_t n) {
    n = std::min(n, noterec::kTextMax);
    const void* nul = std::memchr(p, 0, n);
    return std::string(p, nul ? size_t(static_cast<const char*>(nul) - p) : n);
}
std::string recordText(const std::string& s) { return recordText(s.data(), s.size()); }

bool keyLess(const Note& a, const NoteKey& k) { return a.key < k; }

std::vector<Note>::iterator lowerBound(std::vector<Note>& t, const NoteKey& k) {
    return std::lower_bound(t.begin(), t.end(), k, keyLess);
}

// Inserts a note in key order, after the notes of the same key.
void insertSorted(std::vector<Note>& t, Note note) {
    auto at = std::upper_bound(t.begin(), t.end(), note.key,
                               [](const NoteKey& k, const Note& n) { return k < n.key; });
    t.insert(at, std::move(note));
}

Note* findMutable(Notes& n, const NoteKey& key) {
    auto it = lowerBound(n.table, key);
    return it != n.table.end() && it->key == key ? &*it : nullptr;
}

// The dotted name of a key: the name bytes up to the first NUL (at most 8),
// a dot and the extension bytes when the extension is not empty.
std::string keyName(const NoteKey& k) {
    const char* p = reinterpret_cast<const char*>(k.data());
    std::string s(p, strnlen(p, 8));
    if (k[8] != 0) s += "." + std::string(p + 8, strnlen(p + 8, 3));
    return s;
}

// Gives a note another file's name; a line kept as it stood keeps its text
// under the new name.
void renameNote(Note& note, const NoteKey& to) {
    note.key = to;
    if (note.line.empty()) return;
    std::string name = keyName(to);
    note.line = name + note.line.substr(note.nameEnd);
    note.nameEnd = name.size();
}

// One line of DESCRIPT.ION or TITLES.PF as KARNOVA writes it.
std::string formatLine(const Note& note, int type) {
    return keyName(note.key) + (type == kNotesProF ? ',' : ' ') + note.text.substr(0, kTextNoteMax) + "\r\n";
}

// The line of a note, with its line end: as it stood in the file while the
// note is unchanged and the file is of the type it was read in.
std::string noteLine(const Note& note, int type, bool sameType) {
    if (!sameType || note.line.empty()) return formatLine(note, type);
    return note.line + (note.lineEnd.empty() ? "\r\n" : note.lineEnd);
}

void parseRecords(Notes& n, const std::string& b) {
    for (size_t off = 0; off + noterec::kSize <= b.size(); off += noterec::kSize) {
        const uint8_t* rec = reinterpret_cast<const uint8_t*>(b.data() + off);
        if (n.table.size() < n.capacity) {
            n.table.push_back(Note::decode(rec));
        } else {
            n.kept.append(b, off, noterec::kSize);
        }
    }
}

// Where the name of a notes line ends and its text begins. The name is the
// first token after leading blanks and commas, ended by a blank (and for
// TITLES.PF a comma), or a name in double quotes; the text follows the one
// separator after it. False for a quoted name that is never closed.
bool splitLine(const std::string& line, int type, std::string& name, size_t& nameEnd, size_t& textAt) {
    auto separator = [type](char c) { return c == ' ' || (type == kNotesProF && c == ','); };
    size_t i = line.find_first_not_of(" ,");
    if (i == std::string::npos) i = line.size();
    if (i < line.size() && line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        name = line.substr(i + 1, close - i - 1);
        nameEnd = close + 1;
    } else {
        nameEnd = i;
        while (nameEnd < line.size() && !separator(line[nameEnd])) ++nameEnd;
        name = line.substr(i, nameEnd - i);
    }
    textAt = nameEnd < line.size() && separator(line[nameEnd]) ? nameEnd + 1 : nameEnd;
    return true;
}

void parseLines(Notes& n, const std::string& b, int type) {
    // A Ctrl+Z ends a text file.
    const size_t size = std::min(b.size(), b.find('\x1A'));
    size_t pos = 0;
    while (pos < size) {
        size_t lf = std::min(b.find('\n', pos), size);
        size_t next = lf == size ? size : lf + 1;
        size_t end = lf;
        if (lf != size && end > pos && b[end - 1] == '\r') --end;
        std::string line = b.substr(pos, end - pos);
        std::string lineEnd = b.substr(end, next - end);
        pos = next;

        std::string name, dos;
        size_t nameEnd = 0, textAt = 0;
        bool note = splitLine(line, type, name, nameEnd, textAt) && kvp::names83::valid83(name, &dos);
        if (note && n.table.size() < n.capacity) {
            Note nt;
            nt.key = noteKeyOf(dos);
            std::string text = line.substr(textAt);
            nt.text = recordText(text.substr(0, text.find('\r')));
            nt.line = std::move(line);
            nt.lineEnd = std::move(lineEnd);
            nt.nameEnd = nameEnd;
            n.table.push_back(std::move(nt));
        } else {
            // A name no DOS file has, or a note beyond the capacity: kept as
            // it stood.
            n.kept += line;
            n.kept += lineEnd.empty() ? "\r\n" : lineEnd;
        }
    }
}

// Writes a notes file whole (or deletes it when data is empty) and gives
// DESCRIPT.ION its hidden and archive attributes.
int writeNotesFile(kvp::Machine& m, const std::string& path, int type, const std::string& data,
                   const NotesPopup& popup) {
    if (data.empty()) {
        int rc = m.removeFile(path);
        return rc == kvp::kErrFileNotFound || rc == kvp::kErrPathNotFound ? 0 : rc;
    }
    if (popup) popup(true);
    int rc = replaceDosFile(m, path, data);
    if (rc == 0 && type == kNotes4Dos) (void)m.setAttr(path, kvp::kAttrHidden | kvp::kAttrArchive);
    if (popup) popup(false);
    return rc;
}

}  // namespace

void Note::encode(uint8_t out[noterec::kSize]) const {
    std::memset(out, 0, noterec::kSize);
    std::memcpy(out + noterec::kName, key.data(), noterec::kNameLength);
    std::memcpy(out + noterec::kExt, key.data() + noterec::kNameLength, noterec::kExtLength);
    std::memcpy(out + noterec::kText, text.data(), std::min(text.size(), noterec::kTextMax));
}

Note Note::decode(const uint8_t in[noterec::kSize]) {
    Note n;
    std::memcpy(n.key.data(), in + noterec::kName, noterec::kNameLength);
    std::memcpy(n.key.data() + noterec::kNameLength, in + noterec::kExt, noterec::kExtLength);
    n.text = recordText(reinterpret_cast<const char*>(in + noterec::kText), noterec::kTextMax);
    return n;
}

const char* notesFileName(int type) {
    switch (type) {
    case kNotes4Dos: return "DESCRIPT.ION";
    case kNotesProF: return "TITLES.PF";
    default: return "KARNOVA.NTE";
    }
}

const char* noteTypeLabel(int type) {
    switch (type) {
    case kNotes4Dos: return "4DOS";
    case kNotesProF: return "ProF";
    default: return "KV  ";
    }
}

int nextNoteType(int type) {
    switch (type) {
    case kNotesKv: return kNotesProF;
    case kNotesProF: return kNotes4Dos;
    default: return kNotesKv;
    }
}

size_t noteEditWidth(int type) { return type == kNotesKv ? noterec::kTextMax : kTextNoteMax; }

void clearNotes(Notes& n) {
    n.table.clear();
    n.kept.clear();
    n.dir.clear();
    n.path.clear();
    n.saved = true;
    n.unreadable = false;
}

void parseNotes(Notes& n, const std::string& bytes, int type) {
    n.table.clear();
    n.kept.clear();
    if (type == kNotesKv) parseRecords(n, bytes);
    else parseLines(n, bytes, type);
    std::stable_sort(n.table.begin(), n.table.end(), [](const Note& a, const Note& b) { return a.key < b.key; });
}

void loadNotes(kvp::Machine& m, Notes& n, const std::string& dir, int type) {
    clearNotes(n);
    if (n.capacity == 0) return;
    n.dir = dir;
    n.type = type;
    n.path = joinPath(dir, notesFileName(type));
    std::string bytes;
    int rc = readDosFile(m, n.path, bytes, n.maxFileBytes + 1);
    if (rc == kvp::kErrFileNotFound || rc == kvp::kErrPathNotFound) return;
    if (rc != 0) {
        n.unreadable = true;
        return;
    }
    if (bytes.size() > n.maxFileBytes) {
        // Too big to hold: what fits is shown, the file is never rewritten.
        n.unreadable = true;
        bytes.resize(n.maxFileBytes);
    }
    parseNotes(n, bytes, type);
}

std::string formatNotes(const Notes& n, int type) {
    const bool sameType = type == n.type;
    std::string out;
    for (const Note& note : n.table) {
        if (type == kNotesKv) {
            uint8_t rec[noterec::kSize];
            note.encode(rec);
            out.append(reinterpret_cast<const char*>(rec), sizeof rec);
        } else {
            out += noteLine(note, type, sameType);
        }
    }
    if (sameType) {
        out += n.kept;
    }
    if (type == kNotesProF && !out.empty()) out += '\x1A';
    return out;
}

int saveNotes(kvp::Machine& m, Notes& n, const NotesPopup& popup) {
    if (n.capacity == 0 || n.dir.empty() || n.saved) return 0;
    // A file that could not be read whole is never written over.
    if (n.unreadable) return kvp::kErrAccessDenied;
    int rc = writeNotesFile(m, n.path, n.type, formatNotes(n, n.type), popup);
    if (rc == 0) n.saved = true;
    return rc;
}

int changeNoteType(kvp::Machine& m, Notes& n, int newType, const NotesPopup& popup) {
    if (n.capacity == 0 || n.dir.empty()) {
        n.type = newType;
        return 0;
    }
    // The file of the old type gets the last changes first.
    if (int rc = saveNotes(m, n, popup)) return rc;
    if (newType == n.type) return 0;
    const std::string dir = n.dir;
    if (!n.table.empty()) {
        // The notes go into the new type's file; the notes and lines it
        // holds already stay, a note of the same name gives way.
        Notes into;
        into.capacity = n.capacity + n.count();
        into.maxFileBytes = n.maxFileBytes;
        loadNotes(m, into, dir, newType);
        for (const Note& note : n.table) setNote(into, note.key, note.text);
        if (int rc = saveNotes(m, into, popup)) return rc;
    }
    loadNotes(m, n, dir, newType);
    return 0;
}

const Note* findNote(const Notes& n, const NoteKey& key) {
    auto it = std::lower_bound(n.table.begin(), n.table.end(), key, keyLess);
    return it != n.table.end() && it->key == key ? &*it : nullptr;
}

const std::string* noteTextOf(const Notes& n, const NoteKey& key) {
    const Note* f = findNote(n, key);
    return f ? &f->text : nullptr;
}

std::string noteText(const Notes& n, const NoteKey& key) {
    const Note* f = findNote(n, key);
    return f ? f->text : std::string();
}

bool hasNote(const Notes& n, const NoteKey& key) { return findNote(n, key) != nullptr; }

std::vector<size_t> notedFiles(const Notes& n, const std::vector<NoteKey>& keys, const std::string* needle) {
    std::vector<size_t> out;
    if (n.table.empty()) return out;
    for (size_t i = 0; i < keys.size(); ++i) {
        const Note* f = findNote(n, keys[i]);
        if (f && (!needle || f->text.find(*needle) != std::string::npos)) out.push_back(i);
    }
    return out;
}

bool deleteNote(Notes& n, const NoteKey& key) {
    auto it = lowerBound(n.table, key);
    if (it == n.table.end() || it->key != key) return false;
    n.table.erase(it);
    n.saved = false;
    return true;
}

size_t eraseNotes(Notes& n, const std::vector<NoteKey>& keys) {
    size_t erased = 0;
    for (const NoteKey& k : keys) erased += deleteNote(n, k) ? 1 : 0;
    return erased;
}

bool rekeyNote(Notes& n, const NoteKey& from, const NoteKey& to) {
    Note* f = findMutable(n, from);
    if (!f) return false;
    if (from == to) return true;
    Note moved = std::move(*f);
    n.table.erase(n.table.begin() + (f - n.table.data()));
    while (deleteNote(n, to)) {}
    renameNote(moved, to);
    insertSorted(n.table, std::move(moved));
    n.saved = false;
    return true;
}

int setNote(Notes& n, const NoteKey& key, const std::string& text) {
    if (n.capacity == 0) return kNotesOff;
    std::string t = recordText(text);
    if (Note* f = findMutable(n, key)) {
        if (f->text == t) return 0;
        f->text = std::move(t);
        f->line.clear();
    } else {
        if (n.full()) return kNoRoomForNotes;
        Note note;
        note.key = key;
        note.text = std::move(t);
        insertSorted(n.table, std::move(note));
    }
    n.saved = false;
    return 0;
}

int noteToEdit(const Notes& n, const NoteKey& key, std::string& text) {
    text.clear();
    if (n.capacity == 0) return kNotesOff;
    if (const Note* f = findNote(n, key)) text = f->text;
    else if (n.full()) return kNoRoomForNotes;
    return 0;
}

int finishNoteEdit(Notes& n, const NoteKey& key, const std::string& edited, uint16_t endKey) {
    if (n.capacity == 0) return kNotesOff;
    if (endKey == kKeyEsc) return 0;
    std::string text = recordText(edited);
    switch (endKey) {
    case kNoteKeyPaste: text = n.clipboard; break;
    case kNoteKeyCopy: n.clipboard = text; break;
    case kNoteKeyCut: n.clipboard = text; text.clear(); break;
    default: break;
    }
    const Note* f = findNote(n, key);
    if (f && text.empty()) {
        deleteNote(n, key);
        return 0;
    }
    // The editor of DESCRIPT.ION and TITLES.PF notes is 40 wide: a longer
    // note that comes back as its first 40 characters was left alone.
    if (f && n.type != kNotesKv && text.size() == kTextNoteMax && f->text.compare(0, kTextNoteMax, text) == 0)
        return 0;
    return setNote(n, key, text);
}

bool noteInDirectory(kvp::Machine& m, const Notes& current, int type, const std::string& dir,
                     const NoteKey& key, std::string& text) {
    text.clear();
    if (current.capacity == 0) return false;
    const Note* f = nullptr;
    Notes other;
    if (dir == current.dir && type == current.type) {
        // The directory shown: the table knows better than its file.
        f = findNote(current, key);
    } else {
        other.capacity = current.capacity;
        other.maxFileBytes = current.maxFileBytes;
        loadNotes(m, other, dir, type);
        f = findNote(other, key);
    }
    if (f) text = f->text;
    return f != nullptr;
}

int setNoteInDirectory(kvp::Machine& m, Notes& current, int type, const std::string& dir, const NoteKey& key,
                       const std::string& text) {
    if (current.capacity == 0) return kNotesOff;
    const bool shown = dir == current.dir && type == current.type;
    Notes other;
    other.capacity = current.capacity;
    other.maxFileBytes = current.maxFileBytes;
    Notes& n = shown ? current : other;
    if (!shown) loadNotes(m, other, dir, type);
    if (text.empty()) {
        if (!deleteNote(n, key)) return 0;
    } else if (const int r = setNote(n, key, text); r != 0) {
        return r;
    }
    return shown ? 0 : saveNotes(m, other);
}

namespace {

// The key of the file a DOS path names.
NoteKey keyOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("\\:");
    return noteKeyOf(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool samePath(const std::string& a, const std::string& b) { return kvp::names83::upper(a) == kvp::names83::upper(b); }

}  // namespace

int carryNote(kvp::Machine& m, int type, const std::string& destFile, const std::string& destDir,
              const Note& given, Notes* shown) {
    uint8_t attr = 0;
    if (m.getAttr(destFile, attr) == 0) return 0;   // the name is taken: its note (if any) stays
    const std::string path = joinPath(destDir, notesFileName(type));
    if (shown && shown->capacity && !shown->dir.empty() && shown->type == type && samePath(path, shown->path)) {
        // The table of that directory would write over the appended line
        // at its next save: it goes to its file first and is read again.
        if (int rc = saveNotes(m, *shown)) return rc;
        const std::string dir = shown->dir;
        const int rc = carryNote(m, type, destFile, destDir, given);
        loadNotes(m, *shown, dir, type);
        return rc;
    }
    Note note = given;
    if (const NoteKey to = keyOfPath(destFile); to != note.key) renameNote(note, to);
    // The notes file is read whole and replaced whole with the note added,
    // so that a failure leaves it as it was.
    uint8_t oldAttr = 0;
    const bool created = m.getAttr(path, oldAttr) != 0;
    if (!created && (oldAttr & kvp::kAttrReadOnly)) return kvp::kErrAccessDenied;
    std::string data;
    const size_t limit = Notes{}.maxFileBytes;
    if (!created) {
        if (int rc = readDosFile(m, path, data, limit + 1)) return rc;
        if (data.size() > limit) return kvp::kErrAccessDenied;   // too big to hold: never rewritten
    }
    if (type == kNotesKv) {
        // A cut-off record at the end (never read) is written over.
        data.resize(data.size() - data.size() % noterec::kSize);
        uint8_t rec[noterec::kSize];
        note.encode(rec);
        data.append(reinterpret_cast<const char*>(rec), sizeof rec);
    } else {
        // The Ctrl+Z bytes at the end go; the line follows the last line
        // (on a line of its own even when that one has no line end).
        while (!data.empty() && data.back() == '\x1A') data.pop_back();
        if (!data.empty() && data.back() != '\n') data += "\r\n";
        data += noteLine(note, type, true);
        if (type == kNotesProF) data += '\x1A';
    }
    const int rc = replaceDosFile(m, path, data);
    if (rc == 0 && type == kNotes4Dos) (void)m.setAttr(path, created ? kvp::kAttrHidden | kvp::kAttrArchive
                                                                  : uint8_t(oldAttr | kvp::kAttrArchive));
    return rc;
}

int carryNote(kvp::Machine& m, Notes& n, int type, const std::string& destFile, const std::string& destDir,
              const NoteKey& key) {
    const Note* f = n.capacity ? findNote(n, key) : nullptr;
    if (!f) return 0;
    Note carried = *f;
    if (type != n.type) carried.line.clear();
    return carryNote(m, type, destFile, destDir, carried, &n);
}

}  // namespace kv
