/*
 * Shows an open area as a searchable list of entries, with buttons to add one, manage devices or
 * users, export and lock. Entries travel in two steps: syncEntries() rebuilds the rows when the
 * version of the screen's list has changed, then filter() hides those that miss the search and
 * fits the height. Both steps rely on row i standing for entry i, so the rows must not be sorted
 * or moved on their own. Clicks go to SafeScreen, which holds the entries and the state.
 */
#include "pages/safe/safe_entry_list_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include "services/safe/safe_service.h"
#include "widgets/controls/svg_icon.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

SafeEntryListView::SafeEntryListView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeEntryListView"));
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    m_heading = safe_widgets::label(QString(), safe_widgets::Kind::Heading, this);
    m_heading->setObjectName(QStringLiteral("safeAreaHeading"));
    layout->addWidget(m_heading);
    m_empty = safe_widgets::label(QString(), safe_widgets::Kind::Large, this);
    m_empty->setObjectName(QStringLiteral("safeEntriesEmpty"));
    layout->addWidget(m_empty);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("safeEntries"));
    // Thousands of entries: one view of uniform rows, not a widget per entry.
    m_list->setUniformItemSizes(true);
    // The list never scrolls by itself: filter() gives it a fixed height with room for the rows
    // shown.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setIconSize(QSize(22, 22));
    m_list->setSpacing(2);
    m_list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid palette(mid); border-radius: 12px;"
                                         " background: transparent; } QListWidget::item { padding: 10px; }"));
    // The row carries the entry's index, not the entry. The bounds check covers a click on a row
    // that outlived a shorter list, where at() would go out of range.
    connect(m_list, &QListWidget::itemClicked, &screen, [this](QListWidgetItem *item) {
        const int index = item->data(Qt::UserRole).toInt();
        const auto &entries = m_screen.entries().list();
        if (index >= 0 && index < entries.size())
            m_screen.selectEntry(entries.at(index));
    });
    layout->addWidget(m_list);
    m_add = safe_widgets::outlined(QStringLiteral("Aggiungi password o nota"), QStringLiteral("add"), this);
    m_add->setObjectName(QStringLiteral("safeAdd"));
    // No entry passed means a new one; the entry view passes the selected entry to the same call
    // to change it.
    connect(m_add, &QPushButton::clicked, &screen, [&screen] { screen.edit(std::nullopt); });
    layout->addSpacing(8);
    layout->addWidget(m_add);
    m_devices = safe_widgets::outlined(QString(), QStringLiteral("devices"), this);
    m_devices->setObjectName(QStringLiteral("safeDevices"));
    connect(m_devices, &QPushButton::clicked, &screen, &SafeScreen::showDevices);
    layout->addWidget(m_devices);
    m_export = new QWidget(this);
    m_export->setObjectName(QStringLiteral("safeExport"));
    QVBoxLayout *exportColumn = safe_widgets::column(m_export, 10);
    exportColumn->addWidget(
        safe_widgets::label(QStringLiteral("Il file JSON contiene tutte le password e le note di questa area in "
                                           "chiaro, anche quelle escluse dalla ricerca. Chi possiede il file può "
                                           "leggerle."),
                            safe_widgets::Kind::Body, m_export));
    m_exportFile = safe_widgets::filled(QStringLiteral("Esporta file in chiaro"), QStringLiteral("download"), m_export);
    m_exportFile->setObjectName(QStringLiteral("safeExportFile"));
    connect(m_exportFile, &QPushButton::clicked, &screen, &SafeScreen::exportEntries);
    exportColumn->addWidget(m_exportFile);
    m_exportCancel = safe_widgets::outlined(QStringLiteral("Annulla esportazione"), {}, m_export);
    m_exportCancel->setObjectName(QStringLiteral("safeExportCancel"));
    connect(m_exportCancel, &QPushButton::clicked, &screen, &SafeScreen::disarmExport);
    exportColumn->addWidget(m_exportCancel);
    layout->addWidget(m_export);
    // Not kept as a member because refresh() never changes it: unlike the other buttons, this view
    // leaves it enabled while the screen is busy.
    auto *lockButton = safe_widgets::outlined(QStringLiteral("Blocca e cambia area"), QStringLiteral("lock"), this);
    lockButton->setObjectName(QStringLiteral("safeLockAndSwitch"));
    connect(lockButton, &QPushButton::clicked, &screen, &SafeScreen::lock);
    layout->addWidget(lockButton);
}

// Adds one row per entry in list order, hidden ones included, so that a new search needs just
// filter() and no rebuild.
void SafeEntryListView::fill()
{
    const QList<SafeEntry> &entries = m_screen.entries().list();
    m_list->clear();
    // Drawn once and shared by the rows, since rendering it for each entry would be repeated work
    // on a long list.
    const QIcon key(iconPixmap(QStringLiteral("key"), palette().color(QPalette::WindowText), 22));
    for (int i = 0; i < entries.size(); ++i) {
        const auto &content = entries.at(i).content();
        QString text = QString::fromUtf8(content.title());
        const QString username = QString::fromUtf8(content.username());
        // The username goes on a second line: title "Mail" and username "info" give "Mail\ninfo".
        // Without a username the text is the title alone.
        if (!username.isEmpty())
            text += QLatin1Char('\n') + username;
        auto *item = new QListWidgetItem(key, text, m_list);
        item->setData(Qt::UserRole, i);
    }
    // Recorded at the end of the fill, so that syncEntries() skips the work until the version
    // moves again.
    m_filled = m_screen.entries().version();
}

// Must run after syncEntries(): it walks the rows but reads entries.at(i), which would go out of
// range if the list had shrunk since the last fill.
void SafeEntryListView::filter()
{
    const QList<SafeEntry> &entries = m_screen.entries().list();
    int shown = 0;
    for (int i = 0; i < m_list->count(); ++i) {
        const bool match = m_screen.matchesSearch(entries.at(i));
        m_list->setRowHidden(i, !match);
        shown += match ? 1 : 0;
    }
    // Set even when rows are shown, since the label is then hidden. An area without entries and a
    // search without matches get different messages.
    m_empty->setText(entries.isEmpty() ? QStringLiteral("Nessuna password o nota salvata.")
                                         : QStringLiteral("Nessun risultato."));
    m_empty->setVisible(shown == 0);
    m_list->setVisible(shown > 0);
    // Rows are uniform, so the first one stands for them all. With a row hint of 40 and the
    // spacing of 2, a row takes 44; three shown rows with a frame of 1 make 3 * 44 + 2 + 4 = 138.
    const int row = m_list->count() > 0 ? m_list->sizeHintForRow(0) + 2 * m_list->spacing() : 0;
    m_list->setFixedHeight(shown * row + 2 * m_list->frameWidth() + 4);
}

// Compares versions instead of contents, so a refresh that changes just the search or the busy
// state keeps the rows. followWipe() uses it too, to drop the rows without a full refresh.
void SafeEntryListView::syncEntries()
{
    if (m_filled != m_screen.entries().version())
        fill();
}

void SafeEntryListView::refresh()
{
    const SafeScreen::State &s = m_screen.state();
    const SafeSession &safe = m_screen.session();
    // First: a list left by a lock empties as it goes.
    syncEntries();
    // Everything below reads the open area, so it must stop here when there is none; texts and
    // buttons keep their earlier state.
    if (!safe.openArea())
        return;
    const bool personal = safe.openArea()->ownerId().has_value();
    m_heading->setText(personal ? QStringLiteral("Area personale") : QStringLiteral("Area aziendale"));
    filter();
    m_list->setEnabled(!s.busy);
    m_add->setVisible(safe.openArea()->writable());
    m_add->setEnabled(!s.busy);
    const bool account = m_screen.accountMode();
    m_devices->setText(account ? QStringLiteral("Utenti autorizzati") : QStringLiteral("Dispositivi e accessi"));
    // Needs "admin" access. In account mode the button opens the list of users, which a personal
    // area does not offer; in device mode it shows for personal areas too.
    m_devices->setVisible(safe.openArea()->access() == QLatin1String("admin") && (!account || !personal));
    m_devices->setEnabled(!s.busy);
    // The warning and its two buttons stay hidden until an export is armed, so the plain-text file
    // takes a second, separate click.
    m_export->setVisible(m_screen.exporting().armed());
    m_exportFile->setEnabled(!s.busy);
    m_exportCancel->setEnabled(!s.busy);
}
