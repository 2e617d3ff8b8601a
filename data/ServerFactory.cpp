#include "data/ServerFactory_p.h"

#include "data/protocol/Errors.h"

namespace clientpick::detail {

std::unique_ptr<IAppServer> createRegisteredServer(const std::string&, const std::string&)
{
    throw EServerError("Class not registered");
}

} // namespace clientpick::detail
