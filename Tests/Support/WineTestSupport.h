// A private copy of the test run's initialised prefix, with its own HOME and TMPDIR, and the
// environment that keeps Wine quiet and headless. The wineserver is stopped on destruction.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>

#include "Support/TestSupport.h"

namespace nuvik::test {

class WineSandbox {
public:
    WineSandbox() {
        home_ = dir_ / "home";
        tmp_ = dir_ / "tmp";
        prefix_ = dir_ / "prefix";
        fs::create_directories(home_);
        fs::create_directories(tmp_);
        fs::create_directories(dir_ / "xdg" / "data");
        fs::create_directories(dir_ / "xdg" / "cache");
        const std::string cmd = "cp -a '" + (wineFixtureDir() / "prefix").string() + "' '" + prefix_.string() + "'";
        if (std::system(cmd.c_str()) != 0) {
            throw std::runtime_error("cannot copy the fixture prefix (did wine_prefix_setup run?)");
        }
    }
    ~WineSandbox() {
        if (started_)
            shell("timeout 20 wineserver -k >/dev/null 2>&1");
        stopServer();
    }
    WineSandbox(const WineSandbox&) = delete;
    WineSandbox& operator=(const WineSandbox&) = delete;

    const fs::path& root() const { return dir_.path(); }
    const fs::path& prefix() const { return prefix_; }
    const fs::path& home() const { return home_; }
    const fs::path& tmp() const { return tmp_; }

    // Variables for a Wine process in this sandbox.
    std::map<std::string, std::string> environment() const {
        return {
            {"HOME", home_.string()},
            {"TMPDIR", tmp_.string()},
            {"XDG_DATA_HOME", (dir_ / "xdg" / "data").string()},
            {"XDG_CACHE_HOME", (dir_ / "xdg" / "cache").string()},
            {"WINEPREFIX", prefix_.string()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"},
        };
    }

    // Puts the sandbox's variables into this test process, so that children inherit them.
    void applyToProcess() const {
        for (const auto& [k, v] : environment())
            ::setenv(k.c_str(), v.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    // Runs a shell command with the sandbox's variables; returns its exit status.
    int shell(const std::string& command) const {
        std::string line;
        for (const auto& [k, v] : environment())
            line += k + "='" + v + "' ";
        line += "DISPLAY= " + command;
        int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What a command run by run() printed and how it ended.
    struct Run {
        int status = -1;
        std::string output;
    };
    // Runs a simple command (no list or pipeline) like shell() and keeps what it printed on both
    // streams, for a failing test to show. The server an earlier command left is waited for first:
    // a Wine program started while that server still exits cannot reach it, and gives up.
    Run run(const std::string& command) const {
        const fs::path output = dir_ / "run-output.txt";
        shell("timeout 60 wineserver -w >/dev/null 2>&1");
        const int status = shell(command + " >'" + output.string() + "' 2>&1");
        return {status, readFile(output)};
    }

    // Starts the environment with a program that waits in the background, so that the processes
    // Wine starts with an environment share none of the streams of the programs a test runs next:
    // as they end, on a busy machine, they may write there. The destructor then ends it.
    void startEnvironment() {
        shell("wine '" + winFixture("sleeper.exe").string() + "' 600 >/dev/null 2>&1 &");
        if (shell("wine '" + winFixture("console.exe").string() + "' 0 >/dev/null 2>&1") != 0)
            throw std::runtime_error("the sandbox's environment did not start");
        started_ = true;
    }

    // Waits for the wineserver to flush the registry files, then stops it.
    void stopServer() const {
        shell("timeout 30 wineserver -w >/dev/null 2>&1; timeout 10 wineserver -k >/dev/null 2>&1");
    }

private:
    TempDir dir_;
    fs::path home_, tmp_, prefix_;
    bool started_ = false;
};

} // namespace nuvik::test
