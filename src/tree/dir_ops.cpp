#include "tree/dir_ops.h"

#include <algorithm>

#include "platform/keys.h"
#include "system/names.h"

namespace kv {

namespace {

// The input lines "Name Directory" and "Rename Item".
constexpr int kNameDirectoryLine = 2;
constexpr int kRenameItemLine = 7;
constexpr uint8_t kAllEntries = kvp::kAttrReadOnly | kvp::kAttrHidden | kvp::kAttrSystem | kvp::kAttrDirectory |
                                kvp::kAttrArchive;

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// The directory that holds path ("C:\A\B" gives "C:\A", "C:\A" gives "C:\").
std::string holderOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos || slash <= 2) return path.substr(0, std::min<size_t>(path.size(), 2)) + "\\";
    return path.substr(0, slash);
}

// The last component of a path ("" for a root).
std::string lastComponent(const std::string& path) {
    if (isRootPath(path)) return "";
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The record name of a typed answer: upper case, at most 8 + 3 characters.
// Wildcards stay as '?', which no directory name may hold.
RecordName recordNameOfAnswer(const std::string& answer) {
    char pattern[11];
    specToPattern(upperAscii(answer), pattern);
    RecordName r{};
    std::copy(pattern, pattern + 11, r.begin());
    return r;
}

bool usableName(const RecordName& r) {
    return r[0] != 0 && std::find(r.begin(), r.end(), uint8_t('?')) == r.end();
}

// The DOS current directory of the drive of path, as a full path.
std::string dosCurrentDir(kvp::Machine& m, char drive) {
    std::string rel;
    if (m.getCurrentDir(drive - 'A' + 1, rel) != 0) return "";
    return std::string(1, drive) + ":\\" + rel;
}

}  // namespace

bool pathWithin(const std::string& path, const std::string& dir) {
    if (dir.empty() || path.size() < dir.size()) return false;
    for (size_t i = 0; i < dir.size(); ++i) {
        char a = path[i], b = dir[i];
        if (a >= 'a' && a <= 'z') a = char(a - 32);
        if (b >= 'a' && b <= 'z') b = char(b - 32);
        if (a != b) return false;
    }
    // C:\AB does not lie inside C:\A.
    return path.size() == dir.size() || dir.back() == '\\' || path[dir.size()] == '\\';
}

RecordName applyNamePattern(const RecordName& old, const char pattern[11]) {
    // Position by position the old byte ('?') or the pattern's; the bytes
    // that are not NUL close up within their part.
    RecordName out{};
    for (int part = 0; part < 2; ++part) {
        const int from = part ? 8 : 0, to = part ? 11 : 8;
        int w = from;
        for (int i = from; i < to; ++i) {
            const uint8_t b = pattern[i] == '?' ? old[size_t(i)] : uint8_t(pattern[i]);
            if (b) out[size_t(w++)] = b;
        }
    }
    return out;
}

DirOps::DirOps(kvp::Machine& machine, Screen& screen, Dialogs& dialogs, Settings& settings, CriticalState& critical,
               DirTree& tree, DiskLogger& logger, std::string& currentPath)
    : m_(machine), scr_(screen), dlg_(dialogs), s_(settings), crit_(critical), tree_(tree), log_(logger),
      current_(currentPath) {}

// The file window and the stored tree clear the critical-error flag as
// they finish; an error met by the command itself is still to be shown.
template <class F>
void DirOps::keepingCritical(F&& f) {
    const CriticalState saved = crit_;
    f();
    if (saved.pending()) crit_ = saved;
}

// Every change of the table: laid out again, and stored.
void DirOps::changed() {
    tree_.layout();
    tree_.changed = true;
    log_.invalidateFatCache();
    keepingCritical([&] { if (hooks.storeTree) hooks.storeTree(); });
}

// Removes record i with whatever lies below it in the table (a link's
// records, which were reached through it), keeping the tag count.
void DirOps::dropRecord(int i) {
    const int end = tree_.subtreeEnd(i);
    for (int k = i; k < end; ++k)
        if (tree_[k].tagged()) --tree_.taggedCount;
    tree_.taggedCount = std::max(0, tree_.taggedCount);
    tree_.removeSubtree(i);
}

bool DirOps::isLink(const std::string& path) {
    kvp::FindData fd;
    const int rc = m_.findFirst(path, kAllEntries, fd);
    m_.findClose(fd);
    return rc == 0 && fd.link;
}

bool DirOps::holdsEntries(const std::string& path) {
    kvp::FindData fd;
    bool any = false;
    for (int rc = m_.findFirst(joinPath(path, "*.*"), kAllEntries | kvp::kAttrLabel, fd); rc == 0 && !any;
         rc = m_.findNext(fd))
        any = fd.name[0] != '.';
    m_.findClose(fd);
    return any;
}

bool DirOps::prunedIfGone(int i, const std::string& path, int* highlight) {
    if (i <= 0 || crit_.pending()) return false;
    const std::string remembered = dosCurrentDir(m_, path[0]);
    const int rc = m_.changeDir(path);
    (void)m_.changeDir(remembered);
    if (rc == 0 || crit_.pending()) return false;
    int h = highlight ? *highlight : i;
    prune(i, h);
    if (highlight) *highlight = h;
    return true;
}

// ---- make ----

int DirOps::make(int parent, int* highlight) {
    std::string answer;
    for (;;) {
        const int key = dlg_.inputLine(answer, -1, kNameDirectoryLine);
        if (key == kKeyF10) {
            answer = lastComponent(current_);
            continue;
        }
        if (key == kKeyAltF10) {
            answer = hooks.highlightedName ? hooks.highlightedName() : "";
            answer = answer.substr(0, answer.find('.'));
            continue;
        }
        if (key == kKeyEsc) return -1;
        break;
    }
    // An empty answer makes nothing, as Esc.
    if (answer.empty()) return -1;
    const RecordName name = recordNameOfAnswer(answer);
    const std::string parentDir = tree_.pathOf(parent);
    const std::string path = joinPath(parentDir, displayName(name));
    crit_.clear();
    const int rc = usableName(name) ? m_.makeDir(path) : kvp::kErrAccessDenied;
    if (rc != 0 || crit_.pending()) {
        if (!prunedIfGone(parent, parentDir, highlight)) dlg_.messageBox("Directory Error", kMakeFailed);
        return -1;
    }
    // The start cluster, where the drive tells it (image drives).
    uint16_t cluster = 0;
    kvp::FindData fd;
    if (m_.findFirst(path, kAllEntries, fd) == 0 && fd.cluster <= 0xFFFF) cluster = uint16_t(fd.cluster);
    m_.findClose(fd);
    crit_.clear();
    const int k = tree_.insertChild(parent, name, cluster);
    keepingCritical([&] { if (hooks.listChanged) hooks.listChanged(parentDir); });
    if (k < 0) return -1;
    changed();
    return k;
}

// ---- remove ----

int DirOps::clearFiles(const std::string& path) {
    const char all[11] = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
    const int drive1 = path[0] - 'A' + 1;
    (void)m_.fcbDelete(drive1, 0, all);
    // What the FCB delete leaves: hidden, system and read-only files. The
    // names are gathered first: the search is not kept open over deletes.
    std::vector<std::pair<std::string, uint8_t>> rest;
    kvp::FindData fd;
    for (int rc = m_.findFirst(joinPath(path, "*.*"), kAllEntries, fd); rc == 0; rc = m_.findNext(fd)) {
        if (fd.attr & (kvp::kAttrDirectory | kvp::kAttrLabel)) continue;
        rest.emplace_back(fd.name, fd.link ? uint8_t(0) : fd.attr);
    }
    m_.findClose(fd);
    int left = 0;
    for (const auto& [name, attr] : rest) {
        if (crit_.pending()) return left + 1;
        const std::string file = joinPath(path, name);
        // A link's mark is its target's: the target outside is never changed.
        if (attr & kvp::kAttrReadOnly) (void)m_.setAttr(file, uint8_t(attr & ~kvp::kAttrReadOnly));
        if (m_.removeFile(file) != 0) ++left;
    }
    return left;
}

int DirOps::pass(int c, RemovalPass kind) {
    const int end = tree_.subtreeEnd(c);
    const bool whole = kind == RemovalPass::Try || kind == RemovalPass::SubtreeFiles || kind == RemovalPass::SawOff;
    const bool removes = kind == RemovalPass::Try || kind == RemovalPass::SawOff || kind == RemovalPass::ThisOnly;
    const bool clears = kind != RemovalPass::Try;
    // Which records are links, and which lie beyond one: those are never
    // entered nor touched, so nothing outside the directory is reached.
    const int span = whole ? end - c : 1;
    std::vector<uint8_t> link(size_t(span), 0), beyond(size_t(span), 0);
    std::vector<int> chain;   // the records above k within c's subtree
    for (int k = c; k < c + span; ++k) {
        while (!chain.empty() && tree_.level(chain.back()) >= tree_.level(k)) chain.pop_back();
        if (!chain.empty()) {
            const size_t up = size_t(chain.back() - c);
            beyond[size_t(k - c)] = link[up] || beyond[up];
        }
        if (!beyond[size_t(k - c)]) link[size_t(k - c)] = isLink(tree_.pathOf(k));
        chain.push_back(k);
    }
    crit_.clear();
    emptyFailed_ = false;
    int failures = 0;
    for (int i = c + span - 1; i >= c; --i) {
        if (crit_.pending()) {
            ++failures;
            continue;
        }
        if (beyond[size_t(i - c)]) continue;
        const bool isLinkRecord = link[size_t(i - c)] != 0;
        const std::string path = tree_.pathOf(i);
        bool ok = true;
        if (clears && !isLinkRecord) {
            if (m_.changeDir(path) != 0 || crit_.pending()) {
                ++failures;
                continue;
            }
            ok = clearFiles(path) == 0 && !crit_.pending();
        }
        if (removes) {
            (void)m_.changeDir(holderOf(path));
            ok = m_.removeDir(path) == 0 && !crit_.pending();
            if (ok) dropRecord(i);
        }
        if (!ok) {
            if (kind == RemovalPass::Try && !crit_.pending() && !holdsEntries(path)) emptyFailed_ = true;
            ++failures;
            if (kind == RemovalPass::Try && s_[kProfessionalMode]) break;
        }
    }
    return failures;
}

int DirOps::remove(int c, int& highlight) {
    if (c <= 0 || c >= tree_.count()) {
        dlg_.messageBox("", kRootNotRemovable);
        return kKeyEsc;
    }
    const std::string path = tree_.pathOf(c);
    const std::string holder = holderOf(path);
    const std::string remembered = dosCurrentDir(m_, path[0]);
    crit_.clear();
    const int rc = m_.changeDir(path);
    if (crit_.pending()) return -1;
    if (rc != 0) {
        (void)m_.changeDir(remembered);
        prune(c, highlight);
        return 0;
    }
    // DOS does not remove the directory it is in.
    (void)m_.changeDir(pathWithin(remembered, path) ? holder : remembered);
    const bool inside = pathWithin(current_, path);
    const int level = tree_.level(c);
    const int parent = tree_.parentOf(c);
    const int before = tree_.count();
    int result = 0;
    if (pass(c, RemovalPass::Try) > 0 && !crit_.pending()) {
        if (emptyFailed_) {
            // Not a matter of files: the disk refused to remove an empty
            // directory (a read-only parent, say). Deleting files would not help.
            dlg_.messageBox("Directory Error", kRemoveFailed);
            result = kKeyEsc;
        } else if (!s_[kProfessionalMode]) {
            dlg_.messageBox("Tip", kOnlyEmpty);
            result = kKeyEsc;
        } else {
            scr_.beep();
            const int answer = dlg_.question("!!! CAUTION !!!", std::string("NFOSY") + kEscChar, kCaution);
            RemovalPass kind = RemovalPass::Try;
            switch (answer) {
            case 'F': kind = RemovalPass::SubtreeFiles; break;
            case 'O': kind = RemovalPass::OnlyFiles; break;
            case 'S': kind = RemovalPass::SawOff; break;
            case 'Y': kind = RemovalPass::ThisOnly; break;
            default: result = kKeyEsc; break;
            }
            // The records may have moved: c is found again by its path.
            const int again = tree_.indexOfPath(path);
            if (kind != RemovalPass::Try && again < tree_.count()) {
                const int failed = pass(again, kind);
                if (failed > 0 && !crit_.pending() &&
                    (kind == RemovalPass::SubtreeFiles || kind == RemovalPass::SawOff))
                    dlg_.messageBox("Tip", kSomeLeft);
            }
        }
    }
    const bool gone = tree_.indexOfPath(path) >= tree_.count();
    if (gone) keepingCritical([&] { if (hooks.removed) hooks.removed(path); });
    if (inside) {
        // The file window's directory, or the nearest directory above it
        // that is still there.
        std::string target = current_;
        while (target.size() > holder.size() && m_.changeDir(target) != 0) target = holderOf(target);
        if (target != current_ || result != kKeyEsc) {
            if (hooks.showFiles) keepingCritical([&] { hooks.showFiles(target); });
            else current_ = target;
        }
    } else {
        if (m_.changeDir(remembered) != 0) (void)m_.changeDir(holder);
        keepingCritical([&] { if (hooks.listChanged) hooks.listChanged(holder); });
    }
    // A refused removal may still have removed empty directories below c
    // (which stays where it is).
    if (tree_.count() == before) {
        if (crit_.pending()) return -1;
        if (result == kKeyEsc) return result;
    }
    changed();
    if (result == kKeyEsc) return result;
    // The next sibling (or c itself when it stayed), else the sibling
    // before, else the parent.
    const int n = tree_.count();
    if (n == 1) {
        highlight = 0;
        return result;
    }
    for (int k = std::min(c, n); k < n; ++k) {
        if (tree_.level(k) < level) break;
        if (tree_[k].visible() && tree_.level(k) == level && tree_.parentOf(k) == parent) {
            highlight = k;
            return result;
        }
    }
    int prev = std::min(c, n) - 1;
    while (prev > 0 && !tree_[prev].visible()) --prev;
    highlight = prev > 0 && tree_.level(prev) == level ? prev : parent;
    return result;
}

// ---- prune ----

int DirOps::prune(int a, int& highlight) {
    if (a <= 0 || a >= tree_.count()) return 1;
    const std::string path = tree_.pathOf(a);
    dropRecord(a);
    changed();
    keepingCritical([&] { if (hooks.removed) hooks.removed(path); });
    keepingCritical([&] { if (hooks.listChanged) hooks.listChanged(holderOf(path)); });
    int h = std::min(a - 1, tree_.count() - 1);
    while (h > 0 && !tree_[h].visible()) --h;
    highlight = std::max(0, h);
    dlg_.messageBox("", kPruned);
    return 1;
}

// ---- rename ----

int DirOps::rename(int r, std::string& newPath, int* highlight) {
    if (r <= 0 || r >= tree_.count()) return -1;
    std::string answer = displayName(tree_[r].name);
    if (dlg_.inputLine(answer, -1, kRenameItemLine) == kKeyEsc) return kKeyEsc;
    return renameTo(r, answer, newPath, highlight, false);
}

int DirOps::renameTo(int r, const std::string& answer, std::string& newPath, int* highlight, bool quiet) {
    if (r <= 0 || r >= tree_.count()) return -1;
    const std::string oldPath = tree_.pathOf(r);
    const RecordName oldName = tree_[r].name;
    char pattern[11];
    specToPattern(upperAscii(answer), pattern);
    const RecordName name = applyNamePattern(oldName, pattern);
    if (name == oldName) return -1;
    const std::string holder = holderOf(oldPath);
    newPath = joinPath(holder, displayName(name));
    const std::string remembered = dosCurrentDir(m_, oldPath[0]);
    crit_.clear();
    if (pathWithin(remembered, oldPath)) (void)m_.changeDir(holder);
    const int rc = usableName(name) ? m_.rename(oldPath, newPath) : kvp::kErrAccessDenied;
    if (rc != 0 || crit_.pending()) {
        (void)m_.changeDir(remembered);
        if (!prunedIfGone(r, oldPath, highlight) && !quiet) dlg_.messageBox("", kIllegalName);
        return -1;
    }
    // The paths remembered inside the old directory follow it.
    auto follow = [&](const std::string& p) {
        return pathWithin(p, oldPath) ? newPath + p.substr(oldPath.size()) : p;
    };
    current_ = follow(current_);
    if (m_.changeDir(follow(remembered)) != 0) (void)m_.changeDir(holder);
    crit_.clear();
    // A record of the new name can only be a directory gone since the scan.
    int parent = r - 1;
    while (parent > 0 && tree_.level(parent) >= tree_.level(r)) --parent;
    if (const int stale = tree_.childNamed(parent, name); stale >= 0 && stale != r) {
        dropRecord(stale);
        r = tree_.indexOfPath(oldPath);
    }
    tree_.renameRecord(r, name);
    changed();
    keepingCritical([&] { if (hooks.renamed) hooks.renamed(oldPath, newPath); });
    keepingCritical([&] { if (hooks.listChanged) hooks.listChanged(holder); });
    return 0;
}

// ---- hiding ----

bool DirOps::hide(int& highlight, bool showColumn) {
    const int n = tree_.count();
    bool found = false;
    if (tree_.taggedCount > 0) {
        for (int i = 0; i < n;) {
            if (!tree_[i].tagged()) {
                ++i;
                continue;
            }
            found = true;
            const int end = tree_.subtreeEnd(i);
            for (int k = i; k < end; ++k) {
                tree_[k].setFlag(kHideBit, true);
                tree_[k].setFlag(kTagBit, false);
            }
            i = end;
        }
        for (int i = 0; i < n; ++i) tree_[i].setFlag(kTagBit, false);
        tree_.taggedCount = 0;
    } else if (!showColumn) {
        const int limit = tree_.level(highlight);
        tree_.setColumnLimit(limit);
        if (dlg_.question("", std::string("YN") + kEscChar, kHideColumns) != 'Y') return false;
        for (int i = 0; i < n; ++i)
            if (tree_.level(i) > limit) {
                tree_[i].setFlag(kColumnLimitBit, true);
                found = true;
            }
    } else {
        if (tree_.deepest() == 0) return false;
        const int c = tree_.columnLimit() + 1;
        tree_.setColumnLimit(c);
        for (int i = 0; i < n; ++i) {
            if (!tree_[i].visible() || tree_.level(i) != c - 1) continue;
            found = true;
            const int end = tree_.subtreeEnd(i);
            for (int k = i + 1; k < end; ++k)
                if (tree_.level(k) == c) tree_[k].setFlag(kColumnLimitBit, false);
        }
    }
    if (!found) return false;
    // The highlight goes to its nearest visible ancestor.
    int h = std::clamp(highlight, 0, n - 1);
    while (h > 0 && !tree_[h].visible()) {
        int p = h - 1;
        while (p > 0 && tree_.level(p) >= tree_.level(h)) --p;
        h = p;
    }
    highlight = h;
    changed();
    return true;
}

bool DirOps::expose(int highlight) {
    const int end = tree_.subtreeEnd(highlight);
    bool found = false;
    for (int k = highlight + 1; k < end; ++k)
        if (!tree_[k].visible()) {
            tree_[k].setFlag(kHideBit, false);
            tree_[k].setFlag(kColumnLimitBit, false);
            found = true;
        }
    if (found) changed();
    return found;
}

}  // namespace kv
