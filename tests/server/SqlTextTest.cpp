/*
 * Runs the SQL text scanner, the SUBSTR rewrite and two helpers of the Firebird client against
 * fixed inputs and compares what they return. inspectSqlText turns a text into a SqlTextShape,
 * whose leading words, second-statement flag and refusal are checked here; isPlainSelect judges
 * such a shape together with a statement type. The types are passed in as constants, so no engine
 * has to prepare a text first. builtinSubstringText takes a text and gives a text back,
 * independently of the shape. The folder test changes the environment of the whole process, not
 * just its own variables.
 */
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
        // Not the same as having no leading words: "-- x\r; DELETE FROM X" has none before its
        // semicolon, yet it is not empty.
        bool empty;
        // Upper-cased words from the start of the text, with comments skipped, ending at the first
        // symbol that is not a word: "SELECT First 10" gives SELECT and FIRST. "execute block as
        // begin end" stops after its third word.
        std::vector<std::string> words;
        // A final semicolon alone leaves this false, and so does one inside a literal, a quoted
        // name or a comment.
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
        // The engine ends a line comment at CR too, and takes only space, tab, CR and LF as white space.
        { "--\rSELECT 1 FROM X", false, { "SELECT" }, false },
        { "-- x\r; DELETE FROM X", false, {}, true },
        { "SELECT 1 FROM X --\r; DELETE FROM X", false, { "SELECT" }, true },
        { "/* a /* b */ SELECT 1 FROM X", false, { "SELECT" }, false },
        { "SELECT q'(;)', q'!;!', q' ; ' FROM X", false, { "SELECT" }, false },
        { "SELECT \"a\"\";\" FROM X", false, { "SELECT" }, false },
    };
    for (const Case& c : cases) {
        const SqlTextShape shape = inspectSqlText(c.text);

        EXPECT_EQ(shape.empty, c.empty) << c.text;
        EXPECT_EQ(shape.leadingWords, c.words) << c.text;
        EXPECT_EQ(shape.textAfterSemicolon, c.more) << c.text;
    }
}

TEST(SqlText, refusesBeforeTheEngineWhatMustNeverReachIt)
{
    struct Case {
        // A std::string with an explicit length, because a C string would end at the NUL: the
        // first case has 16 characters, of which only 8 come before it.
        std::string text;
        const char* refusal; // the start of the refusal; empty for none
    };
    // The nesting limit includes its own value: 256 open parentheses pass and 257 are refused.
    // Generator calls are refused even within a SELECT, since a generator changes outside
    // transaction control and neither a rollback nor a read-only transaction holds it back. The
    // same words inside a literal, a quoted name or a comment cause no refusal.
    const Case cases[] = {
        { std::string("SELECT 1\0 FROM X", 16), "The command text holds a NUL character" },
        { "SELECT 1 FROM X /* x", "The command text has a comment that begins with /* and does not end" },
        { "SELECT 'x FROM X", "The command text has a string literal that does not end" },
        { "SELECT q'{x}", "The command text has a string literal that does not end" },
        { "SELECT \"x FROM X", "The command text has a quoted name that does not end" },
        { "SELECT " + std::string(257, '(') + "1" + std::string(257, ')'),
            "The command text nests more than 256 levels" },
        { "SELECT " + std::string(256, '(') + "1" + std::string(256, ')'), "" },
        { "MERGE INTO X USING Y ON 1 = 1 WHEN MATCHED THEN DELETE",
            "Only SELECT statements are allowed; this text is a MERGE" },
        { "\r\n execute\tstatement 'x'", "Only SELECT statements are allowed; this text is an EXECUTE STATEMENT" },
        { "SELECT 1 FROM X; EXECUTE BLOCK AS BEGIN END",
            "Only SELECT statements are allowed; this text holds EXECUTE BLOCK" },
        { "SELECT gen_id ( \"g\" , 1) FROM X", "The command text calls GEN_ID, which changes the generator g " },
        { "SELECT NEXT VALUE FOR G FROM X", "The command text calls NEXT VALUE FOR, which changes the generator G " },
        { "SELECT 'GEN_ID(G, 1)', \"NEXT\" FROM X -- EXECUTE BLOCK", "" },
        { "SELEC 1 FROM X", "" }, // the engine's own message
    };
    for (const Case& c : cases) {
        const std::string refusal = inspectSqlText(c.text).refusal;
        // rfind with position 0 can match only at the start, so this tests a prefix. An empty
        // prefix would match any refusal, which is why the cases without one compare the whole
        // string.
        if (*c.refusal)
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.text.substr(0, 60) << ": " << refusal;
        else
            EXPECT_EQ(refusal, "") << c.text.substr(0, 60);
    }
}

TEST(SqlText, onlyASelectThatBeginsWithSelectOrWithIsPlain)
{
    // Both halves must agree: the type has to be a plain select and the text has to begin with
    // SELECT or WITH.
    EXPECT_TRUE(isPlainSelect(isc_info_sql_stmt_select, inspectSqlText("SELECT 1 FROM RDB$DATABASE")));
    EXPECT_TRUE(
        isPlainSelect(isc_info_sql_stmt_select, inspectSqlText("WITH Q AS (SELECT 1 A FROM X) SELECT * FROM Q")));
    // The engine reports a block with RETURNS as a select too, so the type alone would let it
    // through; the leading words turn it down.
    EXPECT_FALSE(isPlainSelect(isc_info_sql_stmt_select, inspectSqlText("EXECUTE BLOCK RETURNS (N INT) AS BEGIN END")));
    EXPECT_FALSE(isPlainSelect(isc_info_sql_stmt_select_for_upd, inspectSqlText("SELECT * FROM X FOR UPDATE")));
}

TEST(FirebirdClient, databaseNamesAServerOnlyWithAHostInFront)
{
    struct Case {
        const char* database;
        bool remote;
    };
    // A slash before the colon still names a host when a port number stands between them:
    // "dbhost/3051:" is remote, while "./data:1.fdb" and "dbhost/:/x" are not.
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

// Both Firebird variables must be unset before the first call, because a value already present
// stops the function from choosing a folder.
TEST(FirebirdClient, embeddedFoldersMoveToTheUsersOwnOnlyWhenTheSharedOneIsUnusable)
{
    const TempFolder temp("clientpick-folders");
    const std::string folder = temp.path().string();
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ::unsetenv("FIREBIRD_LOCK");
    ::unsetenv("FIREBIRD_TMP");

    const std::string untouched = prepareEmbeddedFoldersFor(folder);
    // /etc/passwd is a regular file, so no folder can exist or be made below it, whatever rights
    // the test runs with. That forces the move to the folder under XDG_RUNTIME_DIR.
    const std::string moved = prepareEmbeddedFoldersFor("/etc/passwd/firebird");
    const char* lock = std::getenv("FIREBIRD_LOCK");
    const std::string again = prepareEmbeddedFoldersFor("/etc/passwd/firebird");

    EXPECT_EQ(untouched, "");
    EXPECT_EQ(moved, std::string(folder) + "/clientpick-firebird");
    // An assertion that ends the test, since building a std::string from a null pointer below
    // would be undefined.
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
    // Each argument is copied with its own spaces into parentheses, so " +2" becomes "( +2)" and
    // an expression stays one operand between FROM and FOR.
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
        // A comment ended by CR is a comment.
        { "SELECT SUBSTR(A,1,2) --\rFROM T", "SELECT SUBSTRING((A) FROM (1) FOR (2)) --\rFROM T" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtinSubstringText(c.text), c.expected) << c.text;
}

TEST(SqlText, substrRewriteOfDeepAndLongTextsIsIterative)
{
    // 15,000 levels once overflowed the stack of a recursive rewrite; one of 256 levels is rewritten
    // whole, a longer one is left to the nesting limit before it.
    std::string deep = "SELECT ";
    std::string expected = "SELECT ";
    // The opening halves come first and the closing halves after the A, so one level would read
    // SUBSTR(A,1,2) and SUBSTRING((A) FROM (1) FOR (2)).
    for (int i = 0; i < 256; ++i) {
        deep += "SUBSTR(";
        expected += "SUBSTRING((";
    }
    deep += "A";
    expected += "A";
    for (int i = 0; i < 256; ++i) {
        deep += ",1,2)";
        expected += ") FROM (1) FOR (2))";
    }
    EXPECT_EQ(builtinSubstringText(deep), expected);

    // About 180,000 characters: 15,000 openings of 7 and as many endings of 5. The result must
    // equal the input, so a partial rewrite fails as well.
    std::string bomb = "SELECT ";
    for (int i = 0; i < 15000; ++i)
        bomb += "SUBSTR(";
    bomb += "'x'";
    for (int i = 0; i < 15000; ++i)
        bomb += ",1,2)";
    EXPECT_EQ(builtinSubstringText(bomb), bomb) << "beyond the token limit the text is left as it is";
}
