#include "host/HostWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/ClientPickLibrary.h"

namespace clientpick::host {

HostWindow::HostWindow(const ClientPickLibrary& library, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
{
    setObjectName("HostWindow");
    setWindowTitle(QString::fromUtf8("銷貨單"));

    m_customerId = new QLineEdit(this);
    m_customerId->setObjectName("CustomerId");
    m_customerId->setReadOnly(true);
    auto* pick = new QPushButton(QString::fromUtf8("選擇客戶..."), this);
    pick->setObjectName("PickCustomer");
    m_status = new QLabel(this);
    m_status->setObjectName("Status");

    auto* row = new QHBoxLayout;
    row->addWidget(m_customerId, 1);
    row->addWidget(pick);
    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("客戶編號"), row);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addStretch(1);
    resize(420, 140);

    connect(pick, &QPushButton::clicked, this, &HostWindow::pickCustomer);
}

void HostWindow::pickCustomer()
{
    if (m_library.showSearch() != 0) {
        m_customerId->setText(QString::fromLocal8Bit(m_library.getId()));
        m_status->clear();
    } else if (*m_library.lastErrorText()) {
        m_status->setText(QString::fromLocal8Bit(m_library.lastErrorText()));
    }
}

} // namespace clientpick::host
