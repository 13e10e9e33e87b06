// The launcher's shared memory and the few host services kvt needs.
//
// kvt keeps one block of shared memory across the runs of kv:
//
//   [ platform area: kPlatformAreaSize ][ 6 bytes before P ][ launcher block ]
//
// The memory is a memfd; kv receives the descriptor number and the offset of
// P from the start of the mapping as its two address arguments (decimal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/machine.h"

namespace kvp {

// One mapping of the launcher's shared memory. Move-only; unmaps (and closes
// a descriptor it owns) when destroyed.
class LauncherShm {
public:
    LauncherShm() = default;
    ~LauncherShm();
    LauncherShm(LauncherShm&& other) noexcept;
    LauncherShm& operator=(LauncherShm&& other) noexcept;
    LauncherShm(const LauncherShm&) = delete;
    LauncherShm& operator=(const LauncherShm&) = delete;

    // kvt: creates a zero-filled memfd of kLauncherShmSize bytes and maps it.
    // The descriptor is close-on-exec; runProgram's keepFd hands it to kv.
    bool create(std::string* error = nullptr);
    // kv: maps the descriptor it was given; pOffset is P's offset from the
    // start of the mapping (at least kLauncherBlockOffset). The descriptor is
    // closed once mapped, so kv's own children do not inherit it.
    bool attach(int fd, size_t pOffset, std::string* error = nullptr);
    // kv: the same from the two address arguments as given on the command
    // line. False (with *error) when they are no valid address.
    bool attachArgs(const std::string& fdArg, const std::string& offsetArg, std::string* error = nullptr);

    bool valid() const { return base_ != nullptr; }
    int fd() const { return fd_; }                // -1 after attach
    size_t blockOffset() const { return pOffset_; }
    // The platform area (kPlatformAreaSize bytes, then the 6 words, then P):
    // what DosMachine::attachSharedArea takes.
    uint8_t* area() const;
    uint8_t* block() const;                       // P
    size_t size() const { return size_; }

private:
    void release();
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    size_t pOffset_ = 0;
    int fd_ = -1;
};

// ---- host services of the launcher ----

// The directory holding the running program ("" when unknown).
std::string selfExecutableDir();
// True when the process has a controlling terminal to draw on.
bool hostHasTerminal();
// The source tree of the build tree that dir is (read from its
// CMakeCache.txt), "" when dir is no build tree.
std::string buildSourceDir(const std::string& dir);

std::string hostEnv(const std::string& name);     // "" when unset
void setHostEnv(const std::string& name, const std::string& value);
std::string hostCurrentDir();
// An absolute, normalised form of a host path (symbolic links resolved when
// it exists); "" on failure.
std::string hostAbsolutePath(const std::string& path);
// path made absolute without resolving links ("a/../b" is "b"), as the
// shell names the directories the user went through.
std::string hostLexicalPath(const std::string& path);
bool hostIsDir(const std::string& path);
bool hostExists(const std::string& path);         // follows links
bool hostIsEmptyDir(const std::string& path);     // a directory with no entries
// Reads a whole regular file; false when it is missing or unreadable, and at
// once when something else (a FIFO, a device) is in its place.
bool hostReadFile(const std::string& path, std::string& text);
// Creates a directory and its parents (mode 0755); true when it exists after.
bool hostMakeDirs(const std::string& path);
// Copies the files and folders under from into to, keeping what exists.
bool hostCopyTreeKeep(const std::string& from, const std::string& to);
// Makes link a symbolic link to target unless it already resolves to it; a
// regular file at link is left alone. True when link resolves afterwards.
bool hostEnsureSymlink(const std::string& target, const std::string& link);
// Writes an executable script unless a file exists there already.
bool hostEnsureScript(const std::string& path, const std::string& text);

// Runs argv[0] (a host path or a name on PATH) with its arguments in the host
// directory cwd ("" = here), the terminal handed over, and waits for it.
// keepFd (>= 0) stays open in the child. Returns 0 and the exit code
// (128 + signal for a killed program), or an errno value when it could not be
// started. While the child runs, Ctrl-C and Ctrl-\ reach only the child, and
// SIGTERM or SIGHUP sent to the launcher is passed on to it: once it has
// ended, the launcher ends by that signal. endsWithLauncher: the child gets
// SIGHUP when the launcher dies, however it dies (used for KARNOVA).
int runProgram(const std::vector<std::string>& argv, const std::string& cwd, int keepFd, int& exitCode,
               bool endsWithLauncher = false);
// The command interpreter: $SHELL, else /bin/sh.
std::string hostShell();
// Runs a shell command line ($SHELL -c line); an empty line starts the
// shell interactively.
int runShellLine(const std::string& line, const std::string& cwd, int& exitCode);

// Terminal: writes text to standard output at once.
void termWrite(const std::string& text);
// Outside text (a path, a name, a line of the user's file) as a message
// quotes it on the terminal: control bytes, C1 controls and bytes that are
// no UTF-8 show as \xHH, so that no escape sequence in it reaches the
// terminal; other text stays as it is.
std::string printableText(const std::string& text);
void termClear();
// Reads one key from the terminal in raw mode (restored afterwards): the
// character, 27 for Esc alone, 0 for a function or cursor key, -1 at the end
// of input. A prompt is written once the terminal is raw, so a key typed
// as soon as it shows is neither echoed nor held in the line editor.
int termReadKey(const std::string& prompt = "");

}  // namespace kvp
