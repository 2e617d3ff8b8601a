/*
 * Builds a ServerSettings from pairs of key and text, and holds the strict number parser and the
 * secret-file reader that this needs. settingsFromKeys goes through the pairs in order and checks
 * each value as it stores it, then tests for the database and reads the password last. Members
 * without a key, such as sharedResults, keep their defaults.
 */
#include "server/ServerSettings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "server/NoneText_p.h"
#include "server/ServerErrors.h"

namespace clientpick::server {

std::uint64_t parseCeiling(const std::string& key, const std::string& text)
{
    std::uint64_t value = 0;
    // from_chars skips no blanks and takes no plus sign, and for an unsigned type no minus either.
    // It stops quietly at the first foreign character, so "12x" yields 12 without an error; only
    // comparing end with the end of the text refuses it. A number beyond 64 bits sets ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ESettingsError(key + " must be a whole number (0 for no limit), not '" + text + "'");
    return value;
}

std::string readSecretFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ESettingsError("Cannot read " + path + ": " + std::strerror(errno));
    std::string line;
    // A file with no content gives an empty secret, not an error. Blanks within the line are kept
    // as part of it.
    std::getline(in, line);
    // getline removes only the line feed, so a file with CRLF line ends would leave a carriage
    // return in the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

ServerSettings settingsFromKeys(const SettingList& keys)
{
    ServerSettings settings;
    std::string passwordFile;
    // When a key comes twice, the later value wins, though the earlier one must still pass its
    // check.
    for (const auto& [key, value] : keys) {
        auto is = [&key](const char* name) { return ::strcasecmp(key.c_str(), name) == 0; };
        if (is("Database")) {
            settings.database = value;
        } else if (is("User")) {
            settings.user = value;
        } else if (is("PasswordFile")) {
            passwordFile = value;
        } else if (is("MaxRows")) {
            settings.maxRows = parseCeiling("MaxRows", value);
        } else if (is("MaxBytes")) {
            settings.maxBytes = parseCeiling("MaxBytes", value);
        } else if (is("StatementTimeout")) {
            const std::uint64_t seconds = parseCeiling("StatementTimeout", value);
            // 86400 itself is allowed. The bound also keeps the conversion to milliseconds far
            // from overflow: 60 seconds become 60000.
            if (seconds > 24 * 3600)
                throw ESettingsError("StatementTimeout must be at most 86400 seconds");
            settings.statementTimeout = std::chrono::seconds(seconds);
        } else if (is("PageBuffers")) {
            const std::uint64_t pages = parseCeiling("PageBuffers", value);
            // The bound lies well below the 32-bit maximum of 4294967295, so the cast below loses
            // nothing.
            if (pages > 4'000'000)
                throw ESettingsError("PageBuffers must be at most 4000000 pages");
            settings.pageBuffers = static_cast<std::uint32_t>(pages);
        } else if (is("SubstrAsBuiltin")) {
            if (value != "0" && value != "1")
                throw ESettingsError("SubstrAsBuiltin must be 0 or 1, not '" + value + "'");
            settings.substrAsBuiltin = value == "1";
        } else if (is("DialogPlans")) {
            if (value != "0" && value != "1")
                throw ESettingsError("DialogPlans must be 0 or 1, not '" + value + "'");
            settings.dialogPlans = value == "1";
        } else if (is("SystemTables")) {
            if (value != "0" && value != "1")
                throw ESettingsError("SystemTables must be 0 or 1, not '" + value + "'");
            settings.systemTables = value == "1";
        } else if (is("ResultReuse")) {
            const std::uint64_t ms = parseCeiling("ResultReuse", value);
            if (ms > 1000)
                throw ESettingsError("ResultReuse must be at most 1000 milliseconds");
            settings.resultReuse = std::chrono::milliseconds(ms);
        } else if (is("NoneCharset")) {
            // Refused here, when the registration is read, rather than at the first NONE column.
            const NoneText check(value);
            // Reached only if constructing check did not throw. That object is then dropped and
            // just the name is kept.
            settings.noneCharset = value;
        }
    }
    // Covers a missing key and an empty value alike.
    if (settings.database.empty())
        throw ESettingsError("The registration names no Database");
    // Read after the loop, so a repeated PasswordFile opens only the last file named, and a
    // missing database is reported before the file is touched.
    if (!passwordFile.empty())
        settings.password = readSecretFile(passwordFile);
    return settings;
}

} // namespace clientpick::server
