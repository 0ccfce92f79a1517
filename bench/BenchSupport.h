// What every benchmark shares: timing, rounds that interleave our code with its reference so that a
// change of load on the machine touches both alike, and running a reference tool in the C locale.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char** environ;

namespace nuvik::bench {

using Clock = std::chrono::steady_clock;

template <class F> double secondsOf(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs every measurement once a round, in turn, for `rounds` rounds; returns each one's times in seconds.
template <class... Measurements>
std::array<std::vector<double>, sizeof...(Measurements)> interleaved(int rounds, Measurements&&... measurements) {
    std::array<std::vector<double>, sizeof...(Measurements)> times;
    for (int round = 0; round < rounds; ++round) {
        std::size_t index = 0;
        ((times[index++].push_back(secondsOf(measurements))), ...);
    }
    return times;
}

// Runs a reference tool found on the PATH with LC_ALL=C, so that no locale slows it down (a UTF-8
// grep -i is several times slower) or changes what it matches; its output goes to `output`. Returns
// the exit status; ends the benchmark when the tool cannot be started.
inline int runTool(const std::vector<std::string>& arguments, const std::string& output = "/dev/null") {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "LC_ALL=", 7) != 0)
            environment.emplace_back(*entry);
    }
    environment.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(error));
        std::exit(1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The line scripts/bench collects: "ratio <what>: <value> (target <= <limit>)" or ">=".
inline void printRatio(const char* what, double value, const char* comparison, double limit) {
    std::printf("ratio %s: %.2f (target %s %.2f)\n", what, value, comparison, limit);
}

} // namespace nuvik::bench
