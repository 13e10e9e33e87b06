#include "viewer/view_command.h"

#include <algorithm>

#include "platform/keys.h"

namespace kv {

const char* const kNothingToView = "\r You must first pick one or more files\r to use.";
const char* const kEmptyFile = "\r This file is empty, so there is\r\r nothing to show.";

namespace {

constexpr uint16_t kAltV = 0x2F00;

constexpr uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

// The nearest entry from index in the direction of key whose size is above
// 0 (and which is tagged for "<" and ">" while any entry is tagged), or -1.
int stepTarget(const FileList& list, int index, uint16_t key) {
    const bool back = key == ch('<') || key == kKeyCtrlPgUp;
    const bool tagged = (key == ch('<') || key == ch('>')) && list.taggedCount() > 0;
    for (int i = index + (back ? -1 : 1); i >= 0 && i < list.count(); i += back ? -1 : 1) {
        const FileRecord& r = list.at(i);
        if (!r.isPlain() || r.size == 0) continue;
        if (tagged && !r.tagged()) continue;
        return i;
    }
    return -1;
}

bool isStepKey(int key) {
    return key == ch('<') || key == ch('>') || key == kKeyCtrlPgUp || key == kKeyCtrlPgDn;
}

}  // namespace

CommandResult viewCommand(Viewer& viewer, Dialogs& dialogs, FileList& list, const std::string& currentPath,
                          uint16_t key) {
    if (list.count() == 0 || !list.at(list.highlight).isPlain()) {
        dialogs.messageBox("Tip", kNothingToView);
        return CommandResult::done();
    }
    if (list.at(list.highlight).size == 0) {
        dialogs.messageBox("Tip", kEmptyFile);
        return CommandResult::done();
    }
    int result = 0;
    for (;;) {
        const int i = list.highlight;
        ViewRequest req;
        req.path = list.fullName(i, currentPath);
        req.fromFileWindow = true;
        req.canStep = true;
        req.skipAssociations = key == kAltV;
        result = viewer.view(req);
        if (viewer.changedFile()) list.setSize(i, uint32_t(std::min<uint64_t>(viewer.fileLength(), 0xFFFFFFFFu)));
        if (result == kKeyDel) {
            // The viewed file was erased: its entry goes (unless the erase
            // took it out already), the highlight stays on the entry that
            // followed it.
            if (i < list.count() && list.fullName(i, currentPath) == req.path) list.removeRecord(i);
            list.highlight = std::clamp(i, 0, std::max(0, list.count() - 1));
            break;
        }
        if (!isStepKey(result)) break;
        const int next = stepTarget(list, i, uint16_t(result));
        if (next < 0) break;
        list.highlight = next;
    }
    list.top = std::min(list.top, list.highlight);
    if (list.fileRows > 0 && list.highlight >= list.top + list.fileRows) list.top = list.highlight - list.fileRows + 1;
    if (result == ch('E')) return CommandResult::done();
    return CommandResult::redraw();
}

}  // namespace kv
