/*
 * Tells the user why an entry was not changed and counts it as skipped, and finds the screen row
 * of the highlighted entry.
 */
#include "fileops/commands_common.h"

namespace kv {

int sayFailure(FileOpsView& v, const std::string& what, const std::string& name, int dosError) {
    if (v.critical.pending()) v.dialogs.dosErrorBox(false);
    else v.dialogs.messageBox("File Error", "\r " + what + "\r " + name + "\r " + dosErrorText(dosError));
    return kOpSkipped;
}

int highlightedRow(const FileOpsView& v) {
    int x = 0, y = 0;
    v.window.position(v.files.highlight, x, y);
    return y;
}

}  // namespace kv
