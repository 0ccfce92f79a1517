#include "NuvikCore/Library/ExecutableValidator.h"

#include <sys/stat.h>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Library/Game.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace ExecutableValidator {

namespace {

// Replaces every symbolic link along the path that exists by its target; the part that does not
// exist is kept as text. Without a trailing "/", so a folder and a file inside compare as text.
std::string resolvingSymlinks(const fs::path& standardized) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(standardized, ec);
    std::string text = (ec ? standardized : resolved).string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

PEInfo validate(const Game& game) { return validatedExecutable(game).info; }

ValidatedExecutable validatedExecutable(const Game& game) {
    const std::string executable = resolvingSymlinks(game.executableURL());
    std::string folder = resolvingSymlinks(standardizedPath(game.folder));
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');

    // The "/" on the folder keeps a sibling whose name merely begins with the folder's name outside.
    if (!executable.starts_with(folder))
        throw NuvikError::executableOutsideGameFolder(game.executableRelativePath);

    std::error_code ec;
    const fs::file_status status = fs::status(executable, ec);
    if (!fs::exists(status) || fs::is_directory(status))
        throw NuvikError::executableNotFound(executable);

    const fs::path path(executable);
    const PEInfo info = PEInspector::inspect(path);
    if (info.isDLL)
        throw NuvikError::notAWindowsExecutable(path.filename().string());
    if (!isSupportedByWineOnMac(info.machine)) {
        throw NuvikError::unsupportedExecutableArchitecture(std::string(rawValue(info.machine)));
    }
    return {path, info};
}

std::optional<std::string> fingerprint(const fs::path& url) {
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0)
        return std::nullopt;
    // Whole seconds toward zero: the platform keeps times before 1970 as a lower second plus
    // positive nanoseconds.
    long long seconds = static_cast<long long>(st.st_mtim.tv_sec);
    if (seconds < 0 && st.st_mtim.tv_nsec > 0)
        seconds += 1;
    return url.string() + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" + std::to_string(seconds);
}

} // namespace ExecutableValidator

} // namespace nuvik
