#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <firebird/Interface.h>

#include "protocol/DataPacket.h"
#include "server/NoneText_p.h"
#include "server/RequestGuard_p.h"
#include "server/ServerSettings.h"
#include "server/SqlText.h"
#include "server/Watchdog_p.h"

namespace clientpick::server {

// One attachment to the database and the statements run on it, one at a time. Each statement runs
// in its own read-only snapshot transaction, under the settings' time limit, and streams its rows
// into a packet under the row and byte ceilings.
class FirebirdConnection {
public:
    explicit FirebirdConnection(const ServerSettings& settings);
    ~FirebirdConnection();
    FirebirdConnection(const FirebirdConnection&) = delete;
    FirebirdConnection& operator=(const FirebirdConnection&) = delete;

    // True while an attachment is held.
    bool attached() const { return m_attachment != nullptr; }
    // The attachment, while one is held.
    Firebird::IAttachment* attachment() const { return m_attachment; }
    // Attaches the database. Throws EDatabaseUnavailable with the engine's message.
    void attach();
    // Cancels the statement that runSelect runs now, from another thread, because its client went
    // away: runSelect then throws EStatementCancelled. Does nothing while no statement runs.
    void cancelForClient();
    // Lets go of the attachment, also one whose connection is gone.
    void drop();
    // Asks the engine whether the attachment still works. Throws EFirebirdError when it does not.
    void ping();

    // One result, as a packet.
    struct Result {
        std::string packet;
        std::size_t rows = 0;
    };

    // Runs text, whose outline is shape, when it is a plain SELECT that reads no object depending on
    // a generator, and returns at most count rows (all for a negative count). Afterwards, also when it
    // fails, the attachment's session variables are put back as its connection left them (or the
    // attachment let go when that fails), so nothing of one request is left for the next. A
    // non-empty builtinText is the same statement written otherwise (SUBSTR as the built-in, the
    // dialog's plan): its rows are fetched under text's field descriptions, so the packet is the one
    // that text gives; when it cannot be prepared or its columns are of other kinds, text runs as
    // written. At the time limit the statement is cancelled; when it has not ended a second later
    // its attachment's connection is dropped, which ends its work on a Firebird server too, and a
    // new attachment made. Throws EStatementRefused for a refused text, a ceiling or the time limit,
    // EFirebirdError for the engine's own errors.
    Result runSelect(
        const std::string& text, const SqlTextShape& shape, std::int32_t count, const std::string& builtinText = {});

    // True when the database's SUBSTR is exactly the one that clientpick-demo-db creates: a PSQL
    // function of VARCHAR(200) S, INTEGER P and N returning VARCHAR(200) whose body is
    // "BEGIN RETURN SUBSTRING(S FROM P FOR N); END". Asked once per attachment. Throws EFirebirdError.
    bool substrIsBuiltin();

    // True when field is a text column (CHAR or VARCHAR, not computed) of table with its character
    // set's default collation, which compares characters by their codes. table and field are plain
    // upper-case identifiers. Asked once per attachment for each. Throws EFirebirdError.
    bool binaryTextColumn(const std::string& table, const std::string& field);

    // Forgets what substrIsBuiltin() and binaryTextColumn() found and the built-in forms accepted on
    // it, for when the metadata may have changed: the next statement asks again.
    void forgetMetadata();

private:
    // What a text whose built-in form was accepted gave: its statement type and field descriptions,
    // and the built-in statement's output description as it was then (describeOutput).
    struct BuiltinForm {
        std::string builtinText;
        unsigned type = 0;
        std::vector<packet::FieldDesc> fields;
        std::string builtinOutput;
    };
    class BuiltinForms {
    public:
        const BuiltinForm* find(const std::string& text);
        void keep(const std::string& text, BuiltinForm form);
        void erase(const std::string& text);
        void clear();

    private:
        static constexpr std::size_t kTexts = 64;
        // Most recently used first.
        std::list<std::pair<std::string, BuiltinForm>> m_forms;
        std::unordered_map<std::string, decltype(m_forms)::iterator> m_byText;
    };

    Result runStatement(
        const std::string& text, const SqlTextShape& shape, std::int32_t count, const std::string& builtinText);
    // Notes the size of a large packet for the next run of text.
    void rememberPacketSize(const std::string& text, std::string& packet);
    // Puts the session variables back as they were; lets go of the attachment when that fails.
    void endRequest();
    // Lets go of an attachment whose connection the time limit dropped and attaches anew.
    void attachAgain();

    const ServerSettings& m_settings;
    RequestGuard m_guard;
    NoneText m_noneText;
    std::optional<bool> m_substrIsBuiltin;
    std::map<std::string, bool> m_binaryTextColumns;
    // The latest texts run in their built-in form: the next run of one prepares only that form.
    BuiltinForms m_builtinForms;
    // The size of the last large packet of each of the latest texts (at most 32).
    std::map<std::string, std::size_t> m_packetSizes;
    Firebird::IAttachment* m_attachment = nullptr;
    Watchdog m_watchdog;
    // Set by cancelForClient while it cancels the running statement.
    std::atomic<bool> m_clientGone { false };
    // The last statement outran its time limit's grace and its connection was dropped.
    bool m_aborted = false;
};

} // namespace clientpick::server
