// Shared memory of the launcher block, and kvt's host services.
#include "platform/launcher_shm.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include "platform/hostfs.h"

// Maps the launcher block as memory that two processes can share, and offers the host work around
// it: paths, file copies, running programs and plain terminal input and output. One side makes the
// mapping with create() and keeps its descriptor, which runProgram() can leave open in a child;
// the other side takes the descriptor number and the block's offset as text through attachArgs(),
// which ends in attach(). runProgram() and termReadKey() share state with their signal handlers
// through file-level variables, so neither is meant to run twice at the same time. Most host
// helpers report failure by false or an empty string.
extern char** environ;

namespace kvp {

// ---------------------------------------------------------------- memory --

LauncherShm::~LauncherShm() { release(); }

// Built on the move assignment, which calls release() first, so base_ and fd_ must already hold
// their empty values at this point.
LauncherShm::LauncherShm(LauncherShm&& other) noexcept { *this = std::move(other); }

// Takes over the mapping and the descriptor. The source is left empty, so its destructor unmaps
// and closes nothing; the self-check keeps release() from destroying the very mapping being moved.
LauncherShm& LauncherShm::operator=(LauncherShm&& other) noexcept {
    if (this != &other) {
        release();
        base_ = other.base_;
        size_ = other.size_;
        pOffset_ = other.pOffset_;
        fd_ = other.fd_;
        other.base_ = nullptr;
        other.size_ = 0;
        other.fd_ = -1;
    }
    return *this;
}

// May be called repeatedly, since the members go back to their empty values. The mapping and the
// descriptor are tested apart because an attached block has a mapping but no descriptor.
void LauncherShm::release() {
    if (base_ != nullptr) munmap(base_, size_);
    if (fd_ >= 0) ::close(fd_);
    base_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

// Reads errno, so it has to run before any clean-up call such as close() that could change it. A
// null error means the caller wants no text.
static void setError(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
}

// Drops an earlier mapping, then makes an anonymous memory file, sizes it and maps it. New memory
// of this kind reads as zeros. The members are set only after every step has succeeded, so a
// failure leaves the object empty.
bool LauncherShm::create(std::string* error) {
    release();
    // Close-on-exec keeps the descriptor out of started programs, except where runProgram() clears
    // the flag in the child for its keepFd.
    int fd = memfd_create("karnova-launcher", MFD_CLOEXEC);
    if (fd < 0) {
        setError(error, "memfd_create");
        return false;
    }
    if (ftruncate(fd, off_t(kLauncherShmSize)) != 0) {
        setError(error, "ftruncate");
        ::close(fd);
        return false;
    }
    // MAP_SHARED makes what another process writes to the block visible here; a private mapping
    // would keep the two sides apart.
    void* p = mmap(nullptr, kLauncherShmSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        setError(error, "mmap");
        ::close(fd);
        return false;
    }
    base_ = static_cast<uint8_t*>(p);
    size_ = kLauncherShmSize;
    pOffset_ = kLauncherBlockOffset;
    fd_ = fd;
    return true;
}

// On success the descriptor is closed and the mapping alone keeps the memory alive. On failure the
// descriptor stays open and still belongs to the caller.
bool LauncherShm::attach(int fd, size_t pOffset, std::string* error) {
    release();
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (error != nullptr) *error = "no launcher block at descriptor " + std::to_string(fd);
        return false;
    }
    // The lower bound keeps area(), which steps back kLauncherBlockOffset bytes from the block,
    // inside the mapping. The upper bound leaves room for the whole block: 62Dh + 70 = 1651 bytes
    // from P on.
    if (pOffset < kLauncherBlockOffset || st.st_size < 0 ||
        size_t(st.st_size) < pOffset + kLauncherBlockSize) {
        if (error != nullptr) *error = "the launcher block does not fit the shared memory";
        return false;
    }
    size_t size = size_t(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        setError(error, "mmap");
        return false;
    }
    ::close(fd);
    base_ = static_cast<uint8_t*>(p);
    size_ = size;
    pOffset_ = pOffset;
    fd_ = -1;
    return true;
}

// Accepts digits only: no sign, no blanks, no empty text. The limit of 18 digits keeps the value
// below 10^18, so the multiplication cannot overflow 64 bits.
static bool parseDecimal(const std::string& s, unsigned long long& out) {
    if (s.empty() || s.size() > 18) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + unsigned(c - '0');
    }
    return true;
}

// The descriptor must also fit an int, because the cast below would otherwise turn a large number
// into a different descriptor.
bool LauncherShm::attachArgs(const std::string& fdArg, const std::string& offsetArg, std::string* error) {
    unsigned long long fd = 0, off = 0;
    if (!parseDecimal(fdArg, fd) || !parseDecimal(offsetArg, off) || fd > INT_MAX) {
        if (error != nullptr) *error = "bad launcher block address " + fdArg + ":" + offsetArg;
        return false;
    }
    return attach(int(fd), size_t(off), error);
}

// The start of the shared area, which lies kLauncherBlockOffset bytes before the block; null while
// nothing is mapped. After create() it equals base_, as pOffset_ is then kLauncherBlockOffset
// itself.
uint8_t* LauncherShm::area() const {
    return base_ == nullptr ? nullptr : base_ + (pOffset_ - kLauncherBlockOffset);
}

// The address P that the field offsets count from. Fields with negative offsets, such as
// kMousePosition at -6, lie just before it.
uint8_t* LauncherShm::block() const { return base_ == nullptr ? nullptr : base_ + pOffset_; }

// ------------------------------------------------------------ host files --

std::string selfExecutableDir() {
    char buf[PATH_MAX];
    // readlink() adds no terminating NUL, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // A program directly in the root gives "/", not an empty string, which would mean failure.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Looks in dir for a CMake cache and returns the source directory it records, or "" when there is
// no cache or no such entry.
std::string buildSourceDir(const std::string& dir) {
    std::string text;
    if (dir.empty() || !hostReadFile(dir + "/CMakeCache.txt", text)) return {};
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // Compared only at the start of a line, so the key inside another value does not count.
        // The key holds no newline, so a match cannot run past the end of its line.
        if (text.compare(pos, key.size(), key) == 0) {
            std::string value = text.substr(pos + key.size(), end - pos - key.size());
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            return value;
        }
        pos = end + 1;
    }
    return {};
}

// An unset variable and one set to nothing both give "".
std::string hostEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v == nullptr ? std::string() : std::string(v);
}

// Replaces an existing value. Programs started later by runProgram() inherit it, since execvp()
// passes on the current environment.
void setHostEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

std::string hostCurrentDir() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return {};
    // The shell's own name for it ($PWD) keeps the links the user went
    // through, as long as it still names this directory.
    const char* pwd = std::getenv("PWD");
    struct stat a {}, b {};
    if (pwd && pwd[0] == '/' && ::stat(pwd, &a) == 0 && ::stat(buf, &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return hostLexicalPath(pwd);
    return buf;
}

// Unlike hostAbsolutePath(), this works on the text of the path and leaves symbolic links
// unresolved; the path need not exist.
std::string hostLexicalPath(const std::string& path) {
    if (path.empty()) return {};
    if (path[0] == '/') return normaliseHost(path);
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return {};
    return normaliseHost(std::string(buf) + "/" + path);
}

// Resolves links through realpath() when it can. Otherwise the path is only made absolute, so a
// ".." in it stays in the result.
std::string hostAbsolutePath(const std::string& path) {
    if (path.empty()) return {};
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) != nullptr) return buf;
    // A path that does not exist: make it absolute without resolving.
    if (path[0] == '/') return path;
    std::string cwd = hostCurrentDir();
    if (cwd.empty()) return {};
    return cwd == "/" ? "/" + path : cwd + "/" + path;
}

bool hostIsDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opening /dev/tty succeeds only for a process with a controlling terminal, even when its standard
// input is redirected. O_NOCTTY keeps the test from acquiring one.
bool hostHasTerminal() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return isatty(STDIN_FILENO) != 0;
    ::close(fd);
    return true;
}

// Follows links, so a link whose target is gone counts as not existing. hostEnsureSymlink() relies
// on that.
bool hostExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// False also for a path that is missing, unreadable or not a directory.
bool hostIsEmptyDir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return false;
    bool empty = true;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

// Replaces text with the whole content. If the file cannot be opened, text is untouched; after a
// read error it holds the part read so far.
bool hostReadFile(const std::string& path, std::string& text) {
    int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

// Makes the missing parents first by calling itself: for "/a/b/c" with only "/a" present it makes
// "/a/b", then "/a/b/c".
bool hostMakeDirs(const std::string& path) {
    if (path.empty()) return false;
    if (hostIsDir(path)) return true;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !hostMakeDirs(path.substr(0, slash))) return false;
    // EEXIST is let through because another process may have made the directory meanwhile, or the
    // path ends in a slash and the parent step made it. The last check rejects an existing
    // non-directory.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return hostIsDir(path);
}

// Copies one file, never overwriting: O_EXCL makes the open fail when the target exists. Only the
// permission bits are taken over, and the umask still applies to them.
static bool copyFileKeep(const std::string& from, const std::string& to, mode_t mode) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        ::close(in);
        return errno == EEXIST;  // kept as it is
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ssize_t off = 0;
        // write() may take fewer bytes than asked, so the rest is offered again from off.
        while (off < n) {
            ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(out) != 0) ok = false;
    if (!ok) unlink(to.c_str());  // nothing half-written stays behind
    return ok;
}

// Adds what is missing in the target tree and leaves existing files alone, so it can be repeated.
bool hostCopyTreeKeep(const std::string& from, const std::string& to) {
    DIR* d = opendir(from.c_str());
    if (d == nullptr) return false;
    if (!hostMakeDirs(to)) {
        closedir(d);
        return false;
    }
    bool ok = true;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string src = from + "/" + name, dst = to + "/" + name;
        struct stat st {};
        // stat() follows links, so a linked file is copied as a regular file. Dangling links are
        // passed over without counting as a failure, as are devices, FIFOs and sockets.
        if (stat(src.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The copy stands before "&& ok" so that it still runs after an earlier entry has
            // failed.
            ok = hostCopyTreeKeep(src, dst) && ok;
        } else if (S_ISREG(st.st_mode)) {
            ok = copyFileKeep(src, dst, st.st_mode) && ok;
        }
    }
    closedir(d);
    return ok;
}

// True when link ends up leading to something that exists. Anything there that is not a link is
// never replaced.
bool hostEnsureSymlink(const std::string& target, const std::string& link) {
    struct stat lst {};
    // lstat() looks at the link itself; stat() would report a dangling link as missing, and
    // symlink() would then fail on it.
    if (lstat(link.c_str(), &lst) == 0) {
        if (!S_ISLNK(lst.st_mode)) return hostExists(link);  // the user's own file
        std::string a = hostAbsolutePath(link), b = hostAbsolutePath(target);
        if (hostExists(link) && a == b) return true;
        unlink(link.c_str());  // a stale link from an older installation
    }
    if (symlink(target.c_str(), link.c_str()) != 0) return false;
    return hostExists(link);
}

// Writes the script only if nothing has that name, a dangling link included. The text goes to a
// temporary name first and is renamed, so the final name never shows a half-written script.
bool hostEnsureScript(const std::string& path, const std::string& text) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return true;
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// -------------------------------------------------------------- programs --

namespace {

// The program that runs, and a termination signal that reached the launcher
// while it ran (passed on to it).
volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gTerminatedBy = 0;

// Runs as a signal handler, hence the volatile sig_atomic_t variables and the restored errno. The
// test for a positive number matters: kill() with 0 would signal the launcher's whole process
// group.
void passOnTermination(int sig) {
    int saved = errno;
    gTerminatedBy = sig;
    if (gChild > 0) kill(pid_t(gChild), sig);
    errno = saved;
}

}  // namespace

// Returns 0 when the program ran, otherwise the errno of what kept it from starting; exitCode has
// a meaning only with 0. An empty cwd keeps the current directory, and a negative keepFd passes no
// descriptor.
int runProgram(const std::vector<std::string>& argv, const std::string& cwd, int keepFd, int& exitCode,
               bool endsWithLauncher) {
    exitCode = 0;
    if (argv.empty()) return EINVAL;
    std::vector<char*> args;
    // The pointers refer to the strings in argv, and the list is built before fork() so the child
    // need not allocate for it.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The terminal's Ctrl-C and Ctrl-\ go to the whole foreground group; the
    // launcher ignores them while the child runs, as a DOS shell would.
    struct sigaction ign {}, oldInt {}, oldQuit {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldInt);
    sigaction(SIGQUIT, &ign, &oldQuit);
    // SIGTERM and SIGHUP are passed on to the program, which ends in its own
    // way (KARNOVA through its Ctrl-Break path, the terminal given back);
    // the launcher waits for it and then ends by the same signal. They are
    // held until the program's number is known.
    struct sigaction pass {}, oldTerm {}, oldHup {};
    pass.sa_handler = passOnTermination;
    sigemptyset(&pass.sa_mask);
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, &before);
    gChild = 0;
    sigaction(SIGTERM, &pass, &oldTerm);
    sigaction(SIGHUP, &pass, &oldHup);
    // SIGTERM and SIGHUP are held while their handlers are swapped, so one that arrives meanwhile
    // meets the caller's own handling once the old mask is back.
    auto restoreSignals = [&] {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigprocmask(SIG_BLOCK, &held, nullptr);
        gChild = 0;
        sigaction(SIGTERM, &oldTerm, nullptr);
        sigaction(SIGHUP, &oldHup, nullptr);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    };
    // Taken before fork() so the child can compare it with its parent's number.
    const pid_t launcher = getpid();

    // A program killed by a signal cannot give back the terminal modes it
    // set (raw input, no echo); they are put back as they were.
    termios ttyModes {};
    const bool haveTty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &ttyModes) == 0;

    int errPipe[2];
    // Tells a failed start from a program that ran. A successful exec closes the child's write end
    // and the launcher reads end of file; a failed one sends its errno through the pipe.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        int e = errno;
        restoreSignals();
        return e;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Ignored signals stay ignored across exec, so the program would otherwise be deaf to
        // Ctrl-C. SIGTERM and SIGHUP are reset before the mask is lifted, so that the launcher's
        // handler does not run in the child.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        int err = 0;
        // KARNOVA ends with its launcher, however the launcher ends (even
        // killed outright): the kernel sends it SIGHUP, its Ctrl-Break
        // signal. A launcher already gone before this is seen here.
        if (endsWithLauncher) {
            // The request comes before the parent check. In the other order, a launcher ending
            // between the two steps would go unnoticed.
            prctl(PR_SET_PDEATHSIG, SIGHUP);
            if (getppid() != launcher) _exit(128 + SIGHUP);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) err = errno;
        if (err == 0 && keepFd >= 0) {
            // Cleared in the child only, so the launcher's own descriptor keeps its close-on-exec
            // flag.
            int flags = fcntl(keepFd, F_GETFD);
            if (flags >= 0) fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        if (err == 0) {
            execvp(args[0], args.data());
            err = errno;
        }
        ssize_t w = ::write(errPipe[1], &err, sizeof err);
        (void)w;
        // _exit() skips the exit handlers and output buffers copied from the launcher, which
        // exit() would run and flush a second time.
        _exit(127);
    }
    int result = 0;
    // Saved at once, because the close() that follows may change errno.
    const int forkErr = errno;
    ::close(errPipe[1]);
    if (pid > 0) gChild = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);  // a signal held until now is passed on here
    if (pid < 0) {
        result = forkErr;
    } else {
        // Waits here until the exec succeeds or the child reports an error. The launcher's copy of
        // the write end must be closed by now, or the end of file would never come.
        int childErr = 0;
        ssize_t n;
        do {
            n = ::read(errPipe[0], &childErr, sizeof childErr);
        } while (n < 0 && errno == EINTR);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (n == ssize_t(sizeof childErr)) {
            result = childErr != 0 ? childErr : ENOEXEC;
        } else if (WIFEXITED(status)) {
            exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            // The shell convention: a program killed by SIGKILL (9) gives 137.
            exitCode = 128 + WTERMSIG(status);
            if (haveTty) tcsetattr(STDIN_FILENO, TCSANOW, &ttyModes);
        }
    }
    ::close(errPipe[0]);
    restoreSignals();
    // Raised only after restoreSignals() has put back the old mask. With the default action set,
    // the launcher's parent sees it end by that signal; the _exit() covers a signal that is still
    // blocked.
    if (int sig = gTerminatedBy; sig != 0) {
        // The program has ended; the launcher was asked to end.
        signal(sig, SIG_DFL);
        raise(sig);
        _exit(128 + sig);
    }
    return result;
}

std::string hostShell() {
    std::string shell = hostEnv("SHELL");
    return shell.empty() ? "/bin/sh" : shell;
}

// An empty line starts the shell itself, for the user to work in; otherwise the shell runs the
// line and ends.
int runShellLine(const std::string& line, const std::string& cwd, int& exitCode) {
    if (line.empty()) return runProgram({hostShell()}, cwd, -1, exitCode);
    return runProgram({hostShell(), "-c", line}, cwd, -1, exitCode);
}

// -------------------------------------------------------------- terminal --

void termWrite(const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += size_t(n);
    }
}

void termClear() { termWrite("\x1b[H\x1b[2J"); }

// Makes text fit to show on a terminal: control characters and bytes that are not valid UTF-8
// become \x and two hexadecimal digits, so an Esc byte shows as \x1B and cannot start a terminal
// sequence.
std::string printableText(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) escape(c);
            else out += char(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence in its shortest form, no surrogate, at most
        // 10FFFFh, and no C1 control (80h..9Fh): kept whole.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // Takes the payload bits of the lead byte; each following byte adds six. C3h A9h gives 3,
        // then 3 x 64 + 29h = E9h, which is kept.
        uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        if (ok) {
            // C2h 85h decodes to 85h, a C1 control, and is refused; E0h 80h 80h decodes to 0 and
            // ED A0 80 to the surrogate D800h, and both are refused too.
            ok = cp >= 0xA0 && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF &&
                 !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000);
        }
        if (!ok) {
            // Only the first byte is escaped and the scan resumes at the next one, so valid text
            // right after a broken sequence survives.
            escape(c);
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// Gives the byte (0..255), -1 at end of input or on a read error, and -2 when nothing came in time
// or poll() failed. A negative timeout waits without limit.
static int readByte(int fd, int timeoutMs) {
    if (timeoutMs >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return -2;  // nothing more within the time
    }
    unsigned char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

namespace {

// The modes termReadKey gives back, also when SIGTERM or SIGHUP ends the
// launcher while it waits for the key.
termios gKeyModes;
volatile sig_atomic_t gKeyRaw = 0;

// The signal is blocked while its handler runs, so the raised one takes effect, with the default
// action, when the handler returns.
void giveBackKeyModes(int sig) {
    if (gKeyRaw) tcsetattr(STDIN_FILENO, TCSANOW, &gKeyModes);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

// Waits for one key and returns its ASCII code, 0 for a key that has none, or -1 when input has
// ended. With input from a pipe or file the terminal modes are left alone.
int termReadKey(const std::string& prompt) {
    const int fd = STDIN_FILENO;
    termios saved {};
    bool raw = isatty(fd) && tcgetattr(fd, &saved) == 0;
    struct sigaction giveBack {}, oldTerm {}, oldHup {};
    if (raw) {
        // The saved modes are stored before the flag is set, and the handlers are in place before
        // the modes change, so a signal at any point finds valid modes to restore.
        gKeyModes = saved;
        gKeyRaw = 1;
        giveBack.sa_handler = giveBackKeyModes;
        sigemptyset(&giveBack.sa_mask);
        sigaction(SIGTERM, &giveBack, &oldTerm);
        sigaction(SIGHUP, &giveBack, &oldHup);
        termios t = saved;
        // Without ICANON a key arrives without Enter, and without ISIG Ctrl-C arrives as code 3.
        // With ICRNL off, Enter gives 13, not 10.
        t.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
        t.c_iflag &= tcflag_t(~(IXON | ICRNL));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
    if (!prompt.empty()) termWrite(prompt);
    int key = readByte(fd, -1);
    if (key == 27) {
        // Esc alone, or the start of a key's escape sequence.
        int next = readByte(fd, 30);
        // A byte within 30 ms means a sequence, and the key becomes 0. F5 as Esc [ 1 5 ~ is read
        // up to the "~", so no remains turn up as the next key; Esc by itself stays 27.
        if (next >= 0) {
            key = 0;
            if (next == '[' || next == 'O') {
                for (;;) {
                    int c = readByte(fd, 30);
                    if (c < 0 || (c >= 0x40 && c <= 0x7E)) break;
                }
            }
        }
    } else if (key >= 0x80) {
        // A character outside ASCII: swallow the rest of its UTF-8 form.
        int more = key >= 0xF0 ? 3 : key >= 0xE0 ? 2 : key >= 0xC0 ? 1 : 0;
        while (more-- > 0 && readByte(fd, 30) >= 0) {
        }
        key = 0;
    }
    if (raw) {
        // The modes go back before the flag and the handlers, so a signal in between still ends
        // with the terminal restored.
        tcsetattr(fd, TCSANOW, &saved);
        gKeyRaw = 0;
        sigaction(SIGTERM, &oldTerm, nullptr);
        sigaction(SIGHUP, &oldHup, nullptr);
    }
    return key < 0 ? -1 : key;
}

}  // namespace kvp
