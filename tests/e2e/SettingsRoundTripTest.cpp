// The operator's choices outlive the dialog: a host shows it through the library, the operator
// changes the grouping field and the prefix length, moves to a group and confirms; the next dialog
// opens on the same field, length and group. Every statement goes to clientpick-server over HTTP.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/ClassRegistration.h"
#include "tests/support/DemoDatabase.h"
#include "tests/support/HostLibrary.h"
#include "tests/support/ServerProcess.h"

namespace clientpick::testing {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

template <class T> T* child(QWidget& dialog, const char* control, const char* part)
{
    QWidget* widget = dialog.findChild<QWidget*>(control);
    return widget ? widget->findChild<T*>(part) : nullptr;
}

// The text of the current row's first column in a grid.
std::string currentFirstColumn(QAbstractItemView& grid)
{
    return grid.model()->index(grid.currentIndex().row(), 0).data().toString().toStdString();
}

// The entry that the selector shows, as its drop-down list highlights it (the selector draws its text
// itself); the list is closed again.
std::string shownEntry(QWidget& dialog, const char* selector)
{
    QWidget* view = dialog.findChild<QWidget*>(selector);
    if (!view)
        return "(no selector)";
    QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* list = w->objectName() == "dropdown" && w->isVisible() ? w->findChild<QListWidget*>("list") : nullptr;
        if (!list)
            continue;
        const std::string entry = list->currentItem() ? list->currentItem()->text().toStdString() : "";
        QTest::keyClick(list, Qt::Key_Escape);
        return entry;
    }
    return "(no drop-down list)";
}

std::vector<std::string> lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class SettingsRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_library.loaded()) << m_library.error();
        m_folder = makeTempFolder("clientpick-e2e");
        m_log = m_folder + "/statements.log";
        m_server = std::make_unique<ServerProcess>(
            m_database.path(), std::vector<std::string> { "--log-statements", m_log });
        ASSERT_NE(m_server->port(), 0) << "the server did not start";
        registerRemoteServer(m_folder + "/config", m_server->address());
        std::filesystem::remove(hostSettingsFile());
    }
    void TearDown() override
    {
        m_server.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        std::filesystem::remove(hostSettingsFile(), ec);
    }

    DemoDatabase m_database { 300 };
    HostLibrary m_library;
    std::string m_folder;
    std::string m_log;
    std::unique_ptr<ServerProcess> m_server;
};

TEST_F(SettingsRoundTrip, theNextDialogOpensOnTheFieldLengthAndGroupOfTheConfirmedOne)
{
    std::string chosenGroup, chosenCustomer;
    whenShown([&](QWidget& dialog) {
        auto* length = child<QLineEdit>(dialog, "dxSpinEdit1", "text");
        auto* groups = child<QAbstractItemView>(dialog, "DBGrid1", "view");
        auto* customers = child<QAbstractItemView>(dialog, "bsSkinDBGrid1", "view");
        ASSERT_TRUE(length && groups && customers);
        QWidget* field = dialog.findChild<QWidget*>("bsSkinComboBox1");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Down); // from CUST_ID to CUST_NAME
        length->setFocus();
        QTest::keyClick(length, Qt::Key_Up); // from 1 to 2
        groups->setFocus();
        QTest::keyClick(groups, Qt::Key_Down);
        QTest::keyClick(groups, Qt::Key_Down);
        chosenGroup = currentFirstColumn(*groups);
        chosenCustomer = currentFirstColumn(*customers);
        click(dialog, "bsSkinButton1");
    });
    const std::int32_t confirmed = m_library.ShowSearch();
    const std::string stored = readFile(hostSettingsFile());
    std::string restoredField, restoredLength, restoredGroup;
    whenShown([&](QWidget& dialog) {
        auto* length = child<QLineEdit>(dialog, "dxSpinEdit1", "text");
        auto* groups = child<QAbstractItemView>(dialog, "DBGrid1", "view");
        ASSERT_TRUE(length && groups);
        restoredField = shownEntry(dialog, "bsSkinComboBox1");
        restoredLength = length->text().toStdString();
        restoredGroup = currentFirstColumn(*groups);
        click(dialog, "bsSkinButton2");
    });

    const std::int32_t cancelled = m_library.ShowSearch();

    EXPECT_EQ(confirmed, -1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_STREQ(m_library.GetLastErrorText(), "");
    ASSERT_FALSE(chosenGroup.empty());
    EXPECT_EQ(stored, "[FormClientPick]\nFLENGTH=2\nFieldindex1=1\nFieldindex2=0\nLOCID=" + chosenGroup + "\n");
    EXPECT_EQ(restoredField, "CUST_NAME");
    EXPECT_EQ(restoredLength, "2");
    EXPECT_EQ(restoredGroup, chosenGroup);
    EXPECT_FALSE(chosenCustomer.empty());
    EXPECT_EQ(m_library.GetID(), chosenCustomer);
    // The server saw the second start-up open the stored field's groups and end on the stored group.
    m_server->stop();
    std::vector<std::string> log = lines(m_log);
    // Statements only: the reset calls that closing a list sends carry no text.
    std::erase_if(log, [](const std::string& line) { return line.find("SELECT") == std::string::npos; });
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().ends_with(
        "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '" + chosenGroup + "' ORDER BY CUST_NAME"))
        << log.back();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.ends_with(
            "SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) ORDER BY 1");
    }));
}

} // namespace
} // namespace clientpick::testing
