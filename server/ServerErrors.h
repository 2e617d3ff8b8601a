#pragma once

#include <string>

#include "protocol/Errors.h"

namespace clientpick::server {

// The request names a provider that this server does not publish.
class EProviderNotFound : public EServerError {
public:
    using EServerError::EServerError;
};

// The provider refused or could not complete the statement: an empty text, a statement that is not a
// SELECT, an engine error while preparing or fetching, a result ceiling or the time limit.
class EStatementRefused : public EServerError {
public:
    using EServerError::EServerError;
};

// The statement was cancelled because its client went away before the answer (HTTP status 499 in
// the statement log; nobody is left to read the text).
class EStatementCancelled : public EStatementRefused {
public:
    using EStatementRefused::EStatementRefused;
};

// A failed call into the Firebird engine; the text is the engine's own message.
class EFirebirdError : public EStatementRefused {
public:
    EFirebirdError(const std::string& message, long code)
        : EStatementRefused(message)
        , m_code(code)
    {
    }

    // The first error code of the engine's status vector (isc_...), 0 when there is none.
    long code() const { return m_code; }

private:
    long m_code;
};

// The database cannot be attached, or its connection was lost and could not be re-established.
class EDatabaseUnavailable : public EServerError {
public:
    explicit EDatabaseUnavailable(const std::string& message, long code = 0)
        : EServerError(message)
        , m_code(code)
    {
    }

    // The engine's error code (isc_...) behind it, 0 when there is none.
    long code() const { return m_code; }

private:
    long m_code;
};

// A setting of the registration or of the command line that cannot be used.
class ESettingsError : public Error {
public:
    using Error::Error;
};

} // namespace clientpick::server
