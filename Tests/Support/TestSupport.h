// Helpers every test shares: temporary folders removed by RAII, fixture paths, file I/O.
#pragma once

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace nuvik::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path candidate = root / ("nuvik-test-" + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempDir() {
        std::error_code ec;
        // Tests may leave read-only entries behind; make them writable so removal works.
        for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& p) const { return path_ / p; }

private:
    fs::path path_;
};

// An error's message followed by those of the causes nested in it, one a line: for a failed Wine
// set-up, how it ended and what Wine printed.
inline std::string describe(const std::exception& error) {
    std::string text = error.what();
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        text += "\n" + describe(cause);
    } catch (...) {
        text += "\n(a cause that is not a std::exception)";
    }
    return text;
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + p.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
}

// A FIFO at `p`: what a reader that opens it without care waits on forever.
inline void makeFifo(const fs::path& p) {
    fs::create_directories(p.parent_path());
    if (::mkfifo(p.c_str(), 0644) != 0) {
        throw std::runtime_error("cannot make a FIFO at " + p.string());
    }
}

// Runs `body` and says whether it finished within five seconds. A body still blocked on `fifo`
// after that is released by opening and closing the FIFO's write end, so the test ends either way.
template <class Body> bool finishesPromptly(const fs::path& fifo, Body body) {
    auto done = std::async(std::launch::async, std::move(body));
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    done.get();
    return false;
}

// The message of what f throws, or "" when it throws nothing.
inline std::string thrownMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

inline fs::path fixturesDir() { return NUVIK_TEST_FIXTURES_DIR; }
// MinGW-built Windows programs (console.exe, gui.exe, probe.dll, loader.exe, *-i686 variants).
inline fs::path winFixture(const std::string& name) { return fs::path(NUVIK_WIN_FIXTURES_DIR) / name; }
// The initialised Wine prefix made once per test run, with its home, tmp and env.sh.
inline fs::path wineFixtureDir() { return NUVIK_WINE_FIXTURE_DIR; }

} // namespace nuvik::test
