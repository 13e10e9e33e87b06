// Opening and creating files with the program's answers to failures, and
// the read-only permission question. After a critical error (drive not
// ready, write-protected...) the "DOS Error" box offers Retry, Skip and
// Cancel; a file that cannot be opened for writing because it is marked
// read-only asks whether the mark may be removed; any other failure says
// "Can't open" and the file's name in a "File Error" box.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_handle.h"
#include "platform/machine.h"
#include "system/critical.h"
#include "ui/dialogs.h"

namespace kv {

// What the routines work with.
struct FileAccess {
    kvp::Machine& machine;
    Dialogs& dialogs;
    CriticalState& critical;
};

// The results of the open routines: 0 with the file open in `file`,
// kOpenGaveUp when the call was given up (said in a box, or refused by the
// user), kKeyEsc when the user ended the command.
constexpr int kOpenGaveUp = -1;

// For reading. report: a failure other than a critical error is said in a
// box (shown: the name it names, the path when empty).
int openWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path, bool report = true,
                  const std::string& shown = "");
// A new or emptied file for writing.
int createWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path, const std::string& shown = "");
// For reading and writing: created when missing, its contents kept.
int openForWritingWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path,
                            const std::string& shown = "");
// For writing at its end: created when missing.
int openForAppendWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path,
                           const std::string& shown = "");

// The results of the read-only permission question.
constexpr int kNotReadOnly = 0;
constexpr int kMarkRemoved = 1;
constexpr int kPermissionRefused = -1;   // refused, or the mark could not be removed
// An entry whose attributes hold the read-only bit: with ask set the
// "Read Only Permission" question is asked first (N refuses, Esc gives
// kKeyEsc); then the mark (and the archive bit) is removed, hidden and
// system are kept.
int readOnlyPermission(FileAccess& a, const std::string& shown, const std::string& path, uint8_t attr, bool ask);

}  // namespace kv
