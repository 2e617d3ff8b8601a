/*
 * Builds a Firebird database of generated customers in a ".part" file and moves it to its final
 * name once complete. A loader creates the file and runs table DDL, row inserts, index builds and
 * grants through one attachment. That attachment has to be closed before a second, short one sets
 * forced writes, cache size and, if asked, read-only mode. Table, insert statement and row values
 * all follow the order of customerColumns(), so the three must stay in step. Engine errors travel
 * as exceptions; a failure caught as Error removes the partial file and is reported with the
 * target path.
 */
#include "tools/DemoDatabase.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include "protocol/CustomerRecord.h"
#include "protocol/Errors.h"
#include "server/FirebirdClient.h"
#include "server/PageCache.h"
#include "tools/CustomerGenerator.h"

namespace clientpick::tools {

namespace {

using server::FbStatus;
using server::firebirdMaster;

// The customer table's name, ready to be joined into a statement.
const std::string kTable(packet::kCustomerTable);

// Rows per commit: 45,000 customers are committed at 20,000, 40,000 and 45,000, and progress is
// told after each.
constexpr std::uint64_t kBatchSize = 20000;

// SUBSTR is declared no wider than the widest text column: Firebird sorts a group key at its declared
// width, so a wide declaration makes every group statement slow.
constexpr const char* kSubstrFunction
    = "CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(200), P INTEGER, N INTEGER) RETURNS VARCHAR(200) "
      "AS BEGIN RETURN SUBSTRING(S FROM P FOR N); END";

// Column order matters here, because insertStatement() names no columns and fill() binds values by
// position.
std::string createTableStatement()
{
    std::string sql = "CREATE TABLE " + kTable + " (";
    bool first = true;
    for (const CustomerColumn& c : customerColumns()) {
        if (!first)
            sql += ", ";
        first = false;
        sql += c.name;
        switch (c.kind) {
        case CustomerColumn::Kind::Text:
            sql += " VARCHAR(" + std::to_string(c.width) + ")";
            break;
        case CustomerColumn::Kind::Float:
            sql += " DOUBLE PRECISION";
            break;
        case CustomerColumn::Kind::Integer:
            sql += " INTEGER";
            break;
        }
        if (c.required)
            sql += " NOT NULL";
    }
    sql += ", CONSTRAINT PK_" + kTable + " PRIMARY KEY (CUST_ID))";
    return sql;
}

// One placeholder per column, the comma going before all but the first: three columns would give
// "?,?,?".
std::string insertStatement()
{
    std::string sql = "INSERT INTO " + kTable + " VALUES (";
    for (std::size_t i = 0; i < customerColumns().size(); ++i)
        sql += i ? ",?" : "?";
    return sql + ")";
}

// Releases an interface that the engine handed out, on every path.
struct Releaser {
    template <class T> void operator()(T* p) const { p->release(); }
};
// For reference-counted interfaces; a null pointer is skipped, since unique_ptr does not call its
// deleter for one.
template <class T> using Ref = std::unique_ptr<T, Releaser>;

// Parameter builders are freed with dispose(), not release(), so they need a deleter of their own.
struct Disposer {
    void operator()(Firebird::IXpbBuilder* p) const { p->dispose(); }
};
using Dpb = std::unique_ptr<Firebird::IXpbBuilder, Disposer>;

// Owns the attachment, the open transaction and the prepared insert while the database is filled.
// A null m_transaction means that nothing is pending, which is how the destructor knows whether to
// roll back.
class Loader {
public:
    explicit Loader(const std::string& path)
    {
        Dpb dpb(firebirdMaster()->getUtilInterface()->getXpbBuilder(&m_status, Firebird::IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&m_status, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&m_status, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&m_status, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&m_status, isc_dpb_sql_dialect, 3);
        // pageBuffersFor() counts in pages of this same size; change both together.
        dpb->insertInt(&m_status, isc_dpb_page_size, 8192);
        // Forced writes stay off while loading; the finished database gets them back.
        dpb->insertInt(&m_status, isc_dpb_force_write, 0);
        // Names the in-process engine as the sole provider, so the path is opened here and not
        // through a server.
        dpb->insertString(&m_status, isc_dpb_config, "Providers=Engine12");
        Ref<Firebird::IProvider> provider(firebirdMaster()->getDispatcher());
        m_attachment = provider->createDatabase(
            &m_status, path.c_str(), dpb->getBufferLength(&m_status), dpb->getBuffer(&m_status));
    }

    // Works from the inside out: transaction, statement, attachment. A successful rollback or
    // detach also gives up the interface, so release() is called only when they throw. The
    // exceptions stop here because one leaving a destructor would end the program.
    ~Loader()
    {
        if (m_transaction) {
            try {
                m_transaction->rollback(&m_status);
            } catch (...) {
                m_transaction->release();
            }
        }
        if (m_insert)
            m_insert->release();
        if (m_attachment) {
            try {
                m_attachment->detach(&m_status);
            } catch (...) {
                m_attachment->release();
            }
        }
    }

    // Runs one statement in a transaction of its own. The commit makes a new table or function
    // visible to what follows: fill() can prepare its insert only once CREATE TABLE is committed.
    void execute(const std::string& sql)
    {
        Firebird::ITransaction* t = m_attachment->startTransaction(&m_status, 0, nullptr);
        try {
            m_attachment->execute(&m_status, t, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
            t->commit(&m_status);
        } catch (...) {
            t->rollback(&m_status);
            throw;
        }
    }

    // Inserts the generated customers through one prepared statement and one message buffer, both
    // reused for all rows. The statement outlives the batch transactions; the destructor releases
    // it.
    void fill(const DemoDatabaseOptions& options)
    {
        m_transaction = m_attachment->startTransaction(&m_status, 0, nullptr);
        m_insert = m_attachment->prepare(&m_status, m_transaction, 0, insertStatement().c_str(), 3, 0);
        Ref<Firebird::IMessageMetadata> meta(m_insert->getInputMetadata(&m_status));
        const unsigned count = meta->getCount(&m_status);
        std::vector<unsigned> offsets(count), nullOffsets(count), lengths(count);
        // The engine decides where each value and its null flag lie in the message, so the layout
        // is asked for once, before the rows.
        for (unsigned i = 0; i < count; ++i) {
            offsets[i] = meta->getOffset(&m_status, i);
            nullOffsets[i] = meta->getNullOffset(&m_status, i);
            lengths[i] = meta->getLength(&m_status, i);
        }
        std::vector<unsigned char> buffer(meta->getMessageLength(&m_status));
        const CustomerGenerator generator(options.seed);

        for (std::uint64_t n = 0; n < options.customers; ++n) {
            const std::vector<CustomerValue> values = generator.customer(n);
            for (unsigned i = 0; i < count; ++i) {
                // The buffer still holds the previous row, so the flag is set anew for each value.
                // For a null it becomes -1 and the old bytes stay, as the engine then ignores
                // them.
                auto* nullFlag = reinterpret_cast<short*>(&buffer[nullOffsets[i]]);
                unsigned char* at = &buffer[offsets[i]];
                *nullFlag = 0;
                if (const auto* text = std::get_if<std::string>(&values[i])) {
                    // VARCHAR: a two-byte length, then the bytes; a value is never wider than its column.
                    const auto size = static_cast<unsigned short>(std::min<std::size_t>(text->size(), lengths[i]));
                    std::memcpy(at, &size, sizeof size);
                    std::memcpy(at + sizeof size, text->data(), size);
                } else if (const auto* d = std::get_if<double>(&values[i])) {
                    // Copied raw, without conversion: the generated type must match the column's
                    // declared kind.
                    std::memcpy(at, d, sizeof *d);
                } else if (const auto* k = std::get_if<std::int32_t>(&values[i])) {
                    std::memcpy(at, k, sizeof *k);
                } else {
                    *nullFlag = -1;
                }
            }
            m_insert->execute(&m_status, m_transaction, meta.get(), buffer.data(), nullptr, nullptr);
            if ((n + 1) % kBatchSize == 0 || n + 1 == options.customers) {
                m_transaction->commit(&m_status);
                // The commit has given up the interface; clearing the pointer keeps the destructor
                // from touching it again, also if the progress callback throws.
                m_transaction = nullptr;
                if (options.progress)
                    options.progress(n + 1, options.customers);
                if (n + 1 < options.customers)
                    m_transaction = m_attachment->startTransaction(&m_status, 0, nullptr);
            }
        }
        // Reached with an open transaction only for 0 customers, when the loop never ran to commit
        // it.
        if (m_transaction) {
            m_transaction->commit(&m_status);
            m_transaction = nullptr;
        }
    }

private:
    FbStatus m_status;
    Firebird::IAttachment* m_attachment = nullptr;
    Firebird::ITransaction* m_transaction = nullptr;
    Firebird::IStatement* m_insert = nullptr;
};

// Enough cache pages for the whole database, within the machine's memory: concurrent scans of the
// customer table then read from the cache instead of contending for the file. Always below the
// engine's FileSystemCacheThreshold: at or above it the file is opened with O_DIRECT, and a
// database larger than its cache would read every missed page from the disk.
int pageBuffersFor(const std::string& path)
{
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    // A size that cannot be read counts as 0. For example, 864 MiB is 110,592 pages, 138,240 with
    // a quarter more, which a threshold of 65,536 cuts to 65,535.
    return static_cast<int>(server::pageBuffersToHold(
        ec ? 0 : bytes, 8192, server::fileSystemCacheThreshold(path), server::physicalMemoryBytes()));
}

// Needs the loader detached and the file at its full size, from which the cache is reckoned.
// Read-only mode has to wait until here, since loading writes.
void finish(const std::string& path, bool readOnly)
{
    FbStatus status;
    Dpb dpb(firebirdMaster()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
    dpb->insertInt(&status, isc_dpb_force_write, 1);
    dpb->insertInt(&status, isc_dpb_set_page_buffers, pageBuffersFor(path));
    dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
    if (readOnly)
        dpb->insertInt(&status, isc_dpb_set_db_readonly, 1);
    Ref<Firebird::IProvider> provider(firebirdMaster()->getDispatcher());
    Firebird::IAttachment* a
        = provider->attachDatabase(&status, path.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    a->detach(&status);
}

} // namespace

// Three fields times three lengths give nine statements; CUST_NAME with length 2 becomes
// IX_CUST_NAME_PREFIX2 on SUBSTRING(CUST_NAME FROM 1 FOR 2).
std::vector<std::string> prefixIndexStatements()
{
    std::vector<std::string> statements;
    for (const char* field : { "CUST_ID", "CUST_NAME", "SALES_ID" }) {
        for (int length = 1; length <= 3; ++length) {
            const std::string n = std::to_string(length);
            statements.push_back(std::string("CREATE INDEX IX_") + field + "_PREFIX" + n + " ON " + kTable
                + " COMPUTED BY (SUBSTRING(" + field + " FROM 1 FOR " + n + "))");
        }
    }
    return statements;
}

void createDemoDatabase(const DemoDatabaseOptions& options)
{
    namespace fs = std::filesystem;
    if (options.path.empty())
        throw Error("No database path given");
    std::error_code ec;
    if (fs::exists(options.path, ec) && !options.force)
        throw Error(options.path + " already exists; use --force to replace it");
    const std::string partial = options.path + ".part";
    // Clears what an interrupted run may have left, as the engine refuses to create a database
    // over an existing file. A missing file is no error.
    fs::remove(partial, ec);

    server::prepareEmbeddedFolders();
    try {
        {
            // The inner block ends the loader's attachment before finish() opens its own. On an
            // exception, too, the loader is gone before the handler removes the file.
            Loader loader(partial);
            loader.execute(createTableStatement());
            loader.execute(kSubstrFunction);
            loader.fill(options);
            // Built after the rows: one sort instead of a tree grown row by row.
            loader.execute("CREATE INDEX IX_CUST_NAME ON " + kTable + " (CUST_NAME)");
            if (options.prefixIndexes) {
                for (const std::string& statement : prefixIndexStatements())
                    loader.execute(statement);
            }
            // Any user of a Firebird server may read the customers and call SUBSTR.
            loader.execute("GRANT SELECT ON " + kTable + " TO PUBLIC");
            loader.execute("GRANT EXECUTE ON FUNCTION SUBSTR TO PUBLIC");
        }
        finish(partial, options.readOnly);
    } catch (const Error& e) {
        fs::remove(partial, ec);
        throw Error("Cannot create " + options.path + ": " + e.what());
    }
    // The partial file lies in the target's folder, so this is a rename within one file system.
    // With force, the old database stays in place until this step replaces it.
    fs::rename(partial, options.path, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw Error("Cannot create " + options.path + ": " + ec.message());
    }
}

} // namespace clientpick::tools
