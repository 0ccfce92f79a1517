// The one error type of the core: each case carries what its user-facing message needs.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace nuvik {

// Errors are made through the static factories, since the constructor is private. That ties each
// case to the number and order of strings its message reads, and a thrown error can be told apart
// by case without parsing text.
class NuvikError : public std::exception {
public:
    // A new case needs a factory here and a branch in makeMessage; without the branch its message
    // would be empty.
    enum class Case {
        executableNotFound,
        executableOutsideGameFolder,
        notAWindowsExecutable,
        unsupportedExecutableArchitecture,
        runtimeUnavailable,
        prefixReadOnly,
        prefixNotInitialized,
        prefixRuntimeMismatch,
        invalidEnvironmentKey,
        blockedEnvironmentKey,
        graphicsBackendUnavailable,
        launchFailed,
        downloadFailed,
        persistenceFailed,
        prefixNotFound,
        alreadyRunning,
    };

    // The outer braces call the private constructor and the inner ones build the payload, here
    // with the path as its only string.
    static NuvikError executableNotFound(std::string path) { return {Case::executableNotFound, {std::move(path)}}; }
    static NuvikError executableOutsideGameFolder(std::string path) {
        return {Case::executableOutsideGameFolder, {std::move(path)}};
    }
    static NuvikError notAWindowsExecutable(std::string path) {
        return {Case::notAWindowsExecutable, {std::move(path)}};
    }
    static NuvikError unsupportedExecutableArchitecture(std::string machine) {
        return {Case::unsupportedExecutableArchitecture, {std::move(machine)}};
    }
    static NuvikError runtimeUnavailable(std::string text) { return {Case::runtimeUnavailable, {std::move(text)}}; }
    static NuvikError prefixReadOnly(std::string name) { return {Case::prefixReadOnly, {std::move(name)}}; }
    static NuvikError prefixNotInitialized(std::string name) { return {Case::prefixNotInitialized, {std::move(name)}}; }
    // The order matters, as all three are plain strings and a swap would compile: "Main", "A", "B"
    // reads as Main created with A and now to be run with B.
    static NuvikError prefixRuntimeMismatch(std::string prefix, std::string created, std::string requested) {
        return {Case::prefixRuntimeMismatch, {std::move(prefix), std::move(created), std::move(requested)}};
    }
    static NuvikError invalidEnvironmentKey(std::string key) { return {Case::invalidEnvironmentKey, {std::move(key)}}; }
    static NuvikError blockedEnvironmentKey(std::string key) { return {Case::blockedEnvironmentKey, {std::move(key)}}; }
    // The backend comes first and the reason second; the message puts them on either side of
    // "cannot be used:".
    static NuvikError graphicsBackendUnavailable(std::string backend, std::string reason) {
        return {Case::graphicsBackendUnavailable, {std::move(backend), std::move(reason)}};
    }
    static NuvikError launchFailed(std::string text) { return {Case::launchFailed, {std::move(text)}}; }
    // Unlike the text of launchFailed or persistenceFailed, this one becomes the whole message.
    static NuvikError downloadFailed(std::string text) { return {Case::downloadFailed, {std::move(text)}}; }
    static NuvikError persistenceFailed(std::string text) { return {Case::persistenceFailed, {std::move(text)}}; }
    // The payload is empty, so the message of this case must not index it.
    static NuvikError prefixNotFound() { return {Case::prefixNotFound, {}}; }
    static NuvikError alreadyRunning() { return {Case::alreadyRunning, {}}; }

    Case errorCase() const { return case_; }
    // The strings are in the order of the factory's parameters.
    const std::vector<std::string>& payload() const { return payload_; }
    // The user-facing message, built from the literal pieces and the payload.
    const std::string& errorDescription() const { return message_; }
    // The pointer lives as long as this error and its message; having the text ready means nothing
    // is allocated here, as noexcept demands.
    const char* what() const noexcept override { return message_.c_str(); }

    // The message is left out because it is built from the two members compared.
    bool operator==(const NuvikError& other) const { return case_ == other.case_ && payload_ == other.payload_; }

private:
    NuvikError(Case c, std::vector<std::string> payload);
    // Members are initialised in this order, and the message reads the two above it, so it has to
    // stay last.
    Case case_;
    std::vector<std::string> payload_;
    std::string message_;
};

} // namespace nuvik
