#pragma once

#include <functional>
#include <memory>
#include <string>

#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"
#include "data/TDataSource.h"
#include "framework/SettingsFileLocation.h"
#include "framework/TForm.h"

namespace clientpick {

class TbsBusinessSkinForm;
class TbsCompressedStoredSkin;
class TbsSkinButton;
class TbsSkinComboBox;
class TbsSkinData;
class TbsSkinDBGrid;
class TbsSkinEdit;
class TbsSkinMenuSpeedButton;
class TbsSkinPageControl;
class TbsSkinPanel;
class TbsSkinPopupMenu;
class TbsSkinScrollBar;
class TbsSkinStdLabel;
class TbsSkinTabSheet;
class TbsStoredSkin;
class TDBGrid;
class TdxSpinEdit;
class TMemo;
class TMenuItem;
class TSearchEdit;

// The customer search dialog. Its design (FrmClientPickDesign.cpp) creates every component in
// design order and binds the handlers below by name; the handlers reach the controls only through
// the controls' own operations and the data only through the datasets.
class TFormClientPick : public TForm {
public:
    // Creates the dialog with no owner: loads the design, which connects to the application server,
    // then runs FormCreate. A failure before FormCreate (no class registration, a server that cannot
    // be reached) throws, and no dialog is left behind; an error in FormCreate is shown and the
    // dialog is created all the same.
    TFormClientPick();
    // Frees the controls first (they look at the data sources), then the data components.
    ~TFormClientPick() override;

    // Wraps the application server of every dialog created from now on (tests record the statements
    // with it); an empty wrapper stops wrapping.
    static void SetServerWrapper(TDCOMConnection::ServerWrapper wrapper);

    // Where the settings file of this dialog lives: named after the component name with ".ini",
    // beside the host executable or in the user's own folder.
    SettingsFileLocation SettingsLocation() const;

    // Components, in design order.
    TbsSkinPanel* bsSkinPanel1 = nullptr;
    TbsSkinPanel* bsSkinPanel2 = nullptr;
    TbsSkinPageControl* bsSkinPageControl1 = nullptr;
    TbsSkinTabSheet* bsSkinTabSheet1 = nullptr;
    TbsSkinPanel* bsSkinPanel4 = nullptr;
    TbsSkinStdLabel* bsSkinStdLabel1 = nullptr;
    TbsSkinComboBox* bsSkinComboBox1 = nullptr;
    TSearchEdit* SearchEdit1 = nullptr;
    TdxSpinEdit* dxSpinEdit1 = nullptr;
    TbsSkinPanel* bsSkinPanel5 = nullptr;
    TbsSkinScrollBar* bsSkinScrollBar2 = nullptr;
    TbsSkinDBGrid* bsSkinDBGrid1 = nullptr;
    TbsSkinScrollBar* bsSkinScrollBar5 = nullptr;
    TbsSkinPanel* bsSkinPanel9 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TbsSkinTabSheet* bsSkinTabSheet2 = nullptr;
    TbsSkinPanel* bsSkinPanel6 = nullptr;
    TbsSkinMenuSpeedButton* bsSkinMenuSpeedButton1 = nullptr;
    TbsSkinStdLabel* bsSkinStdLabel2 = nullptr;
    TbsSkinComboBox* bsSkinComboBox2 = nullptr;
    TbsSkinComboBox* bsSkinComboBox3 = nullptr;
    TbsSkinButton* bsSkinButton3 = nullptr;
    TbsSkinEdit* bsSkinEdit1 = nullptr;
    TbsSkinButton* bsSkinButton4 = nullptr;
    TbsSkinPanel* bsSkinPanel7 = nullptr;
    TMemo* Memo1 = nullptr;
    TbsSkinPanel* bsSkinPanel8 = nullptr;
    TbsSkinDBGrid* bsSkinDBGrid2 = nullptr;
    TbsSkinScrollBar* bsSkinScrollBar3 = nullptr;
    TbsSkinScrollBar* bsSkinScrollBar4 = nullptr;
    TbsSkinPanel* bsSkinPanel3 = nullptr;
    TbsSkinButton* bsSkinButton1 = nullptr;
    TbsSkinButton* bsSkinButton2 = nullptr;
    TbsBusinessSkinForm* bsBusinessSkinForm1 = nullptr;
    TbsSkinData* bsSkinData1 = nullptr;
    TbsStoredSkin* bsStoredSkin1 = nullptr;
    TbsCompressedStoredSkin* bsCompressedStoredSkin1 = nullptr;
    TbsSkinPopupMenu* bsSkinPopupMenu1 = nullptr;
    TMenuItem* WHERE1 = nullptr;
    TMenuItem* AND1 = nullptr;
    TMenuItem* OR1 = nullptr;
    // The data components. Declared in this order so that they are freed sources first, then the
    // datasets, then the connection.
    std::unique_ptr<TDCOMConnection> DCOMConnection1;
    std::unique_ptr<TClientDataSet> ClientDataSet1;
    std::unique_ptr<TClientDataSet> ClientDataSet2;
    std::unique_ptr<TClientDataSet> CDS_Field;
    std::unique_ptr<TDataSource> DataSource1;
    std::unique_ptr<TDataSource> DataSource2;

    // Handlers, bound by the design.
    void FormCreate(TObject& Sender);
    void FormClose(TObject& Sender, TCloseAction& Action);
    void bsSkinComboBox1Change(TObject& Sender);
    void dxSpinEdit1Change(TObject& Sender);
    void ClientDataSet1BeforeClose(TClientDataSet& DataSet);
    void ClientDataSet2AfterOpen(TClientDataSet& DataSet);
    void ClientDataSet2AfterScroll(TClientDataSet& DataSet);
    void WHERE1Click(TObject& Sender);
    void AND1Click(TObject& Sender);
    void OR1Click(TObject& Sender);
    void bsSkinButton3Click(TObject& Sender);
    void bsSkinButton4Click(TObject& Sender);
    void bsSkinButton1Click(TObject& Sender);
    void bsSkinButton2Click(TObject& Sender);

private:
    // The wrapper that SetServerWrapper installed, applied by the design to the connection.
    static TDCOMConnection::ServerWrapper& DesignServerWrapper();
    void Design();
    void MemberQuery();
    void AppendCondition(const char* connective);

    // Set when a close found the settings file unwritable: the next ending closes without storing,
    // so an unwritable folder never keeps the dialog open for good.
    bool m_settingsUnwritable = false;
};

} // namespace clientpick
