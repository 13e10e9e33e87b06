// What the file-window commands share: the driver's scope and the open
// routines' access made from the view, the path of an entry, and the box
// that says why an entry could not be changed.
#pragma once

#include <string>

#include "fileops/file_commands.h"
#include "fileops/selection_driver.h"
#include "ui/open_retry.h"

namespace kv {

inline SelectionScope scopeOf(FileOpsView& v) { return {v.files, v.window, v.screen, v.dialogs, v.critical}; }
inline FileAccess accessOf(FileOpsView& v) { return {v.machine, v.dialogs, v.critical}; }

// The full DOS path of the list's entry.
inline std::string entryPath(const FileOpsView& v, int index) { return v.files.fullName(index, v.currentPath); }

// A failed change of an entry, said in a "File Error" box: what was tried,
// the entry's name and the DOS error's words (the DOS Error box after a
// critical error). Always kOpSkipped.
int sayFailure(FileOpsView& v, const std::string& what, const std::string& name, int dosError);

// The first row of the file area, and the row of the highlighted entry.
int highlightedRow(const FileOpsView& v);

}  // namespace kv
