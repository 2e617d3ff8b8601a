#include "dialog/FrmClientPick.h"

#include "controls/DBSearch.h"
#include "data/TField.h"
#include "dialog/DialogErrors.h"
#include "dialog/ModuleState.h"
#include "dialog/Statements.h"
#include "framework/BlockingCall.h"
#include "framework/FrameworkErrors.h"
#include "framework/IniFile.h"
#include "framework/TApplication.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TdxSpinEdit.h"
#include "protocol/CustomerRecord.h"
#include "protocol/TextCodec.h"

namespace clientpick {

namespace {

// Holds a settings-file object in the module state while a handler works with it, and releases it on
// every path out of the handler.
class SettingsFileScope {
public:
    explicit SettingsFileScope(const std::string& path)
        : m_file(path)
    {
        moduleState().settingsFile = &m_file;
    }
    ~SettingsFileScope() { moduleState().settingsFile = nullptr; }
    SettingsFileScope(const SettingsFileScope&) = delete;
    SettingsFileScope& operator=(const SettingsFileScope&) = delete;
    TIniFile& file() { return m_file; }

private:
    TIniFile m_file;
};

} // namespace

TFormClientPick::TFormClientPick()
{
    LoadDesign([this] { Design(); });
}

TFormClientPick::~TFormClientPick()
{
    DestroyComponents();
    // A call that "取消" gave up may still be ending on its thread, inside the provider module: the
    // module and its engine must not be unloaded, nor the host end, before it has. Its statement
    // was cancelled (or its connection closed), so this is short.
    WaitForAbandonedCalls();
}

TDCOMConnection::ServerWrapper& TFormClientPick::DesignServerWrapper()
{
    static TDCOMConnection::ServerWrapper wrapper;
    return wrapper;
}

void TFormClientPick::SetServerWrapper(TDCOMConnection::ServerWrapper wrapper)
{
    DesignServerWrapper() = std::move(wrapper);
}

SettingsFileLocation TFormClientPick::SettingsLocation() const
{
    return SettingsFileLocation(Application().ExeName(), Name() + ".ini");
}

// Start-up: learn the customer table's columns from a sample, fill the field selectors, restore the
// settings of the last dialog, open the group list and return to the last group.
void TFormClientPick::FormCreate(TObject&)
{
    ModuleState& state = moduleState();
    state.tableName = packet::kCustomerTable;
    state.pageSize = 10;
    state.skipCount = 0;

    ClientDataSet1->Close();
    ClientDataSet1->SetCommandText(statements::sampleStatement(state.pageSize, state.skipCount, state.tableName));
    ClientDataSet1->Open();

    CDS_Field->SetData(ClientDataSet1->Data());
    for (int i = 0; i < ClientDataSet1->FieldCount(); ++i)
        CDS_Field->Fields(i)->SetDisplayLabel(ClientDataSet1->Fields(i)->DisplayLabel());

    ClientDataSet1->Close();

    bsSkinComboBox1->Items().Clear();
    bsSkinComboBox2->Items().Clear();
    for (int i = 0; i < CDS_Field->FieldCount(); ++i) {
        bsSkinComboBox1->Items().Add(CDS_Field->Fields(i)->DisplayLabel());
        bsSkinComboBox2->Items().Add(CDS_Field->Fields(i)->DisplayLabel());
    }

    bsSkinComboBox1->SetItemIndex(0);
    state.groupingField = ClientDataSet1->Fields(bsSkinComboBox1->ItemIndex())->FullName();

    std::string lastGroup;
    {
        SettingsFileScope settings(SettingsLocation().FileToRead());
        TIniFile& ini = settings.file();
        const std::string section = Name();
        const std::string prefixLength = ini.ReadString(section, "FLENGTH", "");
        if (!prefixLength.empty())
            dxSpinEdit1->SetText(prefixLength);
        bsSkinComboBox1->SetItemIndex(ini.ReadInteger(section, "Fieldindex1", 0));
        bsSkinComboBox2->SetItemIndex(ini.ReadInteger(section, "Fieldindex2", 0));
        lastGroup = ini.ReadString(section, "LOCID", "");
    }

    ClientDataSet2->Close();
    ClientDataSet2->SetCommandText(statements::groupStatement(
        state.groupingField, dxSpinEdit1->Text(), state.tableName, statements::GroupEnding::StartUp));
    ClientDataSet2->Open();

    ClientDataSet2->Locate("ID", lastGroup, 0);
}

// Shut-down: store the prefix length, both field choices and the current group.
void TFormClientPick::FormClose(TObject&, TCloseAction&)
{
    if (m_settingsUnwritable)
        return;
    SettingsFileScope settings(SettingsLocation().FileToWrite());
    TIniFile& ini = settings.file();
    const std::string section = Name();
    try {
        ini.WriteString(section, "FLENGTH", dxSpinEdit1->Text());
        ini.WriteInteger(section, "Fieldindex1", bsSkinComboBox1->ItemIndex());
        ini.WriteInteger(section, "Fieldindex2", bsSkinComboBox2->ItemIndex());
        ini.WriteString(section, "LOCID", ClientDataSet2->Active() ? ClientDataSet2->Fields(0)->AsString() : "");
    } catch (const EIniFileException&) {
        // The operator sees why the dialog stayed open; the next ending closes it without storing.
        m_settingsUnwritable = true;
        throw;
    }
}

// A new grouping field: its width bounds the prefix length, its column forms the groups, and the
// search edit follows it.
void TFormClientPick::bsSkinComboBox1Change(TObject&)
{
    ModuleState& state = moduleState();
    const int i = bsSkinComboBox1->ItemIndex();
    dxSpinEdit1->SetMaxValue(CDS_Field->Fields(i)->Size());
    state.groupingField = CDS_Field->Fields(i)->FullName();
    ClientDataSet2->Close();
    ClientDataSet2->SetCommandText(statements::groupStatement(
        state.groupingField, dxSpinEdit1->Text(), state.tableName, statements::GroupEnding::FieldChange));
    ClientDataSet2->Open();
    SearchEdit1->SetDataField(ClientDataSet1->Fields(i)->FieldName());
}

// A new prefix length: the groups of the current field again.
void TFormClientPick::dxSpinEdit1Change(TObject&)
{
    const ModuleState& state = moduleState();
    ClientDataSet2->Close();
    ClientDataSet2->SetCommandText(statements::groupStatement(
        state.groupingField, dxSpinEdit1->Text(), state.tableName, statements::GroupEnding::LengthChange));
    ClientDataSet2->Open();
}

void TFormClientPick::ClientDataSet1BeforeClose(TClientDataSet&) { }

void TFormClientPick::ClientDataSet2AfterOpen(TClientDataSet&)
{
    MemberQuery();
}

void TFormClientPick::ClientDataSet2AfterScroll(TClientDataSet&)
{
    MemberQuery();
}

// The customers of the group list's current group. The group of a null ID holds the customers whose
// field is null, which no literal finds; an empty group list asks for the empty text.
void TFormClientPick::MemberQuery()
{
    const ModuleState& state = moduleState();
    ClientDataSet1->Close();
    const TField& group = *ClientDataSet2->Fields(0);
    ClientDataSet1->SetCommandText(ClientDataSet2->RecordCount() > 0 && group.IsNull()
            ? statements::nullMemberStatement(state.groupingField, dxSpinEdit1->Text(), state.tableName)
            : statements::memberStatement(state.groupingField, dxSpinEdit1->Text(), state.tableName, group.AsString()));
    ClientDataSet1->Open();
}

void TFormClientPick::WHERE1Click(TObject&)
{
    if (!Memo1->Text().empty())
        return;
    Memo1->Lines().Add(statements::headLine(moduleState().tableName));
    Memo1->Lines().Add(
        statements::conditionLine("WHERE", ClientDataSet1->Fields(bsSkinComboBox2->ItemIndex())->FullName(),
            bsSkinComboBox3->Text(), bsSkinEdit1->Text()));
}

void TFormClientPick::AND1Click(TObject&)
{
    AppendCondition("AND");
}

void TFormClientPick::OR1Click(TObject&)
{
    AppendCondition("OR");
}

// AND and OR extend only a statement whose first line is still the head line.
void TFormClientPick::AppendCondition(const char* connective)
{
    if (Memo1->Lines().Strings(0) != statements::headLine(moduleState().tableName))
        return;
    Memo1->Lines().Add(
        statements::conditionLine(connective, ClientDataSet1->Fields(bsSkinComboBox2->ItemIndex())->FullName(),
            bsSkinComboBox3->Text(), bsSkinEdit1->Text()));
}

// "查詢": the memo's whole text, as the operator wrote it, becomes the customer list's statement.
void TFormClientPick::bsSkinButton3Click(TObject&)
{
    ClientDataSet1->Close();
    ClientDataSet1->SetCommandText(Memo1->Text());
    ClientDataSet1->Open();
}

// "重設": empties the memo and nothing else.
void TFormClientPick::bsSkinButton4Click(TObject&)
{
    Memo1->Clear();
}

// "確定": the current customer's identifier becomes what GetID returns. GetID hands it to the host
// in the host's code page; an identifier that the code page cannot hold would reach the host as
// something else, so that customer is not confirmed and the dialog stays open.
void TFormClientPick::bsSkinButton1Click(TObject&)
{
    const std::string id = ClientDataSet1->Fields(0)->AsString();
    const detail::TextCodec& host = detail::TextCodec::host();
    if (!host.toHostExactly(id))
        throw EHostCodePageError("The customer " + id + " cannot be confirmed: this program's character set ("
            + host.codeset() + ") cannot hold the identifier");
    moduleState().selectedCustomerId = id;
    SetModalResult(mrOk);
}

// "取消".
void TFormClientPick::bsSkinButton2Click(TObject&)
{
    SetModalResult(mrCancel);
}

} // namespace clientpick
