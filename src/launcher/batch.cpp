/*
 * Interprets batch text one line at a time. run gives the text to runFile, which splits it, keeps
 * the position and passes each line it reaches to execute; execute carries the line out and
 * returns a Step saying whether to go on, jump, switch to another text or stop. execute and runIf
 * never move the position themselves, so a GOTO or KVT behind an IF travels back as a return
 * value. CALL recurses into runFile one level deeper. errorLevel and echo are members, so all
 * nesting levels share them and they last between calls of run.
 */
#include "launcher/batch.h"

#include <cctype>

namespace kv {

namespace {

// Bounds the recursion runFile, execute, runFile that CALL causes. The first text runs at depth 0
// and the deepest at 31; a CALL from there is refused.
constexpr int kMaxCallDepth = 32;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The leading letters of a line, upper-cased: the keyword of an internal
// command ("CD" in "cd\work", "ECHO" in "echo.").
std::string keyword(const std::string& line, size_t& end) {
    end = 0;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
    return upper(line.substr(0, end));
}

// A keyword counts only when a delimiter follows it.
bool delimited(const std::string& line, size_t end, const std::string& also = "") {
    return end >= line.size() || isBlank(line[end]) || also.find(line[end]) != std::string::npos;
}

bool parseNumber(const std::string& s, int& out) {
    // Five digits at most keep the sum within int without an overflow check (99999 is the
    // largest). On false, out may hold a partial value: "12x" leaves 12 in it.
    if (s.empty() || s.size() > 5) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        size_t b = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > b) words.push_back(s.substr(b, i - b));
    }
    return words;
}

bool endsWithBatchExt(const std::string& word) {
    std::string u = upper(word);
    // A bare ".BAT" has no name in front of the extension and does not count.
    return u.size() > 4 && (u.compare(u.size() - 4, 4, ".BAT") == 0 || u.compare(u.size() - 4, 4, ".BTM") == 0);
}

}  // namespace

std::vector<std::string> batchLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    bool any = false;
    for (char c : text) {
        // Text in front of the Ctrl-Z on the same line is not lost: it becomes the last line
        // below.
        if (c == 0x1A) break;
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    // A last line without a line feed still counts, but a final line feed adds no empty line:
    // "A\r\nB" gives A and B, "A\r\n" only A.
    if (any) {
        if (!cur.empty() && cur.back() == '\r') cur.pop_back();
        lines.push_back(cur);
    }
    return lines;
}

std::string firstWord(const std::string& line, size_t& end) {
    std::string word;
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    char quote = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotes blanks and backslashes are ordinary characters, and only the same kind of
        // quote closes. Quotes may open in mid-word: a"b c"d gives "ab cd". An unclosed quote runs
        // to the end of the line.
        if (quote != 0) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\'' || line[i + 1] == '"')) {
            word += line[++i];  // the shell's escaped quote
        } else if (isBlank(c)) {
            break;
        } else {
            word += c;
        }
    }
    // Points at the blank that ended the word, or at the line's end, so callers can take
    // substr(end) as the untouched command tail.
    end = i;
    return word;
}

std::string programBaseName(const std::string& word) {
    size_t slash = word.find_last_of("\\/:");
    std::string name = upper(slash == std::string::npos ? word : word.substr(slash + 1));
    // Only .EXE and .COM are dropped. KVT.BAT keeps its extension and so is not taken for KVT in
    // execute.
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        if (ext == ".EXE" || ext == ".COM") name.resize(name.size() - 4);
    }
    return name;
}

std::string BatchInterpreter::prompt() {
    int drive = dos_.currentDrive();
    if (drive < 0 || drive > 25) return ">";
    std::string dir;
    (void)dos_.getCurrentDir(0, dir);
    return std::string(1, char('A' + drive)) + ":\\" + dir + ">";
}

BatchOutcome BatchInterpreter::run(const std::string& text) {
    Step step = runFile(text, 0);
    BatchOutcome out;
    out.restart = step.flow == Flow::Restart;
    out.kvtArgs = step.kvtArgs;
    out.errorLevel = errorLevel;
    return out;
}

// Jump and Chain are settled here and never reach the caller, which sees only Next (ran off the
// end), End or Restart.
BatchInterpreter::Step BatchInterpreter::runFile(const std::string& text, int depth) {
    std::vector<std::string> lines = batchLines(text);
    size_t pc = 0;
    while (pc < lines.size()) {
        Step step = execute(lines[pc], depth);
        switch (step.flow) {
            case Flow::Next:
                ++pc;
                break;
            case Flow::Jump: {
                std::string want = upper(step.label);
                size_t found = lines.size();
                // The search starts at the top of the current text, so jumps may go backwards and
                // the first of several equal labels wins. Case is ignored and only the first word
                // after the colon counts: GOTO end finds ":END of job".
                for (size_t i = 0; i < lines.size(); ++i) {
                    std::string l = trim(lines[i]);
                    if (l.empty() || l[0] != ':') continue;
                    size_t e = 0;
                    if (upper(firstWord(l.substr(1), e)) == want) {
                        found = i;
                        break;
                    }
                }
                if (found == lines.size()) {
                    host_.print("Label not found\r\n");
                    return Step{Flow::End, {}, {}, {}};
                }
                // A label on the last line makes pc equal to the line count, which ends the batch
                // normally.
                pc = found + 1;
                break;
            }
            case Flow::Chain:
                // The new text replaces the old one in the same loop and at the same depth, so
                // batches that start each other in a circle do not use up the stack. There is no
                // way back to the old text.
                lines = batchLines(step.chainText);
                pc = 0;
                break;
            case Flow::End:
            case Flow::Restart:
                return step;
        }
    }
    return Step{};
}

BatchInterpreter::Step BatchInterpreter::execute(const std::string& raw, int depth) {
    std::string line = trim(raw);
    bool quiet = false;
    while (!line.empty() && line[0] == '@') {
        quiet = true;
        line = trim(line.substr(1));
    }
    if (line.empty() || line[0] == ':') return Step{};
    // Shows the trimmed line without its @ signs. CALL and IF pass their inner command back with
    // an @ in front, because it was already shown as part of the whole line.
    if (echo && !quiet) host_.print(prompt() + line + "\r\n");

    // A drive change: "C:".
    if (line.size() == 2 && line[1] == ':' && std::isalpha(static_cast<unsigned char>(line[0]))) {
        int drive = std::toupper(static_cast<unsigned char>(line[0])) - 'A';
        kvp::DriveInfo info = dos_.driveInfo(drive);
        // The drive's kind is tested first, so a drive that is not there is never selected.
        if (info.kind == kvp::DriveKind::None || dos_.selectDrive(drive) != 0)
            host_.print("Invalid drive specification\r\n");
        return Step{};
    }

    size_t kwEnd = 0;
    std::string kw = keyword(line, kwEnd);
    std::string rest = line.substr(kwEnd);

    if (kw == "REM" && delimited(line, kwEnd)) return Step{};
    // The dot makes "ECHO." print an empty line, and "ECHO.OFF" print OFF instead of switching
    // echo off.
    if (kw == "ECHO" && delimited(line, kwEnd, ".")) {
        // Redirected or piped output is the command interpreter's business.
        if (rest.find_first_of("<>|") != std::string::npos) {
            int code = host_.runCommandLine(line);
            if (code >= 0) errorLevel = code;
            return Step{};
        }
        if (rest.empty()) {
            host_.print(echo ? "ECHO is on\r\n" : "ECHO is off\r\n");
            return Step{};
        }
        // Just one separator goes, so further leading blanks are printed: "ECHO", two blanks and
        // "hi" give " hi".
        std::string text = rest.substr(1);  // after the blank or the dot
        std::string word = upper(trim(text));
        if (rest[0] != '.' && word == "OFF") echo = false;
        else if (rest[0] != '.' && word == "ON") echo = true;
        else if (rest[0] != '.' && word.empty()) host_.print(echo ? "ECHO is on\r\n" : "ECHO is off\r\n");
        else host_.print(text + "\r\n");
        return Step{};
    }
    if (kw == "CLS" && delimited(line, kwEnd)) {
        host_.clearScreen();
        return Step{};
    }
    // Backslash and dot may follow directly, as in "CD\WORK" and "CD..".
    if ((kw == "CD" || kw == "CHDIR") && delimited(line, kwEnd, "\\.")) {
        std::string arg = trim(rest);
        if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
        if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
            // getCurrentDir counts drives from 1, with 0 for the current one, while currentDrive
            // counts from 0. "CD D:" asks for drive 4, and the 1 comes off again below to print D.
            int drive1 = arg.empty() ? 0 : std::toupper(static_cast<unsigned char>(arg[0])) - 'A' + 1;
            std::string dir;
            if (dos_.getCurrentDir(drive1, dir) != 0) {
                host_.print("Invalid drive specification\r\n");
            } else {
                int letter = drive1 == 0 ? dos_.currentDrive() : drive1 - 1;
                host_.print(std::string(1, char('A' + letter)) + ":\\" + dir + "\r\n");
            }
        } else if (dos_.changeDir(arg) != 0) {
            host_.print("Invalid directory\r\n");
        }
        return Step{};
    }
    if (kw == "GOTO" && delimited(line, kwEnd)) {
        std::string label = trim(rest);
        if (!label.empty() && label[0] == ':') label = label.substr(1);
        size_t e = 0;
        return Step{Flow::Jump, firstWord(label, e), {}, {}};
    }
    if (kw == "PAUSE" && delimited(line, kwEnd)) {
        int key = host_.readKey("Press any key to continue . . .");
        host_.print("\r\n");
        if (key == 3) {
            for (;;) {
                int answer = host_.readKey("Terminate batch job (Y/N)? ");
                // The end of input counts as yes; otherwise this loop would ask again without end.
                if (answer < 0 || answer == 'y' || answer == 'Y') {
                    host_.print("Y\r\n");
                    return Step{Flow::End, {}, {}, {}};
                }
                if (answer == 'n' || answer == 'N') {
                    host_.print("N\r\n");
                    break;
                }
                host_.print("\r\n");
            }
        }
        return Step{};
    }
    if (kw == "IF" && delimited(line, kwEnd)) return runIf(trim(rest), depth);
    if (kw == "CALL" && delimited(line, kwEnd)) {
        std::string target = trim(rest);
        size_t e = 0;
        std::string name = firstWord(target, e);
        std::string text;
        if (!name.empty() && host_.loadBatch(name, text)) {
            if (depth + 1 >= kMaxCallDepth) {
                host_.print("Batch files nested too deeply\r\n");
                return Step{Flow::End, {}, {}, {}};
            }
            Step inner = runFile(text, depth + 1);
            // A KVT line in a called batch must end the callers too, so Restart is handed up
            // through every level to run.
            if (inner.flow == Flow::Restart) return inner;
            return Step{};  // the called batch has ended; go on here
        }
        // No batch file of that name: the rest runs as an ordinary line, so CALL also works with
        // internal commands and programs.
        return execute("@" + target, depth);
    }

    // A program: KVT starts KARNOVA again and ends the batch; the key-prompt
    // utility keeps its command tail; a batch file takes over; anything else
    // goes to the command interpreter.
    size_t wordEnd = 0;
    std::string word = firstWord(line, wordEnd);
    std::string base = programBaseName(word);
    if (base == "KVT") return Step{Flow::Restart, {}, {}, splitWords(line.substr(wordEnd))};
    if (base == "ASKKV") {
        std::string tail = line.substr(wordEnd);
        // Only one blank is removed; more of them belong to the tail and are passed on.
        if (!tail.empty() && tail[0] == ' ') tail.erase(0, 1);
        int code = host_.runKeyPrompt(word, tail);
        // A negative code means nothing was started, and errorLevel then keeps the value of the
        // last program that ran.
        if (code >= 0) errorLevel = code;
        return Step{};
    }
    if (endsWithBatchExt(word)) {
        std::string text;
        // If the file cannot be loaded, the line goes on to the command interpreter below. A batch
        // named without its extension goes there as well and does not chain.
        if (host_.loadBatch(word, text)) return Step{Flow::Chain, {}, text, {}};
    }
    int code = host_.runCommandLine(line);
    if (code >= 0) errorLevel = code;
    return Step{};
}

BatchInterpreter::Step BatchInterpreter::runIf(const std::string& rest, int depth) {
    std::string s = rest;
    bool negate = false;
    size_t e = 0;
    std::string kw = keyword(s, e);
    // The delimiter test lets a comparison such as NOT==X through to the string branch.
    if (kw == "NOT" && delimited(s, e)) {
        negate = true;
        s = trim(s.substr(e));
        kw = keyword(s, e);
    }
    bool cond = false;
    std::string command;
    if (kw == "ERRORLEVEL" && delimited(s, e)) {
        s = trim(s.substr(e));
        size_t ne = 0;
        std::string num = firstWord(s, ne);
        int n = 0;
        if (!parseNumber(num, n)) {
            host_.print("Syntax error\r\n");
            return Step{};
        }
        // True for the number or anything above it: with errorLevel 2, IF ERRORLEVEL 1 and 2 hold
        // and 3 does not. Batch files therefore test the highest code first.
        cond = errorLevel >= n;
        command = s.substr(ne);
    } else if (kw == "EXIST" && delimited(s, e)) {
        s = trim(s.substr(e));
        size_t ne = 0;
        std::string name = firstWord(s, ne);
        uint8_t attr = 0;
        cond = !name.empty() && dos_.getAttr(name, attr) == 0;
        command = s.substr(ne);
    } else {
        size_t eq = s.find("==");
        if (eq == std::string::npos) {
            host_.print("Syntax error\r\n");
            return Step{};
        }
        // The comparison respects case and keeps quotes as part of the text. The left side is
        // everything before the first ==, the right side ends at the next blank: "A==B ECHO x"
        // compares A with B and leaves "ECHO x" as the command.
        std::string left = trim(s.substr(0, eq));
        std::string after = trim(s.substr(eq + 2));
        size_t re = 0;
        while (re < after.size() && !isBlank(after[re])) ++re;
        cond = left == after.substr(0, re);
        command = after.substr(re);
    }
    if (negate) cond = !cond;
    command = trim(command);
    if (!cond || command.empty()) return Step{};
    // The Step goes back unchanged, so GOTO, CALL, KVT or another IF work as the command. The
    // depth stays, since no file is entered here.
    return execute("@" + command, depth);
}

}  // namespace kv
