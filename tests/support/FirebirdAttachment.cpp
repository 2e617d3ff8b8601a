/*
 * Connects to a Firebird database through its object API and runs one statement per call, each in
 * a transaction that is committed before the call returns. Both constructors share attachDatabase,
 * which picks the embedded engine or the network client. Queries prepare the statement, size a row
 * buffer from its output metadata, and fetch through a cursor. They then close the cursor, release
 * the metadata, free the statement and commit, in that order.
 */
#include "tests/support/FirebirdAttachment.h"

#include <vector>

#include "server/FirebirdClient.h"

namespace clientpick::testing {

namespace {

// A null password means the embedded engine, which takes the user name without one.
Firebird::IAttachment* attachDatabase(const std::string& database, const std::string* password)
{
    server::FbStatus status;
    Firebird::IXpbBuilder* dpb
        = server::firebirdMaster()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
    // Statement text and results pass as UTF-8, which lets tests write Chinese literals directly.
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    if (password)
        dpb->insertString(&status, isc_dpb_password, password->c_str());
    // Naming one provider stops Firebird from trying others: Engine12 opens the file inside this
    // process, Remote goes to a server.
    dpb->insertString(&status, isc_dpb_config, password ? "Providers=Remote" : "Providers=Engine12");
    Firebird::IProvider* provider = server::firebirdMaster()->getDispatcher();
    Firebird::IAttachment* attachment = nullptr;
    try {
        attachment = provider->attachDatabase(
            &status, database.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    } catch (...) {
        // The provider and the parameter block must be given up on the failing path as well as on
        // the normal one.
        provider->release();
        dpb->dispose();
        throw;
    }
    provider->release();
    dpb->dispose();
    return attachment;
}

} // namespace

FirebirdAttachment::FirebirdAttachment(const std::string& databasePath)
    : m_attachment(attachDatabase(databasePath, nullptr))
{
}

FirebirdAttachment::FirebirdAttachment(const std::string& database, const std::string& password)
    : m_attachment(attachDatabase(database, &password))
{
}

FirebirdAttachment::~FirebirdAttachment()
{
    server::FbStatus status;
    try {
        m_attachment->detach(&status);
    } catch (...) {
        // A successful detach also releases the interface. After a failed one it is still held, so
        // it is released here, and the destructor lets no exception out.
        m_attachment->release();
    }
}

std::int64_t FirebirdAttachment::scalar(const std::string& sql)
{
    server::FbStatus status;
    // Without a parameter block the transaction gets Firebird's defaults: read-write, snapshot and
    // waiting on locks.
    Firebird::ITransaction* t = m_attachment->startTransaction(&status, 0, nullptr);
    // The length 0 says that the text ends at its zero byte; 3 is the SQL dialect.
    Firebird::IStatement* s
        = m_attachment->prepare(&status, t, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* out = s->getOutputMetadata(&status);
    std::vector<unsigned char> row(out->getMessageLength(&status));
    Firebird::IResultSet* rs = s->openCursor(&status, t, nullptr, nullptr, out, 0);
    std::int64_t value = 0;
    // A statement without rows leaves the value at 0.
    if (rs->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK) {
        // The lowest bit marks a nullable column: 497 and 496 both mean SQL_LONG. The scale is not
        // applied, so 12.34 from a NUMERIC(10,2) column comes back as 1234.
        const unsigned type = out->getType(&status, 0) & ~1u;
        const unsigned char* at = &row[out->getOffset(&status, 0)];
        if (type == SQL_INT64)
            value = *reinterpret_cast<const std::int64_t*>(at);
        else if (type == SQL_LONG)
            value = *reinterpret_cast<const std::int32_t*>(at);
        else if (type == SQL_SHORT)
            value = *reinterpret_cast<const std::int16_t*>(at);
    }
    rs->close(&status);
    out->release();
    s->free(&status);
    t->commit(&status);
    return value;
}

std::size_t FirebirdAttachment::fetchAll(const std::string& sql)
{
    static const unsigned char tpb[] = { isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait };
    server::FbStatus status;
    Firebird::ITransaction* t = m_attachment->startTransaction(&status, sizeof tpb, tpb);
    Firebird::IStatement* s
        = m_attachment->prepare(&status, t, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* out = s->getOutputMetadata(&status);
    std::vector<unsigned char> row(out->getMessageLength(&status));
    Firebird::IResultSet* rs = s->openCursor(&status, t, nullptr, nullptr, out, 0);
    std::size_t rows = 0;
    // Each row overwrites the one before and nothing is decoded, so little but the fetching is
    // measured.
    while (rs->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK)
        ++rows;
    rs->close(&status);
    out->release();
    s->free(&status);
    t->commit(&status);
    return rows;
}

std::string FirebirdAttachment::plan(const std::string& sql)
{
    server::FbStatus status;
    Firebird::ITransaction* t = m_attachment->startTransaction(&status, 0, nullptr);
    Firebird::IStatement* s = m_attachment->prepare(&status, t, 0, sql.c_str(), 3, 0);
    // The plan text belongs to the statement, so it is copied into the string before the statement
    // is freed.
    std::string text = s->getPlan(&status, false);
    s->free(&status);
    t->commit(&status);
    return text;
}

void FirebirdAttachment::execute(const std::string& sql)
{
    server::FbStatus status;
    Firebird::ITransaction* t = m_attachment->startTransaction(&status, 0, nullptr);
    // The four null arguments mean no parameters and no result row. Changes, including new tables
    // and procedures, reach other connections with the commit below.
    m_attachment->execute(&status, t, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
    t->commit(&status);
}

} // namespace clientpick::testing
