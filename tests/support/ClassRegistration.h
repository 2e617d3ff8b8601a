#pragma once

#include <string>

namespace clientpick::testing {

// The class identifier and program identifier of the dialog's application server.
inline constexpr const char* kServerGUID = "{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}";
inline constexpr const char* kServerName = "ClientPick.CustomerServer";

// Writes clientpick/classes.ini under configHome and points XDG_CONFIG_HOME at it (XDG_CONFIG_DIRS at
// a folder that does not exist), so connections of this process find only this registration.
// extraLines: further "Key=value" lines of the registration (ResultReuse=0, ...), each ending in "\n".
void registerInprocServer(
    const std::string& configHome, const std::string& databasePath, const std::string& extraLines = {});
void registerRemoteServer(const std::string& configHome, const std::string& address, int timeoutSeconds = 10);
// Removes the registration file: connecting then fails with "Class not registered".
void unregisterServer(const std::string& configHome);

} // namespace clientpick::testing
