#pragma once

#include <string>
#include <vector>

#include <firebird/Interface.h>

namespace clientpick::server {

// What the database itself could do behind a SELECT that the text alone does not show, checked on the
// attachment that runs the text:
// - a table with a computed column, a view, a procedure, a function or a package that the text reads
//   and that calls GEN_ID or NEXT VALUE FOR, directly or through other objects: a generator moves
//   outside any transaction, so such a text is refused;
// - RDB$SET_CONTEXT('USER_SESSION', ...), from the text or from any object it calls, leaves variables
//   on the attachment for the next request (and for database triggers that read them): they are
//   cleared after every request.
// Nothing is cached between requests: both read the database's state of the moment, so an object
// created or altered while the server runs is seen by the next request.
class RequestGuard {
public:
    RequestGuard() = default;
    ~RequestGuard();
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;

    // Throws EStatementRefused naming the first of names (the words and quoted names of a text) that
    // is a database object depending on a generator, and the generator. Reads in transaction.
    void refuseGeneratorUsers(
        Firebird::IAttachment* attachment, Firebird::ITransaction* transaction, const std::vector<std::string>& names);

    // Sets every USER_SESSION variable of the attachment to null, which removes it. Throws EFirebirdError.
    void clearSessionVariables(Firebird::IAttachment* attachment);

    // Lets go of the prepared statements, before the attachment goes.
    void reset();

private:
    Firebird::IStatement* m_dependencies = nullptr;
    Firebird::IStatement* m_sessionVariables = nullptr;
    Firebird::IStatement* m_clearVariable = nullptr;
};

} // namespace clientpick::server
