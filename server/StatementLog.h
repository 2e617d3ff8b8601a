#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace clientpick::server {

// The --log-statements file: one line per request, appended and flushed as it is written:
//   TIME PROVIDER STATUS rows=N ms=N from=SOURCE COMMAND-TEXT
// TIME is UTC ("2025-01-31T08:15:02.123Z"); rows is "-" for a failed request; SOURCE says what gave
// the answer: "database" (the statement ran), "reuse" (the provider server's kept result), "shared"
// (the results shared by every operator), "-" when no packet came (a failure, the reset call); CR, LF, backslash and
// every other control character in the provider name and the command text are escaped (\r, \n, \\,
// \t, \xHH), so a request is always one line and the file holds no terminal controls. The reset
// call is logged with its empty text. Safe to call from every worker.
class StatementLog {
public:
    // Opens path for appending. Throws ESettingsError.
    explicit StatementLog(const std::string& path);
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // Appends one request's line; rows < 0 for a failed request, source as above. False when the line could not be
    // written (a full disk, a file gone read-only): lastError() says why.
    bool write(std::string_view provider, int status, long long rows, long long milliseconds,
        std::string_view commandText, std::string_view source = "-");

    // Why the last write failed.
    std::string lastError() const;

    // Opens the file by its name again, as logrotate expects after it has moved the file away.
    // Keeps the old file when the new one cannot be opened; false then.
    bool reopen();

    // text with CR, LF, backslash and the other control characters escaped.
    static std::string oneLine(std::string_view text);

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    std::string m_lastError;
    mutable std::mutex m_mutex;
};

} // namespace clientpick::server
