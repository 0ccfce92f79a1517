// A loopback HTTP and HTTPS server for download tests (Tests/scripts/loopback-server.py), with a
// certificate made for it at start, and the downloader pointed at it while the object lives.
#pragma once

#include <cerrno>
#include <csignal>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Platform/Process.h"
#include "Support/TestSupport.h"

namespace nuvik::test {

inline void runTool(const std::string& program, const std::vector<std::string>& arguments) {
    auto process = Process::spawn({program, arguments, Process::environment({}, {}), std::nullopt, -1, -1});
    const ProcessTermination end = process->waitForTermination();
    if (end.bySignal || end.status != 0)
        throw std::runtime_error(program + " failed");
}

class LoopbackServer {
public:
    // Names that the downloader reaches at 127.0.0.1, as if they were real hosts.
    static constexpr const char* names[] = {"downloads.example", "other.example"};

    // `publicHosts` are real names whose https port (443) is sent to this server instead, for code
    // whose addresses are fixed.
    explicit LoopbackServer(std::vector<std::string> publicHosts = {}) {
        std::string san = "subjectAltName=IP:127.0.0.1,DNS:localhost";
        for (const char* name : names)
            san += std::string(",DNS:") + name;
        for (const auto& name : publicHosts)
            san += ",DNS:" + name;
        runTool("/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                     "-nodes", "-days", "2", "-subj", "/CN=nuvik-test", "-addext", san, "-keyout",
                                     (dir_ / "key.pem").string(), "-out", caFile().string()});
        std::filesystem::create_directories(root());
        writeFile(logFile(), "");

        Pipe pipe = Pipe::make();
        process_ = Process::spawn({"/usr/bin/python3",
                                   {std::string(NUVIK_TEST_SCRIPTS_DIR) + "/loopback-server.py", "--root",
                                    root().string(), "--cert", caFile().string(), "--key", (dir_ / "key.pem").string(),
                                    "--log", logFile().string(), "--routes", routesFile().string()},
                                   Process::environment({}, {}),
                                   std::nullopt,
                                   pipe.writeEnd.get(),
                                   -1});
        pipe.writeEnd.reset();
        try {
            readPorts(pipe.readEnd.get());
        } catch (...) {
            stop();
            throw;
        }

        previous_ = Downloader::settings();
        Downloader::Settings settings = previous_;
        settings.caFile = caFile();
        settings.resolve.clear();
        for (const char* name : names)
            settings.resolve.push_back(std::string(name) + ":" + std::to_string(httpsPort_) + ":127.0.0.1");
        settings.connectTo.clear();
        for (const auto& name : publicHosts)
            settings.connectTo.push_back(name + ":443:127.0.0.1:" + std::to_string(httpsPort_));
        settings.idleTimeout = std::chrono::seconds(1);
        settings.connectTimeout = std::chrono::seconds(5);
        settings.retryDelay = std::chrono::milliseconds(100);
        Downloader::setSettings(settings);
    }

    ~LoopbackServer() {
        Downloader::setSettings(previous_);
        stop();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The folder whose files /files/<name> serves.
    std::filesystem::path root() const { return dir_ / "root"; }
    std::filesystem::path caFile() const { return dir_ / "cert.pem"; }
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }

    std::string http(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + "/" + path;
    }
    std::string https(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(httpsPort_) + "/" + path;
    }

    // Answers requests for `path` (for example "/vs/file.exe") as if `route` (for example
    // "/files/file.exe" or "/redirect-to?<address>") had been asked for.
    void addRoute(const std::string& path, const std::string& route) const {
        std::string routes;
        if (std::filesystem::exists(routesFile()))
            routes = readFile(routesFile());
        writeFile(routesFile(), routes + path + " " + route + "\n");
    }

    // The request paths received so far, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(logFile()));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

private:
    std::filesystem::path logFile() const { return dir_ / "requests.log"; }
    std::filesystem::path routesFile() const { return dir_ / "routes.txt"; }

    // The first line the server prints: "http <port> https <port>". Waited for until it comes or the
    // server ends: a loaded machine can take long to start Python, and a server that dies ends the
    // wait at once.
    void readPorts(int fd) {
        std::string line;
        char c = 0;
        while (line.find('\n') == std::string::npos) {
            ssize_t got = 0;
            do
                got = ::read(fd, &c, 1);
            while (got < 0 && errno == EINTR);
            if (got != 1)
                throw std::runtime_error("the loopback server did not start");
            line.push_back(c);
        }
        std::istringstream words(line);
        std::string http, https;
        words >> http >> httpPort_ >> https >> httpsPort_;
    }

    void stop() {
        if (process_) {
            process_->signal(SIGKILL);
            process_->waitForTermination();
            process_.reset();
        }
    }

    TempDir dir_;
    std::shared_ptr<Process> process_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    Downloader::Settings previous_;
};

} // namespace nuvik::test
