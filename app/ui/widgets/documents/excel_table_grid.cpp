#include "widgets/documents/excel_table_grid.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/documents/column_name.h"
#include "widgets/documents/excel_table_model.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor blend(const QColor &base, const QColor &over, qreal amount)
{
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

// Up to three lines of the cell's text, the last one elided, with a thin line right and below.
class CellDelegate final : public QStyledItemDelegate
{
public:
    CellDelegate(QColor text, QColor line, QObject *parent)
        : QStyledItemDelegate(parent), m_text(std::move(text)), m_line(std::move(line))
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
        painter->setPen(m_line);
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QRect area = option.rect.adjusted(8, 4, -8, -4);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->setFont(option.font);
        painter->setPen(m_text);
        const QFontMetrics metrics(option.font);
        QTextLayout layout(text, option.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(textOption);
        QStringList lines;
        layout.beginLayout();
        for (int count = 0; count < ExcelTableGrid::kMaxLines; ++count) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(area.width());
            const QString part = text.mid(line.textStart(), line.textLength());
            if (count == ExcelTableGrid::kMaxLines - 1 && line.textStart() + line.textLength() < text.size())
                lines.append(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, area.width()));
            else
                lines.append(part.trimmed());
        }
        layout.endLayout();
        const int height = int(lines.size()) * metrics.lineSpacing();
        int y = area.top() + (area.height() - height) / 2;
        for (const QString &line : lines) {
            painter->drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
        painter->restore();
    }

private:
    QColor m_text;
    QColor m_line;
};

} // namespace

ExcelTableGrid::ExcelTableGrid(QList<QStringList> rows, int columnCount, double zoom, QWidget *parent)
    : QWidget(parent), m_zoom(zoom)
{
    setObjectName(QStringLiteral("ExcelTableGrid"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (rows.isEmpty() || columnCount == 0) {
        auto *empty = new Text(QStringLiteral("Il foglio è vuoto."), textStyleOf(15), Qt::AlignCenter);
        empty->setObjectName(QStringLiteral("sheetEmpty"));
        layout->addWidget(empty, 1);
        return;
    }
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_model = new ExcelTableModel(std::move(rows), columnCount, this);
    m_model->setColours(theme.surface, blend(theme.surface, theme.onSurface, 0.06),
                        blend(theme.surface, theme.onSurface, 0.16));
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("excelTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new CellDelegate(theme.onSurface, theme.divider, m_table));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QFont font = m_table->font();
    font.setPixelSize(std::max(1, int(std::lround(kTextSize * zoom))));
    m_table->setFont(font);
    // Fixed sizes: the view lays out rows by arithmetic, never by measuring every row.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(int(std::lround(kRowHeight * zoom)));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setDefaultSectionSize(int(std::lround(kColumnWidth * zoom)));
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: %1; color: %2; font-weight: bold; padding: 4px 8px;"
                       " border: none; border-right: 1px solid %3; border-bottom: 1px solid %3; }")
            .arg(blend(theme.surface, theme.onSurface, 0.16).name(), theme.onSurface.name(), theme.divider.name()));
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) { openCell(index.row(), index.column()); });
    layout->addWidget(m_table, 1);
}

bool ExcelTableGrid::openCell(int row, int column)
{
    if (!m_model)
        return false;
    const QString text = m_model->text(row, column);
    if (text.isEmpty())
        return false;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("cellDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translateUiPrefix(QStringLiteral("Colonna "), columnName(column)));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new Text(QStringLiteral("Colonna "), textStyleOf(18, QFont::Bold));
    title->setText(QStringLiteral("Colonna "), columnName(column));
    title->setObjectName(QStringLiteral("cellDialogTitle"));
    layout->addWidget(title);
    auto *body = new QPlainTextEdit(dialog);
    body->setObjectName(QStringLiteral("cellDialogText"));
    body->setReadOnly(true);
    body->setPlainText(text);
    body->setMinimumSize(360, 160);
    layout->addWidget(body, 1);
    auto *buttons = new QDialogButtonBox(dialog);
    auto *close = buttons->addButton(translateUiLiteral(QStringLiteral("Chiudi")), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("cellDialogClose"));
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
    return true;
}
