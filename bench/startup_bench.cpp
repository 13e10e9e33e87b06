// Start-up of the real launcher (kvt, which starts kv) on a pseudo-terminal
// to its first full screen, against host commands measured in the same run:
//
//  1. a directory of N files (1,000, 10,000 and 100,000) as drive C:, with
//     the default settings: the time to a screen whose totals line shows all
//     N files, against `ls -l` on the same directory, and the peak memory of
//     kv beyond that of kv in an empty directory, per file;
//  2. a home-like tree (50,000 directories, 500,000 files, a few wide
//     directories) as drive C:, first start (no stored tree): the time to
//     the first full screen against `find` over the tree and `ls -l` of the
//     directory shown. No other file manager is used as a peer.
//
// The pseudo-terminal answers the device-attributes query the way a
// terminal does, so that no start-up waits for a reply that never comes.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using kvbench::TempDir;

// The processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : kvbench::fs::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text;
        try {
            std::ifstream in(e.path() / "stat");
            text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;   // the process ended meanwhile
        }
        size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == pid) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// VmHWM of a process in KB (-1 when unknown).
long peakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The text of terminal output without its control sequences.
std::string plainText(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c != 0x1b) {
            if (c >= 0x20) out += char(c);
            continue;
        }
        if (i + 1 >= raw.size()) break;
        char k = raw[i + 1];
        if (k == '[') {
            size_t j = i + 2;
            while (j < raw.size() && (static_cast<unsigned char>(raw[j]) < 0x40 || static_cast<unsigned char>(raw[j]) > 0x7e)) ++j;
            i = j;
        } else if (k == ']') {
            size_t j = i + 2;
            while (j < raw.size() && raw[j] != '\a' && !(raw[j] == 0x1b && j + 1 < raw.size() && raw[j + 1] == '\\')) ++j;
            i = j < raw.size() && raw[j] == 0x1b ? j + 1 : j;
        } else {
            i += 1;
        }
    }
    return out;
}

struct Start {
    double firstScreenMs = -1;   // from spawn to the output that completed the file window
    double settledMs = -1;       // to the last byte before the screen went quiet
    long kvPeakKb = -1;
    bool complete = false;       // the marker was shown
};

// Starts kvt in cwd with drive C: at drive and waits for a screen that
// shows marker (in the text without control sequences) and then stays
// quiet. The once-a-second clock update is no part of the screen.
Start startKvt(const std::string& kvt, const std::string& home, const std::string& drive, const std::string& cwd,
               const std::string& marker, int timeoutMs) {
    Start s;
    int master = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    double t0 = kvbench::nowMs();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return s;
    if (pid == 0) {
        setenv("KARNOVA_HOME", home.c_str(), 1);
        setenv("KARNOVA_DRIVES", ("C: " + drive).c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C", 1);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execl(kvt.c_str(), kvt.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string raw;
    size_t answered = 0;
    double lastByte = t0;
    bool seen = false;
    for (;;) {
        double now = kvbench::nowMs();
        if (seen && now - lastByte >= 300) break;
        if (now - t0 > timeoutMs) break;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        const double at = kvbench::nowMs();
        // A few bytes after a quiet spell once the screen is up: the clock.
        const bool clock = seen && size_t(n) < 200 && at - lastByte >= 100;
        raw.append(buf, size_t(n));
        if (!clock) lastByte = at;
        for (size_t q; (q = raw.find("\x1b[c", answered)) != std::string::npos;) {
            answered = q + 3;
            const char reply[] = "\x1b[?62;22c";
            if (write(master, reply, sizeof reply - 1) < 0) break;
        }
        if (!seen) {
            seen = plainText(raw).find(marker) != std::string::npos;
            if (seen) s.firstScreenMs = at - t0;
        }
    }
    s.complete = seen;
    s.settledMs = lastByte - t0;
    for (pid_t c : childrenOf(pid)) {
        long kb = peakKb(c);
        if (kb > s.kvPeakKb) s.kvPeakKb = kb;
        kill(c, SIGKILL);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return s;
}

// The count of files as the totals line shows it ("100,000"): it appears
// once the list is loaded.
std::string filesMarker(int count) {
    std::string digits = std::to_string(count), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

struct Timing {
    double ms = -1;
    double settledMs = -1;
    long peakKb = -1;
    bool complete = true;
};

Timing medianStart(int reps, const std::string& kvt, const std::string& drive, const std::string& cwd,
                   const std::string& marker, int timeoutMs) {
    std::vector<double> times, settled;
    std::vector<double> peaks;
    Timing t;
    for (int i = 0; i <= reps; ++i) {
        TempDir home("home");   // a fresh home: nothing stored between runs
        Start s = startKvt(kvt, home.str(), drive, cwd, marker, timeoutMs);
        t.complete = t.complete && s.complete;
        if (i == 0) continue;   // warm-up (the page cache)
        times.push_back(s.firstScreenMs);
        settled.push_back(s.settledMs);
        peaks.push_back(double(s.kvPeakKb));
    }
    t.ms = kvbench::median(times);
    t.settledMs = kvbench::median(settled);
    t.peakKb = long(kvbench::median(peaks));
    return t;
}

void makeFiles(const TempDir& dir, const std::string& sub, int count, const char* prefix) {
    kvbench::fs::create_directories(dir.path / sub);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%s%06d.dat", prefix, i);
        kvbench::touch((dir.path / sub / name).string());
    }
}

// 40 x 10 x 100 nested directories with 9 files in each of the 40,000
// leaves, a directory of 9,560 subdirectories, one of 120,000 files and one
// of 20,000 files: 50,000 directories and 500,000 files below the top.
int makeHomeTree(const TempDir& home) {
    int dirs = 0;
    char name[96];
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 10; ++b) {
            for (int c = 0; c < 100; ++c) {
                std::snprintf(name, sizeof name, "proj%02d/part%d/unit%03d", a, b, c);
                kvbench::fs::create_directories(home.path / name);
                for (int f = 0; f < 9; ++f) {
                    std::snprintf(name, sizeof name, "proj%02d/part%d/unit%03d/file%d.c", a, b, c, f);
                    kvbench::touch((home.path / name).string());
                }
            }
        }
    }
    dirs += 40 * 10 * 100 + 40 * 10 + 40;
    for (int w = 0; w < 9560 - 3; ++w) {
        std::snprintf(name, sizeof name, "cache/entry%05d", w);
        kvbench::fs::create_directories(home.path / name);
    }
    dirs += 9560 - 3 + 1;
    makeFiles(home, "photos", 120000, "img");
    makeFiles(home, "downloads", 20000, "dl");
    dirs += 2;
    return dirs;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kvt = argc > 1 ? argv[1] : "";
    if (kvt.empty()) {
        std::error_code ec;
        auto self = kvbench::fs::read_symlink("/proc/self/exe", ec);
        if (!ec) kvt = (self.parent_path().parent_path() / "kvt").string();
    }
    std::printf("Start-up of the real kvt to its first full screen (80x25 pseudo-terminal)\n");
    std::printf("Peers: ls -l and find, measured in the same run; no other file manager is used.\n");
    kvbench::printRule();
    if (kvt.empty() || !kvbench::fs::exists(kvt)) {
        std::printf("kvt is not built; nothing measured\nSUMMARY startup: kvt not built\n");
        return 1;
    }
    bool ok = true;
    std::string summary;

    // The base: kv in an empty directory.
    TempDir empty("empty");
    Timing base = medianStart(3, kvt, empty.str(), empty.str(), "Files:", 20000);
    std::printf("empty directory: %.1f ms (%.1f ms once the title box has grown), kv peak memory %ld KB (the base)\n",
                base.ms, base.settledMs, base.peakKb);
    std::printf("(times are to the output that completes the file window; on a first start the title box then\n"
                " grows over it, a box the user looks at)\n");

    for (int n : {1000, 10000, 100000}) {
        TempDir dir("files");
        makeFiles(dir, "", n, "f");
        const int reps = n >= 100000 ? 3 : 5;
        Timing kv = medianStart(reps, kvt, dir.str(), dir.str(), filesMarker(n), 60000);
        double ls = kvbench::medianCommandMs(reps, {"ls", "-l", dir.str()});
        double perEntry = base.peakKb > 0 && kv.peakKb > 0 ? double(kv.peakKb - base.peakKb) * 1024 / n : -1;
        std::printf("directory of %7d files: kvt %8.1f ms   ls -l %8.1f ms   ratio %5.2f x   all shown: %s\n", n,
                    kv.ms, ls, ls > 0 ? kv.ms / ls : 0.0, kv.complete ? "yes" : "NO");
        std::printf("                            kv peak %ld KB, %.0f bytes per file beyond the base (goal 300)\n",
                    kv.peakKb, perEntry);
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s%d files %.2fx ls -l (%.0f B/file)", summary.empty() ? "" : "; ", n,
                      ls > 0 ? kv.ms / ls : 0.0, perEntry);
        summary += buf;
        if (!kv.complete) {
            std::printf("  WARNING: not all %d files were shown\n", n);
            ok = false;
        }
    }

    kvbench::printRule();
    {
        TempDir home("hometree");
        double made0 = kvbench::nowMs();
        int dirs = makeHomeTree(home);
        std::printf("home-like tree: %d directories, 500,000 files (made in %.1f s)\n", dirs,
                    (kvbench::nowMs() - made0) / 1000);
        // The top of the tree lists PHOTOS once it is loaded.
        Timing kv = medianStart(3, kvt, home.str(), home.str(), "PHOTOS", 120000);
        double find = kvbench::medianCommandMs(3, {"find", home.str()});
        double findDirs = kvbench::medianCommandMs(3, {"find", home.str(), "-type", "d"});
        double ls = kvbench::medianCommandMs(3, {"ls", "-l", home.str()});
        std::printf("  kvt to its first full screen   %9.1f ms   shown: %s   (%.1f ms with the title box)\n", kv.ms,
                    kv.complete ? "yes" : "NO", kv.settledMs);
        std::printf("  find TREE                      %9.1f ms   ratio %6.2f x\n", find, find > 0 ? kv.ms / find : 0.0);
        std::printf("  find TREE -type d              %9.1f ms   ratio %6.2f x\n", findDirs,
                    findDirs > 0 ? kv.ms / findDirs : 0.0);
        std::printf("  ls -l TREE                     %9.1f ms   ratio %6.2f x\n", ls, ls > 0 ? kv.ms / ls : 0.0);
        std::printf("  find TREE + ls -l TREE         %9.1f ms   ratio %6.2f x   (goal 1.5)\n", find + ls,
                    find + ls > 0 ? kv.ms / (find + ls) : 0.0);
        std::printf("  kv peak memory %ld KB\n", kv.peakKb);
        char buf[200];
        std::snprintf(buf, sizeof buf, "; home tree %.0f ms = %.2fx find + ls -l", kv.ms,
                      find + ls > 0 ? kv.ms / (find + ls) : 0.0);
        summary += buf;
        if (!kv.complete) {
            std::printf("  WARNING: the first full screen did not come\n");
            ok = false;
        }
    }
    kvbench::printRule();
    std::printf("SUMMARY startup: %s\n", summary.c_str());
    return ok ? 0 : 2;
}
