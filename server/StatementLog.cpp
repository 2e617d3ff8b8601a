/*
 * Turns each finished request into one escaped line and appends it to an open file. write builds
 * the line from its own arguments without the lock, then holds m_mutex for the append and the
 * flush, so lines from different workers do not mix. The same mutex covers the file handle, which
 * reopen swaps, and the last error text, which write and reopen set and lastError copies out.
 */
#include "server/StatementLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "server/ServerErrors.h"

namespace clientpick::server {

StatementLog::StatementLog(const std::string& path)
    : m_path(path)
    , m_file(std::fopen(path.c_str(), "a"))
{
    // Throwing here means that no object exists without an open file, so write and the destructor
    // need no null test.
    if (!m_file)
        throw ESettingsError("Cannot open the statement log " + path + ": " + std::strerror(errno));
}

StatementLog::~StatementLog()
{
    std::fclose(m_file);
}

std::string StatementLog::oneLine(std::string_view text)
{
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as negative and
        // get escaped: 0x1b becomes \x1b, while 0xc3 stays as it is.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7f)
            out += { '\\', 'x', hex[byte >> 4], hex[byte & 15] };
        else
            out.push_back(c);
    }
    return out;
}

bool StatementLog::write(std::string_view provider, int status, long long rows, long long milliseconds,
    std::string_view commandText, std::string_view source)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char time[40];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);

    // 7 ms is padded to 007 and 42 ms to 042, so the times keep one width.
    const std::string line = std::string(time) + "." + (millis < 100 ? (millis < 10 ? "00" : "0") : "")
        + std::to_string(millis) + "Z " + oneLine(provider) + " " + std::to_string(status)
        + " rows=" + (rows < 0 ? std::string("-") : std::to_string(rows)) + " ms=" + std::to_string(milliseconds)
        + " from=" + oneLine(source) + " " + oneLine(commandText) + "\n";
    std::lock_guard lock(m_mutex);
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), m_file) == line.size();
    // Buffered bytes may meet a full disk only here, so both results count.
    const bool flushed = std::fflush(m_file) == 0;
    if (written && flushed)
        return true;
    m_lastError = "The statement log " + m_path + " cannot be written: " + std::strerror(errno ? errno : EIO);
    // A line half written stays half written; the next ones start on a line of their own.
    std::clearerr(m_file);
    return false;
}

std::string StatementLog::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool StatementLog::reopen()
{
    std::FILE* file = std::fopen(m_path.c_str(), "a");
    std::lock_guard lock(m_mutex);
    if (!file) {
        m_lastError = "The statement log " + m_path + " cannot be opened again: " + std::strerror(errno);
        return false;
    }
    // Under the lock no write can be using the old handle.
    std::fclose(m_file);
    m_file = file;
    return true;
}

} // namespace clientpick::server
