/*
 * Runs the dialog against one server process shared by the whole suite. Suite setup prepares the
 * database, takes its fingerprint and only then starts the server; each test's setup registers the
 * server's address for the dialog. Queries go through the dialog's own memo and button, and their
 * failures come back as the messages shown.
 */
#include "tests/hardening/HardeningSupport.h"

#include <QTest>

#include "data/TClientDataSet.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinPageControl.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/ClassRegistration.h"

namespace clientpick::testing {

ServerUnderTest* RemoteDialogTest::s_server = nullptr;
std::vector<std::int64_t> RemoteDialogTest::s_before;

namespace {

// Each entry is a scalar expression. MOD keeps a row's share of the sum below 1000003 in size, and
// the COALESCE calls turn a null name or the sum over an empty table into a value.
const char* const kFingerprintColumns[] = {
    "(SELECT COUNT(*) FROM CUSTOMER)",
    "(SELECT COALESCE(SUM(MOD(HASH(CUST_ID || '|' || COALESCE(CUST_NAME, '')), 1000003)), 0) FROM CUSTOMER)",
    "(SELECT COUNT(*) FROM RDB$RELATIONS) + (SELECT COUNT(*) FROM RDB$PROCEDURES) "
    "+ (SELECT COUNT(*) FROM RDB$INDICES)",
};

} // namespace

void RemoteDialogTest::SetUpTestSuite()
{
    DialogTest::SetUpTestSuite();
    // A selectable procedure that writes: a select to the engine that must still change nothing.
    database().execute("CREATE PROCEDURE WRITE_CUSTOMER RETURNS (N INTEGER) AS BEGIN "
                       "UPDATE CUSTOMER SET CUST_NAME = 'written'; N = 1; SUSPEND; END");
    // Read after the procedure is created, because procedures are counted: taken earlier, it would
    // differ from every later reading.
    s_before = fingerprint();
    s_server = new ServerUnderTest(database().path(), { "--max-rows", "1000", "--statement-timeout", "1" });
}

void RemoteDialogTest::TearDownTestSuite()
{
    // The destructor stops the process, so the server has ended before the base class tears down.
    delete s_server;
    s_server = nullptr;
    DialogTest::TearDownTestSuite();
}

void RemoteDialogTest::SetUp()
{
    DialogTest::SetUp();
    ASSERT_FALSE(s_server->address().empty()) << "clientpick-server did not start";
    registerRemoteServer(folder() + "/config", s_server->address(), kReadTimeoutSeconds);
}

std::vector<std::int64_t> RemoteDialogTest::fingerprint()
{
    std::vector<std::int64_t> values;
    for (const char* column : kFingerprintColumns)
        values.push_back(database().scalar(std::string("SELECT ") + column + " FROM RDB$DATABASE"));
    return values;
}

std::string RemoteDialogTest::customersThroughServer(TFormClientPick& dialog)
{
    if (const std::vector<std::string> shown = runFreeQuery(dialog, "SELECT * FROM CUSTOMER ORDER BY CUST_ID");
        !shown.empty()) {
        ADD_FAILURE() << "reading the customers failed: " << shown[0];
        return {};
    }
    const TClientDataSet& customers = *dialog.ClientDataSet1;
    // The separator after each value keeps neighbours apart: "ab", "c" and "a", "bc" give
    // different strings.
    std::string all;
    for (int row = 0; row < customers.RecordCount(); ++row)
        for (int f = 0; f < customers.FieldCount(); ++f)
            all += customers.DisplayTextAt(row, f) + '\x1f';
    return all;
}

std::vector<std::string> RemoteDialogTest::runFreeQuery(TFormClientPick& dialog, const std::string& text)
{
    // Must exist before the click to catch what the query shows; an empty result means no error
    // appeared.
    ShownErrors shown;
    dialog.bsSkinPageControl1->SetActivePage(dialog.bsSkinTabSheet2);
    dialog.Memo1->SetText(text);
    QTest::mouseClick(dialog.bsSkinButton3->Widget(), Qt::LeftButton);
    return shown.Messages();
}

} // namespace clientpick::testing
