/*
 * Opens, creates and extends files, and asks the user what to do when that fails. Four openers
 * each hand withRetry a callable with the real call, and withRetry repeats it until it succeeds,
 * the user gives up or the failure is final. A read-only file that is to be written goes through
 * readOnlyPermission, and the call is made again once the mark is gone.
 */
#include "ui/open_retry.h"

#include <functional>

#include "platform/keys.h"

namespace kv {

namespace {

using OpenCall = std::function<int(kvp::DosHandle&)>;

// Runs call until it opens the file or the user gives up. A file that
// exists and is read-only may have its mark removed (asked when
// mayBeReadOnly), after which the call is made again.
int withRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path, const std::string& shown, bool report,
              bool mayBeReadOnly, const OpenCall& call) {
    const std::string& name = shown.empty() ? path : shown;
    for (;;) {
        // Cleared before each attempt, so that pending speaks of this call alone.
        a.critical.clear();
        const int rc = call(file);
        if (a.critical.pending()) {
            (void)file.close();
            // R tries again, S gives up this file, and any other answer is returned as Esc.
            const int answer = a.dialogs.dosErrorBox(true);
            if (answer == 'R') continue;
            return answer == 'S' ? kOpenGaveUp : kKeyEsc;
        }
        if (rc == 0) return 0;
        (void)file.close();
        uint8_t attr = 0;
        const bool exists = a.machine.getAttr(path, attr) == 0;
        a.critical.clear();
        if (mayBeReadOnly && exists && (attr & kvp::kAttrReadOnly)) {
            const int p = readOnlyPermission(a, name, path, attr, true);
            if (p == kMarkRemoved) continue;
            // A refusal ends without the File Error box, since the user has already answered.
            return p == kKeyEsc ? kKeyEsc : kOpenGaveUp;
        }
        if (report) a.dialogs.messageBox("File Error", "\r Can't open\r" + name);
        return kOpenGaveUp;
    }
}

}  // namespace

int openWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path, bool report,
                  const std::string& shown) {
    return withRetry(a, file, path, shown, report, false,
                     [&path](kvp::DosHandle& f) { return f.open(path, kvp::Machine::kRead); });
}

int createWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path, const std::string& shown) {
    return withRetry(a, file, path, shown, true, true, [&path](kvp::DosHandle& f) { return f.create(path); });
}

int openForWritingWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path,
                            const std::string& shown) {
    return withRetry(a, file, path, shown, true, true, [&path](kvp::DosHandle& f) {
        const int rc = f.open(path, kvp::Machine::kReadWrite);
        // The file is created only when it is not found, so an existing one keeps its contents and
        // other errors go to withRetry.
        return rc == kvp::kErrFileNotFound ? f.create(path) : rc;
    });
}

int openForAppendWithRetry(FileAccess& a, kvp::DosHandle& file, const std::string& path,
                           const std::string& shown) {
    return withRetry(a, file, path, shown, true, true, [&path](kvp::DosHandle& f) {
        int rc = f.open(path, kvp::Machine::kWrite);
        if (rc == kvp::kErrFileNotFound) return f.create(path);
        int64_t end = 0;
        // The 2 means from the end of the file. A failed seek counts as a failed open, and
        // withRetry closes the handle.
        if (rc == 0) rc = f.seek(0, 2, end);
        return rc;
    });
}

int readOnlyPermission(FileAccess& a, const std::string& shown, const std::string& path, uint8_t attr, bool ask) {
    if (!(attr & kvp::kAttrReadOnly)) return kNotReadOnly;
    if (ask) {
        const int answer = a.dialogs.question("Read Only Permission", std::string("NY") + kEscChar,
                                              "\r " + shown + "\r is marked READ-ONLY.  May I remove\r the mark? (N/Y)");
        if (answer == kKeyEsc) return kKeyEsc;
        if (answer != 'Y') return kPermissionRefused;
    }
    a.critical.clear();
    // Only hidden and system survive: 23h, which is read-only, hidden and archive, becomes 02h.
    const int rc = a.machine.setAttr(path, uint8_t(attr & (kvp::kAttrHidden | kvp::kAttrSystem)));
    if (a.critical.pending()) {
        a.dialogs.dosErrorBox(false);
        return kPermissionRefused;
    }
    return rc == 0 ? kMarkRemoved : kPermissionRefused;
}

}  // namespace kv
