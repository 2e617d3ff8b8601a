#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <ibase.h>

#include "server/FirebirdClient.h"
#include "server/SqlText.h"
#include "tests/support/TempFolder.h"

using namespace clientpick::server;
using clientpick::testing::TempFolder;

TEST(SqlText, outlineSkipsCommentsAndLiteralsAndSeesASecondStatement)
{
    struct Case {
        const char* text;
        bool empty;
        std::vector<std::string> words;
        bool more;
    };
    const Case cases[] = {
        { "", true, {}, false },
        { " \r\n-- only a comment\r\n/* and another */", true, {}, false },
        { "SELECT First 10 Skip 0 * FROM CUSTOMER", false, { "SELECT", "FIRST" }, false },
        { "/* a */ select * from X;", false, { "SELECT" }, false },
        { "SELECT ';' FROM X", false, { "SELECT" }, false },
        { "SELECT \"A;B\" FROM X -- ; DROP", false, { "SELECT" }, false },
        { "SELECT q'{;'}' FROM X", false, { "SELECT" }, false },
        { "SELECT 'it''s' FROM X; DELETE FROM X", false, { "SELECT" }, true },
        { "execute block as begin end", false, { "EXECUTE", "BLOCK", "AS" }, false },
        { "update or insert into X", false, { "UPDATE", "OR", "INSERT" }, false },
    };
    for (const Case& c : cases) {
        const SqlTextShape shape = inspectSqlText(c.text);

        EXPECT_EQ(shape.empty, c.empty) << c.text;
        EXPECT_EQ(shape.leadingWords, c.words) << c.text;
        EXPECT_EQ(shape.textAfterSemicolon, c.more) << c.text;
    }
}

TEST(SqlText, onlyASelectThatBeginsWithSelectOrWithIsPlain)
{
    EXPECT_TRUE(isPlainSelect(isc_info_sql_stmt_select, inspectSqlText("SELECT 1 FROM RDB$DATABASE")));
    EXPECT_TRUE(
        isPlainSelect(isc_info_sql_stmt_select, inspectSqlText("WITH Q AS (SELECT 1 A FROM X) SELECT * FROM Q")));
    EXPECT_FALSE(isPlainSelect(isc_info_sql_stmt_select, inspectSqlText("EXECUTE BLOCK RETURNS (N INT) AS BEGIN END")));
    EXPECT_FALSE(isPlainSelect(isc_info_sql_stmt_select_for_upd, inspectSqlText("SELECT * FROM X FOR UPDATE")));
}

TEST(FirebirdClient, databaseNamesAServerOnlyWithAHostInFront)
{
    struct Case {
        const char* database;
        bool remote;
    };
    const Case cases[] = {
        { "/var/lib/clientpick/demo.fdb", false },
        { "demo.fdb", false },
        { "./data:1.fdb", false },
        { "/data/x:y.fdb", false },
        { "dbhost:/data/demo.fdb", true },
        { "dbhost/3051:/data/demo.fdb", true },
        { "10.0.0.5:demo", true },
        { "[::1]/3050:/data/demo.fdb", true },
        { "inet://dbhost/demo", true },
        { "dbhost/:/x", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRemoteDatabase(c.database), c.remote) << c.database;
}

TEST(FirebirdClient, embeddedFoldersMoveToTheUsersOwnOnlyWhenTheSharedOneIsUnusable)
{
    const TempFolder temp("clientpick-folders");
    const std::string folder = temp.path().string();
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ::unsetenv("FIREBIRD_LOCK");
    ::unsetenv("FIREBIRD_TMP");

    const std::string untouched = prepareEmbeddedFoldersFor(folder);
    const std::string moved = prepareEmbeddedFoldersFor("/etc/passwd/firebird");
    const char* lock = std::getenv("FIREBIRD_LOCK");
    const std::string again = prepareEmbeddedFoldersFor("/etc/passwd/firebird");

    EXPECT_EQ(untouched, "");
    EXPECT_EQ(moved, std::string(folder) + "/clientpick-firebird");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(std::string(lock), moved);
    EXPECT_EQ(std::string(std::getenv("FIREBIRD_TMP")), moved);
    EXPECT_EQ(again, "") << "set variables are left alone";
}

TEST(SqlText, substrCallsAreWrittenAsTheBuiltinAndEverythingElseIsLeftAlone)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1",
            "SELECT SUBSTRING((CUST_NAME) FROM (1) FOR (2)) AS ID,COUNT(*) FROM CUSTOMER GROUP BY "
            "SUBSTRING((CUST_NAME) FROM (1) FOR (2)) Order by 1" },
        { "select * from C where substr(A, 1, +2) = 'x'",
            "select * from C where SUBSTRING((A) FROM ( 1) FOR ( +2)) = 'x'" },
        // Nested calls and arguments with commas and parentheses of their own.
        { "SELECT Substr(SUBSTR(A,2,5), COALESCE(B, 1), (3)) FROM T",
            "SELECT SUBSTRING((SUBSTRING((A) FROM (2) FOR (5))) FROM ( COALESCE(B, 1)) FOR ( (3))) FROM T" },
        { "SELECT SUBSTR('a,)', 1, 2) FROM T", "SELECT SUBSTRING(('a,)') FROM ( 1) FOR ( 2)) FROM T" },
        // Literals, quoted identifiers, comments and other names stay as they are.
        { "SELECT 'SUBSTR(A,1,2)', \"SUBSTR\"(A,1,2) FROM T -- SUBSTR(A,1,2)",
            "SELECT 'SUBSTR(A,1,2)', \"SUBSTR\"(A,1,2) FROM T -- SUBSTR(A,1,2)" },
        { "SELECT /* SUBSTR(A,1,2) */ SUBSTR FROM T", "SELECT /* SUBSTR(A,1,2) */ SUBSTR FROM T" },
        { "SELECT P.SUBSTR(A,1,2), SUBSTRING(A FROM 1), MY_SUBSTR(A,1,2) FROM T",
            "SELECT P.SUBSTR(A,1,2), SUBSTRING(A FROM 1), MY_SUBSTR(A,1,2) FROM T" },
        // A call that is not one of three arguments leaves the whole text alone.
        { "SELECT SUBSTR(A,1,2), SUBSTR(A,1) FROM T", "SELECT SUBSTR(A,1,2), SUBSTR(A,1) FROM T" },
        { "SELECT SUBSTR(A,,2) FROM T", "SELECT SUBSTR(A,,2) FROM T" },
        { "SELECT SUBSTR(A,1,2 FROM T", "SELECT SUBSTR(A,1,2 FROM T" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtinSubstringText(c.text), c.expected) << c.text;
}
