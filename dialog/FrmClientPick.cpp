#include "dialog/FrmClientPick.h"

#include "controls/DBSearch.h"
#include "data/TField.h"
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

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

std::string TFormClientPick::SettingsFilePath() const
{
    const std::string exe = Application().ExeName();
    const std::size_t cut = exe.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
    return folder + Name() + ".ini";
}

std::string TFormClientPick::UserSettingsFilePath() const
{
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        config = std::string(home) + "/.config";
    else
        return {};
    const std::string exe = Application().ExeName();
    const std::string program = exe.substr(exe.find_last_of('/') + 1);
    return config + "/clientpick/" + program + "/" + Name() + ".ini";
}

namespace {

namespace fs = std::filesystem;

// Whether a settings file can be written where it is: an existing file that the user may write (a
// change is then made in place when the folder is not writable), or a new file in a folder that the
// user may write.
bool Writable(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0)
        return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
    const std::size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string TFormClientPick::SettingsFileToRead() const
{
    const std::string beside = SettingsFilePath();
    if (Writable(beside))
        return beside;
    const std::string user = UserSettingsFilePath();
    std::error_code ec;
    if (!user.empty() && fs::is_regular_file(user, ec))
        return user;
    return beside;
}

std::string TFormClientPick::SettingsFileToWrite() const
{
    const std::string beside = SettingsFilePath();
    if (Writable(beside))
        return beside;
    const std::string user = UserSettingsFilePath();
    if (user.empty())
        return beside;
    std::error_code ec;
    if (fs::is_regular_file(user, ec))
        return Writable(user) ? user : beside;
    // A new per-user file starts from the one beside the host, so that what the host was installed
    // with carries over.
    fs::create_directories(fs::path(user).parent_path(), ec);
    if (ec)
        return beside;
    if (fs::is_regular_file(beside, ec) && ::access(beside.c_str(), R_OK) == 0) {
        if (!fs::copy_file(beside, user, ec) || ec)
            return beside;
        fs::permissions(user, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    }
    return Writable(user) ? user : beside;
}

// Start-up: learn the customer table's columns from a sample, fill the field selectors, restore the
// settings of the last dialog, open the group list and return to the last group.
void TFormClientPick::FormCreate(TObject&)
{
    ModuleState& state = moduleState();
    state.tableName = "CUSTOMER";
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
        SettingsFileScope settings(SettingsFileToRead());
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
    SettingsFileScope settings(SettingsFileToWrite());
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

// The customers of the group list's current group.
void TFormClientPick::MemberQuery()
{
    const ModuleState& state = moduleState();
    ClientDataSet1->Close();
    const std::string group = ClientDataSet2->Fields(0)->AsString();
    ClientDataSet1->SetCommandText(
        statements::memberStatement(state.groupingField, dxSpinEdit1->Text(), state.tableName, group));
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

// "確定": the current customer's identifier becomes what GetID returns.
void TFormClientPick::bsSkinButton1Click(TObject&)
{
    moduleState().selectedCustomerId = ClientDataSet1->Fields(0)->AsString();
    SetModalResult(mrOk);
}

// "取消".
void TFormClientPick::bsSkinButton2Click(TObject&)
{
    SetModalResult(mrCancel);
}

} // namespace clientpick
