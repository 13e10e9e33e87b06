// Shared helpers of the benchmark programs: temporary host directories,
// wall-clock timing with medians, and timing of a host command whose output
// is thrown away.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace kvbench {

namespace fs = std::filesystem;

// A directory under the system's temporary directory, removed at the end.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag) {
        std::random_device rd;
        path = fs::temp_directory_path() / ("kvbench-" + tag + "-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string str() const { return path.string(); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds one call of fn takes.
inline double timeMs(const std::function<void()>& fn) {
    double t0 = nowMs();
    fn();
    return nowMs() - t0;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs argv (argv[0] searched on PATH) with stdout and stderr on /dev/null;
// the milliseconds from spawn to exit, or a negative value when it failed.
inline double timeCommandMs(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    double t0 = nowMs();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double t = nowMs() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// The median of reps timings of fn after one warm-up call.
inline double medianMs(int reps, const std::function<void()>& fn, std::vector<double>* all = nullptr) {
    fn();
    std::vector<double> v;
    for (int i = 0; i < reps; ++i) v.push_back(timeMs(fn));
    if (all) *all = v;
    return median(v);
}

inline double medianCommandMs(int reps, const std::vector<std::string>& argv) {
    if (timeCommandMs(argv) < 0) return -1;
    std::vector<double> v;
    for (int i = 0; i < reps; ++i) {
        double t = timeCommandMs(argv);
        if (t < 0) return -1;
        v.push_back(t);
    }
    return median(v);
}

// Creates an empty file (true on success).
inline bool touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A deterministic mix of host names: valid 8.3 names in either case and
// long names with blanks, several dots or more than eight characters, so
// that both the plain and the alias path of the name mapping are used.
class NameMaker {
public:
    explicit NameMaker(uint32_t seed) : rng_(seed) {}

    std::string next(bool allowExtension = true) {
        static const char* const words[] = {"report", "Draft", "notes", "invoice", "Photo", "backup",
                                            "summary", "data", "ProjectPlan", "letter", "budget", "readme"};
        static const char* const exts[] = {"txt", "DOC", "c", "h", "cpp", "jpeg", "md", "BAK", "json", "EXE"};
        std::string name;
        int kind = pick(4);
        if (kind < 2) {
            // 8.3: up to eight letters and digits, maybe an extension.
            int len = 1 + pick(8);
            for (int i = 0; i < len; ++i) name += alnum();
            if (kind == 1) for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (allowExtension && pick(4) != 0) {
                name += '.';
                name += exts[pick(10)];
            }
        } else {
            name = words[pick(12)];
            name += kind == 2 ? " " : "_";
            name += words[pick(12)];
            name += '-';
            name += std::to_string(pick(100000));
            if (allowExtension && pick(3) != 0) {
                name += pick(2) ? ".tar." : ".";
                name += exts[pick(10)];
            }
        }
        return name;
    }

private:
    int pick(int n) { return int(rng_() % uint32_t(n)); }
    char alnum() {
        static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        return set[pick(int(sizeof set - 1))];
    }
    std::mt19937 rng_;
};

inline void printRule() { std::printf("------------------------------------------------------------------\n"); }

}  // namespace kvbench
