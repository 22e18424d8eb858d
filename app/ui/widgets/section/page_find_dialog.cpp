/*
 * Filters a fixed list of page texts by a typed query and remembers the widget behind the clicked
 * one. Each edit runs refresh(), which rebuilds the result rows together with m_shown, the list
 * that maps a row back to its target. A click goes through that map, stores the place and accepts
 * the dialog. The results and the message take turns in the same area, and exactly one of them is
 * unhidden after each refresh.
 */
#include "widgets/section/page_find_dialog.h"

#include "widgets/section/section_icon.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PageFindDialog::PageFindDialog(QList<SectionPage::FindTarget> targets, QWidget *parent)
    : QDialog(parent)
    , m_targets(std::move(targets))
    , m_query(new QLineEdit(this))
    , m_message(new QLabel(this))
    , m_results(new QListWidget(this))
{
    setObjectName(QStringLiteral("PageFindDialog"));
    setWindowTitle(QStringLiteral("Cerca nella pagina"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Cerca nella pagina"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    layout->addWidget(title);

    m_query->setObjectName(QStringLiteral("findQuery"));
    m_query->setPlaceholderText(QStringLiteral("Testo da cercare"));
    m_query->addAction(sectionIcon(SectionIcon::Search, palette().color(QPalette::Text)), QLineEdit::LeadingPosition);
    layout->addWidget(m_query);
    auto *hint = new QLabel(QStringLiteral("Cerca nel testo attualmente visualizzato in questa schermata."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    m_message->setObjectName(QStringLiteral("findMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_results->setObjectName(QStringLiteral("findResults"));
    // The list and the message share the size 560 by 360, so the dialog does not shrink when one
    // replaces the other.
    m_results->setFixedSize(560, 360);
    m_message->setMinimumSize(560, 360);
    layout->addWidget(m_message);
    layout->addWidget(m_results);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Chiudi"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("findClose"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_query, &QLineEdit::textChanged, this, &PageFindDialog::refresh);
    connect(m_results, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // Rows count matches, not targets: if targets 1 and 4 match, clicking row 1 reads
        // m_shown[1], which is 4, and takes the place of target 4.
        const int row = m_results->row(item);
        if (row < 0 || row >= m_shown.size())
            return;
        m_chosen = m_targets.at(m_shown.at(row)).place;
        accept();
    });
    m_query->setFocus();
    // Sets the opening state, since textChanged has not fired yet: an empty query, so the prompt
    // shows and the list is hidden.
    refresh();
}

void PageFindDialog::refresh()
{
    m_results->clear();
    m_shown.clear();
    const QString query = m_query->text().trimmed().toLower();
    // Handled apart because every text contains the empty string, so a blank query would list all
    // targets.
    if (query.isEmpty()) {
        m_message->setText(QStringLiteral("Inserisci un testo."));
    } else {
        for (int i = 0; i < m_targets.size(); ++i) {
            if (m_targets.at(i).text.toLower().contains(query)) {
                // Both appends must stay paired, as the click handler relies on row n belonging to
                // m_shown[n].
                m_shown.append(i);
                m_results->addItem(m_targets.at(i).text);
            }
        }
        m_message->setText(m_shown.isEmpty() ? QStringLiteral("Nessuna corrispondenza.") : QString());
    }
    const bool showResults = !m_shown.isEmpty();
    m_results->setVisible(showResults);
    m_message->setVisible(!showResults);
}

QStringList PageFindDialog::visibleResults() const
{
    QStringList texts;
    for (int i = 0; i < m_results->count(); ++i)
        texts.append(m_results->item(i)->text());
    return texts;
}

QString PageFindDialog::message() const
{
    // isHidden() reflects the explicit setVisible() calls, so this also answers correctly before
    // the dialog itself is shown; isVisible() would be false then.
    return m_message->isHidden() ? QString() : m_message->text();
}
