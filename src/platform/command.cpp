/*
 * Turns a typed DOS command into one line for the host shell and runs that line in a child
 * process. The translation copies the text from left to right, replacing marked path spans, the
 * program word and whole words that name a path on a mapped drive with single-quoted text; the
 * rest, shell operators included, passes through unchanged. The lookups come from the caller's
 * context, so the code holds no drive state. Running blocks until the child ends, with the
 * caller's signal handling changed for that time and then put back.
 */
#include "platform/command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kvp {

// A quote inside s closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. An empty s gives '', still one word.
std::string shellQuote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += "'\\''";
        else r.push_back(c);
    }
    r.push_back('\'');
    return r;
}

bool isDrivePathWord(const std::string& w, int* drive) {
    // A bare "C:" is too short to count, so it stays as typed.
    if (w.size() < 3 || w[1] != ':') return false;
    char d = w[0];
    if (d >= 'a' && d <= 'z') d = char(d - 'a' + 'A');
    if (d < 'A' || d > 'Z') return false;
    // Only characters a DOS path can hold (the ones a shell treats as
    // syntax among them are made data by the quoting).
    for (size_t i = 2; i < w.size(); ++i) {
        unsigned char c = (unsigned char)w[i];
        if (c < 0x21 || c == '"' || c == '|' || c == '<' || c == '>' || c == ';' || c == '&' || c == '*' ||
            c == '?' || c == '+' || c == ',' || c == '=' || c == '[' || c == ']' || c == ':' || c == 0x7F)
            return false;
    }
    if (drive) *drive = d - 'A';
    return true;
}

std::string translateCommandLine(const Command& command, const CommandContext& ctx) {
    const std::string& t = command.text;
    std::vector<std::pair<size_t, size_t>> spans;
    for (auto s : command.pathSpans)
        if (s.first < s.second && s.second <= t.size()) spans.push_back(s);
    // The scan below only moves forward, so the spans must be in order of their start.
    std::sort(spans.begin(), spans.end());
    std::string out;
    size_t i = 0, si = 0;
    bool firstWord = true;
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < t.size()) {
        while (si < spans.size() && spans[si].first < i) ++si;  // overlapping spans are passed over
        if (si < spans.size() && spans[si].first == i) {
            std::string dos = t.substr(i, spans[si].second - i);
            std::string host = ctx.hostOf ? ctx.hostOf(dos) : std::string();
            out += shellQuote(host.empty() ? dos : host);
            i = spans[si].second;
            ++si;
            firstWord = false;
            continue;
        }
        if (isBlank(t[i])) {
            out.push_back(t[i++]);
            continue;
        }
        size_t end = i;
        // A word ends at the next span even without a blank between them, so the span is met at
        // its exact start.
        size_t stop = si < spans.size() ? spans[si].first : t.size();
        while (end < t.size() && end < stop && !isBlank(t[end])) ++end;
        std::string word = t.substr(i, end - i);
        // Only a word with blanks or the line's ends on both sides is looked up; text touching a
        // span is copied as it is.
        bool atWordStart = i == 0 || isBlank(t[i - 1]);
        bool atWordEnd = end == t.size() || isBlank(t[end]);
        std::string host;
        int drive = -1;
        bool dosPath = false;
        if (atWordStart && atWordEnd) {
            if (firstWord && ctx.findProgram) host = ctx.findProgram(word);
            if (host.empty() && isDrivePathWord(word, &drive) && ctx.mapped && ctx.mapped(drive)) {
                dosPath = true;
                if (ctx.hostOf) host = ctx.hostOf(word);
            }
        }
        // A DOS path with no host form (an image drive, a missing directory)
        // still goes to the program as the text typed, never as shell syntax.
        if (host.empty() && dosPath) host = word;
        out += host.empty() ? word : shellQuote(host);
        firstWord = false;
        i = end;
    }
    return out;
}

int runShell(const std::string& shell, const std::string& line, const std::string& dir, int& exitCode) {
    exitCode = 0;
    // The signals are ignored before the fork, so a Ctrl-C typed for the child cannot end this
    // process in between.
    struct sigaction ign {}, oldInt {}, oldQuit {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldInt);
    sigaction(SIGQUIT, &ign, &oldQuit);
    bool interactive = line.find_first_not_of(" \t") == std::string::npos;
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        // Ignored signals stay ignored across exec, so the child must restore the defaults itself.
        // The blocked mask is inherited too.
        for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTOU, SIGTTIN, SIGCHLD, SIGWINCH})
            sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            // Stay where we are: the program still runs.
        }
        if (interactive) execl(shell.c_str(), shell.c_str(), (char*)nullptr);
        else execl(shell.c_str(), shell.c_str(), "-c", line.c_str(), (char*)nullptr);
        // Reached only when exec failed; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    int result = 0;
    if (pid < 0) {
        result = kErrInsufficientMemory;
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = 0;
                break;
            }
        }
        if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) exitCode = 128 + WTERMSIG(status);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return result;
}

}  // namespace kvp
