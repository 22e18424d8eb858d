/*
 * Shows a loaded import file and lets the user match its columns to the entry's fields before
 * confirming. A change in a drop-down goes to SafeScreen::setImportColumn(); refresh() then reads
 * the table, the mapping and the plan back from the screen's import flow and redraws everything
 * from them. The view decides nothing about the entries itself: it keeps only the headers its
 * drop-downs were filled from. Signals are blocked while the drop-downs are filled, so a redraw is
 * not mistaken for a choice by the user.
 */
#include "pages/safe/safe_import_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr int kChoiceLength = 48;
constexpr int kTitleLength = 80;
constexpr int kListedRejected = 12;
constexpr int kPreviewTitles = 5;

// The limit includes the ellipsis: with 80, a text of 80 characters stays whole and one of 81
// becomes its first 79 plus "…". Lengths are counted in UTF-16 units, as QString does.
QString cut(const QString &text, int length)
{
    return text.size() <= length ? text : text.left(length - 1) + QStringLiteral("…");
}

// Replaces all the lines of a box, which must already have a layout. All labels get the same
// object name, and a box without lines is hidden so it takes no space.
void setLines(QWidget *box, const QStringList &lines, const QString &name)
{
    safe_widgets::clear(box->layout());
    for (const QString &line : lines) {
        QLabel *each = safe_widgets::label(line, safe_widgets::Kind::Body, box);
        each->setObjectName(name);
        box->layout()->addWidget(each);
    }
    box->setVisible(!lines.isEmpty());
}

} // namespace

// These keys index the flow's mapping, and their order ties them to m_choices and to the labels in
// the constructor: position i means the same field in all three.
const QStringList &SafeImportView::fields()
{
    static const QStringList keys{QStringLiteral("title"), QStringLiteral("username"), QStringLiteral("password"),
                                  QStringLiteral("notes")};
    return keys;
}

SafeImportView::SafeImportView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeImportView"));
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    m_heading = safe_widgets::label(QString(), safe_widgets::Kind::Heading, this);
    m_heading->setObjectName(QStringLiteral("safeImportHeading"));
    layout->addWidget(m_heading);
    m_summary = safe_widgets::label(QString(), safe_widgets::Kind::Large, this);
    m_summary->setObjectName(QStringLiteral("safeImportSummary"));
    layout->addWidget(m_summary);
    layout->addWidget(
        safe_widgets::label(QStringLiteral("Controlla le colonne. Le altre colonne saranno conservate nelle note "
                                           "cifrate. Le voci esistenti non vengono sovrascritte."),
                            safe_widgets::Kind::Body, this));

    // Two by two, so the plan and both buttons stay in sight on a laptop screen.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Must have as many items as fields(), in the same order, because the loop reads both with one
    // index.
    const QStringList labels{QStringLiteral("Titolo"), QStringLiteral("Nome utente"), QStringLiteral("Password"),
                             QStringLiteral("Note")};
    for (int i = 0; i < fields().size(); ++i) {
        auto *choice = new QComboBox(this);
        choice->setAccessibleName(labels.at(i));
        choice->setMinimumHeight(44);
        // Copied so that the lambda can keep its own value after the loop has moved on.
        const QString field = fields().at(i);
        connect(choice, &QComboBox::currentIndexChanged, &screen, [&screen, choice, field] {
            // A drop-down without a current item gives an invalid value, which is passed on as -1,
            // the same number as "Non associata".
            const QVariant value = choice->currentData();
            screen.setImportColumn(field, value.isValid() ? value.toInt() : -1);
        });
        QLabel *caption = safe_widgets::label(labels.at(i), safe_widgets::Kind::Body, this);
        caption->setBuddy(choice);
        // Each field takes two grid columns, caption then drop-down. Field 1 lands in row 0,
        // columns 2 and 3; field 2 in row 1, columns 0 and 1. Only the drop-down columns 1 and 3
        // stretch.
        grid->addWidget(caption, i / 2, (i % 2) * 2);
        grid->addWidget(choice, i / 2, (i % 2) * 2 + 1);
        m_choices.append(choice);
    }
    layout->addLayout(grid);

    // The box gets its layout here because setLines() works on box->layout().
    m_warnings = new QWidget(this);
    safe_widgets::column(m_warnings, 6);
    layout->addWidget(m_warnings);
    m_counts = safe_widgets::label(QString(), safe_widgets::Kind::Large, this);
    m_counts->setObjectName(QStringLiteral("safeImportCounts"));
    layout->addWidget(m_counts);
    m_rejected = safe_widgets::label(QString(), safe_widgets::Kind::Body, this);
    m_rejected->setObjectName(QStringLiteral("safeImportRejected"));
    layout->addWidget(m_rejected);
    m_previewHeading =
        safe_widgets::label(QStringLiteral("Anteprima titoli (password nascoste)"), safe_widgets::Kind::Title, this);
    layout->addWidget(m_previewHeading);
    m_titles = new QWidget(this);
    safe_widgets::column(m_titles, 4);
    layout->addWidget(m_titles);
    m_saved = safe_widgets::label(QString(), safe_widgets::Kind::Large, this);
    m_saved->setObjectName(QStringLiteral("safeImportSaved"));
    layout->addWidget(m_saved);

    m_confirm = safe_widgets::filled(QStringLiteral("Conferma importazione"), QStringLiteral("upload_file"), this);
    m_confirm->setObjectName(QStringLiteral("safeImportConfirm"));
    connect(m_confirm, &QPushButton::clicked, &screen, &SafeScreen::runImport);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_confirm, 1);
    m_cancel = safe_widgets::outlined(QStringLiteral("Annulla importazione"), {}, this);
    m_cancel->setObjectName(QStringLiteral("safeImportCancel"));
    connect(m_cancel, &QPushButton::clicked, &screen, &SafeScreen::cancelImport);
    buttons->addWidget(m_cancel, 1);
    layout->addLayout(buttons);
    layout->addWidget(
        safe_widgets::label(QStringLiteral("Il file esportato contiene password leggibili. Dopo il collaudo, "
                                           "conservalo in un luogo protetto o eliminalo."),
                            safe_widgets::Kind::Body, this));
}

// Requires a loaded table. Refills the items only when the headers have changed or the list is
// empty, then selects the item for the column in either case.
void SafeImportView::fillChoices(QComboBox *choice, int column)
{
    // Without the blocker, clear(), the first addItem() and setCurrentIndex() would each call
    // setImportColumn() from inside a refresh.
    const QSignalBlocker blocker(choice);
    const QStringList &headers = m_screen.importing().table()->headers();
    if (m_filledHeaders != headers || choice->count() == 0) {
        choice->clear();
        // This item comes first, so every column sits one place below its number: column 2 is item
        // 3 and reads "3. " and its header. The lookup therefore goes by the stored data and not
        // by position.
        choice->addItem(QStringLiteral("Non associata"), -1);
        for (int i = 0; i < headers.size(); ++i)
            choice->addItem(cut(QString::number(i + 1) + QStringLiteral(". ") + headers.at(i), kChoiceLength), i);
    }
    const int index = choice->findData(column);
    // A column that is not in the list falls back to item 0, "Non associata".
    choice->setCurrentIndex(index < 0 ? 0 : index);
}

void SafeImportView::refresh()
{
    const SafeScreen::State &s = m_screen.state();
    const SafeSession &safe = m_screen.session();
    const SafeImportFlow &flow = m_screen.importing();
    if (!flow.table() || !safe.openArea()) {
        // Nothing of a dropped file stays behind in a hidden view.
        for (QComboBox *choice : std::as_const(m_choices)) {
            // Clearing a drop-down changes its index, which would otherwise reach the screen as a
            // new column choice.
            const QSignalBlocker blocker(choice);
            choice->clear();
        }
        m_filledHeaders.clear();
        setLines(m_titles, {}, {});
        setLines(m_warnings, {}, {});
        m_summary->clear();
        m_counts->clear();
        m_rejected->clear();
        return;
    }
    const auto &table = *flow.table();
    // An area with an owner id is a personal one; without it, it is the company's.
    m_heading->setText(
        QStringLiteral("Importa in ")
        + (safe.openArea()->ownerId() ? QStringLiteral("area personale") : QStringLiteral("area aziendale")));
    m_summary->setText(table.format() + QStringLiteral(" · ") + QString::number(table.rows().size())
                       + QStringLiteral(" voci nel file"));
    for (int i = 0; i < fields().size(); ++i) {
        const QString &field = fields().at(i);
        // A field missing from the mapping counts as -1, not associated.
        const int column = flow.mapping().value(field, -1);
        fillChoices(m_choices.at(i), column);
        // The object name carries the current column, such as "import-title-2", so it changes with
        // the mapping and is no fixed handle for the widget.
        m_choices.at(i)->setObjectName(QStringLiteral("import-") + field + QLatin1Char('-') + QString::number(column));
        m_choices.at(i)->setEnabled(!s.busy);
    }
    // Stored only after the loop: set any earlier, the remaining drop-downs would find the headers
    // unchanged and keep the items of the previous file.
    m_filledHeaders = table.headers();
    setLines(m_warnings, table.warnings(), QStringLiteral("safeImportWarning"));

    // A table can be loaded while there is no plan; the columns can then still be changed, but
    // counts, preview and confirmation are off.
    const bool planned = flow.plan().has_value();
    QStringList titles;
    if (planned) {
        const auto &plan = *flow.plan();
        const auto &rejected = plan.rejected;
        m_counts->setText(QString::number(qsizetype(plan.entries.size())) + QStringLiteral(" da aggiungere · ")
                          + QString::number(plan.duplicates) + QStringLiteral(" duplicati · ")
                          + QString::number(rejected.size()) + QStringLiteral(" righe non valide"));
        QStringList rows;
        // With 30 rejected rows the count above says 30, while this sentence names the first 12.
        for (qsizetype i = 0; i < rejected.size() && i < kListedRejected; ++i)
            rows.append(QString::number(rejected.at(i)));
        m_rejected->setText(QStringLiteral("Correggi le righe ") + rows.join(QStringLiteral(", "))
                            + QStringLiteral(" nel file oppure cambia le colonne associate."));
        for (qsizetype i = 0; i < qsizetype(plan.entries.size()) && i < kPreviewTitles; ++i) {
            // title() returns a view of UTF-8 bytes without a terminator, so the size is passed
            // explicitly; fromUtf8() makes a copy that no longer depends on the plan.
            const std::string_view title = plan.entries.at(size_t(i)).title();
            titles.append(cut(QString::fromUtf8(title.data(), qsizetype(title.size())), kTitleLength));
        }
    } else {
        m_counts->clear();
        m_rejected->clear();
    }
    m_counts->setVisible(planned);
    // The test of planned has to come first, because it guards the access to the optional plan.
    m_rejected->setVisible(planned && !flow.plan()->rejected.isEmpty());
    m_previewHeading->setVisible(planned);
    setLines(m_titles, titles, QStringLiteral("safeImportTitle"));
    m_saved->setText(QStringLiteral("Voci salvate: ") + QString::number(flow.saved()));
    // The running count of saved entries matters only during the import, so it is shown while the
    // screen is busy.
    m_saved->setVisible(s.busy);
    // A single rejected row blocks the whole import: 10 entries to add and 1 invalid row leave the
    // button disabled. Duplicates do not block it, provided at least one entry remains to be
    // added.
    m_confirm->setEnabled(!s.busy && planned && !flow.plan()->entries.empty() && flow.plan()->rejected.isEmpty());
    m_cancel->setEnabled(!s.busy);
}
