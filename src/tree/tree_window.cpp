/*
 * Runs the directory-tree window: it paints part of a table of directory records and carries out
 * the keys typed in it. run() prepares the tree and settings, then loops: a key is read,
 * translate() turns it into a command, and dispatch() performs it and says whether to leave.
 * Handlers share the highlighted index hl_, the top row top_ and the leftmost level firstLevel_,
 * and repaint through moveTo() or fullRedraw(). Since hl_ is an index into the table, a handler
 * that adds or removes records must fix hl_ and have the rows laid out before painting.
 * chooseDestination() wraps run() to return a chosen path.
 */
#include "tree/tree_window.h"

#include <algorithm>
#include <cstdio>

#include "system/names.h"

namespace kv {

namespace {

// The rows are bar styles 1 to 9, found at style minus one. Another style also needs the limit of
// 9 changed in treeBars(), run() and the wrap-around sums of customize().
constexpr TreeBars kBars[9] = {
    {0xB3, 0xC4, 0xC0, 0xC2, 0xC3}, {0xBA, 0xCD, 0xC8, 0xCB, 0xCC}, {0xB3, 0xCD, 0xD4, 0xD1, 0xC6},
    {0xBA, 0xC4, 0xD3, 0xD2, 0xC7}, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB}, {0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1}, {0xB0, 0xB0, 0xB0, 0xB0, 0xB0}, {'|', '-', '+', '+', '|'},
};

// In step with kMenuLabels: menuItem_ indexes both. The count of 12 is repeated in drawMenu(),
// menuStep() and menuTo().
constexpr const char* kMenuDescriptions[12] = {
    "Copy tagged directories to another drive",
    "Expose hidden child directories",
    "Find a directory with desired name",
    "Graft tagged directories onto another directory",
    "Hide tagged directories from view",
    "Move tagged directories to another drive",
    "Make a New child directory",
    "Print this directory tree",
    "Rename the highlighted directory",
    "Scan disk to grow directory tree",
    "Tag this directory and all children of it",
    "Untag this directory and all children of it",
};

// The \x escapes are the arrow characters of the PC character set. A \x escape swallows the hex
// digits that follow it, so the next character in the literal has to be something else, such as
// the spaces and brackets used here.
constexpr const char* kKeyHelpText =
    "\r       [Esc] - Return to file information screen (same as Q)\r     [Enter] - Show files in "
    "highlighted directory\r[Ctrl+Enter] - Choose highlighted menu item\r         [#] - Show directory "
    "statistics\r     [Space] - Tag/Untag highlighted directory, move to next\r      [+, -] - Go to "
    "next, previous directory\r [PgUp, PgDn, Home, End, \x18 \x19 \x1b \x1a] - Move highlight\r\r      "
    "[F1] - Get complete help on directories\r      [F2] - Display KV command-line switches and "
    "settings\r      [F4] - Customize tree\r      [F5] - Scan subtree of highlighted directory\r  "
    "[L],[F6] - Change to another disk (same as [Shift+drive])\r      [F7] - Delete highlighted "
    "directory (same as [Ctrl+K])\r      [F8] - Flip whether [Enter \x1b \x1a] affect Menu or Tree\r  "
    "    [F9] - Save Tree (overrides /K command-line switch)\r     [F10] - Change what files are visible";

constexpr const char* kCustomizeText =
    "[\x18, \x19]- Change tree bars  [\x1a, \x1b]- Change tree type  [Enter]- Keep  [Esc]- Quit";
constexpr const char* kFoundText = "[S] - continue search  [Esc] - Select  [Enter] - Show Files";
constexpr const char* kPrunedText = "\r Directory does not exist.\r\r Tree has been pruned.";
constexpr const char* kGoneText = "\r Directory does not exist.";
constexpr int kFindDirectoryLine = 1;

// The thousands separator of the country settings.
char separatorOf(const Settings& s) {
    // An index outside 0 to 2 falls back to the first separator instead of reading elsewhere in
    // the settings.
    int i = s[kThousandsIndex];
    if (i < 0 || i > 2) i = 0;
    return s.thousandsSeparators[size_t(i)];
}

// A separator goes before a digit when the digits left, that one included, are a multiple of
// three. 1234567 has 7 digits, so it is split at i = 1 and i = 4 into 1,234,567. The test on i
// keeps 123456 from starting with a separator.
std::string withSeparators(uint64_t v, char separator) {
    std::string digits = std::to_string(v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// A matcher of the specs of text (":" or ";" between them) through the
// 11-character patterns, for when no file-spec compiler is connected.
std::function<bool(const RecordName&)> patternMatcher(const std::string& text) {
    std::vector<std::array<char, 11>> patterns;
    size_t start = 0;
    // The test is <= because the last part may start right at the end of the text: after "A*;"
    // start is 3, the size, and the part is empty and skipped. A start of size + 1 marks that no
    // separator was left and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of(":;", start);
        std::string e = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        if (e.empty()) continue;
        for (char& c : e) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        std::array<char, 11> p{};
        specToPattern(e, p.data());
        patterns.push_back(p);
    }
    // The patterns are captured by value, because the matcher outlives this call. Text without any
    // spec leaves the list empty and the matcher then accepts nothing, which is why find() passes
    // "*.*" for an empty answer.
    return [patterns](const RecordName& name) {
        char n11[11];
        std::copy(name.begin(), name.end(), n11);
        for (const auto& p : patterns)
            if (compareWithPattern(n11, p.data()) == 0) return true;
        return false;
    };
}

}  // namespace

// Out-of-range styles take the nearest valid one: 0 gives style 1 and 12 gives style 9.
TreeBars treeBars(int style) { return kBars[std::clamp(style, 1, 9) - 1]; }

TreeWindow::TreeWindow(kvp::Machine& machine, Screen& screen, Keyboard& keyboard, Dialogs& dialogs,
                       Settings& settings, CriticalState& critical, DirTree& tree, DiskLogger& logger)
    : m_(machine), scr_(screen), kb_(keyboard), dlg_(dialogs), s_(settings), crit_(critical), tree_(tree),
      log_(logger) {}

// ---- movement over the visible records ----

int TreeWindow::nextVisible(int i) const {
    // Steps before testing, so record i itself is not considered. count() means there is no
    // further visible record; callers compare with it before using the index.
    for (++i; i < tree_.count(); ++i)
        if (tree_[i].visible()) return i;
    return tree_.count();
}

int TreeWindow::prevVisible(int i) const {
    // Mirror of nextVisible(), with -1 for none. Passing count() starts the search at the last
    // record, as lastVisible() does.
    for (--i; i >= 0; --i)
        if (tree_[i].visible()) return i;
    return -1;
}

int TreeWindow::lastVisible() const { return std::max(0, prevVisible(tree_.count())); }

// The next visible record not deeper than i is i's next sibling when it
// has i's level.
bool TreeWindow::isLastChild(int i) const {
    // With levels 1, 2, 2, 1 at records 1 to 4, record 3 is a last child because record 4 is at
    // level 1, while record 2 is not because record 3 shares its level. Running off the table also
    // counts as last.
    const int k = tree_.searchForward(i, tree_.level(i), Relation::NotDeeper);
    return k >= tree_.count() || tree_.level(k) < tree_.level(i);
}

bool TreeWindow::isFirstChild(int i) const {
    // The nearest earlier visible record that is not deeper decides: a lower level means the
    // parent was met before any sibling, an equal level means a sibling comes first. The root has
    // nothing before it and gives true.
    for (int k = i - 1; k >= 0; --k)
        if (tree_[k].visible() && tree_.level(k) <= tree_.level(i)) return tree_.level(k) < tree_.level(i);
    return true;
}

// ---- drawing ----

int TreeWindow::cellX(int level) const {
    // Zero-based cell of a level. In the type without columns a level is 3 cells wide, so level 4
    // with firstLevel_ 2 starts at cell 6. Levels left of firstLevel_ give negative cells, which
    // the put callbacks drop.
    return (level - firstLevel_) * (tree_.treeType == 0 ? tree_.columnWidth() : 3);
}

void TreeWindow::updateScroll() {
    const int vc = tree_.visibleColumns();
    const int level = tree_.level(hl_);
    // Scrolls sideways just far enough to show the highlight. With 5 visible columns, level 5
    // leaves firstLevel_ at 0 and level 7 makes it 2. top_ is not touched here.
    firstLevel_ = level <= vc ? 0 : level - vc;
}

// Without centre, top_ stays as the caller set it. With it, row 30 in a window of 20 rows gives
// top_ 20. updateScroll() must come first because the cell positions depend on firstLevel_, and
// drawStatus() must follow drawMenu() because it writes over the description row the menu fills.
void TreeWindow::fullRedraw(bool centre) {
    updateScroll();
    if (centre) top_ = std::max(0, tree_[hl_].row() - windowRows() / 2);
    scr_.clearRows(geometry.firstRow, geometry.lastRow, scr_.fileAreaColor());
    drawMenu();
    drawTree();
    drawStatus();
}

void TreeWindow::drawTree() {
    // Rows never decrease along the table: find the first record of the top
    // row by halving.
    int lo = 0, hi = tree_.count();
    // Records before lo lie above top_, and those from hi on do not. Several records can share a
    // row, and the halving ends at the first of them, so the row is painted from its start.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (tree_[mid].row() < top_) lo = mid + 1;
        else hi = mid;
    }
    const int bottom = top_ + windowRows();
    for (int i = lo; i < tree_.count(); ++i) {
        const DirRecord& r = tree_[i];
        if (!r.visible()) continue;
        // As rows never decrease, the first visible record below the window ends the paint. A
        // level scrolled off to the left skips just its own record, since deeper ones after it may
        // still be on screen.
        if (r.row() >= bottom) break;
        if (r.level < firstLevel_) continue;
        drawRecord(i, geometry.firstRow + r.row() - top_);
    }
    drawCaption();
    painted_ = hl_;
    paintHighlight(hl_, true);
    drawPathLine();
    // A changed tree is handed over after being painted, so an operation needs only to set changed
    // and redraw, as enter() does after pruning. F9 passes true instead of false.
    if (tree_.changed && hooks.storeTree) hooks.storeTree(false);
}

void TreeWindow::drawRecord(int i, int y) {
    const uint8_t a = scr_.fileAreaColor();
    const int width = scr_.columns();
    // renderRecord() counts cells from 0 and the screen counts columns from 1. Cells beyond either
    // edge are dropped, so long names and scrolled levels need no checks of their own.
    renderRecord(i, [&](int x, uint8_t c) {
        if (x >= 0 && x < width) scr_.putChar(x + 1, y, c, a);
    });
}

// Composes one record for both the screen and renderRows(), sending each character to put. From
// the level's cell on, it uses one cell for the bar, one for the tag mark, one blank, and then the
// name.
void TreeWindow::renderRecord(int i, const std::function<void(int x, uint8_t c)>& put) const {
    const TreeBars b = treeBars(s_[kBarStyle]);
    const int x = cellX(tree_.level(i));
    const bool column = tree_.treeType == 0;
    const bool first = column && i > 0 && isFirstChild(i);
    if (i > 0) {
        const bool last = isLastChild(i);
        // In the column layout a first child continues its parent's line: a plain horizontal when
        // it is the only child, a tee down when siblings follow. Other records hang from the
        // vertical, with a corner for the last child and a tee right otherwise.
        put(x, first ? (last ? b.horizontal : b.teeDown) : (last ? b.corner : b.teeRight));
    }
    // A tag mark takes the place of the horizontal. The root has no branch leading to it and shows
    // a blank when untagged.
    put(x + 1, tree_[i].tagged() ? uint8_t(s_[kTagChar]) : i == 0 ? ' ' : b.horizontal);
    put(x + 2, ' ');
    const std::string name = i == 0 ? tree_.pathOf(0) : displayName(tree_[i].name);
    for (size_t k = 0; k < name.size(); ++k) put(x + 3 + int(k), uint8_t(name[k]));
    if (column) {
        const int next = nextVisible(i);
        // The next visible record being deeper means a child follows in the next column, so the
        // gap after the name is filled with a line. With a column width of 16, a 5-character name
        // at x 0 ends at cell 7, and cells 8 to 15 are filled.
        if (next < tree_.count() && tree_.level(next) > tree_.level(i))
            for (int c = x + 3 + int(name.size()); c < x + tree_.columnWidth(); ++c) put(c, b.horizontal);
    }
    // A first child in the column layout is on its parent's line, where the parent has dealt with
    // the verticals. Drawing them again here could put a plain vertical over the parent's own tee.
    if (!first) renderVerticals(i, put);
}

// A vertical at the column of every level above i whose branch goes on
// below i's row: the next visible record not deeper than that level has it.
void TreeWindow::renderVerticals(int i, const std::function<void(int x, uint8_t c)>& put) const {
    const uint8_t v = treeBars(s_[kBarStyle]).vertical;
    // Level 0 has no branch to continue, and levels below firstLevel_ are scrolled off, so the
    // search stops above both.
    const int lowest = std::max(1, firstLevel_);
    int open = tree_.level(i) - 1;   // the deepest level still undecided
    for (int k = i + 1; k < tree_.count() && open >= lowest; ++k) {
        if (!tree_[k].visible() || tree_.level(k) > open) continue;
        const int l = tree_.level(k);
        if (l >= lowest) put(cellX(l), v);
        // Coming back to level l closes the levels between l and the old open one. For a record at
        // level 3 followed by levels 3 and 1, the first is skipped as deeper than 2; the second
        // puts a vertical at level 1 only, and level 2 gets none.
        open = l - 1;
    }
}

std::vector<TreeWindow::RowText> TreeWindow::renderRows() {
    // cellX() subtracts firstLevel_, so it is set to 0 to get the whole tree rather than the
    // scrolled part. It must be put back before returning, as the window's painting relies on it.
    const int keepFirst = firstLevel_;
    firstLevel_ = 0;
    std::vector<RowText> rows;
    for (int i = 0; i < tree_.count(); ++i) {
        if (!tree_[i].visible()) continue;
        const size_t row = size_t(std::max(0, tree_[i].row()));
        if (rows.size() <= row) rows.resize(row + 1);
        rows[row].records.push_back(i);
        // Records that share a row write into the same string, so the row's text is built up piece
        // by piece, and the indices in records tell which directories it holds.
        std::string& text = rows[row].text;
        renderRecord(i, [&](int x, uint8_t c) {
            if (x < 0) return;
            // A line grows with blanks up to the cell written, so gaps between columns stay as
            // spaces. There is no limit on the right, unlike on the screen.
            if (text.size() <= size_t(x)) text.resize(size_t(x) + 1, ' ');
            text[size_t(x)] = char(c);
        });
    }
    firstLevel_ = keepFirst;
    return rows;
}

// "Drive" under the root of the column layout, with an arrow up at it.
void TreeWindow::drawCaption() {
    // The caption uses tree rows 1 and 2 in the root's column, where no bars are drawn because
    // verticals start at level 1. With top_ 2 the arrow falls above the window and is skipped,
    // while the word is on its first row.
    if (tree_.treeType != 0 || firstLevel_ != 0 || top_ > 2 || s_[kProfessionalMode]) return;
    const uint8_t a = scr_.fileAreaColor();
    const int arrowY = geometry.firstRow + 1 - top_, wordY = geometry.firstRow + 2 - top_;
    if (arrowY >= geometry.firstRow && arrowY <= geometry.lastRow) scr_.putChar(4, arrowY, 0x18, a);
    if (wordY >= geometry.firstRow && wordY <= geometry.lastRow) scr_.writeText(2, wordY, "Drive", a);
}

void TreeWindow::paintHighlight(int i, bool on) {
    const DirRecord& r = tree_[i];
    const int row = r.row();
    // Records outside the window are ignored, so moveTo() can take the highlight off the old
    // record without checking where it is.
    if (!r.visible() || r.level < firstLevel_ || row < top_ || row >= top_ + windowRows()) return;
    const int y = geometry.firstRow + row - top_;
    const int x = cellX(r.level);
    const int len = i == 0 ? 3 : displayLength(r.name);
    const uint8_t a = on ? scr_.dirHilightColor() : scr_.fileAreaColor();
    const TreeBars b = treeBars(s_[kBarStyle]);
    const int width = scr_.columns();
    if (x + 1 < width)
        scr_.putChar(x + 2, y, r.tagged() ? uint8_t(s_[kTagChar]) : i == 0 ? ' ' : b.horizontal,
                     scr_.fileAreaColor());
    // Colours the name with one cell on either side: a 5-character name at x 0 fills cells 3 to 7,
    // and cells 2 to 8 are coloured. The tag cell before it was written just above in the ordinary
    // colour.
    for (int c = x + 2; c <= x + 3 + len && c < width; ++c) scr_.putAttr(c + 1, y, a);
}

// Rewrites the description row too, so status text there is replaced until drawStatus() runs
// again.
void TreeWindow::drawMenu() {
    const int y = geometry.menuRow;
    const std::string title = "DirTree Options:";
    scr_.writeField(1, y, title, int(title.size()) + 1, scr_.normalMenuColor());
    int x = int(title.size()) + 2;
    for (int k = 0; k < 12; ++k) {
        const std::string label = kMenuLabels[k];
        scr_.writeMenuItem(x, y, label, k == menuItem_ ? 2 : 0, 0, int(label.size()));
        scr_.writeField(x + int(label.size()), y, " ", 1, scr_.normalMenuColor());
        x += int(label.size()) + 1;
    }
    const std::string focus = std::string("F8=") + (menuFocus_ ? "Menu" : "Tree");
    const int w = scr_.columns();
    // The column at which the focus text ends flush with the right edge: 7 characters on 80
    // columns start at 74 and end at 80.
    const int fx = w - int(focus.size()) + 1;
    if (x < w + 1) scr_.writeField(x, y, "", w + 1 - x, scr_.normalMenuColor());
    scr_.writeField(1, geometry.descRow, kMenuDescriptions[menuItem_], 59, scr_.descriptionColor());
    // The focus goes at the right end of the menu line; when the items
    // fill it (80 columns), at the right end of the row below.
    if (x <= fx) scr_.writeText(fx, y, focus, scr_.normalMenuColor());
    else {
        scr_.writeField(60, geometry.descRow, "", w - 59, scr_.descriptionColor());
        scr_.writeText(fx, geometry.descRow, focus, scr_.descriptionColor());
    }
}

// Messages share one row and later ones win: the tagged size or the browse note first, then the
// customizing or search prompt, then the destination fields. When none applies, the menu
// description drawn earlier stays.
void TreeWindow::drawStatus() {
    const int y = geometry.descRow;
    const int w = scr_.columns();
    if (taggedBytes_ != 0) {
        const std::string total = withSeparators(taggedBytes_, separatorOf(s_));
        scr_.writeField(1, y, "Size", w, scr_.descriptionColor());
        scr_.writeText(w - int(total.size()) + 1, y, total, scr_.descriptionColor());
    }
    else if (context_ == TreeContext::Browse && hooks.treeNote) {
        const std::string note = hooks.treeNote();
        if (!note.empty()) scr_.writeField(1, y, note, w, scr_.fileAreaColor());
    }
    if (customizing_) scr_.writeField(1, y, kCustomizeText, w, scr_.descriptionColor());
    else if (context_ == TreeContext::SearchTags)
        scr_.writeField(1, y, "Please Tag the directories you want searched", w, scr_.descriptionColor());
    if (context_ == TreeContext::Destination) {
        if (!source_.empty()) {
            scr_.writeField(1, y, "Source>> ", 9, scr_.descriptionColor());
            // The three fields fill the row exactly. On 80 columns the label takes 1 to 9, the
            // source 53 columns from 10 to 62, and the prompt the 18 from 63 to 80.
            scr_.writeField(10, y, source_, w - 9 - 18, scr_.descriptionColor());
        }
        // Bit 7 of a PC text attribute means blinking or a bright background, depending on the
        // video mode.
        scr_.writeField(w - 17, y, "Select Destination", 18, uint8_t(scr_.hilightedColor() | 0x80));
    }
}

void TreeWindow::drawPathLine() {
    const int y = geometry.pathRow;
    const int w = scr_.columns();
    const uint8_t a = scr_.totalsTextColor();
    scr_.writeField(1, y, " Path >> ", 9, a);
    scr_.writeField(10, y, tree_.pathOf(hl_), w - 9, a);
    // The ident lies over the right end of the path field, so it hides the tail of a long path. It
    // is left out when it would fill the field or more.
    if (!ident.empty() && int(ident.size()) < w - 9) scr_.writeText(w - int(ident.size()) + 1, y, ident, a);
    // Kept here because both an in-window move and a full redraw pass through this line, so the
    // tree's lastCluster follows the highlight.
    tree_.lastCluster = tree_[hl_].cluster;
}

// Picks the cheapest repaint. A change of firstLevel_ shifts the cells of the whole window and
// needs a full redraw; a move within the window just recolours two records and rewrites the path
// line. Indices out of range are clamped to the table.
void TreeWindow::moveTo(int i) {
    i = std::clamp(i, 0, tree_.count() - 1);
    const int oldLevel = firstLevel_;
    const int old = hl_;
    hl_ = i;
    updateScroll();
    const int row = tree_[i].row(), rows = windowRows();
    if (firstLevel_ != oldLevel) return fullRedraw(true);
    if (row >= top_ && row < top_ + rows) {
        if (old != i) paintHighlight(old, false);
        paintHighlight(i, true);
        painted_ = i;
        drawPathLine();
        return;
    }
    // Just off the window: scroll by the rows needed; farther: centre.
    if (row < top_ && top_ - row < rows / 2) top_ = row;
    else if (row >= top_ + rows && row - (top_ + rows) < rows / 2) top_ = row - rows + 1;
    else return fullRedraw(true);
    fullRedraw(false);
}

// ---- tags ----

void TreeWindow::setTag(int i, bool on) {
    // Setting a tag twice must not count the directory twice, so an unchanged tag returns at once.
    // The flag and taggedCount change together; the file and byte totals follow only when their
    // counting is switched on.
    if (tree_[i].tagged() == on) return;
    tree_[i].setFlag(kTagBit, on);
    tree_.taggedCount += on ? 1 : -1;
    if (!s_[kShowTaggedDirSize] || context_ == TreeContext::SearchTags || !hooks.countFiles) return;
    int files = 0;
    uint64_t bytes = 0;
    hooks.countFiles(tree_.pathOf(i), files, bytes);
    if (on) {
        taggedFiles_ += files;
        taggedBytes_ += bytes;
    } else {
        // Untagging counts the directory as it is now, which may be more than was added at tagging
        // time. Both totals stop at 0; for the unsigned bytes this also prevents wrapping, as in
        // taking 700 from 500.
        taggedFiles_ = std::max(0, taggedFiles_ - files);
        taggedBytes_ = bytes > taggedBytes_ ? 0 : taggedBytes_ - bytes;
    }
}

void TreeWindow::toggleTag(int i) {
    setTag(i, !tree_[i].tagged());
    // drawRecord() does not check the row itself, so the record has to be in the window, as the
    // highlighted one is. It paints in the ordinary colour, so the highlight goes on afterwards.
    drawRecord(i, geometry.firstRow + tree_[i].row() - top_);
    paintHighlight(i, true);
    drawStatus();
}

void TreeWindow::tagSubtree(int i, bool on) {
    const int end = tree_.subtreeEnd(i);
    if (i == 0) {
        // The whole disk is not counted: the total is cleared instead.
        for (int k = 0; k < end; ++k)
            if (tree_[k].visible() && tree_[k].tagged() != on) {
                tree_[k].setFlag(kTagBit, on);
                tree_.taggedCount += on ? 1 : -1;
            }
        taggedFiles_ = 0;
        taggedBytes_ = 0;
    } else {
        // Going through setTag() adds or takes off the files of each directory whose tag changes.
        // Hidden directories keep the tag they have.
        for (int k = i; k < end; ++k)
            if (tree_[k].visible()) setTag(k, on);
    }
    fullRedraw(false);
}

void TreeWindow::clearTags() {
    // Hidden records are included, so no flag is left over once taggedCount is 0. Nothing is
    // repainted; that is left to the caller.
    for (int i = 0; i < tree_.count(); ++i) tree_[i].setFlag(kTagBit, false);
    tree_.taggedCount = 0;
    taggedFiles_ = 0;
    taggedBytes_ = 0;
}

// ---- the menu ----

void TreeWindow::menuStep(int delta) {
    // Adding 12 keeps the sum from going negative: a step back from item 0 gives 11, and a step on
    // from 11 gives 0.
    menuItem_ = (menuItem_ + delta + 12) % 12;
    drawMenu();
}

void TreeWindow::menuTo(char letter) {
    for (int k = 0; k < 12; ++k)
        if (kMenuLabels[k][0] == letter && k != menuItem_) {
            menuItem_ = k;
            drawMenu();
            return;
        }
}

// ---- keys ----

// No clock: the row below the menu is the tree's own.
uint16_t TreeWindow::readTreeKey() { return kb_.readKey(false, true, {}); }

// The key the table below acts on.
uint16_t TreeWindow::translate(uint16_t raw, uint16_t shift) {
    // A menu choice becomes the first letter of its label, so dispatch() treats it as if the
    // letter had been typed. It is tested before the drives and the letter mappings.
    if (raw == kKeyCtrlEnter || (raw == kKeyEnter && menuFocus_)) return uint16_t(uint8_t(kMenuLabels[menuItem_][0]));
    // Shift (or the Alt/Ctrl lock) with a drive's letter changes to that disk.
    if (const char drive = kb_.shiftedDrive(raw, shift, true)) return uint16_t(0xFF00 | uint8_t(drive));
    uint16_t key = kb_.normalize(raw);
    if (key == 'L') return kKeyF6;
    if (key == 'W') key = 'F';
    if (key < 0x100 && key >= 'A' && key <= 'Z') menuTo(char(key));
    return key;
}

// path_ keeps the address of currentPath for changeDisk(), so the string must live until run()
// returns.
TreeEnd TreeWindow::run(std::string& currentPath, TreeContext context) {
    path_ = &currentPath;
    context_ = context;
    end_ = TreeEnd{};
    // Corrected in the settings themselves, because customize() does arithmetic on the stored
    // value.
    s_[kBarStyle] = std::clamp(int(s_[kBarStyle]), 1, 9);
    tree_.treeType = s_[kTreeType] ? 1 : 0;
    tree_.screenWidth = scr_.columns();
    hl_ = log_.growToPath(currentPath);
    menuItem_ = kMenuNew;
    menuFocus_ = false;
    customizing_ = false;
    clearTags();
    if (s_[kValidateTree] && context == TreeContext::Browse && hooks.validateOnEntry) hooks.validateOnEntry(hl_);
    // The validation hook may have altered the table, so the index is brought into range before
    // the rows are laid out and the window is centred on it.
    hl_ = std::clamp(hl_, 0, tree_.count() - 1);
    tree_.layout();
    fullRedraw(true);
    for (;;) {
        // A pending critical error is shown before the next key is read, and the redraw repairs
        // what the box covered.
        if (crit_.pending()) {
            dlg_.dosErrorBox(false);
            fullRedraw(false);
        }
        // While a type-ahead search is active it takes the keys itself, and translate() and
        // dispatch() are not reached.
        if (search().active()) {
            typeAheadKey();
            continue;
        }
        uint16_t raw = readTreeKey();
        uint16_t key = translate(raw, kb_.lastShiftFlags());
        if (key == '/' || key == '?') {
            const int closed = dlg_.textScreen(kKeyHelpText);
            fullRedraw(false);
            // The key that closed the help also acts as a command, so T on the help screen tags
            // the subtree. Esc, or a closing value of kKeyNotTaken, just returns to the tree.
            if (closed == kKeyNotTaken || closed == kKeyEsc) continue;
            key = translate(uint16_t(closed), 0);
        }
        if (dispatch(key) == Step::Leave) break;
    }
    return end_;
}

TreeWindow::Step TreeWindow::dispatch(uint16_t key) {
    const int n = tree_.count();
    if (key >= 0xFF41 && key <= 0xFF5A) {
        changeDisk(char(key & 0xFF));
        return Step::Stay;
    }
    switch (key) {
    case kKeyEsc:
    case 'Q':
        // A tree kept aside while another table was worked on (graft mode)
        // comes back; destination mode puts its own back when it ends.
        if (tree_.hasCopy() && context_ != TreeContext::Destination) tree_.restoreCopy(&hl_);
        // Q reports Esc as well, so a caller needs to tell apart just Esc and Enter.
        end_.key = kKeyEsc;
        return Step::Leave;
    case kKeyEnter:
        return enter();
    case ' ':
        toggleTag(hl_);
        // Tagging steps on to the next directory of the same level, so repeated presses tag
        // siblings. With none left the highlight stays.
        if (const int k = tree_.searchForward(hl_, tree_.level(hl_), Relation::Same); k < n) moveTo(k);
        return Step::Stay;
    case 'T':
        tagSubtree(hl_, true);
        return Step::Stay;
    case 'U':
        if (tree_.taggedCount > 0) tagSubtree(hl_, false);
        return Step::Stay;
    case '+': {
        const int k = nextVisible(hl_);
        // Past the last visible record the highlight wraps to the root; the minus key wraps the
        // other way.
        moveTo(k < n ? k : 0);
        return Step::Stay;
    }
    case '-':
        moveTo(hl_ == 0 ? lastVisible() : std::max(0, prevVisible(hl_)));
        return Step::Stay;
    case kKeyUp:
    case kKeyDown:
    case kKeyRight:
    case kKeyLeft:
    case kKeyBackspace:
    case kKeyCtrlP:
    case kKeyCtrlLeft:
    case kKeyCtrlRight:
        lineMove(key);
        return Step::Stay;
    case kKeyHome:
        moveTo(0);
        return Step::Stay;
    case kKeyEnd:
        moveTo(lastVisible());
        return Step::Stay;
    case kKeyPgUp:
        pageUp();
        return Step::Stay;
    case kKeyPgDn:
        pageDown();
        return Step::Stay;
    case '#':
        statistics();
        return Step::Stay;
    case 'F':
        return find();
    case 'P':
        printTree();
        return Step::Stay;
    case 'S':
        scanAll();
        return Step::Stay;
    case kKeyF5:
        rescanSubtree();
        return Step::Stay;
    case kKeyF6: {
        const char c = askDisk();
        if (c >= 'A' && c <= 'Z') changeDisk(c);
        return Step::Stay;
    }
    case kKeyAltBackslash:
    case kKeyAltSlash:
        relogCurrent();
        return Step::Stay;
    case kKeyF1:
    case kKeyF2:
    case kKeyF9:
    case kKeyF10: {
        const std::function<void()>& hook = key == kKeyF1   ? hooks.help
                                            : key == kKeyF2 ? hooks.settingsSummary
                                            : key == kKeyF9 ? hooks.saveSettings
                                                            : hooks.visibility;
        // The tree is stored before the settings hook runs, and also when no such hook is
        // connected.
        if (key == kKeyF9 && hooks.storeTree) hooks.storeTree(true);
        if (hook) hook();
        if (key == kKeyF10) {
            // What counts as a file changed: count the tagged directories again.
            taggedFiles_ = 0;
            taggedBytes_ = 0;
            for (int i = 0; i < n; ++i)
                if (tree_[i].tagged()) {
                    // setTag() does nothing for a directory already tagged, so the flag and its
                    // count are taken off first. setTag() restores both and adds the files anew,
                    // leaving taggedCount as it was.
                    tree_[i].setFlag(kTagBit, false);
                    --tree_.taggedCount;
                    setTag(i, true);
                }
        }
        fullRedraw(false);
        return Step::Stay;
    }
    case kKeyF4:
        customize();
        return Step::Stay;
    case kKeyCtrlV:
        if (scr_.modes().size() <= 1) {
            dlg_.errorBox("\r No EGA/VGA detected");
            fullRedraw(false);
        } else {
            scr_.nextVideoMode();
            screenChanged();
        }
        return Step::Stay;
    case kKeyRowsChanged: {
        // 0060h is both the code of a changed row count and the ` key: when
        // the screen already has the size the BIOS reports, it was the key,
        // which goes back to the video mode of the program's start.
        const int rows = scr_.rows(), columns = scr_.columns();
        scr_.syncGeometry();
        const bool typed = scr_.rows() == rows && scr_.columns() == columns;
        if (typed && scr_.modes().size() > 1 && startVideoMode >= 0 && startVideoMode < int(scr_.modes().size()))
            scr_.setVideoMode(startVideoMode);
        screenChanged();
        return Step::Stay;
    }
    case kKeyF8:
        menuFocus_ = !menuFocus_;
        drawMenu();
        return Step::Stay;
    case '=':
        if (n > 1) search().start(n);
        return Step::Stay;
    case 'N':
    case 'R':
    case 'H':
    case '<':
    case 'O':
    case '>':
    case 'E':
    case kKeyF7:
    case kKeyDel:
    case kKeyCtrlK:
        directoryCommand(key);
        return Step::Stay;
    default:
        break;
    }
    if (const char c = altJumpChar(key)) {
        int k = hl_;
        if (altJump(c, directoryNames(), k)) moveTo(k);
    }
    // Copy, move and graft answer as their commands do until they are
    // built: the menu highlight has moved to the item, nothing else happens.
    return Step::Stay;
}

// Printing may lay the tree out in another type: the window's own type and
// tagged-file count come back afterwards.
void TreeWindow::printTree() {
    if (!hooks.printTree) return;
    const int type = tree_.treeType;
    const int files = taggedFiles_;
    const uint64_t bytes = taggedBytes_;
    hooks.printTree();
    // The type has to be back before layout(), so that the rows painted next belong to the
    // window's own type.
    tree_.treeType = type;
    taggedFiles_ = files;
    taggedBytes_ = bytes;
    tree_.layout();
    fullRedraw(false);
}

void TreeWindow::lineMove(uint16_t key) {
    const int n = tree_.count();
    const int level = tree_.level(hl_);
    // Ctrl with an arrow works the menu whatever the focus. Plain Left and Right do so only with
    // the focus on the menu, while Up and Down stay with the tree.
    const bool menuKeys = menuFocus_ || key == kKeyCtrlLeft || key == kKeyCtrlRight;
    if (menuKeys && (key == kKeyLeft || key == kKeyRight || key == kKeyCtrlLeft || key == kKeyCtrlRight))
        return menuStep(key == kKeyRight || key == kKeyCtrlRight ? 1 : -1);
    // The next record of the same level or, failing that, the first child; -1 when there is
    // neither. Down uses it directly, while Right looks for a deeper record first and steps the
    // menu when both fail.
    auto down = [&]() {
        const int k = tree_.searchForward(hl_, level, Relation::Same);
        if (k < n) return k;
        const int next = nextVisible(hl_);
        return next < n && tree_.level(next) > level ? next : -1;
    };
    switch (key) {
    case kKeyUp:
        return moveTo(tree_.searchBack(hl_, level, Relation::Same));
    case kKeyDown:
        if (const int k = down(); k >= 0) moveTo(k);
        return;
    case kKeyRight: {
        int k = tree_.searchForward(hl_, level, Relation::Deeper);
        if (k >= n) k = down();
        if (k >= 0) moveTo(k);
        else menuStep(1);
        return;
    }
    default:   // Left, Backspace, Ctrl+P
        if (hl_ == 0) return menuStep(-1);
        return moveTo(tree_.parentOf(hl_));
    }
}

// Moves to record i with the window's top row at newTop.
void TreeWindow::jumpTo(int i, int newTop) {
    // An unchanged top lets moveTo() repaint just the highlight. Otherwise hl_ must be set before
    // fullRedraw(), which derives the sideways scroll from it.
    if (newTop == top_) return moveTo(i);
    top_ = newTop;
    hl_ = i;
    fullRedraw(false);
}

void TreeWindow::pageUp() {
    const int row = tree_[hl_].row();
    const int before = prevVisible(hl_);
    // The first press goes to the first record of the top row, the next one a window back. With 20
    // rows, top_ 50 and the highlight on row 60, the target is row 50, then row 30. Being on the
    // top row is not enough, as earlier records may share it.
    const bool atTop = row == top_ && (before < 0 || tree_[before].row() != row);
    const int target = atTop ? std::max(0, top_ - windowRows()) : top_;
    // The first visible record of the target row.
    int i = 0;
    for (int j = hl_; j >= 0; --j)
        if (tree_[j].visible() && tree_[j].row() >= target) i = j;
    jumpTo(i, std::min(top_, target));
}

void TreeWindow::pageDown() {
    const int rows = windowRows();
    const int n = tree_.count();
    // The last visible record at or after the highlight whose row is below the limit. It returns
    // the highlight itself when there is no later one, which is how the caller sees that the
    // bottom is already reached.
    auto lastBefore = [&](int rowLimit) {
        int best = hl_;
        for (int j = hl_; j < n && tree_[j].row() < rowLimit; ++j)
            if (tree_[j].visible()) best = j;
        return best;
    };
    int k = lastBefore(top_ + rows);
    int newTop = top_;
    if (k == hl_) {
        k = lastBefore(top_ + 2 * rows);
        // Moves on a window but keeps the last row at the bottom: with 20 rows, top_ 50 and a last
        // row of 75, the top becomes 56 instead of 70. The outer max keeps a short tree from
        // scrolling backwards.
        newTop = std::max(top_, std::min(top_ + rows, tree_[lastVisible()].row() - rows + 1));
    }
    jumpTo(k, newTop);
}

// The directories a search by name looks at: the visible ones. The root
// holds its drive, not a name.
NameSearchList TreeWindow::directoryNames() const {
    NameSearchList names;
    names.count = tree_.count();
    // The functions read the table when called, through this window, and the name is a pointer
    // into a record. It must not be held across a change of the table.
    names.name = [this](int i) { return tree_[i].name.data(); };
    names.eligible = [this](int i) { return i != 0 && tree_[i].visible(); };
    return names;
}

// One key of the type-ahead search, read with its prompt on the menu row.
void TreeWindow::typeAheadKey() {
    TypeAheadSearch& ta = search();
    const uint16_t key = ta.prompt(scr_, kb_, geometry.menuRow);
    const NameMatcherCompiler compile = [this](std::string& spec) -> NameMatcher {
        // Without a spec compiler the matcher accepts nothing. With one, the wrapper copies the 11
        // raw bytes into the RecordName that the hook's matcher takes.
        if (!hooks.compileSpec) return [](const uint8_t*) { return false; };
        auto match = hooks.compileSpec(spec);
        return [match](const uint8_t name[11]) {
            RecordName r;
            std::copy(name, name + 11, r.begin());
            return match(r);
        };
    };
    int k = hl_;
    const TypeAheadSearch::Step step = ta.handle(key, directoryNames(), k, compile);
    if (step == TypeAheadSearch::Step::Moved) moveTo(k);
    if (step == TypeAheadSearch::Step::Ended) {
        // The search prompt was on the menu row, so the menu is painted again once the search is
        // over.
        scr_.hideCursor();
        drawMenu();
    }
}

void TreeWindow::statistics() {
    int hidden = 0;
    for (int i = 0; i < tree_.count(); ++i)
        if (!tree_[i].visible()) ++hidden;
    char line[64];
    std::string text = "\r";
    auto add = [&](const char* label, const std::string& value) {
        // The line buffer has room to spare: the largest 64-bit number has 20 digits and 6
        // separators, which with the 12-column label, the leading blank and the end mark makes 40
        // characters.
        std::snprintf(line, sizeof line, " %-12s%14s\r", label, value.c_str());
        text += line;
    };
    const char sep = separatorOf(s_);
    add("Directories", withSeparators(uint64_t(tree_.count()), sep));
    if (hidden) add("Hidden", withSeparators(uint64_t(hidden), sep));
    add("Tagged", withSeparators(uint64_t(tree_.taggedCount), sep));
    add("Files", withSeparators(uint64_t(taggedFiles_), sep));
    add("Bytes", withSeparators(taggedBytes_, separatorOf(s_)));
    text += "\r Tap a key to continue";
    dlg_.messageBox(std::string("Drive ") + tree_.drive() + ":", text);
    fullRedraw(false);
}

TreeWindow::Step TreeWindow::find() {
    std::string answer;
    const int key = dlg_.inputLine(answer, -1, kFindDirectoryLine);
    fullRedraw(false);
    if (key == kKeyEsc) return Step::Stay;
    std::function<bool(const RecordName&)> matches =
        hooks.compileSpec ? hooks.compileSpec(answer) : patternMatcher(answer.empty() ? "*.*" : answer);
    const int n = tree_.count();
    int from = hl_;
    for (;;) {
        int found = -1;
        // Starts after the current record and wraps round; the last step comes back to it, so a
        // single match is found again. With 10 records from 8, the order is 9, 0, 1 and on to 8,
        // and the root at 0 is passed over.
        for (int step = 1; step <= n && found < 0; ++step) {
            const int k = (from + step) % n;
            if (k != 0 && tree_[k].visible() && matches(tree_[k].name)) found = k;
        }
        if (found < 0) {
            dlg_.messageBox("Not Found", "\r No directories match your request.");
            fullRedraw(false);
            return Step::Stay;
        }
        moveTo(found);
        scr_.writeField(1, geometry.descRow, kFoundText, scr_.columns(), scr_.descriptionColor());
        const uint16_t next = kb_.normalize(readTreeKey());
        // Puts back the description row that the search prompt covered. S then means continue
        // rather than scan; keys other than S, Esc and Enter run as ordinary commands, and their
        // answer is returned so that Q still leaves.
        drawMenu();
        drawStatus();
        if (next == 'S') {
            from = found;
            continue;
        }
        if (next == kKeyEsc) return Step::Stay;
        if (next == kKeyEnter) return enter();
        return dispatch(translate(next, kb_.lastShiftFlags()));
    }
}

TreeWindow::Step TreeWindow::enter() {
    const std::string path = tree_.pathOf(hl_);
    // Cleared first so that an error pending afterwards belongs to this change of directory. Such
    // an error counts as failure even when the call returns 0, and it is cleared again so that
    // run() does not show a second box.
    crit_.clear();
    if (m_.changeDir(path) != 0 || crit_.pending()) {
        crit_.clear();
        if (hl_ == 0) {
            // The root cannot be pruned: its disk has gone.
            dlg_.messageBox("", kGoneText);
        } else if (ops) {
            ops->prune(hl_, hl_);
        } else {
            // The parent and the tagged count are taken before the records go, since the flags
            // vanish with them. The parent comes before its subtree in the table, so its index
            // still holds after the removal.
            const int parent = tree_.parentOf(hl_);
            for (int k = hl_; k < tree_.subtreeEnd(hl_); ++k)
                if (tree_[k].tagged()) --tree_.taggedCount;
            tree_.removeSubtree(hl_);
            tree_.changed = true;
            tree_.layout();
            hl_ = parent;
            dlg_.messageBox("", kPrunedText);
        }
        fullRedraw(true);
        return Step::Stay;
    }
    end_.key = kKeyEnter;
    end_.path = path;
    return Step::Leave;
}

// N, R, F7 (Del, Ctrl+K), H (<), O (>) and E on the highlighted directory.
void TreeWindow::directoryCommand(uint16_t key) {
    if (!ops) return;
    switch (key) {
    case 'N': {
        const int k = ops->make(hl_, &hl_);
        if (k >= 0 && context_ != TreeContext::Browse) hl_ = k;
        if (k >= 0) tree_.keepChangeInCopy();
        break;
    }
    case 'R': {
        std::string to;
        if (hl_ == 0) return;
        if (ops->rename(hl_, to, &hl_) == 0) {
            tree_.keepChangeInCopy();
            // A new name can put the record at another index, so it is looked up by its path. If
            // it is not found, hl_ is left as rename() had it.
            const int k = tree_.indexOfPath(to);
            if (k < tree_.count()) hl_ = k;
        }
        break;
    }
    case 'H':
    case '<':
    case 'O':
    case '>': {
        const bool hadTags = tree_.taggedCount > 0;
        if (!ops->hide(hl_, key == 'O' || key == '>')) {
            fullRedraw(false);
            return;
        }
        if (hadTags) {
            taggedFiles_ = 0;
            taggedBytes_ = 0;
        }
        break;
    }
    case 'E':
        if (!ops->expose(hl_)) return;
        break;
    default: {   // F7, Del, Ctrl+K
        // A changed record count is the sign that something was really removed.
        const int before = tree_.count();
        ops->remove(hl_, hl_);
        if (tree_.count() != before) tree_.keepChangeInCopy();
        if (tree_.taggedCount == 0) {
            taggedFiles_ = 0;
            taggedBytes_ = 0;
        }
        break;
    }
    }
    // The operations may have shortened the table, and fullRedraw() reads the record at hl_
    // straight away.
    hl_ = std::clamp(hl_, 0, tree_.count() - 1);
    fullRedraw(true);
}

// ---- customizing ----

void TreeWindow::customize() {
    // The changes are made in the live settings so that each redraw previews them. The old values
    // are kept for Esc, while Enter simply leaves the new ones in place.
    const int style = s_[kBarStyle], type = tree_.treeType;
    customizing_ = true;
    fullRedraw(false);
    for (;;) {
        const uint16_t key = kb_.normalize(readTreeKey());
        // Both directions wrap within 1 to 9: up from 9 gives 9 % 9 + 1 = 1, and down from 1 gives
        // 8 % 9 + 1 = 9. Adding 7 and then 1 is a step back modulo 9.
        if (key == kKeyUp) s_[kBarStyle] = s_[kBarStyle] % 9 + 1;
        else if (key == kKeyDown) s_[kBarStyle] = (s_[kBarStyle] + 7) % 9 + 1;
        else if (key == kKeyLeft || key == kKeyRight) tree_.treeType ^= 1;
        else if (key == kKeyEnter) break;
        else if (key == kKeyEsc) {
            s_[kBarStyle] = style;
            tree_.treeType = type;
            break;
        } else {
            continue;
        }
        s_[kTreeType] = tree_.treeType;
        tree_.layout();
        fullRedraw(true);
    }
    s_[kTreeType] = tree_.treeType;
    // Reset before the last redraw, so that the prompt leaves the status row.
    customizing_ = false;
    tree_.layout();
    fullRedraw(true);
}

// A new video mode, or a terminal of another size: the window is laid
// out for the screen as it is now.
void TreeWindow::screenChanged() {
    // The geometry comes first because the window's height and rows are taken from it; the new
    // width is set before layout(), as in run().
    if (hooks.geometryNow) geometry = hooks.geometryNow();
    tree_.screenWidth = scr_.columns();
    tree_.layout();
    fullRedraw(true);
}

// ---- disks and scans ----

bool TreeWindow::changeDisk(char letter) {
    const int i = log_.changeDisk(letter, *path_);
    // A negative index means the disk could not be changed to, and the tree is grown back to the
    // current path. Tags are cleared either way.
    if (i >= 0) hl_ = i;
    else hl_ = std::clamp(log_.growToPath(*path_), 0, tree_.count() - 1);
    clearTags();
    tree_.layout();
    fullRedraw(true);
    return i >= 0;
}

// "Change to what disk?": the letter chosen, 0 for Esc.
char TreeWindow::askDisk() {
    char c = 0;
    if (hooks.askDrive) {
        c = hooks.askDrive(kChangeDiskQuestion);
    } else {
        std::string keys;
        // Only the letters of drives that exist, and Esc, are offered as answers.
        for (int d = 0; d < 26; ++d)
            if (m_.driveInfo(d).kind != kvp::DriveKind::None) keys += char('A' + d);
        const int answer = dlg_.question("", keys + kEscChar, kChangeDiskQuestion);
        if (answer != kKeyEsc) c = char(answer & 0xFF);
    }
    fullRedraw(false);
    return c;
}

void TreeWindow::relogCurrent() {
    if (tree_.drive()) changeDisk(tree_.drive());
}

void TreeWindow::rescanSubtree() {
    log_.rescan(hl_);
    int tagged = 0;
    // The rescan may have replaced records, so the tags are counted afresh from the flags, each
    // adding 0 or 1.
    for (int i = 0; i < tree_.count(); ++i) tagged += tree_[i].tagged();
    tree_.taggedCount = tagged;
    hl_ = std::min(hl_, tree_.count() - 1);
    tree_.layout();
    fullRedraw(true);
}

void TreeWindow::scanAll() {
    // Any answer but Y leaves the tree as it is.
    if (s_[kConfirmScan] && dlg_.question("", std::string("YN") + kEscChar, "\r Rebuild directory tree? (Y/N)") != 'Y') {
        fullRedraw(false);
        return;
    }
    // Indices mean nothing after a rebuild, so the place is remembered as a path. If that
    // directory is no longer there, the highlight goes to the root.
    const std::string was = tree_.pathOf(hl_);
    log_.rebuildDrive(tree_.drive());
    const int i = tree_.indexOfPath(was);
    hl_ = i < tree_.count() ? i : 0;
    clearTags();
    tree_.layout();
    fullRedraw(true);
}

// ---- destination mode ----

std::string TreeWindow::chooseDestination(const std::string& from, std::string& currentPath) {
    const std::string where = from.empty() ? currentPath : from;
    // The start must have at least a drive letter, a colon and one more character. An empty result
    // means no destination, here as well as after Esc.
    if (where.size() < 3 || where[1] != ':') return "";
    // The tree of the source stays aside while another disk's is shown.
    tree_.saveCopy();
    source_ = currentPath;
    // run() works on a copy, so changes it makes to its path do not reach currentPath.
    std::string path = where;
    const TreeEnd e = run(path, TreeContext::Destination);
    source_.clear();
    tree_.restoreCopy(&hl_);
    // If the restored tree is of another drive than the current path, the tree is grown to that
    // path again.
    if (!currentPath.empty() && tree_.drive() != currentPath[0]) log_.growToPath(currentPath);
    // Enter made the choice the DOS directory: the file window's comes back.
    if (!currentPath.empty()) {
        // Errors are cleared before and after, so that one raised by going back is not reported
        // later as if it came from another action.
        crit_.clear();
        m_.changeDir(currentPath);
        crit_.clear();
    }
    return e.key == kKeyEnter ? e.path : "";
}

}  // namespace kv
