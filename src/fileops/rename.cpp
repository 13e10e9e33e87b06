// Rename (one name, or a wildcard pattern for all tagged files, or name
// and extension run together) and the volume label command.
#include <cstring>

#include "fileops/commands_common.h"
#include "platform/keys.h"
#include "system/names.h"

namespace kv {

namespace {

// The "Rename Item" input line.
constexpr int kRenamePrompt = 7;
// The dialog stands this many rows below the highlighted line, or this many
// above it once the line is this far down the file area.
constexpr int kBelowHighlight = 3, kAboveHighlight = 9, kFarDown = 7;

constexpr const char* kIllegalName = "\r You chose a name that the\r\r system considered illegal.";

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::string withoutDot(const std::string& name) {
    std::string s = name;
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.erase(dot, 1);
    return s;
}

// A name whose name part and extension make one name: it has a "." and is
// short enough to stay a name without it.
bool combinable(const std::string& name) { return name.find('.') != std::string::npos && name.size() <= 8; }

bool isPattern(const std::string& answer) {
    return (!answer.empty() && answer[0] == '.') || answer.find_first_of("*?") != std::string::npos;
}

// What one Rename command remembers from file to file.
struct RenameRound {
    enum State : uint8_t { None, Declined, Pattern, Combine };
    State state = None;
    std::string pattern;
    // Several tagged files: a pattern may be offered for the rest.
    bool offerPattern = false;
    // The name chosen for the entry being renamed, kept while a disk error
    // has it tried again.
    std::string chosen;
};

// The name dialog: 0 with the new name in result, 1 when it is the old
// name, kKeyEsc.
int nameDialog(FileOpsView& v, RenameRound& round, const std::string& oldName, std::string& result) {
    if (round.state == RenameRound::Pattern) {
        result = renamedName(oldName, round.pattern);
        return result == oldName ? 1 : 0;
    }
    if (round.state == RenameRound::Combine && combinable(oldName)) {
        result = withoutDot(oldName);
        return 0;
    }
    const int row = highlightedRow(v);
    const int offset = row - v.window.layout.F >= kFarDown ? row - kAboveHighlight : row + kBelowHighlight;
    std::string answer = oldName;
    if (v.dialogs.inputLine(answer, 0, kRenamePrompt, offset) == kKeyEsc) return kKeyEsc;
    if (round.offerPattern && round.state == RenameRound::None) {
        round.state = RenameRound::Declined;
        if (isPattern(answer)) {
            const int a = v.dialogs.question("", std::string("NY") + kEscChar,
                                             "\r Use this pattern to rename all tagged\r files? (N/Y)");
            if (a == kKeyEsc) return kKeyEsc;
            if (a == 'Y') {
                round.state = RenameRound::Pattern;
                round.pattern = answer;
            }
        } else if (combinable(oldName) && renamedName(oldName, answer) == withoutDot(oldName)) {
            const int a = v.dialogs.question("", std::string("YN") + kEscChar, "\r Combine Name/Extension?");
            if (a == kKeyEsc) return kKeyEsc;
            if (a == 'Y') {
                round.state = RenameRound::Combine;
                round.pattern = "*.*";
            }
        }
    }
    result = renamedName(oldName, answer);
    return result == oldName ? 1 : 0;
}

// The label of the current drive becomes name: the old one is deleted and
// the new one made; when that fails the old one is put back. 0, or -1.
int replaceLabel(FileOpsView& v, const std::string& name) {
    const char letter = v.currentPath[0];
    const std::string old = v.machine.driveInfo(letter - 'A').label;
    v.critical.clear();
    if (!old.empty() && (v.services.volumeLabel(letter, "*.*", 0x13) & 0xFF) != 0) return -1;
    if ((v.services.volumeLabel(letter, name, 0x16) & 0xFF) == 0 && !v.critical.pending()) return 0;
    if (!old.empty()) {
        const CriticalState failure = v.critical;
        (void)v.services.volumeLabel(letter, old, 0x16);
        v.critical = failure;
    }
    return -1;
}

// The note moves with the file: in the table of the directory shown, or
// in the notes file of its own directory in a list of several.
void moveNote(FileOpsView& v, const std::string& dir, const std::string& from, const std::string& to) {
    const NoteKey a = noteKeyOf(from), b = noteKeyOf(to);
    if (!v.files.multi) {
        rekeyNote(v.notes, a, b);
        return;
    }
    const int type = v.settings[kNoteType];
    std::string text;
    if (noteInDirectory(v.machine, v.notes, type, dir, a, text) &&
        setNoteInDirectory(v.machine, v.notes, type, dir, b, text) == 0)
        (void)setNoteInDirectory(v.machine, v.notes, type, dir, a, "");
    v.critical.clear();
}

// A directory renamed without the tree's own routine: its tree record
// takes the new name.
int renameDirectoryHere(FileOpsView& v, const std::string& from, const std::string& to) {
    const int rc = v.machine.rename(from, to);
    if (rc != 0 || v.tree.drive() != from[0]) return rc;
    const int i = v.tree.indexOfPath(from);
    if (i > 0 && i < v.tree.count()) {
        v.tree[i].name = recordNameFromDotted(to.substr(to.rfind('\\') + 1));
        v.tree.changed = true;
    }
    return 0;
}

int renameOne(FileOpsView& v, RenameRound& round) {
    const int index = v.files.highlight;
    FileRecord& r = v.files.at(index);
    if (r.isParent()) return kOpSkipped;
    const std::string oldName = r.dotted();
    std::string fresh = round.chosen;
    if (fresh.empty()) {
        const int d = nameDialog(v, round, oldName, fresh);
        if (d == kKeyEsc) return kOpStop;
        if (d == 1) return kOpSkipped;
    }
    if (!isValidEntryName(fresh)) {
        v.dialogs.errorBox(kIllegalName);
        return kOpSkipped;
    }
    const std::string dir = v.files.directoryOf(index, v.currentPath);
    const std::string from = joinPath(dir, oldName), to = joinPath(dir, fresh);
    round.chosen = fresh;
    v.critical.clear();
    int rc = 0;
    if (r.isLabel()) rc = replaceLabel(v, fresh);
    else if (r.isDir()) rc = v.renameDirectory ? v.renameDirectory(from, to) : renameDirectoryHere(v, from, to);
    else rc = v.machine.rename(from, to);
    if (v.critical.pending()) return kOpAgain;   // the DOS Error box asks, the name is kept
    round.chosen.clear();
    if (rc != 0) {
        v.dialogs.errorBox(kIllegalName);
        return kOpSkipped;
    }
    toName11(fresh, r.name);
    if (!r.isLabel()) moveNote(v, dir, oldName, fresh);
    return kOpDone;
}

}  // namespace

std::string renamedName(const std::string& oldDotted, const std::string& answer) {
    std::string upper = answer;
    for (char& c : upper) c = upperAscii(c);
    char old11[11], pattern[11];
    dottedToName11(oldDotted, old11);
    specToPattern(upper, pattern);
    std::string out;
    for (int i = 0; i < 11; ++i) {
        const char c = pattern[i] == '?' ? old11[i] : pattern[i];
        if (c == 0) continue;
        if (i == 8) out += '.';
        out += c;
    }
    return out;
}

bool isValidEntryName(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (const std::string* part : {&base, &ext})
        for (char ch : *part) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c <= 0x20 || c == 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) return false;
        }
    return true;
}

CommandResult renameCommand(FileOpsView& v, const CommandCall& call) {
    if (v.files.count() == 0) return CommandResult::done();
    RenameRound round;
    const bool single = call.singleItem || v.files.taggedCount() == 0;
    round.offerPattern = !single && v.files.taggedCount() > 1;
    SelectionScope scope = scopeOf(v);
    SelectionRun run;
    run.operation = [&v, &round] { return renameOne(v, round); };
    run.needs = Needs::AnyEntry;
    run.singleItem = single;
    const int r = applyToSelection(scope, run);
    v.files.redrawAll = true;
    return r == kOpStop ? CommandResult::cancelled() : CommandResult::done();
}

CommandResult volumeLabelCommand(FileOpsView& v) {
    if (v.files.multi || v.currentPath.empty()) return CommandResult::done();
    std::string name;
    const int row = highlightedRow(v);
    if (v.dialogs.inputLine(name, 0, kRenamePrompt, row + kBelowHighlight) == kKeyEsc || name.empty())
        return CommandResult::done();
    for (char& c : name) c = upperAscii(c);
    // A label holds 11 characters: typed without a dot, the last three go
    // where a name's extension would.
    if (name.find('.') == std::string::npos && name.size() > 8 && name.size() <= 11)
        name = name.substr(0, 8) + "." + name.substr(8);
    if (!isValidEntryName(name)) {
        v.dialogs.errorBox(kIllegalName);
        return CommandResult::done();
    }
    if (replaceLabel(v, name) != 0) {
        if (v.critical.pending()) v.dialogs.dosErrorBox(false);
        else v.dialogs.messageBox("Problem", std::string("\r Can't change the label of drive ") + v.currentPath[0] + ":");
        return CommandResult::done();
    }
    return CommandResult::redraw();
}

}  // namespace kv
