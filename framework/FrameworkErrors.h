#pragma once

#include "protocol/Errors.h"

namespace clientpick {

// An operation that the object's state does not allow ("Cannot focus a disabled or invisible window").
class EInvalidOperation : public Error {
public:
    using Error::Error;
};

// The silent error: ends an operation that the operator gave up (a wait ended with "取消") and
// unwinds its handler; the exception display shows nothing for it.
class EAbort : public Error {
public:
    using Error::Error;
};

// A settings file that cannot be written ("Unable to write to /path/FormClientPick.ini").
class EIniFileException : public Error {
public:
    using Error::Error;
};

} // namespace clientpick
