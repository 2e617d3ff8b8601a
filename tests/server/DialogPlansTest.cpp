// The dialog's statements recognised in the form the dialog writes them, and the text the server
// runs in their place.

#include <gtest/gtest.h>

#include "server/DialogPlans.h"
#include "server/SqlText.h"

using clientpick::server::dialogPlanText;
using clientpick::server::DialogStatement;
using clientpick::server::recogniseDialogStatement;
using clientpick::server::SqlTokenStream;

namespace {

// Each text goes through the recogniser once, and all four parts of its answer are compared. The
// refused texts expect Kind::Other together with an empty table, field and id, so a recogniser
// that gives up halfway and leaves a name it had already read fails here too.
TEST(DialogPlans, recognisesTheDialogsStatementsAndNothingElse)
{
    using Kind = DialogStatement::Kind;
    // Names are expected in upper case however the text spells them: SUBSTR(cust_id,1,+3) from
    // customer gives CUST_ID and CUSTOMER. The kind alone tells a refusal from a match, since
    // empty strings also occur in matches.
    struct Case {
        const char* text;
        Kind kind;
        const char* table;
        // Empty for a Sample as well as for Other, because SELECT First 10 Skip 0 * names no
        // column.
        const char* field;
        // The value of the literal, not its spelling: 'Jo''s' in the text is expected as Jo's,
        // with one quote. It is empty for a Group, which has no literal, and also for a Member
        // that asks for '', so an empty id does not mean that the condition is absent.
        const char* id;
    };
    // Most refused texts are an accepted one with a single thing changed, so that each pins one
    // condition of the match. For example, grouping by SUBSTR(CUST_NAME,1,3) while selecting
    // SUBSTR(CUST_NAME,1,2) is refused although both name the same field. When a new form is
    // accepted, add its near misses here as well.
    const Case cases[] = {
        { "SELECT First 10 Skip 0 * FROM CUSTOMER", Kind::Sample, "CUSTOMER", "", "" },
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) ORDER BY 1",
            Kind::Group, "CUSTOMER", "CUST_NAME", "" },
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1",
            Kind::Group, "CUSTOMER", "CUST_NAME", "" },
        { "SELECT SUBSTR(cust_id,1,+3) AS ID,COUNT(*) FROM customer GROUP BY SUBSTR(CUST_ID,1,+3)", Kind::Group,
            "CUSTOMER", "CUST_ID", "" },
        { "SELECT SUBSTR(CUST_ID,1,-1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,-1)", Kind::Group,
            "CUSTOMER", "CUST_ID", "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME", Kind::Member, "CUSTOMER",
            "CUST_NAME", "台北" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,4) = 'Jo''s' ORDER BY CUST_NAME", Kind::Member, "CUSTOMER",
            "CUST_NAME", "Jo's" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '' ORDER BY CUST_NAME", Kind::Member, "CUSTOMER",
            "CUST_NAME", "" },
        // Not the dialog's: another field in the group, another order, more clauses, comments,
        // quoted names, a prefix from elsewhere than 1, another literal kind.
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,2)", Kind::Other, "", "",
            "" },
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,3)", Kind::Other, "",
            "", "" },
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) ORDER BY 2",
            Kind::Other, "", "", "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_ID", Kind::Other, "", "", "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' OR 1 = 1 ORDER BY CUST_NAME", Kind::Other, "",
            "", "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,2,2) = '台北' ORDER BY CUST_NAME", Kind::Other, "", "", "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = q'{台北}' ORDER BY CUST_NAME", Kind::Other, "", "",
            "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' /* x */ ORDER BY CUST_NAME", Kind::Other, "", "",
            "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME -- x", Kind::Other, "", "",
            "" },
        { "SELECT * FROM \"CUSTOMER\" WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME", Kind::Other, "", "",
            "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = x'41' ORDER BY CUST_NAME", Kind::Other, "", "", "" },
        { "SELECT SUBSTR(CUST_ID,1,2.0) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,2.0)", Kind::Other, "",
            "", "" },
        { "SELECT First 10a Skip 0 * FROM CUSTOMER", Kind::Other, "", "", "" },
        { "SELECT First 0x0A Skip 0 * FROM CUSTOMER", Kind::Other, "", "", "" },
        { "SELECT First 10 Skip 0 * FROM CUSTOMER WHERE 1 = 1", Kind::Other, "", "", "" },
        { "SELECT * FROM CUSTOMER", Kind::Other, "", "", "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = 'ab", Kind::Other, "", "", "" },
        // A context variable or pseudo-column in the field's place: a value of the moment, the
        // transaction or the record, not of a column.
        { "SELECT SUBSTR(CURRENT_TIME,1,8) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CURRENT_TIME,1,8)", Kind::Other,
            "", "", "" },
        { "SELECT SUBSTR(current_transaction,1,9) AS ID,COUNT(*) FROM CUSTOMER GROUP BY "
          "SUBSTR(current_transaction,1,9)",
            Kind::Other, "", "", "" },
        { "SELECT * FROM CUSTOMER WHERE substr(CURRENT_USER,1,2) = 'SY' ORDER BY CURRENT_USER", Kind::Other, "", "",
            "" },
        { "SELECT * FROM CUSTOMER WHERE substr(RDB$DB_KEY,1,2) = 'ab' ORDER BY RDB$DB_KEY", Kind::Other, "", "", "" },
    };
    for (const Case& c : cases) {
        const DialogStatement s = recogniseDialogStatement(c.text);
        // EXPECT rather than ASSERT, so one wrong case still shows its other parts and the
        // remaining cases run. The text is printed because the values alone do not tell which case
        // failed.
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.table, c.table) << c.text;
        EXPECT_EQ(s.field, c.field) << c.text;
        EXPECT_EQ(s.groupId, c.id) << c.text;
    }
}

// A group statement gains a PLAN clause between GROUP BY and ORDER BY, the place Firebird's
// grammar gives it. A member statement keeps its substr comparison and gains a STARTING WITH
// condition on the bare column, which an index can serve. The comparison has to stay: for
// substr(F,1,4) = 'ab' the prefix 'ab' also lets 'abcd' through, and only the comparison removes
// it.
TEST(DialogPlans, groupStatementsReadTheTableOnceAndMemberStatementsTheGroupsRange)
{
    struct Case {
        const char* text;
        // Decides only whether a member statement may get its prefix condition. The second case
        // passes false for a group statement and still expects the plan, as reading the whole
        // table does not depend on how the field compares.
        bool binaryText;
        // Compared byte for byte, so what the client wrote around the insertion must survive as it
        // was, such as the spelling of "Order by 1".
        const char* run;
    };
    // In the case with trailing blanks the prefix is shortened and its quote doubled again: the
    // value Jo's followed by two blanks becomes the literal 'Jo''s', while the original literal
    // keeps its blanks. The last case passes true and still expects the text unchanged, since a
    // sample has neither a group nor a prefix to work on.
    const Case cases[] = {
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1", true,
            "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) PLAN SORT "
            "(CUSTOMER NATURAL) Order by 1" },
        { "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2)", false,
            "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) PLAN SORT "
            "(CUSTOMER NATURAL)" },
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME", true,
            "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' AND CUST_NAME STARTING WITH '台北' ORDER BY "
            "CUST_NAME" },
        // Trailing blanks do not count in the comparison, so they are not part of the prefix.
        { "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,4) = 'Jo''s  ' ORDER BY CUST_NAME", true,
            "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,4) = 'Jo''s  ' AND CUST_NAME STARTING WITH 'Jo''s' ORDER "
            "BY CUST_NAME" },
        // A number, or text of a collation of its own: as written.
        { "SELECT * FROM CUSTOMER WHERE substr(ACC_UPPER,1,2) = '10' ORDER BY ACC_UPPER", false,
            "SELECT * FROM CUSTOMER WHERE substr(ACC_UPPER,1,2) = '10' ORDER BY ACC_UPPER" },
        { "SELECT First 10 Skip 0 * FROM CUSTOMER", true, "SELECT First 10 Skip 0 * FROM CUSTOMER" },
    };
    // The statement is recognised from the same text that is rewritten; a description of one text
    // must not be paired with another.
    for (const Case& c : cases)
        EXPECT_EQ(dialogPlanText(c.text, recogniseDialogStatement(c.text), c.binaryText), c.run) << c.text;
}

// The text run for a request comes from the one reading of its text, and is byte for byte what the
// plan and the built-in SUBSTR give when each reads the text anew, one after the other.
TEST(DialogPlans, theTextToRunFromOneReadingIsThePlanThenTheBuiltinForm)
{
    using clientpick::server::builtinSubstringText;
    using clientpick::server::readCommandText;
    using clientpick::server::textToRun;
    // The spacing is uneven on purpose: blanks at both ends, a tab and line breaks before ORDER
    // BY, and '' directly followed by ORDER. Insertions that assume one blank between words would
    // differ from the expected text here.
    const char* texts[] = {
        "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) Order by 1",
        "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2)",
        "  select  substr( cust_id , 1 , +3 )  as id , count( * ) from customer group by substr(CUST_ID,1,+3)  ",
        "SELECT SUBSTR(CUST_ID,1,3) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,3)\n\tORDER BY 1\n",
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '台北' ORDER BY CUST_NAME",
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,4) = 'Jo''s  '   ORDER BY CUST_NAME  ",
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = ''ORDER BY CUST_NAME",
        "SELECT First 10 Skip 0 * FROM CUSTOMER",
        // No dialog statement: the built-in form only.
        "SELECT SUBSTR(CUST_NAME, 1, 2) FROM CUSTOMER WHERE CUST_ID = 'A' /* SUBSTR(x,1,2) */",
        "SELECT SUBSTR(CUST_NAME,1) FROM CUSTOMER",
    };
    for (const char* text : texts) {
        // One reading serves the recognition and all eight combinations of the flags below, so
        // building one text must leave nothing behind that changes the next.
        const SqlTokenStream sql = readCommandText(text);
        // Both sides of the comparison use this statement, so a wrong recognition would not show
        // here; the first test covers that.
        const DialogStatement s = recogniseDialogStatement(sql);
        for (const bool withPlan : { false, true }) {
            for (const bool binaryText : { false, true }) {
                for (const bool builtin : { false, true }) {
                    // The expected text is computed, not written out: this test proves that the
                    // two ways agree, and the exact wording of the plans is held by the test
                    // above. Without the plan, binaryText must make no difference.
                    std::string expected = withPlan ? dialogPlanText(text, s, binaryText) : std::string(text);
                    // Applied after the plan, to the text the plan produced. It also runs for
                    // texts that are no dialog statement, which dialogPlanText is expected to hand
                    // on for this step.
                    if (builtin)
                        expected = builtinSubstringText(expected);
                    EXPECT_EQ(textToRun(sql, s, withPlan, binaryText, builtin), expected)
                        << text << " plan " << withPlan << " binary " << binaryText << " builtin " << builtin;
                }
            }
        }
    }
}

} // namespace
