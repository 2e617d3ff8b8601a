#include "server/StatementLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "server/ServerErrors.h"

namespace clientpick::server {

StatementLog::StatementLog(const std::string& path)
    : m_file(std::fopen(path.c_str(), "a"))
{
    if (!m_file)
        throw ESettingsError("Cannot open the statement log " + path + ": " + std::strerror(errno));
}

StatementLog::~StatementLog()
{
    std::fclose(m_file);
}

std::string StatementLog::oneLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

void StatementLog::write(
    std::string_view provider, int status, long long rows, long long milliseconds, std::string_view commandText)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char time[40];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);

    const std::string line = std::string(time) + "." + (millis < 100 ? (millis < 10 ? "00" : "0") : "")
        + std::to_string(millis) + "Z " + oneLine(provider) + " " + std::to_string(status)
        + " rows=" + (rows < 0 ? std::string("-") : std::to_string(rows)) + " ms=" + std::to_string(milliseconds) + " "
        + oneLine(commandText) + "\n";
    std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

} // namespace clientpick::server
