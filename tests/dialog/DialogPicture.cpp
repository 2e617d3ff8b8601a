// dialog-picture OUTDIR: renders the real dialog, both tabs, on a demo database to
// OUTDIR/dialog-quick.png and OUTDIR/dialog-multi.png (run under QT_QPA_PLATFORM=offscreen).
#include <cstdio>
#include <string>

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include "dialog/FrmClientPick.h"
#include "framework/TApplication.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinTabSheet.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/DemoDatabase.h"

// Returns 2 on a wrong argument count, 1 when either picture could not be saved and 0 when both
// were.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog-picture OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    // A platform chosen in the environment wins. Qt loads its platform plugin when QApplication is
    // constructed, so the default has to be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    using namespace clientpick;

    // Declared before the dialog, so that it is destroyed after it. The registration has to exist
    // before the dialog is created, as its creation fails without one.
    testing::DemoDatabase database(2000);
    testing::registerInprocServer(database.folder() + "/config", database.path());
    Application().SetExeName(database.folder() + "/host");
    Application().SetExceptionDisplay(
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });

    TFormClientPick dialog;
    dialog.Show();
    // Runs the event loop so that pending layout and painting are done before the window is
    // grabbed.
    QTest::qWait(200);
    dialog.bsSkinComboBox1->SetItemIndex(1);
    QTest::qWait(100);
    QWidget* window = dialog.Widget()->window();
    bool ok = window->grab().save(QString::fromStdString(out + "/dialog-quick.png"));

    dialog.bsSkinPageControl1->SetActivePage(dialog.bsSkinTabSheet2);
    dialog.bsSkinComboBox2->SetItemIndex(1);
    // Index 6 is "Like", the operator that gives the % in the text below its meaning.
    dialog.bsSkinComboBox3->SetItemIndex(6);
    dialog.bsSkinEdit1->SetText("台北%");
    dialog.WHERE1Click(dialog);
    dialog.bsSkinButton3->Click();
    QTest::qWait(200);
    // The save stands left of the &&, so the second picture is written even when the first one
    // failed.
    ok = window->grab().save(QString::fromStdString(out + "/dialog-multi.png")) && ok;
    dialog.SetModalResult(mrCancel);
    return ok ? 0 : 1;
}
