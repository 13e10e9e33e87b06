// CPU time of a KARNOVA that waits for a key: a child on a fresh
// pseudo-terminal takes it over with the host machine, paints a file window
// and waits in the program's key reader (which wakes once a second for the
// clock), while the parent reads the terminal and samples the child's CPU
// time from /proc for three seconds. If the real launcher and manager are
// built, they are started on a pseudo-terminal in the same way.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "settings/settings.h"
#include "platform/host_machine.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

// Takes two CPU readings of a process from /proc around a fixed idle window and reports the
// difference. measureKeyReader forks idleChild and talks to it over a pipe: the child sends "R"
// when it is about to wait, the parent samples and types a key, and the child answers with one
// line of its own figures. measureRealProgram has no such pipe, so it allows a fixed start-up time
// and sums a whole process tree. In both, drain is the timer as well as the reader that keeps a
// full terminal buffer from blocking the child.
constexpr int kIdleMs = 3000;

// CPU time of a process in milliseconds: the scheduler's nanosecond count
// from /proc/PID/schedstat when the kernel keeps it, else utime + stime
// from /proc/PID/stat (clock ticks). -1 when the process is gone. slices
// receives the number of times it ran on a CPU (-1 when unknown).
double cpuMsOf(pid_t pid, long* slices = nullptr) {
    // Set first, so that the fallback to stat and the failure returns leave the count marked as
    // unknown.
    if (slices) *slices = -1;
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
        unsigned long long ns = 0, waitNs = 0, runs = 0;
        // Three numbers must parse: time on the CPU, time spent waiting to run, and the number of
        // time slices. Otherwise the coarser stat file is used.
        if (in >> ns >> waitNs >> runs) {
            if (slices) *slices = long(runs);
            return double(ns) / 1e6;
        }
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, as in "12
    // (a) b) S 1", so the fields are counted from the last ")". Skipping two characters lands on
    // the state field.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    // Since f[0] is field 3, field 14 is f[11] and field 15 is f[12], which takes at least 13
    // entries.
    if (f.size() < 13) return -1;
    double ticks = double(std::stoull(f[11]) + std::stoull(f[12]));
    // At 100 ticks a second, 3 ticks become 30 ms, so a shorter wait can show up as 0 on this
    // path.
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Chooses the wording of the heading in main; cpuMsOf makes its own choice of source for the
// process it is given.
bool preciseCpu() {
    std::ifstream in("/proc/self/schedstat");
    unsigned long long ns = 0;
    return bool(in >> ns);
}

// The processes whose parent is pid (from /proc), recursively.
void descendants(pid_t pid, std::vector<pid_t>& out) {
    for (const auto& e : kvbench::fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        // Process directories in /proc have purely numeric names; other entries are passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        // A process that ended since the directory was listed gives empty text and is skipped
        // here.
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) {
            pid_t child = pid_t(std::stol(name));
            out.push_back(child);
            // The child is stored before its own children are searched for, so out lists a parent
            // ahead of its descendants. Each level scans /proc again.
            descendants(child, out);
        }
    }
}

// Looks the tree up afresh on each call, so two calls may cover different processes: one that
// started in between adds its whole CPU time to the second sum. slices must not be null here,
// unlike in cpuMsOf.
double treeCpuMs(pid_t pid, long* slices) {
    std::vector<pid_t> all{pid};
    descendants(pid, all);
    double sum = 0;
    *slices = 0;
    for (pid_t p : all) {
        long n = 0;
        double c = cpuMsOf(p, &n);
        // Leaves out the -1 of a process that is gone, which would otherwise lower the sum.
        if (c > 0) sum += c;
        if (n > 0) *slices += n;
    }
    return sum;
}

// Reads what the terminal shows for ms milliseconds; the bytes read.
size_t drain(int master, int ms) {
    size_t total = 0;
    double end = kvbench::nowMs() + ms;
    for (;;) {
        // Computed again on each round so that arriving output does not extend the total time. The
        // fraction is cut off, so with 0.4 ms left the loop ends.
        int left = int(end - kvbench::nowMs());
        if (left <= 0) break;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, left) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            // On Linux, reading the master fails once the last user of the terminal side has
            // closed it, so drain returns early when the child has ended.
            if (n <= 0) break;
            total += size_t(n);
        }
    }
    return total;
}

double usOf(const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); }

// The child: the host machine on the pseudo-terminal, a painted file window
// and the key reader with the clock as its once-a-second callback.
[[noreturn]] void idleChild(int report) {
    kvp::HostMachine m;
    kv::Settings s;
    s.setDefaults();
    s.applyColorFallbacks();
    kv::Screen screen(m, s);
    screen.initVideo();
    kv::FileList list;
    std::string path = "C:\\";
    kv::FileWindow win(screen, s, list, path);
    for (const char* n : {"AUTOEXEC.BAT", "CONFIG.SYS", "COMMAND.COM", "README.TXT"}) {
        kv::FileRecord r;
        kv::toName11(n, r.name);
        r.attr = 0x20;
        r.size = 1234;
        list.rec.push_back(r);
    }
    list.recount();
    win.redrawWindow(false);
    kv::Keyboard kbd(m, s, screen);
    kbd.init();
    int wakeups = 0;
    // Counts as well as draws, so the report shows how often the wait was interrupted, and the
    // clock's output goes into the parent's count of idle bytes.
    kbd.clock = [&] {
        ++wakeups;
        win.drawClock();
    };
    // Let the terminal set-up answers come and go first.
    m.waitInput(200);
    rusage before{}, after{};
    // Taken after the set-up and before "R" is sent. The child's own figures therefore leave out
    // start-up cost but span slightly more than the parent's window, which opens after "R" and
    // closes before the key is typed.
    getrusage(RUSAGE_SELF, &before);
    if (write(report, "R", 1) != 1) _exit(3);
    uint16_t key = kbd.getKey();
    getrusage(RUSAGE_SELF, &after);
    char line[160];
    // One line of user µs, system µs, clock callbacks and the key in hex. The sscanf in
    // measureKeyReader must match this order, and readAll relies on the newline to know that the
    // line is complete.
    int n = std::snprintf(line, sizeof line, "%.0f %.0f %d %04x\n", usOf(after.ru_utime) - usOf(before.ru_utime),
                          usOf(after.ru_stime) - usOf(before.ru_stime), wakeups, unsigned(key));
    if (write(report, line, size_t(n)) != n) _exit(3);
    m.stop();
    _exit(0);
}

// Appends to out until it holds a newline. On a timeout it returns false but keeps what has
// arrived, so the caller can call again with the same string. At end of file it succeeds if out
// has any text.
bool readAll(int fd, std::string& out, int timeoutMs) {
    double end = kvbench::nowMs() + timeoutMs;
    for (;;) {
        int left = int(end - kvbench::nowMs());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return !out.empty();
        out.append(buf, size_t(n));
        if (out.find('\n') != std::string::npos) return true;
    }
}

// Returns true when the child's report arrived and parsed, which decides the exit status of main.
// summary is filled in once the idle window has been measured, even if the report is missing; on
// earlier failures it keeps the caller's text.
bool measureKeyReader(std::string& summary) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    int master = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    // The window size is passed in here so that the terminal already has 25 rows and 80 columns
    // when the child starts.
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
        close(pipefd[0]);
        idleChild(pipefd[1]);
    }
    // With the parent's copy of the write end closed, the death of the child shows up as end of
    // file on the pipe.
    close(pipefd[1]);
    std::printf("key reader of the host machine on a pseudo-terminal (80x25)\n");
    // Wait for the child to be ready, reading the terminal meanwhile.
    size_t setup = 0;
    bool ready = false;
    double deadline = kvbench::nowMs() + 10000;
    while (!ready && kvbench::nowMs() < deadline) {
        setup += drain(master, 20);
        pollfd p{pipefd[0], POLLIN, 0};
        // The poll does not wait, as the 20 ms drain above sets the pace. End of file also makes
        // the pipe readable; the read then returns 0, ready stays false and the loop is left.
        if (poll(&p, 1, 0) > 0) {
            char c;
            ready = read(pipefd[0], &c, 1) == 1 && c == 'R';
            if (!ready) break;
        }
    }
    if (!ready) {
        std::printf("  the child did not get ready; skipped\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
        return false;
    }
    long runs0 = 0, runs1 = 0;
    double cpu0 = cpuMsOf(pid, &runs0);
    double t0 = kvbench::nowMs();
    // The two CPU samples enclose this call and nothing is typed during it, so their difference
    // belongs to the wait.
    size_t idleBytes = drain(master, kIdleMs);
    double cpu1 = cpuMsOf(pid, &runs1);
    double wall = kvbench::nowMs() - t0;
    // A key ends the wait.
    if (write(master, "x", 1) != 1) std::printf("  could not type the key\n");
    std::string line;
    bool got = false;
    double end = kvbench::nowMs() + 5000;
    // The terminal and the pipe are served in turn for 20 ms each, since the child may still be
    // writing to the terminal before it can finish its report.
    while (!got && kvbench::nowMs() < end) {
        drain(master, 20);
        got = readAll(pipefd[0], line, 20);
    }
    drain(master, 100);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    close(pipefd[0]);

    double userUs = 0, sysUs = 0;
    int wakeups = 0;
    unsigned key = 0;
    bool parsed = got && std::sscanf(line.c_str(), "%lf %lf %d %x", &userUs, &sysUs, &wakeups, &key) == 4;
    std::printf("  terminal set-up output       %8zu bytes\n", setup);
    std::printf("  waited (wall clock)          %8.0f ms\n", wall);
    std::printf("  CPU while waiting (/proc)    %8.3f ms   (%.4f%% of one core)\n", cpu1 - cpu0,
                (cpu1 - cpu0) * 100 / wall);
    // runs0 is -1 when the CPU time came from the stat file, which has no count of runs.
    if (runs0 >= 0) std::printf("  times it ran while waiting   %8ld\n", runs1 - runs0);
    if (parsed) {
        std::printf("  CPU of the whole wait        %8.2f ms   (getrusage: user %.2f ms, system %.2f ms)\n",
                    (userUs + sysUs) / 1000, userUs / 1000, sysUs / 1000);
        std::printf("  clock callbacks              %8d      (once a second)\n", wakeups);
        std::printf("  key that ended the wait      %8s      %04X\n", "", key);
    } else {
        std::printf("  the child's own figures did not arrive\n");
    }
    std::printf("  bytes sent while idle        %8zu      (the clock line once a second)\n", idleBytes);
    char buf[160];
    std::snprintf(buf, sizeof buf, "key reader %.2f ms CPU in %.1f s of waiting", cpu1 - cpu0, wall / 1000);
    summary = buf;
    return parsed;
}

// The real programs: kvt (which starts kv) on a pseudo-terminal.
void measureRealProgram(const std::string& kvt, std::string& summary) {
    std::printf("real launcher and manager: %s on a pseudo-terminal (80x25)\n", kvt.c_str());
    kvbench::TempDir home("home");
    kvbench::TempDir drive("drive");
    for (int i = 0; i < 20; ++i) kvbench::touch(drive / ("file" + std::to_string(i) + ".txt"));
    int master = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return;
    if (pid == 0) {
        // The environment is changed after the fork, so these settings reach the launched program
        // but not the benchmark itself.
        setenv("KARNOVA_HOME", home.str().c_str(), 1);
        setenv("KARNOVA_DRIVES", ("C: " + drive.str()).c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        if (chdir(drive.str().c_str()) != 0) _exit(126);
        execl(kvt.c_str(), kvt.c_str(), static_cast<char*>(nullptr));
        // execl returns only on failure. Status 127 then tells a failed start from 126, a failed
        // chdir, in the message printed below.
        _exit(127);
    }
    // Start-up, then the idle window.
    size_t startup = drain(master, 1500);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        // An end by signal is shown as 128 plus its number, the shell's convention: signal 9 gives
        // 137.
        std::printf("  it ended within 1.5 s of starting (exit %d, %zu bytes shown): nothing to measure idle\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), startup);
        summary = "kvt + kv ended at start-up (not measured)";
        close(master);
        return;
    }
    // This list serves the printed process count; treeCpuMs gathers its own.
    std::vector<pid_t> procs{pid};
    descendants(pid, procs);
    long runs0 = 0, runs1 = 0;
    double cpu0 = treeCpuMs(pid, &runs0);
    double t0 = kvbench::nowMs();
    size_t idleBytes = drain(master, kIdleMs);
    double cpu1 = treeCpuMs(pid, &runs1);
    double wall = kvbench::nowMs() - t0;
    // A return of 0 means still running. Another value means the process has now been reaped and
    // its number may be reused, so the signals below are sent only when alive is true.
    bool alive = waitpid(pid, &status, WNOHANG) == 0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "kvt + kv %.2f ms CPU in %.1f s idle%s", cpu1 - cpu0, wall / 1000,
                  alive ? "" : " (it ended meanwhile)");
    summary = buf;
    std::printf("  processes (kvt and children) %8zu\n", procs.size());
    std::printf("  start-up output              %8zu bytes\n", startup);
    std::printf("  CPU while idle (/proc)       %8.3f ms over %.0f ms   (%.4f%% of one core)\n", cpu1 - cpu0, wall,
                (cpu1 - cpu0) * 100 / wall);
    // treeCpuMs starts its count at 0, so 0 here means that no run counts were available.
    if (runs1 > 0) std::printf("  times they ran while idle    %8ld\n", runs1 - runs0);
    std::printf("  bytes sent while idle        %8zu\n", idleBytes);
    if (!alive) std::printf("  (it ended during the idle window)\n");
    if (alive) {
        kill(pid, SIGTERM);
        // Leaves 300 ms for a clean end and reads on, so that closing output cannot block the
        // program; SIGKILL follows if it is still there.
        drain(master, 300);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    close(master);
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("Idle CPU: a KARNOVA that waits for a key for %d ms\n", kIdleMs);
    std::printf("(CPU time from %s)\n", preciseCpu() ? "/proc/PID/schedstat, nanoseconds"
                                                   : "/proc/PID/stat, clock ticks");
    kvbench::printRule();
    std::string reader = "key reader not measured", real = "kvt not built";
    bool ok = measureKeyReader(reader);
    std::string kvt = argc > 1 ? argv[1] : "";
    if (kvt.empty()) {
        // Next to this program's build directory.
        std::error_code ec;
        auto self = kvbench::fs::read_symlink("/proc/self/exe", ec);
        // Two steps up from the executable: build/bench/idle_bench leads to build/kvt. If the link
        // cannot be read, kvt stays empty and this part is skipped.
        if (!ec) kvt = (self.parent_path().parent_path() / "kvt").string();
    }
    if (!kvt.empty() && kvbench::fs::exists(kvt)) measureRealProgram(kvt, real);
    else std::printf("real launcher: not built; skipped\n");
    kvbench::printRule();
    std::printf("SUMMARY idle: %s; %s\n", reader.c_str(), real.c_str());
    return ok ? 0 : 2;
}
