/*
 * Creates one temporary Firebird database before the first test of a binary and deletes it after
 * the last. Registering the environment at static initialization is enough for GoogleTest to call
 * SetUp and TearDown, and GoogleTest owns the object. The static methods work on two paths that
 * SetUp fills, so they are of use from then on and not in static initializers. Statements run on
 * short-lived attachments, apart from any server under test.
 */
#include "tests/server/TestDatabase.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FirebirdAttachment.h"
#include "tests/support/TempFolder.h"

namespace clientpick::testing {

namespace {

std::string g_folder;
std::string g_path;

} // namespace

void TestDatabase::SetUp()
{
    g_folder = makeTempFolder("clientpick-server-test");
    g_path = g_folder + "/customers.fdb";
    // The fixed seed asks for the same customers on each run, so that a failure can be repeated.
    const std::string command = shellWord(artifact("bin/clientpick-demo-db")) + " " + shellWord(g_path)
        + " --customers " + std::to_string(kCustomers) + " --seed 7 2>/dev/null";
    // A fatal failure here ends SetUp, and GoogleTest then runs none of the tests.
    ASSERT_EQ(runCommand(command).exitCode, 0) << command;

    // A selectable procedure that writes, once directly and once through an autonomous transaction,
    // and a table with one column of every kind that the packet carries.
    execute("CREATE PROCEDURE WRITE_CUSTOMER RETURNS (N INTEGER) AS BEGIN "
            "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('ZZ0000001', 'written'); N = 1; SUSPEND; END");
    execute("CREATE PROCEDURE WRITE_CUSTOMER_ALONE RETURNS (N INTEGER) AS BEGIN "
            "IN AUTONOMOUS TRANSACTION DO INSERT INTO CUSTOMER (CUST_ID) VALUES ('ZZ0000002'); N = 1; SUSPEND; END");
    execute("CREATE TABLE KINDS (V VARCHAR(50) NOT NULL, C CHAR(10), S SMALLINT, I INTEGER, B BIGINT, "
            "N NUMERIC(10,2), F FLOAT, D DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, BO BOOLEAN, "
            "M BLOB SUB_TYPE TEXT, BL BLOB SUB_TYPE BINARY, O CHAR(4) CHARACTER SET OCTETS)");
    // Without a column list the fifteen values follow the order of the columns. 40000 is too large
    // for a SMALLINT and 5000000000 for an INTEGER.
    execute("INSERT INTO KINDS VALUES ('台北', '新竹', -2, 40000, 5000000000, -12.34, 1.5, 2.25, '1970-01-02', "
            "'00:00:01.5', '1970-01-02 00:00:01', TRUE, '備註', X'00FF', X'01020304')");
    // V is the one NOT NULL column; the other fourteen become null in this row.
    execute("INSERT INTO KINDS (V) VALUES ('')");
}

void TestDatabase::TearDown()
{
    // The error_code overload reports a failed removal without throwing, so leftovers do not fail
    // the run.
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

const std::string& TestDatabase::path()
{
    return g_path;
}

const std::string& TestDatabase::folder()
{
    return g_folder;
}

std::string TestDatabase::artifact(const std::string& relative)
{
    // The environment variable wins over the compiled-in folder of the same name; set but empty,
    // it counts as unset.
    const char* binary = std::getenv("CLIENTPICK_BINARY_DIR");
    return std::string(binary && *binary ? binary : CLIENTPICK_BINARY_DIR) + "/" + relative;
}

std::int64_t TestDatabase::scalar(const std::string& sql)
{
    return FirebirdAttachment(g_path).scalar(sql);
}

std::string TestDatabase::plan(const std::string& sql)
{
    return FirebirdAttachment(g_path).plan(sql);
}

void TestDatabase::execute(const std::string& sql)
{
    FirebirdAttachment(g_path).execute(sql);
}

} // namespace clientpick::testing

namespace {
// Every test binary that links this file runs against the one database.
[[maybe_unused]] ::testing::Environment* const g_environment
    = ::testing::AddGlobalTestEnvironment(new clientpick::testing::TestDatabase);
} // namespace
