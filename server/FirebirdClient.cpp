/*
 * Turns the engine's status vectors into C++ exceptions, tells local databases from remote ones
 * and prepares the embedded engine's folders. An engine call that takes an FbStatus ends in
 * checkException, which throws the formatted message with its first error code; isConnectionLost
 * later sorts that code to decide whether the attachment is dropped. The folder code changes the
 * process environment, so it has to run before the engine reads those variables at the first
 * attach.
 */
#include "server/FirebirdClient.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "server/ServerErrors.h"

namespace clientpick::server {

Firebird::IMaster* firebirdMaster()
{
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

std::string firebirdMessage(Firebird::IStatus* status)
{
    std::array<char, 4096> text {};
    // Text beyond the 4096-byte buffer is cut off.
    firebirdMaster()->getUtilInterface()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    std::string message(text.data());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

FbStatus::FbStatus()
    : BaseStatusWrapper(firebirdMaster()->getStatus())
{
}

FbStatus::~FbStatus()
{
    status->dispose();
}

void FbStatus::checkException(FbStatus* s)
{
    // A status that holds only warnings does not throw, since just the error bit is tested.
    if (!s->dirty || !(s->getState() & Firebird::IStatus::STATE_ERRORS))
        return;
    const intptr_t* errors = s->getErrors();
    // Code 0 stands for a vector that does not begin with an engine code; isConnectionLost answers
    // false for it, so the attachment is kept.
    long code = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    throw EFirebirdError(firebirdMessage(s->status), code);
}

bool isConnectionLost(long code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
    case isc_bad_db_handle:
        return true;
    default:
        return false;
    }
}

bool isRemoteDatabase(const std::string& database)
{
    if (database.starts_with("inet://") || database.starts_with("inet4://") || database.starts_with("inet6://"))
        return true;
    const std::size_t colon = database.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    // host, [ipv6] or host/port in front of the colon; a file path starts with '/', '.' or '~'.
    const std::string prefix = database.substr(0, colon);
    if (prefix.front() == '[')
        return true;
    // For "localhost/3050:/data/x.fdb" the host is "localhost" and the port "3050". For
    // "/data/a:b.fdb" the slash comes first, so the host is empty and the text is a file path.
    std::size_t slash = prefix.find('/');
    const std::string host = prefix.substr(0, slash);
    if (host.empty() || host.front() == '.' || host.front() == '~')
        return false;
    for (char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    }
    if (slash != std::string::npos) {
        const std::string port = prefix.substr(slash + 1);
        // A second slash means a relative path: "dir/sub/x:y" leaves "sub/x" as the port and is
        // refused.
        if (port.empty() || port.find('/') != std::string::npos)
            return false;
    }
    return true;
}

namespace {

// An existing folder that we may write, or one that we could create in a parent that we may write.
bool folderUsable(const std::filesystem::path& folder)
{
    struct stat st { };
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
    // Only a missing folder can still be created; any other error, such as a denied search, makes
    // it unusable.
    if (errno != ENOENT)
        return false;
    const std::filesystem::path parent = folder.parent_path();
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(parent.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path privateEngineFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime) / "clientpick-firebird";
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return std::filesystem::path(cache) / "clientpick" / "firebird";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".cache" / "clientpick" / "firebird";
}

} // namespace

std::string prepareEmbeddedFoldersFor(const std::string& sharedFolder)
{
    const char* lock = std::getenv("FIREBIRD_LOCK");
    const char* tmp = std::getenv("FIREBIRD_TMP");
    // Both variables must be non-empty to count as set; if just one is, the private folder fills
    // in the other below.
    if ((lock && *lock && tmp && *tmp) || folderUsable(sharedFolder))
        return {};
    const std::filesystem::path folder = privateEngineFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    if (!(lock && *lock))
        ::setenv("FIREBIRD_LOCK", folder.c_str(), 1);
    if (!(tmp && *tmp))
        ::setenv("FIREBIRD_TMP", folder.c_str(), 1);
    return folder.string();
}

void prepareEmbeddedFolders()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished, so none attaches with
    // the variables half set.
    std::call_once(once, [] { prepareEmbeddedFoldersFor("/tmp/firebird"); });
}

} // namespace clientpick::server
