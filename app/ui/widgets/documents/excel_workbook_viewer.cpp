#include "widgets/documents/excel_workbook_viewer.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/icon_tool_button.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/documents/excel_card_list.h"
#include "widgets/documents/excel_table_grid.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

ExcelWorkbookViewer::ExcelWorkbookViewer(Workbook workbook, QWidget *parent)
    : QWidget(parent), m_workbook(std::move(workbook))
{
    setObjectName(QStringLiteral("ExcelWorkbookViewer"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (m_workbook.sheets.isEmpty()) {
        auto *none = new Text(QStringLiteral("Il file Excel non contiene fogli."), textStyleOf(15), Qt::AlignCenter);
        none->setObjectName(QStringLiteral("noSheets"));
        m_layout->addWidget(none, 1);
        return;
    }
    m_lastCompact = isCompact();
    buildHeader();
    rebuildBody();
}

QList<QStringList> ExcelWorkbookViewer::filterRows(const QList<QStringList> &rows, const QString &filter)
{
    const QString needle = filter.trimmed().toLower();
    if (needle.isEmpty())
        return rows;
    QList<QStringList> passing;
    for (const QStringList &row : rows)
        if (std::any_of(row.cbegin(), row.cend(), [&needle](const QString &cell) { return cell.toLower().contains(needle); }))
            passing.append(row);
    return passing;
}

bool ExcelWorkbookViewer::isCompact() const
{
    return width() < kCompactWidth;
}

void ExcelWorkbookViewer::buildHeader()
{
    const QColor iconColour = palette().color(QPalette::ButtonText);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("workbookHeader"));
    panel->setProperty("morvaneRole", QStringLiteral("card"));
    auto *lines = new QVBoxLayout(panel);
    lines->setContentsMargins(12, 10, 12, 10);

    auto *first = new QHBoxLayout;
    first->addWidget(iconLabel(QStringLiteral("table"), iconColour, 22, panel));
    auto *pickerLabel = new Text(QStringLiteral("Foglio"), textStyleOf(14, QFont::Bold));
    first->addWidget(pickerLabel);
    m_sheetPicker = new QComboBox(panel);
    m_sheetPicker->setObjectName(QStringLiteral("sheetPicker"));
    m_sheetPicker->setAccessibleName(translateUiLiteral(QStringLiteral("Foglio")));
    auto *pickerList = new QListView(m_sheetPicker);
    pickerList->setTextElideMode(Qt::ElideRight);
    m_sheetPicker->setView(pickerList);
    m_sheetPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_sheetPicker->setMinimumContentsLength(12);
    for (const WorkbookSheet &sheet : m_workbook.sheets)
        m_sheetPicker->addItem(sheet.name);
    connect(m_sheetPicker, &QComboBox::activated, this, &ExcelWorkbookViewer::selectSheet);
    first->addWidget(m_sheetPicker, 1);
    m_viewToggle = iconToolButton(QStringLiteral("tiles"), QStringLiteral("Vista scheda"), iconColour, panel);
    m_viewToggle->setObjectName(QStringLiteral("viewToggle"));
    connect(m_viewToggle, &QToolButton::clicked, this, [this] { setCardView(!m_cardView); });
    first->addWidget(m_viewToggle);
    lines->addLayout(first);

    auto *second = new QHBoxLayout;
    m_search = new QLineEdit(panel);
    m_search->setObjectName(QStringLiteral("sheetSearch"));
    m_search->setPlaceholderText(translateUiLiteral(QStringLiteral("Cerca nel foglio")));
    m_search->addAction(QIcon(iconPixmap(QStringLiteral("search"), iconColour, 20)), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &ExcelWorkbookViewer::setFilter);
    second->addWidget(m_search, 1);
    m_zoomBox = new QWidget(panel);
    auto *zoomLine = new QHBoxLayout(m_zoomBox);
    zoomLine->setContentsMargins(0, 0, 0, 0);
    m_zoomOut = iconToolButton(QStringLiteral("zoom_out"), QStringLiteral("Riduci"), iconColour, m_zoomBox);
    m_zoomOut->setObjectName(QStringLiteral("zoomOut"));
    connect(m_zoomOut, &QToolButton::clicked, this, &ExcelWorkbookViewer::zoomOut);
    m_zoomLabel = Text::plain(QString(), textStyleOf(14, QFont::Bold), Qt::AlignCenter);
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    m_zoomLabel->setMinimumWidth(52);
    m_zoomIn = iconToolButton(QStringLiteral("zoom_in"), QStringLiteral("Ingrandisci"), iconColour, m_zoomBox);
    m_zoomIn->setObjectName(QStringLiteral("zoomIn"));
    connect(m_zoomIn, &QToolButton::clicked, this, &ExcelWorkbookViewer::zoomIn);
    zoomLine->addWidget(m_zoomOut);
    zoomLine->addWidget(m_zoomLabel);
    zoomLine->addWidget(m_zoomIn);
    second->addWidget(m_zoomBox);
    lines->addLayout(second);

    m_summary = Text::plain(QString(), textStyleOf(13), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2);
    m_summary->setObjectName(QStringLiteral("sheetSummary"));
    lines->addWidget(m_summary);
    m_layout->addWidget(panel);
}

void ExcelWorkbookViewer::refreshHeader()
{
    if (!m_summary)
        return;
    const bool cards = showsCards();
    m_viewToggle->setVisible(isCompact());
    const QString toggleTip = translateUiLiteral(cards ? QStringLiteral("Vista griglia") : QStringLiteral("Vista scheda"));
    m_viewToggle->setToolTip(toggleTip);
    m_viewToggle->setAccessibleName(toggleTip);
    m_zoomBox->setVisible(!cards);
    m_zoomOut->setEnabled(m_zoomTenths > kMinZoomTenths);
    m_zoomIn->setEnabled(m_zoomTenths < kMaxZoomTenths);
    m_zoomLabel->setPlainText(QString::number(m_zoomTenths * 10) + u'%');
    if (m_sheetPicker->currentIndex() != m_selected)
        m_sheetPicker->setCurrentIndex(m_selected);
}

void ExcelWorkbookViewer::rebuildBody()
{
    if (m_selected >= m_workbook.sheets.size())
        m_selected = 0;
    const QList<QStringList> &rows = m_workbook.sheets.at(m_selected).rows;
    int columns = 0;
    for (const QStringList &row : rows)
        columns = std::max(columns, int(row.size()));
    const QList<QStringList> passing = filterRows(rows, m_filter);
    // Counts are data; the wording stays the product's own.
    m_summary->setPlainText(QStringLiteral("%1 righe · %2 colonne · Tocca una cella per leggerla per intero")
                                .arg(passing.size())
                                .arg(columns));
    if (m_body)
        delete m_body;
    if (showsCards()) {
        std::optional<QStringList> heading;
        if (!rows.isEmpty())
            heading = rows.first();
        m_body = new ExcelCardList(passing.mid(passing.isEmpty() || rows.isEmpty() || passing.first() != rows.first() ? 0 : 1),
                                   heading, rows, columns, this);
    } else {
        m_body = new ExcelTableGrid(passing, columns, m_zoomTenths / 10.0, this);
    }
    m_layout->addWidget(m_body, 1);
    refreshHeader();
}

void ExcelWorkbookViewer::selectSheet(int index)
{
    if (!m_summary || index < 0 || index >= m_workbook.sheets.size())
        return;
    m_selected = index;
    m_filter.clear();
    {
        const QSignalBlocker blocker(m_search);
        m_search->clear();
    }
    rebuildBody();
}

void ExcelWorkbookViewer::setFilter(const QString &filter)
{
    if (!m_summary)
        return;
    m_filter = filter;
    rebuildBody();
}

void ExcelWorkbookViewer::zoomIn()
{
    if (!m_summary || m_zoomTenths >= kMaxZoomTenths)
        return;
    ++m_zoomTenths;
    rebuildBody();
}

void ExcelWorkbookViewer::zoomOut()
{
    if (!m_summary || m_zoomTenths <= kMinZoomTenths)
        return;
    --m_zoomTenths;
    rebuildBody();
}

void ExcelWorkbookViewer::setCardView(bool cardView)
{
    if (!m_summary)
        return;
    m_cardView = cardView;
    rebuildBody();
}

void ExcelWorkbookViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_summary && isCompact() != m_lastCompact) {
        m_lastCompact = isCompact();
        if (m_cardView)
            rebuildBody();
        else
            refreshHeader();
    }
}
