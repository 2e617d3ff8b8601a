#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace clientpick::host {

class ClientPickLibrary;

// A small customer form of a host business application: a customer field filled through the
// ClientPick dialog.
class HostWindow : public QWidget {
public:
    explicit HostWindow(const ClientPickLibrary& library, QWidget* parent = nullptr);

    // Opens the customer search dialog and puts the confirmed customer into the field.
    void pickCustomer();

private:
    const ClientPickLibrary& m_library;
    QLineEdit* m_customerId = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace clientpick::host
