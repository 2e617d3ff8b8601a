/*
 * Checks what happens to rows changed inside a client dataset: how edits, inserts and appends are
 * posted or cancelled, which notices they raise, and that reopening brings back the server's rows.
 * The fixture opens a customer list of C1, C2 and C3 through a connection to a RecordingServer,
 * and most tests work on that open set. Tests that need another kind of set fill a separate
 * dataset directly with SetData. The last group closes and reopens the list, swapping the server's
 * packet in between where the answer should differ, and compares the rows as text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "data/CustomerFields.h"
#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"
#include "data/TField.h"
#include "protocol/Errors.h"

namespace clientpick::testing {
namespace {

using Entries = std::vector<std::string>;

// Each test gets a fresh fixture, already open on the first of three rows. The customers member is
// declared after connection, so it is destroyed first and never outlives the connection it points
// to.
class LocalChangesTest : public ::testing::Test {
protected:
    LocalChangesTest()
    {
        auto owned = std::make_unique<RecordingServer>();
        // The raw pointer is taken before ownership moves to the connection; tests use it to read
        // calls or change packet.
        server = owned.get();
        // The packet must be in place before Open below, since the server answers with whatever it
        // holds at that moment.
        server->packet = customerPacket({ "C1", "C2", "C3" });
        connection.SetAppServer(std::move(owned));
        customers.SetRemoteServer(&connection);
        customers.SetProviderName("DataSetProvider1");
        DeclareCustomerFields(customers);
        customers.Open();
    }

    TField* field(const char* name) { return customers.FieldByName(name); }

    TDCOMConnection connection { "DCOMConnection1" };
    RecordingServer* server = nullptr;
    TClientDataSet customers { "ClientDataSet1" };
};

TEST_F(LocalChangesTest, anEditedRowKeepsItsNewValuesAfterPost)
{
    customers.Next();
    // The log is created after Next, so the scroll to C2 is not part of the expected entries.
    EventLog log(customers);

    customers.Edit();
    field("CUST_NAME")->SetAsString("台北商行");
    field("REC_DAY")->SetAsString("25");
    field("CASH_DISCOUNT")->SetAsString("0.75");
    customers.Post();

    // Edit gives the first EditingChanged, each assignment one RecordChanged, and Post the final
    // EditingChanged and DataSetChanged.
    EXPECT_EQ(log.entries,
        (Entries { "EditingChanged", "RecordChanged(CUST_NAME)", "RecordChanged(REC_DAY)",
            "RecordChanged(CASH_DISCOUNT)", "EditingChanged", "DataSetChanged" }));
    EXPECT_EQ(customers.State(), TDataSetState::dsBrowse);
    // DisplayTextAt counts rows and columns from 0 while RecNo counts from 1: (1, 1) is the name
    // in the second row, and (0, 1) below shows that its neighbour was left alone.
    EXPECT_EQ(customers.DisplayTextAt(1, 1), "台北商行");
    EXPECT_EQ(field("REC_DAY")->AsString(), "25");
    EXPECT_EQ(field("CASH_DISCOUNT")->AsString(), "0.75");
    EXPECT_EQ(customers.DisplayTextAt(0, 1), "Name C1");
}

TEST_F(LocalChangesTest, settingTheValueItAlreadyHasAnnouncesNothing)
{
    customers.Edit();
    // Attached after Edit, so its EditingChanged cannot hide whether the assignment itself
    // announces something.
    EventLog log(customers);

    field("CUST_ID")->SetAsString("C1");

    EXPECT_TRUE(log.entries.empty());
}

TEST_F(LocalChangesTest, cancelRestoresTheRowAndTheGridsSeeThePendingValueUntilThen)
{
    customers.Edit();
    field("CUST_NAME")->SetAsString("changed");
    // Reading by row and column, as a grid does, already gives the unposted text.
    EXPECT_EQ(customers.DisplayTextAt(0, 1), "changed");

    customers.Cancel();

    EXPECT_EQ(field("CUST_NAME")->AsString(), "Name C1");
}

TEST_F(LocalChangesTest, insertAddsAnEmptyRowBeforeTheCurrentOneAndAppendAtTheEnd)
{
    customers.Next();
    EventLog log(customers);

    customers.Insert();

    EXPECT_EQ(log.entries, (Entries { "BeforeScroll", "EditingChanged", "DataSetChanged", "AfterScroll" }));
    EXPECT_EQ(customers.State(), TDataSetState::dsInsert);
    EXPECT_EQ(customers.RecordCount(), 4);
    // The new row takes the place of C2, which was record 2, and pushes C2 and C3 down by one.
    EXPECT_EQ(customers.RecNo(), 2);
    EXPECT_EQ(field("CUST_NAME")->AsString(), "");
    field("CUST_ID")->SetAsString("N1");
    customers.Append(); // posts the inserted row first
    field("CUST_ID")->SetAsString("N2");
    customers.Post();

    EXPECT_EQ(customers.RecordCount(), 5);
    Entries ids;
    for (int r = 0; r < customers.RecordCount(); ++r)
        ids.push_back(customers.DisplayTextAt(r, 0));
    // N1 stands before C2, where Insert was called, and N2 at the end, wherever the current row
    // was.
    EXPECT_EQ(ids, (Entries { "C1", "N1", "C2", "C3", "N2" }));
}

TEST_F(LocalChangesTest, cancellingAnInsertRemovesTheRow)
{
    customers.Last();
    customers.Append();
    EventLog log(customers);

    customers.Cancel();

    // Removing the appended row moves the current record from 4 back to 3, hence the scroll events
    // around the change.
    EXPECT_EQ(log.entries, (Entries { "BeforeScroll", "EditingChanged", "DataSetChanged", "AfterScroll" }));
    EXPECT_EQ(customers.RecordCount(), 3);
    EXPECT_EQ(customers.RecNo(), 3);
    EXPECT_EQ(field("CUST_ID")->AsString(), "C3");
}

TEST_F(LocalChangesTest, aRowWithoutCustIdCannotBePosted)
{
    customers.Append();
    field("CUST_NAME")->SetAsString("nameless");

    EXPECT_EQ(messageOf<EDatabaseError>([&] { customers.Post(); }), "Field 'CUST_ID' must have a value");
    // A refused Post leaves the row in insert mode with its values, so filling in the identifier
    // and posting again succeeds.
    EXPECT_EQ(customers.State(), TDataSetState::dsInsert);

    field("CUST_ID")->SetAsString("C9");
    customers.Post();
    EXPECT_EQ(customers.RecordCount(), 4);
}

TEST_F(LocalChangesTest, clearingTheIdentifierOfAnEditedRowIsRefusedOnPost)
{
    customers.Edit();
    field("CUST_ID")->SetAsString("");

    // Next posts the pending edit before it moves. The error from that post stops the move, so the
    // record number stays 1.
    EXPECT_EQ(messageOf<EDatabaseError>([&] { customers.Next(); }), "Field 'CUST_ID' must have a value");
    EXPECT_EQ(customers.RecNo(), 1);
}

TEST_F(LocalChangesTest, locateAndDataPostAPendingChangeFirst)
{
    customers.Edit();
    field("CUST_NAME")->SetAsString("Zed");

    // The search finds "Zed", which existed only in the pending edit, so the edit has to be posted
    // before the rows are compared.
    EXPECT_TRUE(customers.Locate("CUST_NAME", "zed", loCaseInsensitive));
    EXPECT_EQ(customers.State(), TDataSetState::dsBrowse);

    customers.Last();
    customers.Edit();
    field("CUST_NAME")->SetAsString("Last one");
    TClientDataSet copy("CDS_Field");
    // Data is read while the last row is still being edited; the copy can show "Last one" only if
    // reading it posts the edit.
    copy.SetData(customers.Data());
    copy.Last();
    EXPECT_EQ(copy.Fields(1)->AsString(), "Last one");
}

TEST_F(LocalChangesTest, nothingIsSentToTheServerAndCloseDiscardsTheChanges)
{
    customers.Edit();
    field("CUST_NAME")->SetAsString("local");
    customers.Post();
    customers.Append();
    field("CUST_ID")->SetAsString("C4");
    customers.Post();

    customers.Close();
    customers.Open();

    // The two posts add no calls. ASSERT is used because the next line indexes the vector, which
    // must not happen if it is too short.
    ASSERT_EQ(server->calls.size(), 3u); // open, reset, open
    EXPECT_EQ(server->calls[1].options, 2);
    EXPECT_EQ(customers.RecordCount(), 3);
    EXPECT_EQ(field("CUST_NAME")->AsString(), "Name C1");
}

TEST_F(LocalChangesTest, aReadOnlyPacketRefusesChanges)
{
    TClientDataSet readOnly("ClientDataSet2");
    readOnly.SetData(textPacket({ "a" }, packet::kFlagReadOnly));

    EXPECT_FALSE(readOnly.CanModify());
    EXPECT_FALSE(readOnly.Fields(0)->CanModify());
    // All three ways of starting a change must fail with the same message, which begins with the
    // dataset's own name. The pointers share one type, as the braced list requires.
    for (auto change : { &TClientDataSet::Edit, &TClientDataSet::Insert, &TClientDataSet::Append })
        EXPECT_EQ(messageOf<EDatabaseError>([&] { (readOnly.*change)(); }),
            "ClientDataSet2: Cannot modify a read-only dataset");
    EXPECT_EQ(readOnly.State(), TDataSetState::dsBrowse);
}

TEST_F(LocalChangesTest, aValueCanOnlyBeSetWhileARowIsBeingChanged)
{
    // The set is open but browsing here; once it is closed, the same assignment must report the
    // closed dataset instead.
    EXPECT_EQ(messageOf<EDatabaseError>([&] { field("CUST_NAME")->SetAsString("x"); }),
        "ClientDataSet1: Dataset not in edit or insert mode");
    customers.Close();
    EXPECT_EQ(messageOf<EDatabaseError>([&] { field("CUST_NAME")->SetAsString("x"); }),
        "ClientDataSet1: Cannot perform this operation on a closed dataset");
}

TEST_F(LocalChangesTest, aTextThatDoesNotFitANumberFieldIsRefused)
{
    customers.Edit();

    EXPECT_EQ(messageOf<EDatabaseError>([&] { field("REC_DAY")->SetAsString("five"); }),
        "'five' is not a valid integer value");
    // The text is a whole number, but 3000000000 exceeds 2147483647, so it gets the range message
    // and not the one for malformed text.
    EXPECT_EQ(messageOf<EDatabaseError>([&] { field("REC_DAY")->SetAsString("3000000000"); }),
        "3000000000 is not a valid value for field 'REC_DAY'. The allowed range is -2147483648 to 2147483647");
    // A comma is not accepted as the decimal separator.
    EXPECT_EQ(messageOf<EDatabaseError>([&] { field("ACC_UPPER")->SetAsString("1,5"); }),
        "'1,5' is not a valid floating point value");
    // The refused texts left the old value of the row in place.
    EXPECT_EQ(field("REC_DAY")->AsString(), "5");
}

TEST_F(LocalChangesTest, editingAnEmptySetAppends)
{
    TClientDataSet empty("ClientDataSet2");
    empty.SetData(textPacket({}));

    // There is no row to edit, so Edit starts an insert; cancelling it takes the count from 1 back
    // to 0.
    empty.Edit();

    EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
    EXPECT_EQ(empty.RecordCount(), 1);
    empty.Cancel();
    EXPECT_EQ(empty.RecordCount(), 0);
    EXPECT_TRUE(empty.Eof());
}

using Rows = std::vector<std::string>;

// Every row as "CUST_ID CUST_NAME REC_DAY", from the first.
std::vector<std::string> rowsOf(const TClientDataSet& customers)
{
    std::vector<std::string> out;
    // Reads by position, so the dataset's current row does not move. A null REC_DAY gives empty
    // text and leaves a trailing space, as in "C3 Name C3 ".
    for (int r = 0; r < customers.RecordCount(); ++r)
        out.push_back(
            customers.DisplayTextAt(r, 0) + " " + customers.DisplayTextAt(r, 1) + " " + customers.DisplayTextAt(r, 37));
    return out;
}

// The rows that the fixture's server answers with: every reopening gets the same packet again (as
// the two member statements of one opening are answered) until the test gives it another.
const Rows kServerRows { "C1 Name C1 5", "C2 Name C2 5", "C3 Name C3 5" };

// The rows of customerPacket({"C1", "C2", "C3"}) under these fields and flags, the last REC_DAY
// being lastDay.
std::string threeCustomers(const std::vector<packet::FieldDesc>& fields, std::uint32_t flags, const Value& lastDay)
{
    std::vector<std::vector<Value>> rows;
    for (const std::string id : { "C1", "C2", "C3" }) {
        // Positions up to 37 are written below, so fields must begin with the customer columns in
        // their declared order.
        std::vector<Value> row(fields.size());
        row[0] = id;
        row[1] = "Name " + id;
        row[22] = 0.5;
        row[37] = id == "C3" ? lastDay : Value { std::int64_t { 5 } };
        rows.push_back(std::move(row));
    }
    return makePacket(fields, rows, flags);
}

// One case of the table below: name labels a failure, and make changes the open dataset.
struct LocalChange {
    const char* name;
    std::function<void(TClientDataSet&)> make;
};

TEST_F(LocalChangesTest, aListReopenedOnTheSamePacketShowsTheServersRowsWhateverWasChangedLocally)
{
    // The cases cover posted, cancelled and still pending changes, since Close can meet the
    // dataset in any of these states.
    const LocalChange changes[] = {
        { "an edited row, posted",
            [](TClientDataSet& d) {
                d.Next();
                d.Edit();
                d.FieldByName("CUST_NAME")->SetAsString("台北商行");
                d.Post();
            } },
        { "an appended row, posted",
            [](TClientDataSet& d) {
                d.Append();
                d.FieldByName("CUST_ID")->SetAsString("C9");
                d.Post();
            } },
        { "a row inserted in the middle, then cancelled",
            [](TClientDataSet& d) {
                d.Next();
                d.Insert();
                d.Cancel();
            } },
        { "an edit left pending",
            [](TClientDataSet& d) {
                d.Edit();
                d.FieldByName("REC_DAY")->SetAsString("9");
            } },
        { "nothing", [](TClientDataSet&) {} },
    };
    // The cases share one dataset, so each starts from the rows the previous reopening left. The
    // check that RecNo is 1 also guarantees that Next in a following case lands on C2.
    for (const LocalChange& change : changes) {
        SCOPED_TRACE(change.name);
        change.make(customers);
        customers.Close();
        customers.Open();
        EXPECT_EQ(rowsOf(customers), kServerRows);
        EXPECT_EQ(customers.RecNo(), 1);
    }
}

// One answer of the server, with the rows the list must show after reopening on it.
struct NextAnswer {
    const char* name;
    std::string packet;
    Rows rows;
};

TEST_F(LocalChangesTest, aListReopenedOnAnotherPacketShowsThatPacketEvenWhenItDiffersOnlyAtTheEnd)
{
    // Order matters, because each packet replaces the one before it. The case of 0 must follow the
    // null one: the two differ only in the last REC_DAY, and the text must change from "C3 Name C3
    // " to "C3 Name C3 0".
    const NextAnswer answers[] = {
        { "the last identifier differs", customerPacket({ "C1", "C2", "C4" }),
            { "C1 Name C1 5", "C2 Name C2 5", "C4 Name C4 5" } },
        { "the last row's number differs", threeCustomers(customerColumns(), 0, std::int64_t { 6 }),
            { "C1 Name C1 5", "C2 Name C2 5", "C3 Name C3 6" } },
        { "a row fewer", customerPacket({ "C1", "C2" }), { "C1 Name C1 5", "C2 Name C2 5" } },
        { "no rows", customerPacket({}), {} },
        { "the last row's number null", threeCustomers(customerColumns(), 0, Value {}),
            { "C1 Name C1 5", "C2 Name C2 5", "C3 Name C3 " } },
        { "the last row's number 0 where it was null", threeCustomers(customerColumns(), 0, std::int64_t { 0 }),
            { "C1 Name C1 5", "C2 Name C2 5", "C3 Name C3 0" } },
        { "the same rows again", customerPacket({ "C1", "C2", "C3" }), kServerRows },
    };
    for (const NextAnswer& answer : answers) {
        SCOPED_TRACE(answer.name);
        // Set before the reopening, so that Open receives this packet.
        server->packet = answer.packet;
        customers.Close();
        customers.Open();
        EXPECT_EQ(rowsOf(customers), answer.rows);
    }
}

TEST_F(LocalChangesTest, aListReopenedOnTheSameRowsUnderOtherLabelsOrFlagsTakesTheNewOnes)
{
    std::vector<packet::FieldDesc> labelled = customerColumns();
    // Only the label of CUST_NAME differs from the packet already loaded; a comparison of rows
    // alone would miss it.
    labelled[1].displayLabel = "客戶名稱";
    server->packet = threeCustomers(labelled, 0, std::int64_t { 5 });
    customers.Close();
    customers.Open();
    EXPECT_EQ(field("CUST_NAME")->DisplayLabel(), "客戶名稱");
    EXPECT_EQ(rowsOf(customers), kServerRows);

    // The new label is kept, so the read-only flag is the sole difference from the previous
    // packet.
    server->packet = threeCustomers(labelled, packet::kFlagReadOnly, std::int64_t { 5 });
    customers.Close();
    customers.Open();
    EXPECT_FALSE(customers.CanModify());
    EXPECT_EQ(rowsOf(customers), kServerRows);
}

} // namespace
} // namespace clientpick::testing
