/*
 * Reads an environment's saved registry text to see whether the crash dialog is disabled, and
 * builds the command that disables it. The check scans the file line by line and needs no Wine
 * process; the command is only returned, for the caller to run.
 */
#include "NuvikCore/Wine/CrashDialog.h"

#include <fstream>
#include <sstream>
#include <string>

#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik::CrashDialog {

bool isOff(const WinePrefix& prefix) {
    std::ifstream in(prefix.path / "user.reg", std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return false;
    const std::string text = buffer.str();

    bool inWineDbg = false;
    std::size_t start = 0;
    while (start < text.size()) {
        // CR and LF each end a line, so CRLF leaves an empty line that is skipped below.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const std::string lower = UnicodeText::lowercased(line);
        // Every section header resets the flag, so the same value under another key does not
        // count. The doubled backslashes are literal, as user.reg writes them, and the prefix
        // match allows for text after the bracket.
        if (line.front() == '[')
            inWineDbg = lower.starts_with(R"([software\\wine\\winedbg])");
        else if (inWineDbg && lower.starts_with(R"("showcrashdialog"=dword:00000000)"))
            return true;
    }
    return false;
}

LaunchCommand turnOffCommand(const LaunchCommand& like) {
    return like.like(
        {"reg", "add", R"(HKCU\Software\Wine\WineDbg)", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"});
}

} // namespace nuvik::CrashDialog
