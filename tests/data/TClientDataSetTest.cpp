/*
 * Drives TClientDataSet through a TDCOMConnection to a recording server and checks events,
 * provider calls, cursor position and fields. A test sets the server's packet or answer, opens a
 * set, then compares the EventLog entries and the recorded calls with the expected order. The
 * fixture offers two sets: customers has its fields declared in advance, while groups takes them
 * from the packet. Tables of cases for moves and column kinds run on the same fixture, and sets
 * without a server get their packet through SetData. An EventLog sees just what happens after it
 * is created, so its place in a test decides which steps are checked.
 */
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "data/CustomerFields.h"
#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"
#include "protocol/Errors.h"

namespace clientpick::testing {
namespace {

using packet::FieldKind;
using Entries = std::vector<std::string>;

class ClientDataSetTest : public ::testing::Test {
protected:
    ClientDataSetTest()
    {
        auto owned = std::make_unique<RecordingServer>();
        // The pointer must be taken before the move, which leaves owned empty.
        server = owned.get();
        connection.SetAppServer(std::move(owned));
        customers.SetRemoteServer(&connection);
        customers.SetProviderName("DataSetProvider1");
        // Creates the customer fields while the set is still closed. Nothing like it is done for
        // groups, and several tests rely on that difference.
        DeclareCustomerFields(customers);
        groups.SetRemoteServer(&connection);
        groups.SetProviderName("DataSetProvider2");
    }

    // Declared before the two sets, so it is destroyed after them and the pointer they were given
    // stays valid for their whole life.
    TDCOMConnection connection { "DCOMConnection1" };
    // Not owned: the connection holds the server, and this pointer is good as long as the
    // connection keeps it.
    RecordingServer* server = nullptr;
    TClientDataSet customers { "ClientDataSet1" };
    TClientDataSet groups { "ClientDataSet2" };
};

TEST_F(ClientDataSetTest, openingTellsTheLinksThenRunsAfterOpenThenAfterScroll)
{
    server->packet = groupPacket({ { "A", 1 }, { "B", 2 }, { "C", 3 } });
    EventLog log(groups);

    groups.Open();

    // Opening lands on the first row without being a move: AfterScroll runs, but there is no
    // BeforeScroll and no scroll message to the links.
    EXPECT_EQ(log.entries, (Entries { "ActiveChanged(open)", "AfterOpen", "AfterScroll" }));
    EXPECT_TRUE(groups.Active());
    EXPECT_EQ(groups.RecNo(), 1);
    EXPECT_TRUE(groups.Bof());
    EXPECT_FALSE(groups.Eof());
    EXPECT_EQ(groups.Fields(0)->AsString(), "A");
}

TEST_F(ClientDataSetTest, openingAnEmptyResultRunsAfterOpenButNotAfterScroll)
{
    server->packet = customerPacket({});
    EventLog log(customers);

    customers.Open();

    EXPECT_EQ(log.entries, (Entries { "ActiveChanged(open)", "AfterOpen" }));
    EXPECT_EQ(customers.RecordCount(), 0);
    // Record numbers start at 1, so 0 means there is no current row. Such a set is at its
    // beginning and its end at once.
    EXPECT_EQ(customers.RecNo(), 0);
    EXPECT_TRUE(customers.Bof());
    EXPECT_TRUE(customers.Eof());
    // Reading a field without a current row gives empty text and doesn't throw.
    for (int i = 0; i < customers.FieldCount(); ++i)
        EXPECT_EQ(customers.Fields(i)->AsString(), "") << i;
}

TEST_F(ClientDataSetTest, anErrorInAfterOpenLeavesTheSetOpenAndSkipsAfterScroll)
{
    server->packet = groupPacket({ { "A", 1 } });
    EventLog log(groups);
    // Set after the EventLog has been attached, so the handler writes the AfterOpen entry itself
    // before it throws.
    groups.AfterOpen = [&](TClientDataSet&) {
        log.entries.emplace_back("AfterOpen");
        throw EDatabaseError("boom");
    };

    EXPECT_EQ(messageOf<EDatabaseError>([&] { groups.Open(); }), "boom");

    // The set is already open when AfterOpen runs, and the error doesn't undo that. It just leaves
    // Open() before AfterScroll.
    EXPECT_TRUE(groups.Active());
    EXPECT_EQ(log.count("AfterScroll"), 0);
}

TEST_F(ClientDataSetTest, openSendsTheCommandTextWithItsParameterMarkersToTheProvider)
{
    server->packet = groupPacket({});
    groups.SetCommandText("SELECT * FROM T WHERE A = :A AND B = ':quoted' AND C = :c_2");

    groups.Open();

    ASSERT_EQ(server->calls.size(), 1u);
    const RecordingServer::Call& call = server->calls[0];
    EXPECT_EQ(call.provider, "DataSetProvider2");
    // An open sends count -1 and options 1; the reset call made on closing sends 0 and 2.
    EXPECT_EQ(call.count, -1);
    EXPECT_EQ(call.options, 1);
    EXPECT_EQ(call.commandText, "SELECT * FROM T WHERE A = :A AND B = ':quoted' AND C = :c_2");
    // Names are listed without their colon, in the order of the text. ':quoted' is inside a string
    // literal and so is no marker, while digits and underscores belong to a name, as in c_2.
    EXPECT_EQ(call.params, (Entries { "A", "c_2" }));
}

TEST_F(ClientDataSetTest, openingAnOpenSetAndClosingAClosedSetDoNothing)
{
    server->packet = groupPacket({ { "A", 1 } });
    groups.Open();
    // Created after the first Open(), so the log shows that the second Open() and the second
    // Close() add nothing.
    EventLog log(groups);

    groups.Open();
    groups.Close();
    groups.Close();

    EXPECT_EQ(log.entries, (Entries { "BeforeClose", "ActiveChanged(closed)" }));
    EXPECT_EQ(server->calls.size(), 2u); // one open, one reset
}

TEST_F(ClientDataSetTest, aFailedFetchLeavesTheSetClosedWithoutEventsAndPassesTheServersMessage)
{
    // The answer function takes the place of the fixed packet, which lets the call to the provider
    // fail with the server's own error type.
    server->answer = [](const RecordingServer::Call&) -> std::string {
        throw EServerError("Dynamic SQL Error\nToken unknown - line 1, column 8");
    };
    EventLog log(groups);

    EXPECT_EQ(messageOf<EServerError>([&] { groups.Open(); }), "Dynamic SQL Error\nToken unknown - line 1, column 8");

    EXPECT_FALSE(groups.Active());
    // No event runs before the packet has arrived, so a failed fetch has nothing to take back for
    // handlers or links.
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ClientDataSetTest, noProviderOrNoPacketIsRefusedWithTheDataSetsName)
{
    TClientDataSet orphan("CDS_Field");
    // Two causes lead to the same message: orphan has no provider at all, while groups has one
    // that returns no packet.
    server->packet = "";

    EXPECT_EQ(messageOf<EDatabaseError>([&] { orphan.Open(); }), "CDS_Field: Missing data provider or data packet");
    EXPECT_EQ(
        messageOf<EDatabaseError>([&] { groups.Open(); }), "ClientDataSet2: Missing data provider or data packet");
    EXPECT_FALSE(groups.Active());
}

TEST_F(ClientDataSetTest, closingRunsBeforeCloseThenTellsTheLinksThenMakesTheResetCall)
{
    server->packet = groupPacket({ { "A", 1 } });
    groups.Open();
    EventLog log(groups);
    // Writes the server call into the same log as the events, which is the way to see that the
    // reset comes after the links have been told.
    server->onCall = [&](const RecordingServer::Call& call) {
        log.entries.push_back(
            "call(" + std::to_string(call.count) + "," + std::to_string(call.options) + "," + call.commandText + ")");
    };

    groups.Close();

    EXPECT_EQ(log.entries, (Entries { "BeforeClose", "ActiveChanged(closed)", "call(0,2,)" }));
    EXPECT_EQ(server->calls.back().provider, "DataSetProvider2");
    EXPECT_FALSE(groups.Active());
    // The fields were made from the packet, so they go with it.
    EXPECT_EQ(groups.FieldCount(), 0);
}

TEST_F(ClientDataSetTest, theResetCallIsLeftOutWhenThePacketAsksForNone)
{
    // The flag travels in the packet itself, so the server decides whether closing calls it back.
    server->packet = groupPacket({ { "A", 1 } }, packet::kFlagNoResetCall);
    groups.Open();

    groups.Close();

    // The one call is the open.
    EXPECT_EQ(server->calls.size(), 1u);
}

TEST_F(ClientDataSetTest, destroyingAnOpenSetClosesItWithoutEventsAndWithoutTheResetCall)
{
    server->packet = groupPacket({ { "A", 1 } });
    bool beforeClose = false;
    {
        TClientDataSet transient("ClientDataSet3");
        transient.SetRemoteServer(&connection);
        transient.SetProviderName("DataSetProvider2");
        transient.Open();
        // The flag it sets is declared outside the block, so the handler could still write to it
        // while the set is being destroyed.
        transient.BeforeClose = [&](TClientDataSet&) { beforeClose = true; };
    }

    EXPECT_FALSE(beforeClose);
    EXPECT_EQ(server->calls.size(), 1u);
}

TEST_F(ClientDataSetTest, anErrorInBeforeCloseKeepsTheSetOpen)
{
    server->packet = groupPacket({ { "A", 1 } });
    groups.Open();
    // Still set when the fixture is torn down. It doesn't throw there, because destroying an open
    // set runs no events.
    groups.BeforeClose = [](TClientDataSet&) { throw EDatabaseError("not now"); };

    EXPECT_THROW(groups.Close(), EDatabaseError);

    // BeforeClose runs before anything is changed, so its error leaves the set open and no reset
    // call is made.
    EXPECT_TRUE(groups.Active());
    EXPECT_EQ(server->calls.size(), 1u);
}

// Moves from a freshly opened set of three rows: the after-scroll event runs when the set was not
// yet known to be at the end it moves to.
struct MoveCase {
    const char* name;
    // May be null for a set used just as it was opened; the test checks this first, because
    // calling an empty std::function throws.
    std::function<void(TClientDataSet&)> prepare;
    std::function<void(TClientDataSet&)> move;
    int times;
    // The total over all repetitions, not the number per move.
    int afterScrolls;
    int recNo;
};

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// testing::Test and a second copy of that base would clash.
class MoveTest : public ClientDataSetTest, public ::testing::WithParamInterface<MoveCase> { };

TEST_P(MoveTest, runsAfterScrollAsOftenAsTheRulesSay)
{
    const MoveCase& c = GetParam();
    server->packet = groupPacket({ { "A", 1 }, { "B", 2 }, { "C", 3 } });
    groups.Open();
    if (c.prepare)
        c.prepare(groups);
    // Created after prepare, so the events of a preparing Last() aren't counted.
    EventLog log(groups);

    for (int i = 0; i < c.times; ++i)
        c.move(groups);

    // BeforeScroll runs for each move, also for one that goes nowhere.
    EXPECT_EQ(log.count("BeforeScroll"), c.times);
    EXPECT_EQ(log.count("AfterScroll"), c.afterScrolls);
    EXPECT_EQ(groups.RecNo(), c.recNo);
}

// Reaching the last row doesn't yet mark the end; the next attempt does. With four Next() calls
// from row 1, the first two reach rows 2 and 3, the third finds the end and still runs
// AfterScroll, and the fourth runs none, which makes 3. A fresh set already knows it is at the
// beginning, so Prior() runs none, and Last() marks the end at once, so a following Next() runs
// none. First() and Last() run it regardless.
INSTANTIATE_TEST_SUITE_P(ThreeRows, MoveTest,
    ::testing::Values(
        MoveCase { "fourNextsRunThreeAfterScrolls", nullptr, [](TClientDataSet& d) { d.Next(); }, 4, 3, 3 },
        MoveCase { "priorOnTheFreshFirstRowRunsNone", nullptr, [](TClientDataSet& d) { d.Prior(); }, 2, 0, 1 },
        MoveCase { "fourPriorsAfterLastRunThreeAfterScrolls", [](TClientDataSet& d) { d.Last(); },
            [](TClientDataSet& d) { d.Prior(); }, 4, 3, 1 },
        MoveCase { "nextAfterLastRunsNone", [](TClientDataSet& d) { d.Last(); }, [](TClientDataSet& d) { d.Next(); }, 2,
            0, 3 },
        MoveCase { "firstAlwaysRunsAfterScroll", nullptr, [](TClientDataSet& d) { d.First(); }, 3, 3, 1 },
        MoveCase { "lastAlwaysRunsAfterScroll", nullptr, [](TClientDataSet& d) { d.Last(); }, 3, 3, 3 },
        MoveCase { "moveByZeroRunsOnlyBeforeScroll", nullptr, [](TClientDataSet& d) { d.MoveBy(0); }, 2, 0, 1 },
        MoveCase { "aLongMoveStopsAtTheEndAndRunsOnce", nullptr, [](TClientDataSet& d) { d.MoveBy(10); }, 2, 1, 3 }),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST_F(ClientDataSetTest, aMoveTellsTheLinksBeforeAfterScrollAndReportsTheDistanceMoved)
{
    server->packet = groupPacket({ { "A", 1 }, { "B", 2 }, { "C", 3 } });
    groups.Open();
    EventLog log(groups);

    const int moved = groups.MoveBy(5);

    // From row 1 of 3 just two steps are possible. The result and the scroll message both give the
    // 2 steps made, not the 5 asked for, and falling short marks the end.
    EXPECT_EQ(moved, 2);
    EXPECT_TRUE(groups.Eof());
    EXPECT_EQ(log.entries, (Entries { "BeforeScroll", "DataSetScrolled(2)", "AfterScroll" }));
}

TEST_F(ClientDataSetTest, movesOnAnEmptySetRunOnlyFirstAndLastAfterScrolls)
{
    server->packet = groupPacket({});
    groups.Open();
    EventLog log(groups);

    groups.Next();
    groups.Prior();
    groups.First();
    groups.Last();

    EXPECT_EQ(log.count("BeforeScroll"), 4);
    // The two come from First() and Last(). Next() and Prior() find the end and the beginning
    // already known and stop after BeforeScroll.
    EXPECT_EQ(log.count("AfterScroll"), 2);
    EXPECT_EQ(groups.RecNo(), 0);
}

TEST_F(ClientDataSetTest, movesOnAClosedSetAreRefused)
{
    EXPECT_EQ(messageOf<EDatabaseError>([&] { groups.Next(); }),
        "ClientDataSet2: Cannot perform this operation on a closed dataset");
    EXPECT_EQ(messageOf<EDatabaseError>([&] { groups.First(); }),
        "ClientDataSet2: Cannot perform this operation on a closed dataset");
}

TEST_F(ClientDataSetTest, theCustomerListHasItsDeclaredFieldsWhileClosed)
{
    ASSERT_EQ(customers.FieldCount(), 44);

    EXPECT_EQ(customers.Fields(0)->AsString(), "");
    EXPECT_TRUE(customers.Fields(0)->IsNull());
    // A declared field's component name is the set's name followed by the field's name.
    EXPECT_EQ(customers.Fields(0)->Name(), "ClientDataSet1CUST_ID");
    EXPECT_EQ(customers.Fields(43)->FullName(), "CHG_USER");
    EXPECT_EQ(customers.FieldByName("REMARK")->Index(), 41);
    // Indexes run from 0 to 43, so the count itself is the first one refused.
    EXPECT_EQ(messageOf<EListError>([&] { customers.Fields(44); }), "List index out of bounds (44)");
}

TEST_F(ClientDataSetTest, theGroupListHasNoFieldsWhileClosed)
{
    EXPECT_EQ(groups.FieldCount(), 0);
    // A wrong index raises EListError without the set's name, while an unknown field name raises
    // EDatabaseError with it. Callers that catch one don't get the other.
    EXPECT_EQ(messageOf<EListError>([&] { groups.Fields(0); }), "List index out of bounds (0)");
    EXPECT_EQ(messageOf<EDatabaseError>([&] { groups.FieldByName("ID"); }), "ClientDataSet2: Field 'ID' not found");
}

TEST_F(ClientDataSetTest, fieldsCreatedFromAPacketFollowItsColumnsAndGoOnClose)
{
    server->packet = groupPacket({ { "台北", 12 } });

    groups.Open();

    ASSERT_EQ(groups.FieldCount(), 2);
    EXPECT_EQ(groups.Fields(0)->FieldName(), "ID");
    // The size comes from the column's description, not from the value, which takes 6 bytes in
    // UTF-8. Integer columns report 0.
    EXPECT_EQ(groups.Fields(0)->Size(), 4);
    EXPECT_EQ(groups.Fields(1)->DataType(), FieldKind::Integer);
    EXPECT_EQ(groups.Fields(1)->Size(), 0);
    EXPECT_EQ(groups.Fields(1)->AsString(), "12");
    groups.Close();
    EXPECT_EQ(groups.FieldCount(), 0);
}

TEST_F(ClientDataSetTest, aResultWithoutADeclaredColumnFailsForTheFirstMissingFieldInRecordOrder)
{
    // Many declared columns are missing here, not just CUST_ID. The error names the first in the
    // order of declaration, whatever order the packet has.
    std::vector<packet::FieldDesc> some = { textColumn("CUST_NAME", 50), column("REC_DAY", FieldKind::Integer) };
    server->packet = makePacket(some, { { std::string("x"), std::int64_t { 1 } } });
    EventLog log(customers);

    EXPECT_EQ(messageOf<EDatabaseError>([&] { customers.Open(); }), "ClientDataSet1: Field 'CUST_ID' not found");

    EXPECT_FALSE(customers.Active());
    EXPECT_TRUE(log.entries.empty());
    // The declared fields outlive the failed open and read as empty again.
    EXPECT_EQ(customers.Fields(0)->AsString(), "");
}

struct KindCase {
    const char* field;
    FieldKind columnKind;
    // The text also names both kinds, the declared one first and the packet's second.
    const char* message; // nullptr: the column is accepted
};

class DeclaredKindTest : public ClientDataSetTest, public ::testing::WithParamInterface<KindCase> { };

TEST_P(DeclaredKindTest, bindsOnlyColumnsOfAMatchingKind)
{
    const KindCase& c = GetParam();
    std::vector<packet::FieldDesc> columns = customerColumns();
    // Changes the kind of one column and leaves the rest matching, so a refusal can have no other
    // source.
    for (auto& d : columns)
        if (d.name == c.field)
            d.kind = c.columnKind;
    // No rows are needed: kinds are compared when the fields are bound to the columns, before a
    // cell is looked at.
    server->packet = makePacket(columns, {});

    const std::string message = messageOf<EDatabaseError>([&] { customers.Open(); });

    if (c.message) {
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(customers.Active());
    } else {
        // The text messageOf returns when the call throws nothing.
        EXPECT_EQ(message, "<nothing thrown>");
        EXPECT_TRUE(customers.Active());
    }
}

// A declared kind also takes some related ones: text takes FixedChar, and Integer takes SmallInt,
// whose values fit. LargeInt is refused for Integer because its values might not fit. An Integer
// column is refused for a Float field, although the decoder lets a Float column hold integer
// cells: binding looks at the column's kind, not at its values.
INSTANTIATE_TEST_SUITE_P(CustomerRecord, DeclaredKindTest,
    ::testing::Values(KindCase { "CUST_NAME", FieldKind::FixedChar, nullptr },
        KindCase { "CASH_DISCOUNT", FieldKind::Bcd, nullptr }, KindCase { "REC_DAY", FieldKind::SmallInt, nullptr },
        KindCase { "CUST_NAME", FieldKind::Integer,
            "ClientDataSet1: Type mismatch for field 'CUST_NAME', expecting: String actual: Integer" },
        KindCase { "REMARK", FieldKind::Memo,
            "ClientDataSet1: Type mismatch for field 'REMARK', expecting: String actual: Memo" },
        KindCase { "ADVREC", FieldKind::Integer,
            "ClientDataSet1: Type mismatch for field 'ADVREC', expecting: Float actual: Integer" },
        KindCase { "REC_DAY", FieldKind::LargeInt,
            "ClientDataSet1: Type mismatch for field 'REC_DAY', expecting: Integer actual: LargeInt" }));

TEST_F(ClientDataSetTest, aDeclaredFieldShowsItsColumnWhereverTheResultPutsIt)
{
    std::vector<packet::FieldDesc> columns = customerColumns();
    // The row below follows the swapped columns, so its cell 0 is now CUST_NAME. Binding by
    // position would show "Alice" as the customer's ID.
    std::swap(columns[0], columns[1]);
    std::vector<Value> row(columns.size());
    row[0] = std::string("Alice");
    row[1] = std::string("C001");
    server->packet = makePacket(columns, { row });

    customers.Open();

    EXPECT_EQ(customers.Fields(0)->AsString(), "C001");
    EXPECT_EQ(customers.Fields(1)->AsString(), "Alice");
}

TEST_F(ClientDataSetTest, aTextLongerThanItsDeclaredSizeIsShownWhole)
{
    const std::string thirty(30, 'x');
    std::vector<packet::FieldDesc> columns = customerColumns();
    std::vector<Value> row(columns.size());
    row[0] = std::string("C1");
    row[2] = thirty; // CUST_SNAME, size 20
    server->packet = makePacket(columns, { row });

    customers.Open();

    // The declared size describes the field and isn't a limit: the 30 characters are neither cut
    // to 20 nor refused.
    EXPECT_EQ(customers.FieldByName("CUST_SNAME")->Size(), 20);
    EXPECT_EQ(customers.FieldByName("CUST_SNAME")->AsString(), thirty);
}

TEST_F(ClientDataSetTest, theCatalogGetsAFieldForEveryColumnOfTheCustomerPacket)
{
    server->packet = customerPacket({ "C1", "C2" }, { textColumn("EXTRA", 8) });
    customers.Open();
    TClientDataSet catalog("CDS_Field");
    EventLog log(catalog);

    // Hands over the packet of one set to the other. The catalog has no declared fields, so it
    // makes one per column: the 44 of the customer list and EXTRA at index 44.
    catalog.SetData(customers.Data());

    EXPECT_EQ(log.entries, (Entries { "ActiveChanged(open)", "AfterOpen", "AfterScroll" }));
    ASSERT_EQ(catalog.FieldCount(), 45);
    EXPECT_EQ(catalog.Fields(44)->FieldName(), "EXTRA");
    EXPECT_EQ(catalog.Fields(41)->Size(), 200);
    EXPECT_EQ(catalog.Fields(22)->DataType(), FieldKind::Float);
    EXPECT_EQ(catalog.RecordCount(), 2);
    EXPECT_EQ(catalog.Fields(1)->AsString(), "Name C1");
    // Still just the open of customers; assigning data reaches no server.
    EXPECT_EQ(server->calls.size(), 1u);
}

TEST_F(ClientDataSetTest, dataOfAClosedSetIsEmptyAndAssigningNoPacketLeavesTheSetClosed)
{
    TClientDataSet catalog("CDS_Field");
    catalog.SetData(textPacket({ "a" }));
    EventLog log(catalog);

    // Assigning closes the open set first, with the usual events. With no packet to open
    // afterwards, no opening events follow.
    catalog.SetData("");

    EXPECT_EQ(log.entries, (Entries { "BeforeClose", "ActiveChanged(closed)" }));
    EXPECT_FALSE(catalog.Active());
    EXPECT_EQ(catalog.Data(), "");
}

TEST_F(ClientDataSetTest, aCorruptPacketIsRefusedAndLeavesTheSetClosed)
{
    TClientDataSet catalog("CDS_Field");
    std::string packet = textPacket({ "a", "b" });
    // Removes the last byte, inside the second row, so the first row is still readable. The set
    // must not keep that part.
    packet.pop_back();

    EXPECT_THROW(catalog.SetData(packet), EPacketError);

    EXPECT_FALSE(catalog.Active());
    EXPECT_EQ(catalog.FieldCount(), 0);
}

TEST_F(ClientDataSetTest, dataRoundTripsEveryKindAndTheFlags)
{
    using packet::FieldDesc;
    // Gives the kinds one column each. The FixedChar column also sets the required mark and a
    // display label, which the last checks read back.
    const std::vector<FieldDesc> fields = {
        textColumn("S", 5),
        FieldDesc { "F", FieldKind::FixedChar, 3, true, 0, std::string("Fixed") },
        column("SI", FieldKind::SmallInt),
        column("I", FieldKind::Integer),
        column("L", FieldKind::LargeInt),
        column("D", FieldKind::Float),
        column("B", FieldKind::Bcd, 2),
        column("DT", FieldKind::Date),
        column("T", FieldKind::Time),
        column("TS", FieldKind::DateTime),
        column("BO", FieldKind::Boolean),
        column("M", FieldKind::Memo),
        column("BL", FieldKind::Blob),
    };
    // The integers need different widths: 70000 is beyond 16 bits and 1 << 40 beyond 32. The blob
    // is built with an explicit length because its first byte is zero.
    const std::vector<std::vector<Value>> rows = {
        { std::string("台北"), std::string("abc"), std::int64_t { -3 }, std::int64_t { 70000 },
            std::int64_t { 1 } << 40, 0.1, std::int64_t { 12345 }, std::int64_t { 19000 }, std::int64_t { 3600000000 },
            std::int64_t { 1700000000000000 }, true, std::string("memo"), Binary { std::string("\0\1", 2) } },
        std::vector<Value>(fields.size()),
    };
    const std::string packet = makePacket(fields, rows, packet::kFlagReadOnly);
    TClientDataSet catalog("CDS_Field");

    catalog.SetData(packet);

    // Compares the bytes and not the shown values, so a lost flag, label or digit, or a changed
    // null, would show up.
    EXPECT_EQ(catalog.Data(), packet);
    EXPECT_EQ(catalog.Fields(1)->DisplayLabel(), "Fixed");
    EXPECT_TRUE(catalog.Fields(1)->Required());
}

} // namespace
} // namespace clientpick::testing
