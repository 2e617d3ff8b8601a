/*
 * Tests how data links follow a dataset through a TDataSource: opening, moving, editing, swapping
 * and destruction. In the fixture the dataset feeds the source and the source feeds a
 * TFieldDataLink, whose OnDataChange adds the text a control would show to a list. The tests
 * compare that list with the calls they made, clearing it first where the setup has already filled
 * it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "DataTestSupport.h"
#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "data/TFieldDataLink.h"
#include "protocol/Errors.h"

namespace clientpick::testing {
namespace {

using Entries = std::vector<std::string>;

// A search edit's view of its link: what each data-change step would show.
class FieldLinkTest : public ::testing::Test {
protected:
    // The callback is set before the link joins the source, so no notice can slip by unseen. No
    // field name is given here, which leaves the binding to each test.
    FieldLinkTest()
    {
        source.SetDataSet(&dataSet);
        link.SetControlName("SearchEdit1");
        link.OnDataChange = [this] { shown.push_back(link.Field() ? link.Field()->AsString() : "<none>"); };
        link.SetDataSource(&source);
    }

    // Loading a packet is what opens the dataset. The first row, a1 and b1, is then current.
    void open() { dataSet.SetData(makePacket({ textColumn("A"), textColumn("B") }, rows)); }

    std::vector<std::vector<Value>> rows
        = { { std::string("a1"), std::string("b1") }, { std::string("a2"), std::string("b2") } };
    TClientDataSet dataSet { "ClientDataSet1" };
    TDataSource source { "DataSource1" };
    TFieldDataLink link;
    Entries shown;
};

TEST_F(FieldLinkTest, openingWithoutAFieldNameRunsNothing)
{
    open();
    dataSet.Close();

    EXPECT_TRUE(shown.empty());
}

TEST_F(FieldLinkTest, bindingANameWhileOpenResolvesAndShowsAtOnceButTheSameNameDoesNothing)
{
    open();

    // The first call resolves B and shows "b1" at once. The repeated name must add no second
    // entry.
    link.SetFieldName("B");
    link.SetFieldName("B");

    EXPECT_EQ(shown, (Entries { "b1" }));
    EXPECT_EQ(link.Field(), dataSet.FieldByName("B"));
}

TEST_F(FieldLinkTest, closingDropsTheFieldAndOpeningResolvesItAgain)
{
    // With the dataset closed the name is only stored: there is no field to resolve yet and no
    // step runs.
    link.SetFieldName("A");
    EXPECT_TRUE(shown.empty());

    open();
    dataSet.Close();
    open();

    // The middle entry comes from closing, where the link has lost its field and a control has to
    // blank itself.
    EXPECT_EQ(shown, (Entries { "a1", "<none>", "a1" }));
}

TEST_F(FieldLinkTest, everyMoveContentChangeAndChangeOfTheBoundFieldRunsTheStep)
{
    open();
    link.SetFieldName("A");
    shown.clear();

    // Next shows "a2" and Locate goes back to "a1". Edit and the change to B add nothing, the
    // change to A shows "typed", and Post shows it again, which makes four entries.
    dataSet.Next();
    dataSet.Locate("A", "a1", 0);
    dataSet.Edit();
    dataSet.FieldByName("B")->SetAsString("other field");
    dataSet.FieldByName("A")->SetAsString("typed");
    dataSet.Post();

    EXPECT_EQ(shown, (Entries { "a2", "a1", "typed", "typed" }));
}

TEST_F(FieldLinkTest, aNameTheOpenSetLacksIsRefusedWithTheControlsNameAndKept)
{
    open();

    EXPECT_EQ(messageOf<EDatabaseError>([&] { link.SetFieldName("NOPE"); }), "SearchEdit1: Field 'NOPE' not found");

    // The refused name stays stored, so the next open tries it again and fails in the same way.
    // The dataset itself remains open despite the link's error.
    EXPECT_EQ(link.FieldName(), "NOPE");
    EXPECT_EQ(link.Field(), nullptr);
    EXPECT_TRUE(shown.empty());
    dataSet.Close();
    EXPECT_EQ(messageOf<EDatabaseError>([&] { open(); }), "SearchEdit1: Field 'NOPE' not found");
    EXPECT_TRUE(dataSet.Active());
}

TEST_F(FieldLinkTest, destroyingTheSourceDetachesTheLinkAndDropsItsField)
{
    // A source of the test's own, so that it can go while the dataset and the link live on. Its
    // destructor must detach the link, which then runs its step exactly once, without a field.
    auto own = std::make_unique<TDataSource>("DataSource2");
    own->SetDataSet(&dataSet);
    link.SetDataSource(own.get());
    open();
    link.SetFieldName("A");
    shown.clear();

    own.reset();

    EXPECT_EQ(link.DataSource(), nullptr);
    EXPECT_EQ(link.Field(), nullptr);
    EXPECT_EQ(shown, (Entries { "<none>" }));
}

TEST_F(FieldLinkTest, destroyingTheDataSetLeavesTheSourceWithNone)
{
    auto own = std::make_unique<TClientDataSet>("ClientDataSet9");
    source.SetDataSet(own.get());
    own->SetData(textPacket({ "x" }));
    link.SetFieldName("NAME");

    // The source outlives this dataset, so it must drop its pointer, and the link must drop a
    // field that belonged to the dataset.
    own.reset();

    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(link.Field(), nullptr);
    EXPECT_FALSE(link.Active());
}

TEST_F(FieldLinkTest, canModifyFollowsTheField)
{
    // There is no field before the open and no name, so nothing can be modified. Edit on the link
    // then puts the dataset itself into dsEdit.
    EXPECT_FALSE(link.CanModify());
    open();
    link.SetFieldName("A");

    EXPECT_TRUE(link.CanModify());
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);
}

TEST(DataSource, swappingBetweenTwoOpenSetsTellsTheLinksTheContentChanged)
{
    TClientDataSet first("A");
    TClientDataSet second("B");
    first.SetData(textPacket({ "1" }));
    second.SetData(textPacket({ "2" }));
    TDataSource source("DataSource1");
    source.SetDataSet(&first);
    class Probe : public TDataLink {
    public:
        Entries seen;

    protected:
        void ActiveChanged() override { seen.emplace_back("ActiveChanged"); }
        void DataSetChanged() override { seen.emplace_back("DataSetChanged"); }
    } probe;
    probe.SetDataSource(&source);

    // Joining the open source gave the first ActiveChanged. Going from one open set to another
    // leaves the link active, so only DataSetChanged follows; setting the same set again tells
    // nothing, and nullptr gives the last ActiveChanged.
    source.SetDataSet(&second);
    source.SetDataSet(&second);
    source.SetDataSet(nullptr);

    EXPECT_EQ(probe.seen, (Entries { "ActiveChanged", "DataSetChanged", "ActiveChanged" }));
}

TEST(DataLink, aFailingLinkDoesNotKeepTheOthersFromBeingTold)
{
    TClientDataSet dataSet("ClientDataSet1");
    TDataSource source("DataSource1");
    source.SetDataSet(&dataSet);
    class Failing : public TDataLink {
    protected:
        void ActiveChanged() override { throw EDatabaseError("link failed"); }
    } failing;
    // Joined before the log, and while the dataset is still closed, so its exception comes only
    // from the open below.
    failing.SetDataSource(&source);
    EventLog log(dataSet);

    EXPECT_EQ(messageOf<EDatabaseError>([&] { dataSet.SetData(textPacket({ "x" })); }), "link failed");

    // The log was told although the other link threw, and the error still reached the caller.
    // AfterOpen is missing from the list, so that event does not run when a link fails.
    EXPECT_EQ(log.entries, (Entries { "ActiveChanged(open)" }));
    EXPECT_TRUE(dataSet.Active());
}

} // namespace
} // namespace clientpick::testing
