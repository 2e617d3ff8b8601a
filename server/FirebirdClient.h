#pragma once

#include <string>

#include <firebird/Interface.h>

// Small pieces around the Firebird interface that the provider module and the demo-database tool share.
namespace clientpick::server {

// The process's Firebird master interface.
Firebird::IMaster* firebirdMaster();

// The engine's message for a failed call, its lines joined by "\n".
std::string firebirdMessage(Firebird::IStatus* status);

// A status for calls into the engine that throws EFirebirdError when a call fails. Owns its IStatus.
class FbStatus : public Firebird::BaseStatusWrapper<FbStatus> {
public:
    FbStatus();
    ~FbStatus();
    FbStatus(const FbStatus&) = delete;
    FbStatus& operator=(const FbStatus&) = delete;

    // Called by the interface after every call: throws EFirebirdError when the call failed.
    static void checkException(FbStatus* status);
};

// True for the error codes that mean the attachment is gone (network failure, shutdown, killed
// attachment): the next call must attach anew.
bool isConnectionLost(long code);

// A Database setting names a Firebird server ("host:path", "host/port:path", "inet://...") rather than
// a database file that this process opens itself.
bool isRemoteDatabase(const std::string& database);

// Points the embedded engine's lock and temporary folders (FIREBIRD_LOCK, FIREBIRD_TMP) at a folder of
// the user's own when they are unset and the shared default folder cannot be used: the default
// /tmp/firebird is made by whoever used the engine first and is often root's. Call before the first
// attach; later calls do nothing.
void prepareEmbeddedFolders();

// The decision behind prepareEmbeddedFolders, for a given shared folder; returns the private folder
// that it set, or an empty text when it left the environment alone.
std::string prepareEmbeddedFoldersFor(const std::string& sharedFolder);

} // namespace clientpick::server
