/*
 * Lists the addresses that ServerBrowser reports as hidden and lets the user unhide any number of
 * them at once. The constructor builds the list and buttons, then calls fill(). Unhide sends the
 * selected addresses back to the browser and calls fill() again, so the list always mirrors the
 * browser's current set. Close rejects the dialog.
 */
#include "browser/ui/hiddenserversdialog.h"

#include "browser/serverbrowser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvex {

HiddenServersDialog::HiddenServersDialog(ServerBrowser& browser, QWidget* parent)
    : QDialog(parent), m_browser(browser) {
    setObjectName(QStringLiteral("HiddenServersDialog"));
    setWindowTitle(QStringLiteral("Hidden servers"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Servers kept out of the lists:"), this);
    layout->addWidget(label);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("HiddenServersList"));
    m_list->setAccessibleName(QStringLiteral("Hidden servers"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformItemSizes(true);
    label->setBuddy(m_list);
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_unhide = buttons->addButton(QStringLiteral("&Unhide"), QDialogButtonBox::ActionRole);
    m_unhide->setObjectName(QStringLiteral("UnhideServerButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_unhide, &QPushButton::clicked, this, &HiddenServersDialog::unhideSelected);
    // Unhide is enabled only while at least one address is selected.
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_unhide->setEnabled(!m_list->selectedItems().isEmpty()); });
    fill();
}

void HiddenServersDialog::fill() {
    m_list->clear();
    for (const std::string& address : m_browser.hiddenServers())
        m_list->addItem(QString::fromLatin1(address));
    // Selecting the first row makes Unhide usable at once. An empty list leaves no selection, so
    // Unhide is disabled.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    m_unhide->setEnabled(!m_list->selectedItems().isEmpty());
}

void HiddenServersDialog::unhideSelected() {
    std::vector<std::string> addresses;
    for (const QListWidgetItem* item : m_list->selectedItems())
        addresses.push_back(item->text().toLatin1().toStdString());
    m_browser.unhideServers(addresses);
    // The list is rebuilt from the browser instead of removing rows here, so it shows whatever the
    // browser still holds as hidden.
    fill();
}

} // namespace korvex
