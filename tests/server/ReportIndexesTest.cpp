// clientpick-server --report-indexes on demo databases with and without their prefix indexes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/TestDatabase.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FirebirdAttachment.h"

using namespace clientpick::testing;

namespace {

// The arguments reach the shell as they are, so one string can hold several options and a caller
// must quote special characters itself. Error output is merged into the output, which lets the
// tests check messages from either stream.
ProgramRun runServer(const std::string& arguments)
{
    return runCommand(TestDatabase::artifact("bin/clientpick-server") + " " + arguments + " 2>&1");
}

// A demo database of 20 customers of the test's own, made by clientpick-demo-db with more options.
std::string demoDatabase(const std::string& name, const std::string& options = "")
{
    // Each test passes a name of its own, so one that drops or adds indexes does not disturb the
    // database of another.
    const std::string path = TestDatabase::folder() + "/" + name + ".fdb";
    const std::string command = shellWord(TestDatabase::artifact("bin/clientpick-demo-db")) + " " + shellWord(path)
        + " --customers 20 --force " + options + " 2>/dev/null";
    // An ASSERT cannot be used in a function that returns a value, so a failed build is recorded
    // here and the test still goes on with the path.
    EXPECT_EQ(runCommand(command).exitCode, 0) << command;
    return path;
}

ProgramRun report(const std::string& database, const std::string& more = "")
{
    return runServer("--report-indexes --database " + database + " " + more);
}

// The statements that the report prints for an administrator to run.
std::vector<std::string> printedStatements(const std::string& output)
{
    std::vector<std::string> statements;
    std::size_t start = 0;
    // The condition sets end before anything reads it. Text after the last line break is not
    // looked at, so a statement counts only when its line is complete.
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        // Only lines that begin with a statement are taken; those starting with "ok:" or
        // "MISSING:" are passed over.
        if (line.starts_with("CREATE INDEX ") || line.starts_with("ALTER INDEX "))
            statements.push_back(line.substr(0, line.size() - 1)); // without its semicolon
    }
    return statements;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// The exit codes checked in these tests are 0 when nothing is missing, 3 when an index is, 1 when
// the database cannot be read and 2 for refused arguments.
TEST(ReportIndexes, findsNoneMissingOnADemoDatabaseAndExitsWithZero)
{
    const ProgramRun run = report(demoDatabase("indexed"));

    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The line break in the expected text pins the end of the line, so anything added after the
    // index name would fail.
    EXPECT_TRUE(contains(run.output, "ok: CUST_NAME, length 2: IX_CUST_NAME_PREFIX2\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "No prefix index is missing.\n")) << run.output;
}

TEST(ReportIndexes, printsTheStatementOfEveryMissingIndexWhichRunByHandMakeTheDatabaseWhole)
{
    const std::string database = demoDatabase("bare", "--no-prefix-indexes");

    const ProgramRun run = report(database);

    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(contains(run.output, "MISSING: SALES_ID, length 3\n")) << run.output;
    const std::vector<std::string> statements = printedStatements(run.output);
    // This must stop the test on a wrong count, because statements[4] below would otherwise read
    // past the end of a shorter list.
    ASSERT_EQ(statements.size(), 9u) << run.output;
    EXPECT_EQ(
        statements[4], "CREATE INDEX IX_CUST_NAME_PREFIX2 ON CUSTOMER COMPUTED BY (SUBSTRING(CUST_NAME FROM 1 FOR 2))");
    // The server only reads: the indexes are still missing until someone runs the statements.
    EXPECT_EQ(report(database).exitCode, 3);
    {
        // The block destroys this attachment before the server, a process of its own, reads the
        // indexes again.
        FirebirdAttachment attachment(database);
        for (const std::string& statement : statements)
            attachment.execute(statement);
    }
    EXPECT_EQ(report(database).exitCode, 0);
}

TEST(ReportIndexes, countsNeitherAnInactiveIndexNorOneOnAnotherExpressionAndNamesTheNewOneFreely)
{
    const std::string database = demoDatabase("spoiled");
    {
        FirebirdAttachment attachment(database);
        // An inactive index keeps its definition, so the report is expected to ask for ALTER INDEX
        // ... ACTIVE and not for a second index.
        attachment.execute("ALTER INDEX IX_CUST_ID_PREFIX1 INACTIVE");
        attachment.execute("DROP INDEX IX_CUST_NAME_PREFIX2");
        // The old name now belongs to an expression that starts at character 2. Prefix 2 is
        // therefore missing while its usual name is taken, and the new statement must use
        // IX_CUST_NAME_PREFIX2_2.
        attachment.execute(
            "CREATE INDEX IX_CUST_NAME_PREFIX2 ON CUSTOMER COMPUTED BY (SUBSTRING(CUST_NAME FROM 2 FOR 2))");
        attachment.execute("DROP INDEX IX_SALES_ID_PREFIX3");
        // Here the expression is the wanted one and only the direction differs. A descending index
        // must still count as missing, and its name gets the same suffix.
        attachment.execute(
            "CREATE DESCENDING INDEX IX_SALES_ID_PREFIX3 ON CUSTOMER COMPUTED BY (SUBSTRING(SALES_ID FROM 1 FOR 3))");
    }

    const ProgramRun run = report(database);

    EXPECT_EQ(run.exitCode, 3) << run.output;
    // Comparing the whole list also proves that the indexes left alone print no statement, and
    // that the order is fixed.
    EXPECT_EQ(printedStatements(run.output),
        (std::vector<std::string> { "ALTER INDEX IX_CUST_ID_PREFIX1 ACTIVE",
            "CREATE INDEX IX_CUST_NAME_PREFIX2_2 ON CUSTOMER COMPUTED BY (SUBSTRING(CUST_NAME FROM 1 FOR 2))",
            "CREATE INDEX IX_SALES_ID_PREFIX3_2 ON CUSTOMER COMPUTED BY (SUBSTRING(SALES_ID FROM 1 FOR 3))" }))
        << run.output;
    EXPECT_TRUE(contains(run.output, "MISSING: CUST_ID, length 1 (IX_CUST_ID_PREFIX1 is inactive)\n")) << run.output;
}

TEST(ReportIndexes, wantsIndexesOnSubstrWhereTheServerRunsSubstrAsWritten)
{
    const std::string database = demoDatabase("othersubstr");
    {
        FirebirdAttachment attachment(database);
        // The function returns just what SUBSTRING would, yet the report must ask for SUBSTR:
        // Firebird uses an expression index only for a condition on the same expression, so the
        // existing SUBSTRING indexes do not serve such statements.
        attachment.execute("CREATE OR ALTER FUNCTION SUBSTR(S VARCHAR(8191), P INTEGER, N INTEGER) "
                           "RETURNS VARCHAR(8191) AS BEGIN RETURN SUBSTRING(S FROM P FOR N); END");
    }

    // One field and one length leave a single wish. The field is given in lower case and must come
    // out as CUST_NAME.
    const ProgramRun run = report(database, "--index-fields cust_name --index-lengths 2");

    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(contains(run.output, "the indexes are on SUBSTR(field,1,n)")) << run.output;
    EXPECT_EQ(printedStatements(run.output),
        std::vector<std::string> {
            "CREATE INDEX IX_CUST_NAME_PREFIX2_2 ON CUSTOMER COMPUTED BY (SUBSTR(CUST_NAME,1,2))" });
}

TEST(ReportIndexes, looksForTheFieldsAndLengthsAnAdministratorNames)
{
    // The lengths 2-3,5 mean 2, 3 and 5, which makes six wishes for two fields. CUST_NAME already
    // has 2 and 3, so four statements remain, ordered by field and then by length.
    const ProgramRun run = report(demoDatabase("named"), "--index-fields CUST_NAME,tel_1 --index-lengths 2-3,5");

    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(contains(run.output, "ok: CUST_NAME, length 3: IX_CUST_NAME_PREFIX3\n")) << run.output;
    EXPECT_EQ(printedStatements(run.output),
        (std::vector<std::string> {
            "CREATE INDEX IX_CUST_NAME_PREFIX5 ON CUSTOMER COMPUTED BY (SUBSTRING(CUST_NAME FROM 1 FOR 5))",
            "CREATE INDEX IX_TEL_1_PREFIX2 ON CUSTOMER COMPUTED BY (SUBSTRING(TEL_1 FROM 1 FOR 2))",
            "CREATE INDEX IX_TEL_1_PREFIX3 ON CUSTOMER COMPUTED BY (SUBSTRING(TEL_1 FROM 1 FOR 3))",
            "CREATE INDEX IX_TEL_1_PREFIX5 ON CUSTOMER COMPUTED BY (SUBSTRING(TEL_1 FROM 1 FOR 5))" }))
        << run.output;
}

TEST(ReportIndexes, saysWhenTheDatabaseCannotBeRead)
{
    const ProgramRun run = report(TestDatabase::folder() + "/missing.fdb");

    // A failure to read must differ from the 3 of a missing index, or a script could not tell them
    // apart.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(
        contains(run.output, "FAULT: The indexes of " + TestDatabase::folder() + "/missing.fdb cannot be read: "))
        << run.output;
}

// The arguments are shell text, with their own quotes. The message leaves out the program name and
// the line break, which the test adds.
struct BadWish {
    const char* arguments;
    const char* message;
};

class ReportIndexesRefuses : public ::testing::TestWithParam<BadWish> { };

TEST_P(ReportIndexesRefuses, aFieldOrLengthThatCannotBeIndexedWithItsReason)
{
    // No test creates x.fdb. Expecting 2 and not the 1 of an unreadable database means that the
    // wish must be refused before the database matters.
    const ProgramRun run = runServer(std::string("--report-indexes --database x.fdb ") + GetParam().arguments);

    EXPECT_EQ(run.exitCode, 2) << run.output;
    // The whole output is compared, so the message must be the only thing printed.
    EXPECT_EQ(run.output, std::string("clientpick-server: ") + GetParam().message + "\n");
}

// The single quotes keep the shell from ending the command at the semicolon, and let '' arrive as
// an empty value. Lengths 0 and 201 lie just outside the limits on both sides.
INSTANTIATE_TEST_SUITE_P(Wishes, ReportIndexesRefuses,
    ::testing::Values(BadWish { "--index-fields 'CUST_NAME;DROP'",
                          "--index-fields: 'CUST_NAME;DROP' is no column of the customer record" },
        BadWish { "--index-fields ''", "--index-fields: '' is no column of the customer record" },
        BadWish { "--index-lengths 0", "--index-lengths: a length must be from 1 to 200, not 0" },
        BadWish { "--index-lengths 201", "--index-lengths: a length must be from 1 to 200, not 201" },
        BadWish { "--index-lengths 3-1", "--index-lengths: the range 3-1 runs backwards" },
        BadWish {
            "--index-lengths two", "--index-lengths takes lengths from 1 to 200 such as 1,2,3 or 1-3, not 'two'" }));
