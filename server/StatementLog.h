#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace clientpick::server {

// The --log-statements file: one line per request, appended and flushed as it is written:
//   TIME PROVIDER STATUS rows=N ms=N COMMAND-TEXT
// TIME is UTC ("2025-01-31T08:15:02.123Z"); rows is "-" for a failed request; CR and LF in the
// provider name and the command text are written as \r and \n, so a request is always one line.
// The reset call is logged with its empty text. Safe to call from every worker.
class StatementLog {
public:
    // Opens path for appending. Throws ESettingsError.
    explicit StatementLog(const std::string& path);
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // Appends one request's line; rows < 0 for a failed request.
    void write(
        std::string_view provider, int status, long long rows, long long milliseconds, std::string_view commandText);

    // text with CR and LF written as \r and \n.
    static std::string oneLine(std::string_view text);

private:
    std::FILE* m_file = nullptr;
    std::mutex m_mutex;
};

} // namespace clientpick::server
