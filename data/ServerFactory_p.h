#pragma once

#include <memory>
#include <string>

#include "protocol/IAppServer.h"

namespace clientpick::detail {

// Creates the server object that the class registration names for the class identifier guid (or,
// when guid is empty, for the program identifier progId). Throws EServerError "Class not registered"
// when no registration file holds the class, and EServerError with a clear text when the server
// cannot be created or reached.
std::unique_ptr<IAppServer> createRegisteredServer(const std::string& guid, const std::string& progId);

} // namespace clientpick::detail
