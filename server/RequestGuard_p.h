#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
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
//   on the attachment for the next request (and for database triggers that read them): after every
//   request the variables are put back as they were before the attachment's first request, which
//   keeps what an ON CONNECT trigger set and takes away what a request set.
// Nothing is cached between requests: both read the database's state of the moment, so an object
// created or altered while the server runs is seen by the next request.
class RequestGuard {
public:
    RequestGuard() = default;
    ~RequestGuard();
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;

    // Throws EStatementRefused naming the first of names (the words and quoted names of a text) that
    // is a database object depending on a generator, and the generator. Reads in transaction. Notes
    // too whether the request can set a session variable at all (see restoreSessionVariables).
    void refuseGeneratorUsers(
        Firebird::IAttachment* attachment, Firebird::ITransaction* transaction, const std::vector<std::string>& names);

    // Throws EStatementRefused naming the first of names (the words and quoted names of a text) that
    // belongs to a monitoring (MON$) or security (SEC$) table: every worker attaches as one user, so
    // MON$STATEMENTS shows every operator's statements, and under SYSDBA MON$ATTACHMENTS every
    // client's address and SEC$USERS the database's users. SystemTables lets an administrator read
    // them for diagnostics.
    static void refuseSystemTables(const std::vector<std::string>& names);

    // Before a request: remembers the attachment's USER_SESSION variables the first time, as its
    // connection left them. Throws EFirebirdError.
    void beginRequest(Firebird::IAttachment* attachment);
    // After a request: removes the variables that were not there then and sets the others back to
    // their values of then. Skipped, as nothing could have changed, after a request whose names
    // refuseGeneratorUsers walked without meeting RDB$SET_CONTEXT or an object that runs code (nor a
    // transaction trigger); after any other request, one refused or failed before, they are read
    // back. Throws EFirebirdError.
    void restoreSessionVariables(Firebird::IAttachment* attachment);

    // Lets go of the prepared statements and the remembered variables, before the attachment goes.
    void reset();

private:
    std::map<std::string, std::string> sessionVariables(
        Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
    template <typename Work> void inReadOnlyTransaction(Firebird::IAttachment* attachment, Work work);

    // The most names that one dependency query looks up at once.
    static constexpr std::size_t kNamesPerQuery = 8;

    std::optional<std::map<std::string, std::string>> m_baseline;
    bool m_mayChangeVariables = true;
    // The dependency query for 1 to kNamesPerQuery names, each prepared when first needed.
    std::array<Firebird::IStatement*, kNamesPerQuery> m_dependencies {};
    Firebird::IStatement* m_sessionVariables = nullptr;
    Firebird::IStatement* m_setVariable = nullptr;
};

} // namespace clientpick::server
