// A whole KARNOVA on the test machine: a temporary host directory as drive
// C:, a launcher block whose program path lies in C:\KARNOVA, the program
// object started with a command line, and the main loop run over a key
// script until the script ends or the program exits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/app.h"
#include "support/drives.h"
#include "support/temp_dir.h"
#include "frame/startup.h"
#include "platform/test_machine.h"

namespace kvtest {

// A fixed modification time for the files of a scenario: 20 Dec 2026 13:05.
inline void setFixedTime(const std::string& path) {
    struct tm t = {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 20;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    auto sys = std::chrono::system_clock::from_time_t(when);
    auto ft = std::filesystem::file_time_type::clock::now() + (sys - std::chrono::system_clock::now());
    std::error_code ec;
    std::filesystem::last_write_time(path, ft, ec);
}

class Scenario : public ::testing::Test {
protected:
    TempDir dir;
    kvp::TestMachine m{80, 25};
    std::unique_ptr<kv::App> app;
    bool exited = false;

    Scenario() {
        dir.mkdir("KARNOVA");
        dir.mkdir("WORK");
        mountHost(m, dir.path());
        m.makeLauncherBlock();
        const std::string program = "C:\\KARNOVA\\KV.EXE";
        uint8_t* p = m.launcherBlock();
        kv::setBlockString(p, kvp::block::kProgramPath, kvp::block::kPathSize, program);
    }

    void file(const std::string& rel, const std::string& content = "x") {
        dir.write(rel, content);
        setFixedTime(dir.path() + "/" + rel);
    }
    void subdir(const std::string& rel) {
        dir.mkdir(rel);
        setFixedTime(dir.path() + "/" + rel);
    }

    // Starts the program in start (a DOS directory) with the given switches
    // and runs the script.
    void start(const std::string& where = "C:\\WORK", std::vector<std::string> args = {}) {
        m.changeDir(where);
        app = std::make_unique<kv::App>(m);
        args.insert(args.begin(), {"1", "0"});
        try {
            app->startup(args);
            app->run();
        } catch (const kv::ProgramExit&) {
            exited = true;
        } catch (const kvp::ScriptEnded&) {
        }
    }
    // Runs more of the script on the running program.
    void resume() {
        try {
            for (;;) app->loop.pass();
        } catch (const kv::ProgramExit&) {
            exited = true;
        } catch (const kvp::ScriptEnded&) {
        }
    }
    bool onScreen(const std::string& text) const { return m.screenText().find(text) != std::string::npos; }
    int rowOf(const std::string& text) const {
        for (int r = 1; r <= m.rows(); ++r)
            if (m.line(r).find(text) != std::string::npos) return r;
        return 0;
    }
    // Texts to look for while a box waits for its answer: watch names
    // them, watchScreen makes the key reader's idle call look, look lets
    // the user look before the next key, wasSeen tells what was there.
    std::vector<std::string> watched;
    std::set<std::string> seen;
    void watch(std::initializer_list<const char*> texts) {
        for (const char* t : texts) watched.push_back(t);
    }
    void watchScreen() {
        app->keyboard.clock = [this] {
            app->window.drawClock();
            for (const std::string& t : watched)
                if (onScreen(t)) seen.insert(t);
        };
    }
    void look() { m.pushWait(1500); }
    bool wasSeen(const std::string& text) const { return seen.count(text) > 0; }

    kv::FileList& files() { return app->files; }
    std::string highlighted() { return files().count() ? files().at(files().highlight).dotted() : ""; }

    // Runs these keys on the running program.
    void keys(std::initializer_list<uint16_t> k) {
        m.pushKeys(k);
        resume();
    }
    // One command with its typing: the script must not end inside the
    // command (that would unwind it).
    void session(std::initializer_list<uint16_t> before, const std::string& text,
                 std::initializer_list<uint16_t> after) {
        m.pushKeys(before);
        m.pushText(text);
        m.pushKeys(after);
        resume();
    }
    // The index of the entry of that name, or -1.
    int indexOf(const std::string& name) {
        for (int i = 0; i < files().count(); ++i)
            if (files().at(i).dotted() == name) return i;
        return -1;
    }
    void highlight(const std::string& name) {
        files().highlight = std::max(0, indexOf(name));
        ASSERT_EQ(highlighted(), name);
    }
    void tag(const std::string& name, uint8_t state = kv::kTagged) { files().setTag(indexOf(name), state); }
    // The tagged entries in list order.
    std::vector<std::string> tagged() {
        std::vector<std::string> out;
        for (const kv::FileRecord& r : files().rec)
            if (r.tagged()) out.push_back(r.dotted());
        return out;
    }
};

}  // namespace kvtest
