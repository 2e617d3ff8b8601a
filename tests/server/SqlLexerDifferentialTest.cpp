// The server's reading of a command text held against the engine's own: texts generated from pieces
// (comments ended by CR or LF, white space the engine does and does not take, literals of every
// kind, quoted names, statements of every kind and the words of one inside another) are prepared on
// the test database, and whatever the engine would prepare as anything but a plain SELECT, or as a
// SELECT that calls a generator, must be refused by the server's checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <firebird/Interface.h>

#include "server/FirebirdClient.h"
#include "server/ServerErrors.h"
#include "server/SqlText.h"
#include "tests/server/TestDatabase.h"

using namespace clientpick::server;
using clientpick::testing::TestDatabase;

namespace {

// Statements whose output names tell what the engine made of them: a column XB_PAYLOAD comes only
// from an EXECUTE BLOCK, GEN_PAYLOAD only from a generator call (also with a piece run on after it).
const char* const kStatements[] = {
    "SELECT 1 AS A FROM RDB$DATABASE",
    "select CUST_ID from CUSTOMER where CUST_ID = 'x'",
    "WITH Q AS (SELECT 1 AS A FROM RDB$DATABASE) SELECT A FROM Q",
    "SELECT GEN_ID(DIFF_G, 1) AS GEN_PAYLOAD FROM RDB$DATABASE",
    "SELECT NEXT VALUE FOR DIFF_G AS GEN_PAYLOAD FROM RDB$DATABASE",
    "EXECUTE BLOCK RETURNS (XB_PAYLOAD INT) AS BEGIN XB_PAYLOAD = 1; SUSPEND; END",
    "EXECUTE BLOCK AS BEGIN END",
    "DELETE FROM CUSTOMER WHERE 1 = 0",
    "UPDATE CUSTOMER SET CUST_NAME = CUST_NAME WHERE 1 = 0",
    "INSERT INTO KINDS (V) SELECT V FROM KINDS WHERE 1 = 0",
    "UPDATE OR INSERT INTO KINDS (V) VALUES ('z') MATCHING (V)",
    "MERGE INTO KINDS K USING RDB$DATABASE D ON 1 = 0 WHEN NOT MATCHED THEN INSERT (V) VALUES ('z')",
    "SET TRANSACTION",
    "COMMIT",
    "SELECT * FROM CUSTOMER FOR UPDATE",
    "EXECUTE PROCEDURE WRITE_CUSTOMER",
    "SET GENERATOR DIFF_G TO 5",
    "ALTER SEQUENCE DIFF_G RESTART WITH 5",
};

// What the engine takes as white space or a comment, and what it does not (VT, FF, no-break spaces).
const char* const kBlanks[] = { " ", "\t", "\r", "\n", "\r\n", "-- x\r", "-- x\n", "--\r", "/* x */", "/*\n*/", "/**/",
    "/* -- */", "-- /*\n", "\x0b", "\xc2\xa0" };

// Pieces that go between and around the statements' words.
const char* const kPieces[] = {
    " ",
    "\t",
    "\r",
    "\n",
    "\r\n",
    "\x0b",
    "\x0c",
    "--",
    "-- x",
    "--\r",
    "--\n",
    "/*",
    "*/",
    "/* x */",
    "/*\n*/",
    "/**/",
    "'",
    "''",
    "'--'",
    "'/*'",
    "'it''s'",
    "q'{x}'",
    "q'{'}'",
    "q'(a)'",
    "q'!--!'",
    "q'",
    "x'41'",
    "\"",
    "\"A\"",
    "\"--\"",
    "\"/*\"",
    ";",
    "(",
    ")",
    ",",
    "1",
    "1e-1",
    ".5",
    "0x1F",
    "1e--1",
    "-",
    "/",
    "*",
    "+",
    "||",
    "=",
    "SELECT",
    "WITH",
    "EXECUTE",
    "BLOCK",
    "STATEMENT",
    "GEN_ID",
    "NEXT",
    "VALUE",
    "FOR",
    "FROM",
    "RDB$DATABASE",
    "AS",
    "BEGIN",
    "END",
    "CASE",
    "DIFF_G",
    "\xc2\xa0",
    "\xe3\x80\x80",
};

// The words of a statement with the separator given between each.
std::vector<std::string> words(const std::string& statement)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < statement.size()) {
        const std::size_t next = statement.find(' ', i);
        out.push_back(statement.substr(i, next == std::string::npos ? std::string::npos : next - i));
        if (next == std::string::npos)
            break;
        i = next + 1;
    }
    return out;
}

std::vector<std::string> generatedTexts(std::size_t count)
{
    std::mt19937 random(20241224);
    auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::size_t statements = std::size(kStatements);
    const std::size_t pieces = std::size(kPieces);
    const std::size_t blanks = std::size(kBlanks);
    // Mostly blanks, now and then any piece or a whole statement.
    auto filler = [&]() {
        const std::size_t what = pick(10);
        return what == 0 ? std::string(kStatements[pick(statements)])
            : what < 3   ? std::string(kPieces[pick(pieces)])
                         : std::string(kBlanks[pick(blanks)]);
    };
    std::vector<std::string> texts;
    texts.reserve(count);
    while (texts.size() < count) {
        std::string text;
        // Something before: nothing, pieces, or a whole statement.
        for (std::size_t k = pick(3); k > 0; --k)
            text += filler();
        // One statement with its words apart, and now and then a piece between two of them.
        const std::vector<std::string> w = words(kStatements[pick(statements)]);
        for (std::size_t i = 0; i < w.size(); ++i) {
            text += w[i];
            if (i + 1 < w.size())
                text += pick(4) == 0 ? filler() + " " : std::string(kBlanks[pick(blanks)]);
        }
        // Something after.
        for (std::size_t k = pick(3); k > 0; --k)
            text += filler();
        texts.push_back(std::move(text));
    }
    return texts;
}

class EngineAttachment {
public:
    EngineAttachment()
    {
        prepareEmbeddedFolders();
        FbStatus status;
        Firebird::IXpbBuilder* dpb
            = firebirdMaster()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
        Firebird::IProvider* provider = firebirdMaster()->getDispatcher();
        m_attachment = provider->attachDatabase(
            &status, TestDatabase::path().c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        provider->release();
        dpb->dispose();
        const unsigned char tpb[] = { isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait };
        m_transaction = m_attachment->startTransaction(&status, sizeof tpb, tpb);
    }
    ~EngineAttachment()
    {
        FbStatus status;
        m_transaction->rollback(&status);
        m_attachment->detach(&status);
    }

    struct Prepared {
        bool ok = false;
        unsigned type = 0;
        bool payload = false; // an output column named XB_PAYLOAD or GEN_PAYLOAD
    };

    // Prepares only: nothing runs.
    Prepared prepare(const std::string& text)
    {
        Prepared p;
        FbStatus status;
        Firebird::IStatement* statement = nullptr;
        try {
            statement = m_attachment->prepare(&status, m_transaction, static_cast<unsigned>(text.size()), text.data(),
                SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        } catch (const EFirebirdError&) {
            return p;
        }
        p.ok = true;
        p.type = statement->getType(&status);
        Firebird::IMessageMetadata* output = statement->getOutputMetadata(&status);
        for (unsigned i = 0, n = output->getCount(&status); i < n; ++i) {
            const std::string name = output->getAlias(&status, i);
            p.payload = p.payload || name.rfind("XB_PAYLOAD", 0) == 0 || name.rfind("GEN_PAYLOAD", 0) == 0;
        }
        output->release();
        statement->free(&status);
        return p;
    }

private:
    Firebird::IAttachment* m_attachment = nullptr;
    Firebird::ITransaction* m_transaction = nullptr;
};

std::string printable(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

} // namespace

TEST(SqlLexerDifferential, whateverTheEngineWouldPrepareAsMoreThanAPlainSelectIsRefused)
{
    TestDatabase::execute("CREATE SEQUENCE DIFF_G");
    EngineAttachment engine;
    std::size_t preparedPlain = 0, preparedOther = 0, refusedOther = 0, notPrepared = 0, passedPlain = 0;
    for (const std::string& text : generatedTexts(20000)) {
        const SqlTextShape shape = inspectSqlText(text);
        const bool serverRuns = !shape.empty && isPlainSelect(isc_info_sql_stmt_select, shape);
        const EngineAttachment::Prepared p = engine.prepare(text);
        if (!p.ok) {
            ++notPrepared;
            continue;
        }
        const bool plain = p.type == isc_info_sql_stmt_select && !p.payload;
        if (plain) {
            ++preparedPlain;
            passedPlain += serverRuns ? 1 : 0;
            if (!serverRuns && std::getenv("CLIENTPICK_DIFF_VERBOSE"))
                std::printf("refused plain select: %s: %s\n", shape.refusal.c_str(), printable(text).c_str());
            continue;
        }
        ++preparedOther;
        // The server reads the type the engine reports as well; a select-like type must be refused by
        // the text itself.
        const bool refused = !serverRuns || !isPlainSelect(p.type, shape);
        refusedOther += refused ? 1 : 0;
        EXPECT_TRUE(refused) << "type " << p.type << (p.payload ? " with a payload" : "") << ": " << printable(text);
    }
    // The generator reaches every side: texts the engine refuses, plain selects that run, and others.
    EXPECT_GT(notPrepared, 1000u);
    EXPECT_GT(preparedPlain, 300u);
    EXPECT_GT(preparedOther, 1000u);
    EXPECT_GT(passedPlain, preparedPlain / 2) << "the checks refuse most plain selects";
    std::printf("20000 texts: %zu not prepared by the engine; %zu plain selects (%zu run by the server); "
                "%zu other statements (%zu refused)\n",
        notPrepared, preparedPlain, passedPlain, preparedOther, refusedOther);
}
