// Sets process environment variables for one test and puts the old values back afterwards.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace nuvik::test {

// Each named variable's old value is saved before it is overwritten, and the destructor writes it
// back. A variable that did not exist is saved as nullopt and unset again, so one that was set but
// empty comes back empty, not missing.
class EnvironmentScope {
public:
    explicit EnvironmentScope(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The text is copied before setenv runs, which may invalidate the pointer from getenv.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~EnvironmentScope() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace nuvik::test
