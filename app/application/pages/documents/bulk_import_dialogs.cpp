/*
 * Two dialogs for the document import, each a plain QDialog wrapped in an awaitable ask(). A click
 * first stores the decision in m_choice and then calls accept(); the accepted handler copies it
 * into a shared result, which ask() returns once the dialog has been shown and closed. Closing
 * without accepting leaves that result at its default, so callers read "no decision" from an empty
 * value rather than from a separate flag. The customer search also rebuilds its entries on every
 * change of the search text.
 */
#include "pages/documents/bulk_import_dialogs.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Builds a wide button whose icon, title and wrapped explanation are child widgets in a layout,
// because QPushButton itself draws only one icon and one text. The button has no text of its own;
// the object name tells the two modes apart.
QPushButton *modeButton(const QString &icon, const QString &title, const QString &explanation, const QString &name,
                        QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent));
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(64);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(12, 8, 12, 8);
    auto *glyph = new QLabel(button);
    glyph->setPixmap(iconPixmap(icon, theme.primary, 24));
    row->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->addWidget(new Text(title, textStyleOf(15, QFont::DemiBold)));
    auto *note = new Text(explanation, textStyleOf(13, QFont::Normal));
    note->setWordWrap(true);
    texts->addWidget(note);
    row->addLayout(texts, 1);
    // Without this the icon and labels would sit over the button as separate mouse targets. The
    // loop has to follow addLayout(): the two texts are created without a parent and become
    // children of the button only when their layout joins the row, so an earlier findChildren()
    // would miss them.
    for (QWidget *child : button->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

} // namespace

FolderModeDialog::FolderModeDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("folderModeDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Come vuoi importare questa cartella?")));
    setMinimumWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(new Text(QStringLiteral("Come vuoi importare questa cartella?"), textStyleOf(18, QFont::DemiBold)));
    // The choice is set before accept(), because accept() emits the signal on which ask() reads
    // it.
    const auto choose = [this](FolderImportMode mode) {
        m_choice = mode;
        accept();
    };
    QPushButton *customer = modeButton(QStringLiteral("person"), QStringLiteral("Cartella di un cliente"),
                                       QStringLiteral("Il nome della cartella selezionata identifica il cliente."),
                                       QStringLiteral("customerFolderMode"), this);
    connect(customer, &QPushButton::clicked, this, [choose] { choose(FolderImportMode::customerFolder); });
    layout->addWidget(customer);
    QPushButton *parentFolder = modeButton(QStringLiteral("folder"), QStringLiteral("Cartella madre"),
                                           QStringLiteral("Ogni prima sottocartella identifica un cliente diverso."),
                                           QStringLiteral("parentFolderMode"), this);
    connect(parentFolder, &QPushButton::clicked, this, [choose] { choose(FolderImportMode::parentFolder); });
    layout->addWidget(parentFolder);
}

// The result lives in a shared optional held by both the coroutine and the handler, so nothing is
// read from the dialog after the await. Dismissal emits no accepted signal and the optional stays
// empty.
QCoro::Task<std::optional<FolderImportMode>> FolderModeDialog::ask(QWidget *parent)
{
    auto *dialog = new FolderModeDialog(parent);
    auto choice = std::make_shared<std::optional<FolderImportMode>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, choice] { *choice = dialog->choice(); });
    auto showing = showInWindowDialog(dialog);
    co_await std::move(showing);
    co_return *choice;
}

CustomerSearchDialog::CustomerSearchDialog(QList<CustomerMatch> customers, std::optional<QString> currentId,
                                           QWidget *parent)
    : QDialog(parent), m_customers(std::move(customers)), m_currentId(std::move(currentId))
{
    setObjectName(QStringLiteral("customerSearchDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Cerca cliente")));
    resize(620, 520);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(new Text(QStringLiteral("Cerca cliente"), textStyleOf(18, QFont::DemiBold)));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("customerSearchField"));
    m_search->setPlaceholderText(translateUiLiteral(QStringLiteral("Nome, cognome o azienda...")));
    m_search->setAccessibleName(translateUiLiteral(QStringLiteral("Cerca cliente")));
    m_search->addAction(QIcon(iconPixmap(QStringLiteral("search"), theme.hint, 18)), QLineEdit::LeadingPosition);
    // Fires for typed and programmatic changes alike, so the entries follow the field either way.
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    layout->addWidget(m_search);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent since setWidget() hands it to the scroll area. Its layout is
    // installed before that call, as QScrollArea requires for the content to be sized properly.
    m_entriesHolder = new QWidget;
    m_entriesHolder->setObjectName(QStringLiteral("customerSearchEntries"));
    m_entries = new QVBoxLayout(m_entriesHolder);
    m_entries->setContentsMargins(0, 0, 0, 0);
    m_entries->setSpacing(0);
    scroll->setWidget(m_entriesHolder);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    // Removal is offered only when the row already has a customer. It sets the remove flag and
    // leaves the customer empty, which keeps it distinct from a cancel, where both stay at their
    // defaults.
    if (m_currentId) {
        auto *remove = new QPushButton(translateUiLiteral(QStringLiteral("Rimuovi associazione")), this);
        remove->setObjectName(QStringLiteral("removeCustomer"));
        connect(remove, &QPushButton::clicked, this, [this] {
            m_choice.remove = true;
            accept();
        });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    auto *cancel = new QPushButton(translateUiLiteral(QStringLiteral("Annulla")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The signal reports changes only, so the first list is filled by hand. This needs the search
    // field and the entries layout to exist already.
    refresh();
    m_search->setFocus();
}

// Rebuilds the whole list from the current search text: old entries go first, then m_shown is
// replaced, then one button per match is added.
void CustomerSearchDialog::refresh()
{
    // Deleting a layout item does not delete its widget, so the widget goes separately and first,
    // while the item can still name it. For the closing stretch widget() is null and the delete
    // does nothing.
    while (QLayoutItem *item = m_entries->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_shown = document_matching::searchCustomers(m_customers, m_search->text());
    // With no match the notice stands alone, as the loop below has nothing to run over.
    if (m_shown.isEmpty()) {
        auto *none = new Text(QStringLiteral("Nessun cliente trovato."), TextStyle{}, Qt::AlignCenter);
        none->setObjectName(QStringLiteral("customerSearchEmpty"));
        m_entries->addWidget(none);
    }
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const CustomerMatch customer = m_shown.at(i);
        // Dividers go between entries, not before the first: three matches give three buttons and
        // two dividers.
        if (i > 0) {
            auto *divider = new QFrame(m_entriesHolder);
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme.divider.name()));
            m_entries->addWidget(divider);
        }
        // The optional is tested before it is dereferenced, so without a current customer no entry
        // is marked.
        const bool current = m_currentId && *m_currentId == customer.id;
        auto *entry = new QPushButton(QIcon(iconPixmap(QStringLiteral("person"), theme.primary, 20)), customer.name,
                                      m_entriesHolder);
        entry->setObjectName(QStringLiteral("customerSearchEntry"));
        entry->setProperty("customerId", customer.id);
        entry->setFlat(true);
        entry->setCursor(Qt::PointingHandCursor);
        // Checkable only so that the :checked style can highlight the current customer; the click
        // itself ends the dialog through accept().
        entry->setCheckable(true);
        entry->setChecked(current);
        entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 8px; border: none; color: %1; }"
                                            " QPushButton:checked { background: %2; color: %3; font-weight: 600; }")
                                 .arg(theme.onSurface.name(), theme.primary.name(), theme.onPrimary.name()));
        // The customer is captured by value, so the handler does not depend on m_shown, which the
        // next refresh replaces.
        connect(entry, &QPushButton::clicked, this, [this, customer] {
            m_choice.customer = customer;
            accept();
        });
        m_entries->addWidget(entry);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    m_entries->addStretch(1);
}

// Three outcomes come back in one Choice: a customer after picking an entry, remove set after the
// removal button, or neither after a cancel. Check both fields before changing the row.
QCoro::Task<CustomerSearchDialog::Choice> CustomerSearchDialog::ask(QList<CustomerMatch> customers,
                                                                    std::optional<QString> currentId, QWidget *parent)
{
    auto *dialog = new CustomerSearchDialog(std::move(customers), std::move(currentId), parent);
    auto choice = std::make_shared<Choice>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, choice] { *choice = dialog->choice(); });
    auto showing = showInWindowDialog(dialog);
    co_await std::move(showing);
    co_return *choice;
}
