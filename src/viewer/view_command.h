// The file window's View command: views the highlighted file and steps on
// to the previous or next file of the list as the viewing asks.
#pragma once

#include <cstdint>
#include <string>

#include "filelist/filelist.h"
#include "ui/command.h"
#include "ui/dialogs.h"
#include "viewer/viewer.h"

namespace kv {

// The text of the "Tip" box when the list holds no file to view.
extern const char* const kNothingToView;
// The text of the "Tip" box for a file of size 0.
extern const char* const kEmptyFile;

// key: the key that ran the command (Alt+V skips the viewer associations).
CommandResult viewCommand(Viewer& viewer, Dialogs& dialogs, FileList& list, const std::string& currentPath,
                          uint16_t key);

}  // namespace kv
