// The design of the customer search dialog: every component in design order with its properties, and
// the event bindings by handler name. Loading it creates and binds everything before FormCreate runs;
// the handlers never create, move or re-caption a control.
#include <map>
#include <stdexcept>

#include "controls/DBSearch.h"
#include "data/CustomerFields.h"
#include "dialog/FrmClientPick.h"
#include "framework/Accessibility.h"
#include "framework/BlockingCall.h"
#include "framework/TDBGrid.h"
#include "framework/TMemo.h"
#include "framework/TMenuItem.h"
#include "framework/TbsBusinessSkinForm.h"
#include "framework/TbsCompressedStoredSkin.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinData.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TbsSkinPopupMenu.h"
#include "framework/TbsSkinScrollBar.h"
#include "framework/TbsSkinStdLabel.h"
#include "framework/TbsSkinTabSheet.h"
#include "framework/TbsStoredSkin.h"
#include "framework/TdxSpinEdit.h"

namespace clientpick {

namespace {

// The application server of the design.
constexpr const char* kServerGUID = "{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}";
// Design() hands this name and the GUID above to DCOMConnection1 before the connection opens at
// its end, so changing either one moves every new dialog to another server.
constexpr const char* kServerName = "ClientPick.CustomerServer";

// The two Arial fonts differ only in colour. skin() gives every control it handles the window-text
// one, and the page control then replaces that with the button-text one.
const TFont kArial14WindowText { "Arial", 14, clWindowText };
const TFont kArial14BtnText { "Arial", 14, clBtnText };
const TFont kSansSerif11 { "MS Sans Serif", -11, clWindowText };

// The handlers that the design binds, by name, as a form file names them.
using NotifyHandler = void (TFormClientPick::*)(TObject&);
using DataSetHandler = void (TFormClientPick::*)(TClientDataSet&);

// Translates a handler name into a member pointer for the events whose only argument is the
// sender. FormClose is not listed because it also takes a TCloseAction, so its type does not fit
// NotifyHandler and Design() binds it by hand. A new handler needs its entry here before bind()
// can find it.
const std::map<std::string, NotifyHandler>& notifyHandlers()
{
    // Built on the first call and then shared by all dialogs. That works because a member pointer
    // names no instance; bind() adds the form.
    static const std::map<std::string, NotifyHandler> handlers = {
        { "FormCreate", &TFormClientPick::FormCreate },
        { "bsSkinComboBox1Change", &TFormClientPick::bsSkinComboBox1Change },
        { "dxSpinEdit1Change", &TFormClientPick::dxSpinEdit1Change },
        { "WHERE1Click", &TFormClientPick::WHERE1Click },
        { "AND1Click", &TFormClientPick::AND1Click },
        { "OR1Click", &TFormClientPick::OR1Click },
        { "bsSkinButton3Click", &TFormClientPick::bsSkinButton3Click },
        { "bsSkinButton4Click", &TFormClientPick::bsSkinButton4Click },
        { "bsSkinButton1Click", &TFormClientPick::bsSkinButton1Click },
        { "bsSkinButton2Click", &TFormClientPick::bsSkinButton2Click },
    };
    return handlers;
}

// The dataset events need a map of their own: their handlers take a TClientDataSet&, and one map
// cannot hold two member pointer types.
const std::map<std::string, DataSetHandler>& dataSetHandlers()
{
    static const std::map<std::string, DataSetHandler> handlers = {
        { "ClientDataSet1BeforeClose", &TFormClientPick::ClientDataSet1BeforeClose },
        { "ClientDataSet2AfterOpen", &TFormClientPick::ClientDataSet2AfterOpen },
        { "ClientDataSet2AfterScroll", &TFormClientPick::ClientDataSet2AfterScroll },
    };
    return handlers;
}

} // namespace

void TFormClientPick::Design()
{
    // A design that names a handler the form lacks is a programming error, caught by every test.
    auto bind = [this](TNotifyEvent& event, const std::string& handler) {
        const NotifyHandler method = notifyHandlers().at(handler);
        event = [this, method](TObject& sender) { (this->*method)(sender); };
    };
    auto bindDataSet = [this](std::function<void(TClientDataSet&)>& event, const std::string& handler) {
        const DataSetHandler method = dataSetHandlers().at(handler);
        event = [this, method](TClientDataSet& sender) { (this->*method)(sender); };
    };
    auto place = [](TControl& control, const char* name, TWinControl* parent, TAlign align, int left, int top,
                     int width, int height) {
        control.SetName(name);
        control.SetParent(parent);
        control.SetBounds(left, top, width, height);
        control.SetAlign(align);
    };
    auto skin = [this](TControl& control, const char* element) {
        control.SetSkinData(bsSkinData1);
        control.SetSkinDataName(element);
        control.SetDefaultFont(kArial14WindowText);
    };

    // The form.
    SetName("FormClientPick");
    SetCaption("客戶查詢");
    SetLeft(230);
    SetTop(166);
    SetClientWidth(592);
    SetClientHeight(409);
    // Smaller, the buttons of the multi-function tab's header and the memo's lines would be lost.
    SetMinClientSize(QSize(576, 324));
    SetBorderIcons(0);
    SetFont(kSansSerif11);
    bind(OnCreate, "FormCreate");
    OnClose = [this](TObject& sender, TCloseAction& action) { FormClose(sender, action); };

    // The skin store comes first so that every skinned control finds it.
    bsSkinData1 = &Create<TbsSkinData>();
    bsSkinData1->SetName("bsSkinData1");
    bsStoredSkin1 = &Create<TbsStoredSkin>();
    bsStoredSkin1->SetName("bsStoredSkin1");
    bsStoredSkin1->SetFileName("SKIN.INI");
    bsCompressedStoredSkin1 = &Create<TbsCompressedStoredSkin>();
    bsCompressedStoredSkin1->SetName("bsCompressedStoredSkin1");
    bsCompressedStoredSkin1->SetFileName("SKIN.INI");
    bsSkinData1->SetStoredSkin(bsStoredSkin1);
    bsSkinData1->SetCompressedStoredSkin(bsCompressedStoredSkin1);

    // Top bar.
    bsSkinPanel1 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel1, "bsSkinPanel1", this, alTop, 0, 0, 592, 33);
    skin(*bsSkinPanel1, "panel");
    bsSkinPanel1->SetTabOrder(0);

    // Page area.
    bsSkinPanel2 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel2, "bsSkinPanel2", this, alClient, 0, 33, 592, 335);
    skin(*bsSkinPanel2, "panel");
    bsSkinPanel2->SetTabOrder(1);

    bsSkinPageControl1 = &Create<TbsSkinPageControl>();
    place(*bsSkinPageControl1, "bsSkinPageControl1", bsSkinPanel2, alClient, 1, 1, 590, 333);
    skin(*bsSkinPageControl1, "tab");
    bsSkinPageControl1->SetDefaultFont(kArial14BtnText);
    bsSkinPageControl1->SetFont(kArial14BtnText);
    bsSkinPageControl1->SetTabHeight(20);
    bsSkinPageControl1->SetTabOrder(0);
    bsSkinPageControl1->SetTabStop(false);

    // The quick-query tab.
    bsSkinTabSheet1 = &Create<TbsSkinTabSheet>();
    bsSkinTabSheet1->SetName("bsSkinTabSheet1");
    bsSkinTabSheet1->SetPageControl(bsSkinPageControl1);
    bsSkinTabSheet1->SetCaption("快速查詢");

    bsSkinPanel4 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel4, "bsSkinPanel4", bsSkinTabSheet1, alTop, 0, 0, 588, 37);
    skin(*bsSkinPanel4, "panel");
    bsSkinPanel4->SetTabOrder(0);

    bsSkinStdLabel1 = &Create<TbsSkinStdLabel>();
    place(*bsSkinStdLabel1, "bsSkinStdLabel1", bsSkinPanel4, alNone, 56, 11, 56, 13);
    bsSkinStdLabel1->SetDefaultFont(kSansSerif11);
    bsSkinStdLabel1->SetCaption("查詢欄位");

    bsSkinComboBox1 = &Create<TbsSkinComboBox>();
    place(*bsSkinComboBox1, "bsSkinComboBox1", bsSkinPanel4, alNone, 116, 8, 120, 20);
    skin(*bsSkinComboBox1, "combobox");
    bsSkinComboBox1->SetTabOrder(0);
    bind(bsSkinComboBox1->OnChange, "bsSkinComboBox1Change");

    SearchEdit1 = &Create<TSearchEdit>();
    place(*SearchEdit1, "SearchEdit1", bsSkinPanel4, alNone, 241, 7, 121, 22);
    SearchEdit1->SetTabOrder(1);
    SearchEdit1->SetText("SearchEdit1");

    dxSpinEdit1 = &Create<TdxSpinEdit>();
    place(*dxSpinEdit1, "dxSpinEdit1", bsSkinPanel4, alNone, 8, 8, 41, 21);
    dxSpinEdit1->SetTabOrder(2);
    dxSpinEdit1->SetMinValue(1);
    dxSpinEdit1->SetMaxValue(10);
    dxSpinEdit1->SetValue(1);
    bind(dxSpinEdit1->OnChange, "dxSpinEdit1Change");

    bsSkinPanel5 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel5, "bsSkinPanel5", bsSkinTabSheet1, alClient, 185, 37, 403, 274);
    skin(*bsSkinPanel5, "panel");
    bsSkinPanel5->SetTabOrder(1);

    bsSkinScrollBar2 = &Create<TbsSkinScrollBar>();
    place(*bsSkinScrollBar2, "bsSkinScrollBar2", bsSkinPanel5, alBottom, 1, 254, 401, 19);
    skin(*bsSkinScrollBar2, "hscrollbar");
    bsSkinScrollBar2->SetKind(sbHorizontal);

    bsSkinDBGrid1 = &Create<TbsSkinDBGrid>();
    place(*bsSkinDBGrid1, "bsSkinDBGrid1", bsSkinPanel5, alClient, 1, 1, 382, 253);
    skin(*bsSkinDBGrid1, "grid");
    bsSkinDBGrid1->SetTabOrder(1);
    bsSkinDBGrid1->SetTabStop(false);

    bsSkinScrollBar5 = &Create<TbsSkinScrollBar>();
    place(*bsSkinScrollBar5, "bsSkinScrollBar5", bsSkinPanel5, alRight, 383, 1, 19, 253);
    skin(*bsSkinScrollBar5, "vscrollbar");
    bsSkinScrollBar5->SetKind(sbVertical);

    bsSkinPanel9 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel9, "bsSkinPanel9", bsSkinTabSheet1, alLeft, 0, 37, 185, 274);
    bsSkinPanel9->SetTabOrder(2);

    DBGrid1 = &Create<TDBGrid>();
    place(*DBGrid1, "DBGrid1", bsSkinPanel9, alClient, 1, 1, 183, 272);
    DBGrid1->SetTabOrder(0);
    DBGrid1->SetOptions(DBGrid1->Options() & ~dgTitles);
    DBGrid1->SetReadOnly(true);
    // The prefix is a SUBSTR of a wide column and the count a number: their declared widths would
    // give the prefix the whole grid and push the count out of sight.
    DBGrid1->SetWidthsFromTexts(true);

    // The multi-function tab.
    bsSkinTabSheet2 = &Create<TbsSkinTabSheet>();
    bsSkinTabSheet2->SetName("bsSkinTabSheet2");
    bsSkinTabSheet2->SetPageControl(bsSkinPageControl1);
    bsSkinTabSheet2->SetCaption("多功查詢");

    bsSkinPanel6 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel6, "bsSkinPanel6", bsSkinTabSheet2, alTop, 0, 0, 588, 41);
    skin(*bsSkinPanel6, "panel");
    bsSkinPanel6->SetTabOrder(0);

    bsSkinMenuSpeedButton1 = &Create<TbsSkinMenuSpeedButton>();
    place(*bsSkinMenuSpeedButton1, "bsSkinMenuSpeedButton1", bsSkinPanel6, alNone, 373, 8, 67, 25);
    skin(*bsSkinMenuSpeedButton1, "toolmenubutton");
    bsSkinMenuSpeedButton1->SetCaption("加上條件");

    bsSkinStdLabel2 = &Create<TbsSkinStdLabel>();
    place(*bsSkinStdLabel2, "bsSkinStdLabel2", bsSkinPanel6, alNone, 8, 11, 56, 13);
    bsSkinStdLabel2->SetDefaultFont(kSansSerif11);
    bsSkinStdLabel2->SetCaption("查詢欄位");

    bsSkinComboBox2 = &Create<TbsSkinComboBox>();
    place(*bsSkinComboBox2, "bsSkinComboBox2", bsSkinPanel6, alNone, 59, 9, 120, 20);
    skin(*bsSkinComboBox2, "combobox");
    bsSkinComboBox2->SetTabOrder(0);

    bsSkinComboBox3 = &Create<TbsSkinComboBox>();
    place(*bsSkinComboBox3, "bsSkinComboBox3", bsSkinPanel6, alNone, 185, 9, 72, 20);
    skin(*bsSkinComboBox3, "combobox");
    bsSkinComboBox3->SetTabOrder(1);
    for (const char* op : { "=", ">", "<", ">=", "<=", "<>", "Like", "Not Like" })
        bsSkinComboBox3->Items().Add(op);
    bsSkinComboBox3->SetText("=");
    bsSkinComboBox3->SetItemIndex(0);

    bsSkinButton3 = &Create<TbsSkinButton>();
    place(*bsSkinButton3, "bsSkinButton3", bsSkinPanel6, alNone, 443, 8, 59, 25);
    skin(*bsSkinButton3, "button");
    bsSkinButton3->SetTabOrder(2);
    bsSkinButton3->SetCaption("查詢");
    bind(bsSkinButton3->OnClick, "bsSkinButton3Click");

    bsSkinEdit1 = &Create<TbsSkinEdit>();
    place(*bsSkinEdit1, "bsSkinEdit1", bsSkinPanel6, alNone, 264, 9, 105, 20);
    skin(*bsSkinEdit1, "edit");
    bsSkinEdit1->SetFont(kArial14WindowText);
    bsSkinEdit1->SetTabOrder(3);

    bsSkinButton4 = &Create<TbsSkinButton>();
    place(*bsSkinButton4, "bsSkinButton4", bsSkinPanel6, alNone, 505, 8, 59, 25);
    skin(*bsSkinButton4, "button");
    bsSkinButton4->SetTabOrder(4);
    bsSkinButton4->SetCaption("重設");
    bind(bsSkinButton4->OnClick, "bsSkinButton4Click");

    bsSkinPanel7 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel7, "bsSkinPanel7", bsSkinTabSheet2, alClient, 0, 41, 588, 135);
    bsSkinPanel7->SetTabOrder(1);

    Memo1 = &Create<TMemo>();
    place(*Memo1, "Memo1", bsSkinPanel7, alClient, 1, 1, 586, 133);
    Memo1->SetTabOrder(0);
    Memo1->SetWordWrap(true);

    bsSkinPanel8 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel8, "bsSkinPanel8", bsSkinTabSheet2, alBottom, 0, 176, 588, 135);
    bsSkinPanel8->SetTabOrder(2);

    bsSkinDBGrid2 = &Create<TbsSkinDBGrid>();
    place(*bsSkinDBGrid2, "bsSkinDBGrid2", bsSkinPanel8, alClient, 1, 1, 567, 113);
    skin(*bsSkinDBGrid2, "grid");
    bsSkinDBGrid2->SetTabOrder(0);

    bsSkinScrollBar3 = &Create<TbsSkinScrollBar>();
    place(*bsSkinScrollBar3, "bsSkinScrollBar3", bsSkinPanel8, alRight, 568, 1, 19, 113);
    skin(*bsSkinScrollBar3, "vscrollbar");
    bsSkinScrollBar3->SetKind(sbVertical);

    bsSkinScrollBar4 = &Create<TbsSkinScrollBar>();
    place(*bsSkinScrollBar4, "bsSkinScrollBar4", bsSkinPanel8, alBottom, 1, 114, 586, 20);
    skin(*bsSkinScrollBar4, "hscrollbar");
    bsSkinScrollBar4->SetKind(sbHorizontal);

    // Button bar.
    bsSkinPanel3 = &Create<TbsSkinPanel>();
    place(*bsSkinPanel3, "bsSkinPanel3", this, alBottom, 0, 368, 592, 41);
    skin(*bsSkinPanel3, "panel");
    bsSkinPanel3->SetTabOrder(2);

    bsSkinButton1 = &Create<TbsSkinButton>();
    place(*bsSkinButton1, "bsSkinButton1", bsSkinPanel3, alNone, 208, 8, 75, 25);
    skin(*bsSkinButton1, "button");
    bsSkinButton1->SetTabOrder(0);
    bsSkinButton1->SetCaption("確定");
    bind(bsSkinButton1->OnClick, "bsSkinButton1Click");

    bsSkinButton2 = &Create<TbsSkinButton>();
    place(*bsSkinButton2, "bsSkinButton2", bsSkinPanel3, alNone, 304, 8, 75, 25);
    skin(*bsSkinButton2, "button");
    bsSkinButton2->SetTabOrder(1);
    bsSkinButton2->SetCaption("取消");
    bind(bsSkinButton2->OnClick, "bsSkinButton2Click");

    // The skinned frame and the popup menu.
    bsBusinessSkinForm1 = &Create<TbsBusinessSkinForm>(*this);
    bsBusinessSkinForm1->SetName("bsBusinessSkinForm1");
    bsBusinessSkinForm1->SetSkinData(bsSkinData1);
    bsBusinessSkinForm1->SetMenusSkinData(bsSkinData1);
    bsBusinessSkinForm1->SetBorderIcons(bsbiSystemMenu | bsbiMinimize | bsbiMaximize | bsbiRollUp);

    bsSkinPopupMenu1 = &Create<TbsSkinPopupMenu>();
    bsSkinPopupMenu1->SetName("bsSkinPopupMenu1");
    auto menuItem = [this](const char* name, const char* caption) {
        TMenuItem& item = Create<TMenuItem>();
        item.SetName(name);
        item.SetCaption(caption);
        bsSkinPopupMenu1->Add(item);
        return &item;
    };
    WHERE1 = menuItem("WHERE1", "WHERE");
    AND1 = menuItem("AND1", "AND");
    OR1 = menuItem("OR1", "OR");
    bind(WHERE1->OnClick, "WHERE1Click");
    bind(AND1->OnClick, "AND1Click");
    bind(OR1->OnClick, "OR1Click");
    bsSkinMenuSpeedButton1->SetSkinPopupMenu(bsSkinPopupMenu1);

    // The data components.
    DCOMConnection1 = std::make_unique<TDCOMConnection>("DCOMConnection1");
    DCOMConnection1->SetServerGUID(kServerGUID);
    DCOMConnection1->SetServerName(kServerName);
    if (DesignServerWrapper())
        DCOMConnection1->SetServerWrapper(DesignServerWrapper());
    // A statement that takes long shows the wait cursor, then what the dialog waits for; the dialog
    // keeps painting meanwhile, and "取消" or the window's close ends the wait and the dialog.
    DCOMConnection1->SetCallRunner([this](std::function<void()> call, const std::function<void()>& abandon) {
        BlockingCallWait wait;
        wait.text = "查詢中… %1 秒";
        wait.window = Widget();
        wait.cancelControls = { bsSkinButton2->Widget() };
        RunBlockingCall(std::move(call), abandon, wait);
    });

    ClientDataSet1 = std::make_unique<TClientDataSet>("ClientDataSet1");
    ClientDataSet1->SetRemoteServer(DCOMConnection1.get());
    ClientDataSet1->SetProviderName("DataSetProvider1");
    DeclareCustomerFields(*ClientDataSet1);
    bindDataSet(ClientDataSet1->BeforeClose, "ClientDataSet1BeforeClose");
    DataSource1 = std::make_unique<TDataSource>("DataSource1");
    DataSource1->SetDataSet(ClientDataSet1.get());

    ClientDataSet2 = std::make_unique<TClientDataSet>("ClientDataSet2");
    ClientDataSet2->SetRemoteServer(DCOMConnection1.get());
    ClientDataSet2->SetProviderName("DataSetProvider2");
    bindDataSet(ClientDataSet2->AfterOpen, "ClientDataSet2AfterOpen");
    bindDataSet(ClientDataSet2->AfterScroll, "ClientDataSet2AfterScroll");
    DataSource2 = std::make_unique<TDataSource>("DataSource2");
    DataSource2->SetDataSet(ClientDataSet2.get());

    CDS_Field = std::make_unique<TClientDataSet>("CDS_Field");

    // Bindings of the controls to the data.
    SearchEdit1->SetDataSource(DataSource1.get());
    bsSkinDBGrid1->SetDataSource(DataSource1.get());
    bsSkinDBGrid1->SetHScrollBar(bsSkinScrollBar2);
    bsSkinDBGrid1->SetVScrollBar(bsSkinScrollBar5);
    for (const char* column : { "CUST_ID", "CUST_NAME", "CUST_SNAME", "CUST_CLASSID", "CUST_CLASSNAME", "SALES_ID",
             "SALES_NAME", "TEL_1", "FAX" })
        bsSkinDBGrid1->Columns().Add(column);
    bsSkinDBGrid2->SetDataSource(DataSource1.get());
    bsSkinDBGrid2->SetHScrollBar(bsSkinScrollBar4);
    bsSkinDBGrid2->SetVScrollBar(bsSkinScrollBar3);
    DBGrid1->SetDataSource(DataSource2.get());

    // What a screen reader says of the controls that no caption or label beside them names, or whose
    // label two of them share; and what each control does.
    auto speak = [](TControl& control, const char* name, const char* description) {
        if (*name)
            SetAccessibleName(control, name);
        SetAccessibleDescription(control, description);
    };
    speak(*bsSkinPageControl1, "查詢方式", "切換快速查詢與多功查詢（Ctrl+Tab、Ctrl+Shift+Tab）");
    speak(*bsSkinComboBox1, "", "選擇依哪一欄的前置文字分組");
    speak(*dxSpinEdit1, "前置字數", "分組所取的前置字數");
    speak(*SearchEdit1, "搜尋", "輸入文字，跳到第一位以此開頭的客戶");
    speak(*DBGrid1, "群組", "前置文字與客戶數；選一組列出其客戶");
    speak(*bsSkinDBGrid1, "客戶", "所選群組或搜尋到的客戶；按確定選取目前的客戶");
    speak(*bsSkinComboBox2, "條件欄位", "條件所比較的欄位");
    speak(*bsSkinComboBox3, "比較", "條件的比較方式");
    speak(*bsSkinEdit1, "條件值", "條件所比較的值；Alt+下移鍵或功能表鍵開啟加上條件");
    speak(*bsSkinMenuSpeedButton1, "", "把條件以 WHERE、AND 或 OR 加進條件敘述");
    speak(*bsSkinButton3, "", "以條件敘述查詢客戶");
    speak(*bsSkinButton4, "", "清除條件敘述與查詢結果");
    speak(*Memo1, "條件敘述", "查詢的條件敘述，可直接編寫；Alt+下移鍵或功能表鍵開啟加上條件");
    speak(*bsSkinDBGrid2, "查詢結果", "符合條件的客戶；按確定選取目前的客戶");
    speak(*bsSkinButton1, "", "選取目前的客戶並關閉");
    speak(*bsSkinButton2, "", "不選取客戶而關閉");
    // The condition menu has no tab stop: the keyboard opens it from the value and the statement.
    bsSkinMenuSpeedButton1->AddMenuKeyControl(*bsSkinEdit1);
    bsSkinMenuSpeedButton1->AddMenuKeyControl(*Memo1);

    bsSkinPageControl1->SetActivePage(bsSkinTabSheet1);
    SetActiveControl(bsSkinComboBox1);

    // Connected on: the connection opens once the whole design has been read.
    DCOMConnection1->Open();
}

} // namespace clientpick
