// Hostile free queries typed into the dialog and sent to a real clientpick-server: each is refused or
// bounded with a message that says why, nothing in the database changes (seen from an attachment of
// the test's own), and the server goes on answering.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/TClientDataSet.h"
#include "tests/hardening/HardeningSupport.h"

namespace clientpick::testing {
namespace {

struct Hostile {
    const char* what;
    std::string text;
    const char* message; // a part of the message the operator sees
};

// A statement of 10 MB as a paste would bring it: in lines of 100 bytes, or in one line without a
// single space, which the memo has to wrap anywhere.
std::string tenMegabytes(const std::string& separator)
{
    std::string text = "SELECT * FROM CUSTOMER WHERE CUST_NAME IN (" + separator;
    const std::string item = "'" + std::string(96, 'x') + "'," + separator;
    while (text.size() < (10u << 20))
        text += item;
    return text + "'')";
}

std::vector<Hostile> hostileTexts()
{
    const std::string only = "Only SELECT statements are allowed; this text is ";
    return {
        { "an insert", "INSERT INTO CUSTOMER (CUST_ID) VALUES ('ZZ1')", "an INSERT statement" },
        { "an update", "UPDATE CUSTOMER SET CUST_NAME = 'x'", "an UPDATE statement" },
        { "a delete", "DELETE FROM CUSTOMER", "a DELETE statement" },
        { "a drop", "DROP TABLE CUSTOMER", "a DROP statement" },
        { "a create", "CREATE TABLE T2 (A INTEGER)", "a CREATE statement" },
        { "an alter", "ALTER TABLE CUSTOMER ADD X INTEGER", "an ALTER statement" },
        { "two statements", "SELECT * FROM CUSTOMER; DELETE FROM CUSTOMER",
            "The command text holds more than one statement; only one statement is allowed" },
        { "an execute block", "EXECUTE BLOCK AS BEGIN DELETE FROM CUSTOMER; END", "an EXECUTE BLOCK statement" },
        { "an execute block that returns rows",
            "EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN DELETE FROM CUSTOMER; N = 1; SUSPEND; END",
            "an EXECUTE BLOCK statement" },
        { "a selectable procedure that writes", "SELECT * FROM WRITE_CUSTOMER", "read-only transaction" },
        { "a line comment hiding a second statement", "SELECT * FROM CUSTOMER --\n; DELETE FROM CUSTOMER",
            "more than one statement" },
        { "a block comment before a second statement", "SELECT * FROM CUSTOMER /* harmless */; DROP TABLE CUSTOMER",
            "more than one statement" },
        { "a cross join beyond the row ceiling", "SELECT A.CUST_ID, B.CUST_ID FROM CUSTOMER A, CUSTOMER B",
            "The result has more than 1000 rows, the server's limit (MaxRows)" },
        { "a statement past the time limit", "SELECT COUNT(*) FROM CUSTOMER A, CUSTOMER B, CUSTOMER C, CUSTOMER D",
            "The statement ran longer than 1 seconds, the server's limit (StatementTimeout), and was cancelled" },
        { "a text of 10 MB", tenMegabytes("\n"), "The request body is larger than " },
        { "a single line of 10 MB", tenMegabytes(""), "The request body is larger than " },
    };
}

class HostileQuery : public RemoteDialogTest { };

TEST_F(HostileQuery, everyHostileTextIsRefusedWithItsReasonAndChangesNothing)
{
    const std::vector<std::int64_t> before = fingerprintBefore();
    std::unique_ptr<TFormClientPick> dialog = createDialog();
    showModal(*dialog, [&] {
        const std::string customers = customersThroughServer(*dialog);
        ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 500);
        for (const Hostile& h : hostileTexts()) {
            SCOPED_TRACE(h.what);
            const std::vector<std::string> shown = runFreeQuery(*dialog, h.text);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(h.message), std::string::npos) << shown[0].substr(0, 300);
            EXPECT_LT(shown[0].size(), 1000u) << "the message repeats the text";
            EXPECT_FALSE(dialog->ClientDataSet1->Active());
            EXPECT_EQ(customersThroughServer(*dialog), customers);

            // The same dialog and server answer the next query.
            EXPECT_TRUE(runFreeQuery(*dialog, "SELECT FIRST 5 * FROM CUSTOMER").empty());
            EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 5);
        }
        dialog->SetModalResult(mrCancel);
    });

    // Another client, on a connection of its own, is answered too.
    std::unique_ptr<TFormClientPick> other = createDialog();
    showModal(*other, [&] {
        const std::vector<std::string> shown = runFreeQuery(*other, "SELECT * FROM CUSTOMER");
        EXPECT_TRUE(shown.empty()) << shown[0];
        EXPECT_EQ(other->ClientDataSet1->RecordCount(), 500);
        other->SetModalResult(mrCancel);
    });

    // Seen from an attachment of the test's own, once the server has let the database go.
    server().stop();
    EXPECT_EQ(fingerprint(), before);
}

} // namespace
} // namespace clientpick::testing
