#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dialog/FrmClientPick.h"
#include "tests/support/DemoDatabase.h"

namespace clientpick::testing {

// A demo database of the test process's own, a class registration of the in-process provider module
// on it, a folder of the test's own for the settings file (the "host executable" lives there), and
// every statement that reaches the server recorded.
class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Creates a dialog as ShowSearch does (design, connection, start-up).
    std::unique_ptr<TFormClientPick> createDialog();

    // The settings file of the first dialog.
    std::string settingsFile() const { return m_folder + "/FormClientPick.ini"; }
    const std::string& folder() const { return m_folder; }
    static DemoDatabase& database() { return *s_database; }

    // Runs ShowModal on the dialog and, once its loop runs, calls `whileShown`; returns the result.
    static int showModal(TFormClientPick& dialog, const std::function<void()>& whileShown);

private:
    static DemoDatabase* s_database;
    std::string m_folder;
};

// A DialogTest with a dialog created for each test, as ShowSearch creates it.
class CreatedDialogTest : public DialogTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<TFormClientPick> dialog;
};

// The widget of a component of the dialog, found by its object name.
QWidget* widgetNamed(TFormClientPick& dialog, const char* name);

// Clicks the tab at index of the dialog's page control, as the operator does.
void clickPageTab(const TFormClientPick& dialog, int index);

// Shows the multi-function tab, puts statement into its memo and presses "查詢".
void pressQueryWith(const TFormClientPick& dialog, const std::string& statement);

} // namespace clientpick::testing
