/*
 * Builds locales with localedef into one temporary folder shared by the whole test process. The
 * first request for a name runs the build and stores its outcome; later requests answer from that
 * store, so a failed build is not tried again.
 */
#include "tests/support/Locales.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace clientpick::testing {

std::string builtLocaleFolder(const BuiltLocale& locale, std::string* why)
{
    static std::mutex lock;
    static std::map<std::string, std::string> reasons;
    // Held during the build too, so a second thread asking for the same locale waits for the
    // finished outcome instead of writing the same folder.
    const std::lock_guard guard(lock);
    static const std::string folder = makeTempFolder("clientpick-locales");
    auto known = reasons.find(locale.name);
    if (known == reasons.end()) {
        std::string reason;
        if (runCommand("command -v localedef >/dev/null 2>&1").exitCode != 0) {
            reason = "localedef is not installed (scripts/install-deps.sh installs the package locales)";
        } else {
            // localedef -c reports warnings in its exit status while it still writes the locale:
            // whether the locale is there is what tells.
            runCommand(std::string("localedef -c -i ") + shellWord(locale.source) + " -f " + shellWord(locale.charmap)
                + " " + shellWord(folder + "/" + locale.name) + " >/dev/null 2>&1");
            if (!std::filesystem::exists(folder + "/" + locale.name + "/LC_CTYPE"))
                reason = std::string("localedef could not build ") + locale.name;
        }
        // An empty reason records success.
        known = reasons.emplace(locale.name, reason).first;
    }
    *why = known->second;
    return why->empty() ? folder : std::string();
}

} // namespace clientpick::testing
