#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "data/CustomerRecord.h"
#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"
#include "data/protocol/Errors.h"

namespace clientpick::testing {
namespace {

using Entries = std::vector<std::string>;

class LocalChangesTest : public ::testing::Test {
protected:
    LocalChangesTest()
    {
        auto owned = std::make_unique<RecordingServer>();
        server = owned.get();
        server->packet = customerPacket({ "C1", "C2", "C3" });
        connection.SetAppServer(std::move(owned));
        customers.SetRemoteServer(&connection);
        customers.SetProviderName("DataSetProvider1");
        DeclareCustomerRecord(customers);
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
    EventLog log(customers);

    customers.Edit();
    field("CUST_NAME")->SetAsString("台北商行");
    field("REC_DAY")->SetAsString("25");
    field("CASH_DISCOUNT")->SetAsString("0.75");
    customers.Post();

    EXPECT_EQ(log.entries,
        (Entries { "EditingChanged", "RecordChanged(CUST_NAME)", "RecordChanged(REC_DAY)",
            "RecordChanged(CASH_DISCOUNT)", "EditingChanged", "DataSetChanged" }));
    EXPECT_EQ(customers.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(customers.DisplayTextAt(1, 1), "台北商行");
    EXPECT_EQ(field("REC_DAY")->AsString(), "25");
    EXPECT_EQ(field("CASH_DISCOUNT")->AsString(), "0.75");
    EXPECT_EQ(customers.DisplayTextAt(0, 1), "Name C1");
}

TEST_F(LocalChangesTest, settingTheValueItAlreadyHasAnnouncesNothing)
{
    customers.Edit();
    EventLog log(customers);

    field("CUST_ID")->SetAsString("C1");

    EXPECT_TRUE(log.entries.empty());
}

TEST_F(LocalChangesTest, cancelRestoresTheRowAndTheGridsSeeThePendingValueUntilThen)
{
    customers.Edit();
    field("CUST_NAME")->SetAsString("changed");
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
    EXPECT_EQ(ids, (Entries { "C1", "N1", "C2", "C3", "N2" }));
}

TEST_F(LocalChangesTest, cancellingAnInsertRemovesTheRow)
{
    customers.Last();
    customers.Append();
    EventLog log(customers);

    customers.Cancel();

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
    EXPECT_EQ(customers.State(), TDataSetState::dsInsert);

    field("CUST_ID")->SetAsString("C9");
    customers.Post();
    EXPECT_EQ(customers.RecordCount(), 4);
}

TEST_F(LocalChangesTest, clearingTheIdentifierOfAnEditedRowIsRefusedOnPost)
{
    customers.Edit();
    field("CUST_ID")->SetAsString("");

    EXPECT_EQ(messageOf<EDatabaseError>([&] { customers.Next(); }), "Field 'CUST_ID' must have a value");
    EXPECT_EQ(customers.RecNo(), 1);
}

TEST_F(LocalChangesTest, locateAndDataPostAPendingChangeFirst)
{
    customers.Edit();
    field("CUST_NAME")->SetAsString("Zed");

    EXPECT_TRUE(customers.Locate("CUST_NAME", "zed", loCaseInsensitive));
    EXPECT_EQ(customers.State(), TDataSetState::dsBrowse);

    customers.Last();
    customers.Edit();
    field("CUST_NAME")->SetAsString("Last one");
    TClientDataSet copy("CDS_Field");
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
    for (auto change : { &TClientDataSet::Edit, &TClientDataSet::Insert, &TClientDataSet::Append })
        EXPECT_EQ(messageOf<EDatabaseError>([&] { (readOnly.*change)(); }),
            "ClientDataSet2: Cannot modify a read-only dataset");
    EXPECT_EQ(readOnly.State(), TDataSetState::dsBrowse);
}

TEST_F(LocalChangesTest, aValueCanOnlyBeSetWhileARowIsBeingChanged)
{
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
    EXPECT_EQ(messageOf<EDatabaseError>([&] { field("REC_DAY")->SetAsString("3000000000"); }),
        "3000000000 is not a valid value for field 'REC_DAY'. The allowed range is -2147483648 to 2147483647");
    EXPECT_EQ(messageOf<EDatabaseError>([&] { field("ACC_UPPER")->SetAsString("1,5"); }),
        "'1,5' is not a valid floating point value");
    EXPECT_EQ(field("REC_DAY")->AsString(), "5");
}

TEST_F(LocalChangesTest, editingAnEmptySetAppends)
{
    TClientDataSet empty("ClientDataSet2");
    empty.SetData(textPacket({}));

    empty.Edit();

    EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
    EXPECT_EQ(empty.RecordCount(), 1);
    empty.Cancel();
    EXPECT_EQ(empty.RecordCount(), 0);
    EXPECT_TRUE(empty.Eof());
}

} // namespace
} // namespace clientpick::testing
