// Start-up and shut-down of the real dialog against a demo database of the test's own: the statements
// that start-up sends, in order, for each kind of settings file, and the settings file that closing
// writes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QTimer>

#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/IniFile.h"
#include "framework/TApplication.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TdxSpinEdit.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

using Statements = std::vector<std::string>;

// The numbers are the module state's page size 10 and skip count 0. The part before the colon is
// the provider that the statement was sent to.
const char* const kSample = "DataSetProvider1: SELECT First 10 Skip 0 * FROM CUSTOMER";

// The group statement of the browser, as the server receives it.
std::string group(const std::string& field, const std::string& length, const char* ending)
{
    // The ending has to bring the closing parenthesis of the last SUBSTR, as the three constants
    // below do: group("CUST_ID", "3", ")") ends in "GROUP BY SUBSTR(CUST_ID,1,3)".
    return "DataSetProvider2: SELECT SUBSTR(" + field + ",1," + length
        + ") AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(" + field + ",1," + length + ending;
}

// The member statement for one group.
std::string member(const std::string& field, const std::string& length, const std::string& id)
{
    // The texts are compared exactly, so the lower-case substr matters here, as does the
    // upper-case one in the group statement. The ID goes between the quotes as it is; an empty one
    // gives = ''.
    return "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(" + field + ",1," + length + ") = '" + id
        + "' ORDER BY " + field;
}

// The member statement for the group whose ID is null.
std::string nullMember(const std::string& field, const std::string& length)
{
    // In SQL a comparison with = is never true for a null, so this group needs a condition of its
    // own.
    return "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(" + field + ",1," + length + ") IS NULL ORDER BY "
        + field;
}

// The three endings tell which step sent a group statement: a change of the grouping field, a
// change of the prefix length, or the end of start-up. The first and the last differ only in the
// case of "Order by", so neither may be normalised.
const char* const kFieldChange = ") Order by 1";
const char* const kLengthChange = ")";
const char* const kStartUp = ") ORDER BY 1";

// The statements up to the end of step 6: the sample, and the groups of field 0 with the prefix length 1.
Statements throughStepSix()
{
    // With customers in the table, a group statement is followed by the same member statement
    // twice. The expectations below keep both, since the number of statements is checked as well
    // as their order.
    return { kSample, group("CUST_ID", "1", kFieldChange), member("CUST_ID", "1", "0"), member("CUST_ID", "1", "0") };
}

// Everything a start-up sends when nothing of the settings file changes the dialog.
Statements unchangedStartUp()
{
    Statements s = throughStepSix();
    // Seven statements in all: the four up to step 6, then the start-up's own group statement with
    // its two member statements.
    s.insert(s.end(), { group("CUST_ID", "1", kStartUp), member("CUST_ID", "1", "0"), member("CUST_ID", "1", "0") });
    return s;
}

std::string readFile(const std::string& path)
{
    // Binary, so that line ends are compared byte for byte. A file that does not exist reads as an
    // empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the dialog made next reads
    // the whole file. What the file held before is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Notes, for every statement that reaches the server, which settings file the module state holds
// at that moment ("" for none).
class SettingsHandleWitness : public IAppServer {
public:
    // Keeps a reference to the caller's list, which therefore has to outlive the server object.
    SettingsHandleWitness(std::unique_ptr<IAppServer> inner, std::vector<std::string>& held)
        : m_inner(std::move(inner))
        , m_held(held)
    {
    }

    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override
    {
        // Calls without a command text are left out, so the list matches the statements one to
        // one. The note is taken before the call goes on, while the state is still that of the
        // sending step.
        if (!CommandText.empty())
            m_held.push_back(moduleState().settingsFile ? moduleState().settingsFile->FileName() : "");
        return m_inner->AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData);
    }

private:
    std::unique_ptr<IAppServer> m_inner;
    std::vector<std::string>& m_held;
};

// The demo's customers plus two of ours that sort before all of them in CUST_ID, CUST_NAME and
// MAIL_NUM and have no other values (their CUST_SNAME and PRICE_FLAG groups are the null ones, which
// come first): so the first group of every statement below is known. Firebird groups by sorting, so
// even the statement without ORDER BY lists them first.
class StartUp : public DialogTest {
protected:
    static void SetUpTestSuite()
    {
        // A static set-up hides that of the base class, so it has to be called by name, and first,
        // as it provides the database that the rows go into.
        DialogTest::SetUpTestSuite();
        // The values decide the expected groups. With the prefix length 1 both customers fall into
        // group "0"; with 3 the names split into "000" and "001", while the IDs still share "000".
        database().execute(
            "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, MAIL_NUM) VALUES ('0000000001', '000A', '00001')");
        database().execute(
            "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, MAIL_NUM) VALUES ('0000000002', '001B', '00102')");
    }

    // Writes the first dialog's settings file before the dialog exists.
    void writeSettings(const std::string& lines) { writeFile(settingsFile(), "[FormClientPick]\n" + lines); }

    // Ends a dialog with "取消", which stores the settings.
    static void cancel(TFormClientPick& dialog)
    {
        // The click comes from inside the modal run because it is the ending of that run which
        // stores the settings.
        showModal(dialog, [&] { dialog.bsSkinButton2->Click(); });
    }
};

TEST_F(StartUp, aFirstDialogWithoutASettingsFileSendsTheSampleAndTwoGroupStatementsForTheFirstColumn)
{
    auto dialog = createDialog();

    // Written out instead of built with group() and member(), so that the texts those helpers
    // produce are pinned down here. The list is the same as unchangedStartUp().
    EXPECT_EQ(recordedStatements(),
        (Statements {
            "DataSetProvider1: SELECT First 10 Skip 0 * FROM CUSTOMER",
            "DataSetProvider2: SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1) "
            "Order by 1",
            "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '0' ORDER BY CUST_ID",
            "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '0' ORDER BY CUST_ID",
            "DataSetProvider2: SELECT SUBSTR(CUST_ID,1,1) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_ID,1,1) "
            "ORDER BY 1",
            "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '0' ORDER BY CUST_ID",
            "DataSetProvider1: SELECT * FROM CUSTOMER WHERE substr(CUST_ID,1,1) = '0' ORDER BY CUST_ID",
        }));
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "1");
    // The largest prefix length follows the width of the grouping column: 10 for CUST_ID here, 50
    // for CUST_NAME and 5 for MAIL_NUM in the tests below.
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), 10);
    EXPECT_EQ(dialog->bsSkinComboBox1->Text(), "CUST_ID");
    EXPECT_EQ(dialog->bsSkinComboBox2->Text(), "CUST_ID");
    // The entries run from 0 to 43, which makes a stored index of 44 the first one without an
    // entry.
    EXPECT_EQ(dialog->bsSkinComboBox1->Items().Count(), 44);
    EXPECT_EQ(dialog->bsSkinComboBox2->Items().Count(), 44);
    EXPECT_EQ(dialog->bsSkinComboBox1->Items()[43], "CHG_USER");
    EXPECT_EQ(dialog->CDS_Field->FieldCount(), 44);
    EXPECT_EQ(dialog->CDS_Field->RecordCount(), 10);
    EXPECT_EQ(dialog->ClientDataSet2->Fields(0)->AsString(), "0");
    EXPECT_EQ(dialog->ClientDataSet2->RecNo(), 1);
    // Only the two customers added by this suite have an ID that begins with "0".
    EXPECT_EQ(dialog->ClientDataSet1->RecordCount(), 2);
    EXPECT_EQ(moduleState().groupingField, "CUST_ID");
    EXPECT_EQ(moduleState().tableName, "CUSTOMER");
    EXPECT_EQ(moduleState().pageSize, 10);
    EXPECT_EQ(moduleState().skipCount, 0);
    EXPECT_EQ(moduleState().settingsFile, nullptr);
}

TEST_F(StartUp, aStoredLengthFieldAndGroupAreRestoredStatementByStatement)
{
    writeSettings("FLENGTH=3\nFieldindex1=1\nFieldindex2=5\nLOCID=001\n");

    auto dialog = createDialog();

    // The stored values act one after the other: the length 3 while CUST_ID is still the grouping
    // field, then the field CUST_NAME, then the start-up's own group statement. Finding LOCID 001
    // moves to that group and costs the single member statement at the end. Fieldindex2 sends
    // nothing.
    Statements expected = throughStepSix();
    expected.insert(expected.end(),
        {
            group("CUST_ID", "3", kLengthChange),
            member("CUST_ID", "3", "000"),
            member("CUST_ID", "3", "000"),
            group("CUST_NAME", "3", kFieldChange),
            member("CUST_NAME", "3", "000"),
            member("CUST_NAME", "3", "000"),
            group("CUST_NAME", "3", kStartUp),
            member("CUST_NAME", "3", "000"),
            member("CUST_NAME", "3", "000"),
            member("CUST_NAME", "3", "001"),
        });
    EXPECT_EQ(recordedStatements(), expected);
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "3");
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), 50);
    EXPECT_EQ(dialog->bsSkinComboBox1->Text(), "CUST_NAME");
    EXPECT_EQ(dialog->bsSkinComboBox2->ItemIndex(), 5);
    EXPECT_EQ(dialog->bsSkinComboBox2->Text(), "CUST_CLASSNAME");
    EXPECT_EQ(dialog->ClientDataSet2->Fields(0)->AsString(), "001");
    // Group "001" of the names holds only "001B", the second added customer.
    EXPECT_EQ(dialog->ClientDataSet1->FieldByName("CUST_ID")->AsString(), "0000000002");
    EXPECT_EQ(moduleState().groupingField, "CUST_NAME");
}

TEST_F(StartUp, aStoredFieldNarrowerThanTheStoredLengthPullsTheLengthDownBeforeItsGroupsAreFetched)
{
    // MAIL_NUM (entry 13) is five characters wide.
    writeSettings("FLENGTH=8\nFieldindex1=13\nFieldindex2=0\nLOCID=00102\n");

    auto dialog = createDialog();

    // The length 8 fits CUST_ID, so its groups are fetched first: both IDs begin with "00000000".
    // Choosing MAIL_NUM lowers the limit to 5, and that change of length sends its statements
    // before the field change does. At five characters the groups are whole values, so LOCID 00102
    // is found.
    Statements expected = throughStepSix();
    expected.insert(expected.end(),
        {
            group("CUST_ID", "8", kLengthChange),
            member("CUST_ID", "8", "00000000"),
            member("CUST_ID", "8", "00000000"),
            // pulled down to 5, still with the grouping field of step 7
            group("CUST_ID", "5", kLengthChange),
            member("CUST_ID", "5", "00000"),
            member("CUST_ID", "5", "00000"),
            group("MAIL_NUM", "5", kFieldChange),
            member("MAIL_NUM", "5", "00001"),
            member("MAIL_NUM", "5", "00001"),
            group("MAIL_NUM", "5", kStartUp),
            member("MAIL_NUM", "5", "00001"),
            member("MAIL_NUM", "5", "00001"),
            member("MAIL_NUM", "5", "00102"),
        });
    EXPECT_EQ(recordedStatements(), expected);
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "5");

    cancel(*dialog);

    // Closing stores the length as it was pulled down, 5, and not the 8 that the file held before.
    EXPECT_EQ(readFile(settingsFile()), "[FormClientPick]\nFLENGTH=5\nFieldindex1=13\nFieldindex2=0\nLOCID=00102\n");
}

TEST_F(StartUp, theModuleStateHoldsTheSettingsFileOnlyWhileItsValuesAreApplied)
{
    writeSettings("FLENGTH=3\nFieldindex1=1\nLOCID=001\n");
    std::vector<std::string> held;
    TFormClientPick::SetServerWrapper([&held](std::unique_ptr<IAppServer> inner) {
        // The witness wraps the recorder and writes to this test's own list, which is declared
        // before the dialog and so is destroyed after it.
        return std::make_unique<SettingsHandleWitness>(std::make_unique<RecordingAppServer>(std::move(inner)), held);
    });

    auto dialog = createDialog();

    // The sample and step 6 (4 statements), steps 9 and 10 (6), steps 14 and 15 (4).
    const std::string file = settingsFile();
    // The last four are the start-up's group statement, its two member statements and the one for
    // the found group 001: by then the module state has let the file go.
    EXPECT_EQ(held, (std::vector<std::string> { "", "", "", "", file, file, file, file, file, file, "", "", "", "" }));
    EXPECT_EQ(moduleState().settingsFile, nullptr);
}

TEST_F(StartUp, aFirstCloseCreatesTheFileWithTheFourKeysInOrder)
{
    auto dialog = createDialog();

    cancel(*dialog);

    // The values are those of an untouched dialog: length 1, the first entry in both selectors,
    // and "0", the group it stands on.
    EXPECT_EQ(readFile(settingsFile()), "[FormClientPick]\nFLENGTH=1\nFieldindex1=0\nFieldindex2=0\nLOCID=0\n");
}

TEST_F(StartUp, closingStoresWhatTheDialogShowsThenAndTheNextDialogRestoresIt)
{
    auto first = createDialog();
    showModal(*first, [&] {
        // Each change takes effect at once, so the order counts: the groups are those of MAIL_NUM
        // with the length 2 before Next() leaves the first one, "00", for "10".
        first->bsSkinComboBox1->SetItemIndex(13);
        first->dxSpinEdit1->SetText("2");
        first->bsSkinComboBox2->SetItemIndex(7);
        first->ClientDataSet2->Next();
        // "確定" stores the settings just as "取消" does in the other tests.
        first->bsSkinButton1->Click();
    });
    // The first dialog has to be gone before the second is made. While it exists, a new one gets
    // another name and with it another settings file.
    first.reset();
    const std::string stored = readFile(settingsFile());
    recordedCalls().clear();

    auto second = createDialog();

    EXPECT_EQ(stored, "[FormClientPick]\nFLENGTH=2\nFieldindex1=13\nFieldindex2=7\nLOCID=10\n");
    EXPECT_EQ(second->bsSkinComboBox1->Text(), "MAIL_NUM");
    EXPECT_EQ(second->dxSpinEdit1->Text(), "2");
    EXPECT_EQ(second->bsSkinComboBox2->Text(), "TEL_1");
    EXPECT_EQ(second->ClientDataSet2->Fields(0)->AsString(), "10");
    // The last statement of the second start-up is the one for the restored group; the calls of
    // the first dialog were cleared above.
    EXPECT_EQ(recordedStatements().back(), member("MAIL_NUM", "2", "10"));
}

// A type of its own around the text, so that GoogleTest prints the parameter through the PrintTo
// overload below.
struct UnchangedLength {
    const char* stored;
};

// Test names show the stored lines, one after the other.
void printLines(const char* lines, std::ostream* out)
{
    // A line end between two lines becomes a space and the last one is dropped:
    // "FLENGTH=2\nLOCID=C\n" prints as "FLENGTH=2 LOCID=C".
    for (const char* c = lines; *c; ++c) {
        if (*c != '\n')
            *out << *c;
        else if (c[1])
            *out << ' ';
    }
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// parameter type.
void PrintTo(const UnchangedLength& p, std::ostream* out)
{
    printLines(p.stored, out);
}

class StoredLengthThatChangesNothing : public StartUp, public ::testing::WithParamInterface<UnchangedLength> { };

// Three ways to change nothing: an empty value, the value that the dialog already has, and no
// FLENGTH key at all.
TEST_P(StoredLengthThatChangesNothing, keepsThePrefixLengthOneAndSendsNoPrefixLengthChange)
{
    writeSettings(GetParam().stored);

    auto dialog = createDialog();

    EXPECT_EQ(recordedStatements(), unchangedStartUp());
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "1");
}

INSTANTIATE_TEST_SUITE_P(StartUp, StoredLengthThatChangesNothing,
    ::testing::Values(
        UnchangedLength { "FLENGTH=\n" }, UnchangedLength { "FLENGTH=1\n" }, UnchangedLength { "Fieldindex1=0\n" }));

// One stored text with what start-up makes of it: the entry then selected, the grouping field then
// in force and the first group of that field.
struct StoredIndex {
    const char* stored;
    int index;
    const char* groupingField;
    const char* firstGroup; // nullptr: the group whose ID is null
};

void PrintTo(const StoredIndex& p, std::ostream* out)
{
    *out << "Fieldindex1=" << p.stored;
}

class StoredGroupingFieldIndex : public StartUp, public ::testing::WithParamInterface<StoredIndex> { };

// "0x2" and "$2" are read as hexadecimal, so both select entry 2. "two" is no number and leaves
// entry 0, as do 44, 1000 and -2, which name no entry. -1 stands apart: it clears the selection,
// yet the grouping field stays CUST_ID and no extra statement is sent.
TEST_P(StoredGroupingFieldIndex, isReadAsAWholeNumberAndAnIndexOfNoEntryChangesNothing)
{
    writeSettings(std::string("Fieldindex1=") + GetParam().stored + "\n");

    auto dialog = createDialog();

    EXPECT_EQ(dialog->bsSkinComboBox1->ItemIndex(), GetParam().index);
    EXPECT_EQ(moduleState().groupingField, GetParam().groupingField);
    const std::string field = GetParam().groupingField;
    // CUST_ID is the field that start-up begins with, so for these cases the list must be the
    // plain one. Any other field adds a group statement for the field change, and its first group
    // is the one that both group statements lead to.
    if (field == "CUST_ID") {
        EXPECT_EQ(recordedStatements(), unchangedStartUp());
    } else {
        Statements expected = throughStepSix();
        const std::string first
            = GetParam().firstGroup ? member(field, "1", GetParam().firstGroup) : nullMember(field, "1");
        expected.insert(expected.end(),
            { group(field, "1", kFieldChange), first, first, group(field, "1", kStartUp), first, first });
        EXPECT_EQ(recordedStatements(), expected);
    }
}

// Entry 2 is CUST_SNAME, which our two customers lack: its first group is the null one.
INSTANTIATE_TEST_SUITE_P(StartUp, StoredGroupingFieldIndex,
    ::testing::Values(StoredIndex { "2", 2, "CUST_SNAME", nullptr }, StoredIndex { "0x2", 2, "CUST_SNAME", nullptr },
        StoredIndex { "$2", 2, "CUST_SNAME", nullptr }, StoredIndex { "two", 0, "CUST_ID", "0" },
        StoredIndex { "44", 0, "CUST_ID", "0" }, StoredIndex { "1000", 0, "CUST_ID", "0" },
        StoredIndex { "-2", 0, "CUST_ID", "0" }, StoredIndex { "-1", -1, "CUST_ID", "0" }));

TEST_F(StartUp, aStoredLengthThatIsNoWholeNumberEndsStartUpInStepNineWithoutReachingTheServer)
{
    writeSettings("FLENGTH=abc\nFieldindex1=2\nFieldindex2=3\nLOCID=0\n");
    ShownErrors shown;

    auto dialog = createDialog();

    // Start-up reports the error and ends, but createDialog() still returns a dialog, which the
    // checks below examine.
    EXPECT_EQ(shown.Messages(), (std::vector<std::string> { "The prefix length 'abc' is not a whole number" }));
    EXPECT_EQ(recordedStatements(), throughStepSix());
    // Looks through the calls themselves and not only the list of statements, so the text is shown
    // to have reached the server in no command at all.
    for (const RecordedCall& call : recordedCalls())
        EXPECT_EQ(call.commandText.find("abc"), std::string::npos) << call.commandText;
    EXPECT_FALSE(dialog->ClientDataSet2->Active());
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "abc");
    // Fieldindex1=2 comes after the length in start-up and was therefore not applied.
    EXPECT_EQ(dialog->bsSkinComboBox1->ItemIndex(), 0);
    // Step 11 never ran, so the condition-field selector has its entries but none selected.
    EXPECT_EQ(dialog->bsSkinComboBox2->ItemIndex(), -1);
    EXPECT_EQ(dialog->bsSkinComboBox2->Text(), "");
    EXPECT_EQ(moduleState().groupingField, "CUST_ID");
    EXPECT_EQ(moduleState().settingsFile, nullptr);

    // The dialog is shown all the same, and closing it stores what it shows.
    const int result = showModal(*dialog, [&] { dialog->bsSkinButton2->Click(); });

    EXPECT_EQ(result, mrCancel);
    // The file now holds what the dialog shows and not what it held before: the stored 2 and 3
    // have become 0 and -1, and LOCID is empty because the group list is closed.
    EXPECT_EQ(readFile(settingsFile()), "[FormClientPick]\nFLENGTH=abc\nFieldindex1=0\nFieldindex2=-1\nLOCID=\n");
}

TEST_F(StartUp, aStoredLengthThatTheServerRejectsEndsStartUpInStepNineWithTheServersMessage)
{
    // SUBSTR with a negative length.
    writeSettings("FLENGTH=-1\nFieldindex1=2\nFieldindex2=3\nLOCID=0\n");
    ShownErrors shown;

    auto dialog = createDialog();

    // Unlike "abc", -1 is a whole number and passes the dialog's own check. The group statement
    // goes out, the server rejects it, and so no member statement follows.
    Statements expected = throughStepSix();
    expected.push_back(group("CUST_ID", "-1", kLengthChange));
    EXPECT_EQ(recordedStatements(), expected);
    // The wording belongs to the server, so only one message with some text in it is asked for.
    ASSERT_EQ(shown.Messages().size(), 1u);
    EXPECT_FALSE(shown.Messages()[0].empty());
    EXPECT_FALSE(dialog->ClientDataSet2->Active());
    EXPECT_EQ(dialog->bsSkinComboBox1->ItemIndex(), 0);
    EXPECT_EQ(dialog->bsSkinComboBox2->ItemIndex(), -1);
    EXPECT_EQ(moduleState().settingsFile, nullptr);
}

// The file's lines, whether LOCID names an existing group, and the ID of the group the dialog then
// stands on. A null ID reads as the empty text.
struct StoredGroup {
    const char* settings;
    bool found;
    const char* current;
};

void PrintTo(const StoredGroup& p, std::ostream* out)
{
    printLines(p.settings, out);
}

class StoredGroupLocate : public StartUp, public ::testing::WithParamInterface<StoredGroup> { };

TEST_P(StoredGroupLocate, findsOnlyTheWholeValueExactlyAndClosingStoresTheGroupThenCurrent)
{
    writeSettings(GetParam().settings);

    auto dialog = createDialog();

    // A found group costs one more member statement after those of the start-up's group statement.
    const Statements sent = recordedStatements();
    // Only the start-up's group statement has this ending: the field change writes "Order by 1",
    // and member statements end in a column name.
    const auto startUpGroups
        = std::find_if(sent.begin(), sent.end(), [](const std::string& s) { return s.ends_with(kStartUp); });
    ASSERT_NE(startUpGroups, sent.end());
    // Counted from that group statement on: itself and two member statements make 3, and a found
    // group adds one. "LOCID=0" counts as found too, although the dialog stands on that group
    // already.
    EXPECT_EQ(sent.end() - startUpGroups, GetParam().found ? 4 : 3);
    EXPECT_EQ(dialog->ClientDataSet2->Fields(0)->AsString(), GetParam().current);

    cancel(*dialog);

    // The default "?" keeps a missing key apart from an empty value, which several of the cases
    // expect.
    EXPECT_EQ(TIniFile(settingsFile()).ReadString("FormClientPick", "LOCID", "?"), GetParam().current);
}

// PRICE_FLAG (entry 39) holds "A", "B" and "C"; our two customers have none, so its null group comes
// first, and an empty LOCID does not find it. With the prefix length 2 the groups of CUST_ID are "00",
// "CH", "CY", ...
INSTANTIATE_TEST_SUITE_P(StartUp, StoredGroupLocate,
    ::testing::Values(StoredGroup { "Fieldindex1=39\nLOCID=A\n", true, "A" },
        StoredGroup { "Fieldindex1=39\nLOCID=a\n", false, "" }, StoredGroup { "Fieldindex1=39\nLOCID=\n", false, "" },
        StoredGroup { "FLENGTH=2\nLOCID=CH\n", true, "CH" }, StoredGroup { "FLENGTH=2\nLOCID=C\n", false, "00" },
        StoredGroup { "FLENGTH=2\nLOCID=ch\n", false, "00" }, StoredGroup { "LOCID=0\n", true, "0" },
        StoredGroup { "LOCID=ZZ\n", false, "0" }));

// Two settings paths that nothing can ever write to, whoever runs the test (even root): returns the
// settings file's path for a host executable placed by `arrange` under the test's folder.
struct UnwritablePath {
    const char* what;
    // Prepares the folder and returns the path that the error message has to name. A plain
    // function pointer is enough because the lambdas below capture nothing.
    std::string (*arrange)(const std::string& folder);
};

void PrintTo(const UnwritablePath& p, std::ostream* out)
{
    *out << p.what;
}

class UnwritableSettings : public StartUp, public ::testing::WithParamInterface<UnwritablePath> { };

TEST_P(UnwritableSettings, keepTheDialogOpenOnceWithTheMessageThenTheNextEndingClosesWithoutStoring)
{
    // Has to run before createDialog(), as it may move the host executable whose folder decides
    // the settings path.
    const std::string path = GetParam().arrange(folder());
    // Nor can the per-user place take it.
    std::filesystem::create_directories(folder() + "/config/clientpick/host/FormClientPick.ini");
    ShownErrors shown;
    auto dialog = createDialog();
    bool openAfterFirstEnding = false;
    std::vector<std::string> shownAfterFirstEnding;
    std::string confirmed;

    const int result = showModal(*dialog, [&] {
        confirmed = dialog->ClientDataSet1->FieldByName("CUST_ID")->AsString();
        dialog->bsSkinButton1->Click();
        // Posted, so that the look comes from the event loop after the click has been dealt with.
        // The failed store must have shown its message and set the result back to mrNone by then,
        // with the dialog still visible.
        QTimer::singleShot(0, dialog->Widget(), [&] {
            openAfterFirstEnding = dialog->Widget()->isVisible() && dialog->ModalResult() == mrNone;
            shownAfterFirstEnding = shown.Messages();
            // The second ending goes through although the settings still cannot be stored, and it
            // adds no message: the count below stays at one.
            dialog->bsSkinButton2->Click();
        });
    });

    EXPECT_EQ(recordedStatements(), unchangedStartUp());
    EXPECT_TRUE(openAfterFirstEnding);
    EXPECT_EQ(shownAfterFirstEnding, (std::vector<std::string> { "Unable to write to " + path }));
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(shown.Messages().size(), 1u);
    // The withdrawn confirmation had stored its customer already; the cancel leaves it in place.
    EXPECT_EQ(moduleState().selectedCustomerId, confirmed);
    EXPECT_EQ(confirmed, "0000000001");
    EXPECT_EQ(moduleState().settingsFile, nullptr);
}

INSTANTIATE_TEST_SUITE_P(StartUp, UnwritableSettings,
    ::testing::Values(UnwritablePath { "the host executable's folder is a file",
                          [](const std::string& folder) {
                              // A path below a regular file cannot be created by any user, which
                              // holds regardless of permissions.
                              writeFile(folder + "/host-folder", "a file, not a folder");
                              Application().SetExeName(folder + "/host-folder/host");
                              return folder + "/host-folder/FormClientPick.ini";
                          } },
        UnwritablePath { "the settings file is a folder", [](const std::string& folder) {
                            // A folder with the file's name cannot be opened for writing. The host
                            // executable stays where the fixture put it.
                            std::filesystem::create_directory(folder + "/FormClientPick.ini");
                            return folder + "/FormClientPick.ini";
                        } }));

TEST_F(StartUp, aHostFolderThatTakesNoSettingsFileKeepsThemInThePerUserFileFromThenOn)
{
    // Nothing can be written where the file should be, not even by root.
    std::filesystem::create_directory(settingsFile());
    const std::string user = folder() + "/config/clientpick/host/FormClientPick.ini";
    ShownErrors shown;
    auto first = createDialog();
    // The per-user place is known from the start, before any attempt to store has failed.
    EXPECT_EQ(first->SettingsLocation().PerUser(), user);

    const int result = showModal(*first, [&] {
        first->dxSpinEdit1->SetText("2");
        first->bsSkinButton2->Click();
    });
    // Destroyed first, so that the second dialog gets the same name and looks for the same
    // settings.
    first.reset();
    auto second = createDialog();

    EXPECT_EQ(result, mrCancel);
    // No message: the per-user file took the settings, so unlike in the test above the first
    // ending already closes the dialog.
    EXPECT_TRUE(shown.Messages().empty());
    // Checks the beginning only and leaves the group after LOCID= open.
    EXPECT_EQ(readFile(user).rfind("[FormClientPick]\nFLENGTH=2\nFieldindex1=0\nFieldindex2=0\nLOCID=", 0), 0u)
        << readFile(user);
    EXPECT_EQ(second->dxSpinEdit1->Text(), "2");
    // The folder in the file's place was left as it was, without even a temporary file in it.
    EXPECT_TRUE(std::filesystem::is_empty(settingsFile()));
    cancel(*second);
}

TEST_F(StartUp, aDialogClosedWhileTheGroupListIsClosedStoresAnEmptyGroupAndCloses)
{
    auto dialog = createDialog();
    ShownErrors shown;
    bool groupListClosed = false;

    const int result = showModal(*dialog, [&] {
        // SUBSTR with a negative length: the server rejects the group statement.
        dialog->dxSpinEdit1->SetText("-1");
        // Setting the text sends the group statement at once, so its rejection has already closed
        // the list here.
        groupListClosed = !dialog->ClientDataSet2->Active();
        dialog->bsSkinButton2->Click();
    });

    EXPECT_TRUE(groupListClosed);
    EXPECT_EQ(shown.Messages().size(), 1u);
    EXPECT_EQ(result, mrCancel);
    // Fieldindex2 is 0 and not -1, because this start-up ran to its end before the length was
    // changed.
    EXPECT_EQ(readFile(settingsFile()), "[FormClientPick]\nFLENGTH=-1\nFieldindex1=0\nFieldindex2=0\nLOCID=\n");
}

TEST_F(StartUp, aSecondDialogOpenAtOnceHasASettingsFileAndSectionOfItsOwn)
{
    writeSettings("FLENGTH=2\n");
    const std::string secondFile = folder() + "/FormClientPick_1.ini";
    // The section with the first dialog's name holds a different length, 4, so a second dialog
    // that read the wrong section would show it.
    writeFile(secondFile, "[FormClientPick]\nFLENGTH=4\n[FormClientPick_1]\nFLENGTH=3\nFieldindex1=13\n");
    auto first = createDialog();

    // Made while the first still exists, which is what gives it the name with _1, for its window,
    // its file and its section alike.
    auto second = createDialog();

    EXPECT_EQ(second->Name(), "FormClientPick_1");
    EXPECT_EQ(second->Widget()->window()->objectName(), "FormClientPick_1");
    EXPECT_EQ(second->SettingsLocation().BesideHost(), secondFile);
    EXPECT_EQ(first->dxSpinEdit1->Text(), "2");
    EXPECT_EQ(second->dxSpinEdit1->Text(), "3");
    EXPECT_EQ(second->bsSkinComboBox1->Text(), "MAIL_NUM");

    cancel(*second);

    // Only the section of its own is completed; the other keeps its 4. The group is "000", the
    // first three characters of the mail number 00001.
    EXPECT_EQ(readFile(secondFile),
        "[FormClientPick]\nFLENGTH=4\n[FormClientPick_1]\nFLENGTH=3\nFieldindex1=13\nFieldindex2=0\nLOCID=000\n");
    // The first dialog is still open and has stored nothing yet.
    EXPECT_EQ(readFile(settingsFile()), "[FormClientPick]\nFLENGTH=2\n");
}

TEST_F(StartUp, aStartUpWritesNothingToTheSettingsFile)
{
    // Made and destroyed without being shown, so no ending took place that could have stored
    // anything.
    createDialog().reset();
    const bool createdWithoutAFile = std::filesystem::exists(settingsFile());
    // The comment, the CR LF line ends and the order of the keys all differ from what closing
    // writes, so a file written anew would not compare equal.
    const std::string stored = "; kept as it is\r\n[FormClientPick]\r\nLOCID=C\r\nFLENGTH=2\r\nFieldindex1=1\r\n";
    writeFile(settingsFile(), stored);
    struct stat before { };
    ::stat(settingsFile().c_str(), &before);

    auto dialog = createDialog();

    struct stat after { };
    ::stat(settingsFile().c_str(), &after);
    EXPECT_FALSE(createdWithoutAFile);
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "2");
    EXPECT_EQ(readFile(settingsFile()), stored);
    // Catches a rewrite with equal bytes too: a replaced file has another inode, and one written
    // in place has another modification time.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        files.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. In the sorted list the capital F comes before the c
    // of "config". A file left over from writing would appear here as well.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> { "FormClientPick.ini", "config" }));
}

// The server's table has a column more than the customer record declares.
class StartUpOnAWiderTable : public StartUp {
protected:
    static void SetUpTestSuite()
    {
        // The two customers go in first. The new column has no default, so it is null in all rows,
        // and the only group of EXTRA_CODE is the null one.
        StartUp::SetUpTestSuite();
        database().execute("ALTER TABLE CUSTOMER ADD EXTRA_CODE VARCHAR(4)");
    }
};

TEST_F(StartUpOnAWiderTable, offersTheExtraColumnAndAStoredIndexOfItEndsStartUpInStepTenWithTheListIndexError)
{
    writeSettings("Fieldindex1=44\nFieldindex2=3\nLOCID=0\n");
    ShownErrors shown;

    auto dialog = createDialog();

    // The selector was filled from the server's 45 columns, so 44 is a valid entry there. The
    // member data set has 44 fields, 0 to 43, and has none at that index.
    EXPECT_EQ(shown.Messages(), (std::vector<std::string> { "List index out of bounds (44)" }));
    EXPECT_EQ(dialog->bsSkinComboBox1->Items().Count(), 45);
    EXPECT_EQ(dialog->bsSkinComboBox1->Text(), "EXTRA_CODE");
    EXPECT_EQ(dialog->ClientDataSet1->FieldCount(), 44);
    // The field change had sent its statements before the error, hence one group statement and the
    // two for the null group. The start-up's own group statement is missing.
    Statements expected = throughStepSix();
    expected.insert(expected.end(),
        { group("EXTRA_CODE", "1", kFieldChange), nullMember("EXTRA_CODE", "1"), nullMember("EXTRA_CODE", "1") });
    EXPECT_EQ(recordedStatements(), expected);
    EXPECT_EQ(moduleState().groupingField, "EXTRA_CODE");
    // The limit of the new column, VARCHAR(4), was in force already, while the condition-field
    // selector had not been set yet.
    EXPECT_EQ(dialog->dxSpinEdit1->MaxValue(), 4);
    EXPECT_EQ(dialog->bsSkinComboBox2->ItemIndex(), -1);
    EXPECT_EQ(moduleState().settingsFile, nullptr);
}

// No customers at all.
class StartUpOnAnEmptyTable : public DialogTest {
protected:
    static void SetUpTestSuite()
    {
        // Built on DialogTest and not on StartUp, whose set-up would add its two customers.
        DialogTest::SetUpTestSuite();
        database().execute("DELETE FROM CUSTOMER");
    }
};

TEST_F(StartUpOnAnEmptyTable, learnsTheColumnsFromAnEmptySampleAndClosingStoresAnEmptyGroup)
{
    auto dialog = createDialog();

    // Without any group each group statement is followed by one member statement instead of two,
    // and its ID is the empty text, not the condition for null.
    EXPECT_EQ(recordedStatements(),
        (Statements { kSample, group("CUST_ID", "1", kFieldChange), member("CUST_ID", "1", ""),
            group("CUST_ID", "1", kStartUp), member("CUST_ID", "1", "") }));
    // An empty answer still describes its columns, so the selectors can be filled without a single
    // row.
    EXPECT_EQ(dialog->CDS_Field->FieldCount(), 44);
    EXPECT_EQ(dialog->CDS_Field->RecordCount(), 0);
    EXPECT_EQ(dialog->bsSkinComboBox1->Text(), "CUST_ID");
    // The list is open but has no rows; LOCID is stored empty below, as it is for a closed list.
    EXPECT_TRUE(dialog->ClientDataSet2->Active());

    showModal(*dialog, [&] { dialog->bsSkinButton2->Click(); });

    EXPECT_EQ(readFile(settingsFile()), "[FormClientPick]\nFLENGTH=1\nFieldindex1=0\nFieldindex2=0\nLOCID=\n");
}

} // namespace
} // namespace clientpick::testing
