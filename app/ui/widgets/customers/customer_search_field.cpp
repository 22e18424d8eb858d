#include "widgets/customers/customer_search_field.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRowHeight = 52;
constexpr int kRowHeightOneLine = 40;
constexpr int kPopupPadding = 6;
constexpr int kSearchIconSize = 20;

enum Role { CompanyRole = Qt::UserRole + 1, DetailRole };

// One dense row: the customer's icon, the name and, when there is one, the detail line,
// each on one line cut with an ellipsis.
class SuggestionDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(option.widget));
        painter->save();
        const QRect box = option.rect;
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor tint = theme.primary;
            tint.setAlphaF(option.state & QStyle::State_Selected ? 0.16 : 0.08);
            painter->fillRect(box, tint);
        }
        const bool company = index.data(CompanyRole).toBool();
        const QPixmap icon = iconPixmap(company ? QStringLiteral("business") : QStringLiteral("person_outline"),
                                        theme.hintText, kSearchIconSize);
        painter->drawPixmap(box.left() + 14, box.top() + (box.height() - kSearchIconSize) / 2, icon);

        const int left = box.left() + 14 + kSearchIconSize + 14;
        const int width = box.right() - 12 - left;
        const QString detail = index.data(DetailRole).toString();
        QFont nameFont = option.font;
        nameFont.setPixelSize(14);
        QFont detailFont = option.font;
        detailFont.setPixelSize(12);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics detailMetrics(detailFont);
        const int textHeight = nameMetrics.height() + (detail.isEmpty() ? 0 : 2 + detailMetrics.height());
        int top = box.top() + (box.height() - textHeight) / 2;
        painter->setFont(nameFont);
        painter->setPen(theme.onSurface);
        painter->drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        if (!detail.isEmpty()) {
            top += nameMetrics.height() + 2;
            painter->setFont(detailFont);
            painter->setPen(theme.hintText);
            painter->drawText(QRect(left, top, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              detailMetrics.elidedText(detail, Qt::ElideRight, width));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return QSize(200, index.data(DetailRole).toString().isEmpty() ? kRowHeightOneLine : kRowHeight);
    }
};

} // namespace

// The candidates in name order with their searched texts, built once per customers list:
// the dialog hands the same list back on every placing, so typing only scans.
struct CustomerSearchField::Index
{
    QList<Customer> sorted;
    QStringList texts;
};

CustomerSearchField::CustomerSearchField(Inputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A label handed to the field is shown as given.
    m_label = Text::plain(m_inputs.label, this);
    m_label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(m_label);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("customerSearchEdit"));
    m_edit->setPlaceholderText(translateUiLiteral(QStringLiteral("Cerca nome, azienda, telefono, email o indirizzo")));
    m_edit->addAction(QIcon(iconPixmap(QStringLiteral("search"), palette().color(QPalette::PlaceholderText), 18)),
                      QLineEdit::LeadingPosition);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("customerSearchClear"));
    m_clear->setAutoRaise(true);
    m_clear->setIconSize(QSize(20, 20));
    m_clear->setIcon(QIcon(iconPixmap(QStringLiteral("close"), palette().color(QPalette::ButtonText), 20)));
    m_clear->setToolTip(translateUiLiteral(QStringLiteral("Rimuovi cliente")));
    m_clear->setAccessibleName(m_clear->toolTip());
    row->addWidget(m_clear);
    column->addLayout(row);

    connect(m_edit, &QLineEdit::textEdited, this, &CustomerSearchField::onTextEdited);
    connect(m_clear, &QToolButton::clicked, this, &CustomerSearchField::clearChoice);

    rebuildIndex();
    startOver();
}

CustomerSearchField::~CustomerSearchField()
{
    delete m_list.data();
}

void CustomerSearchField::setInputs(Inputs inputs)
{
    const bool sameList = inputs.customers.isSharedWith(m_inputs.customers);
    m_inputs = std::move(inputs);
    m_label->setPlainText(m_inputs.label);
    if (!sameList)
        rebuildIndex();
    if (identity() != m_identity)
        startOver();
    else if (!sameList && m_inputs.selectedCustomerId) {
        // The chosen customer may be on the list only now (a form that edits sets its choice
        // before the customers are read); with a choice the text is never the user's own.
        startOver();
    } else {
        m_edit->setReadOnly(!m_inputs.enabled);
        m_clear->setVisible(m_inputs.selectedCustomerId.has_value());
        m_clear->setEnabled(m_inputs.enabled);
        refreshSuggestions();
    }
}

QString CustomerSearchField::identity() const
{
    return m_inputs.selectedCustomerId ? QStringLiteral("id:") + *m_inputs.selectedCustomerId
                                       : QStringLiteral("no-customer");
}

void CustomerSearchField::rebuildIndex()
{
    auto index = std::make_shared<Index>();
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(m_inputs.customers.size());
    for (qsizetype i = 0; i < m_inputs.customers.size(); ++i)
        keys.append({m_inputs.customers.at(i).displayName().toLower(), i});
    // Code-unit order of the lower-cased names; equal names keep the given order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    index->sorted.reserve(keys.size());
    index->texts.reserve(keys.size());
    for (const auto &key : keys) {
        const Customer &customer = m_inputs.customers.at(key.second);
        index->sorted.append(customer);
        index->texts.append(searchText(customer));
    }
    m_index = std::move(index);
}

void CustomerSearchField::startOver()
{
    m_identity = identity();
    const std::optional<Customer> chosen = chosenCustomer();
    m_edit->setText(chosen ? chosen->displayName() : QString());
    m_edit->setReadOnly(!m_inputs.enabled);
    // The focus stays where the user left it: after a pick Tab goes on to the next field.
    m_clear->setVisible(m_inputs.selectedCustomerId.has_value());
    m_clear->setEnabled(m_inputs.enabled);
    refreshSuggestions();
}

std::optional<Customer> CustomerSearchField::chosenCustomer() const
{
    if (!m_inputs.selectedCustomerId)
        return std::nullopt;
    for (const Customer &customer : m_inputs.customers) {
        if (customer.id() == *m_inputs.selectedCustomerId)
            return customer;
    }
    return std::nullopt;
}

QString CustomerSearchField::searchText(const Customer &customer)
{
    QStringList present{customer.displayName()};
    for (const std::optional<QString> *value :
         {&customer.firstName(), &customer.lastName(), &customer.companyName(), &customer.taxCode(),
          &customer.vatNumber(), &customer.phone(), &customer.mobile(), &customer.email(), &customer.address(),
          &customer.city(), &customer.postalCode()}) {
        if (*value)
            present.append(**value);
    }
    return present.join(u' ').toLower();
}

QString CustomerSearchField::detailLine(const Customer &customer)
{
    auto filled = [](const std::optional<QString> &value) { return value && !value->trimmed().isEmpty(); };
    QStringList parts;
    if (filled(customer.mobile()))
        parts.append(customer.mobile()->trimmed());
    else if (filled(customer.phone()))
        parts.append(customer.phone()->trimmed());
    if (filled(customer.email()))
        parts.append(customer.email()->trimmed());
    if (filled(customer.city()))
        parts.append(customer.city()->trimmed());
    return parts.join(QStringLiteral(" • "));
}

void CustomerSearchField::onTextEdited(const QString &text)
{
    if (m_inputs.selectedCustomerId) {
        const std::optional<Customer> chosen = chosenCustomer();
        if (!chosen || text != chosen->displayName()) {
            // The dialog answers by placing the field again, which starts it over.
            if (m_inputs.onChanged)
                m_inputs.onChanged(std::nullopt);
            return;
        }
    }
    refreshSuggestions();
}

void CustomerSearchField::refreshSuggestions()
{
    m_suggestions.clear();
    const QString query = m_edit->text().trimmed().toLower();
    const Index &index = *m_index;
    if (query.isEmpty()) {
        m_suggestions = index.sorted.mid(0, kMaxSuggestions);
    } else {
        for (qsizetype i = 0; i < index.texts.size() && m_suggestions.size() < kMaxSuggestions; ++i) {
            if (index.texts.at(i).contains(query))
                m_suggestions.append(index.sorted.at(i));
        }
    }
    updatePopup();
}

QListWidget *CustomerSearchField::suggestionList() const
{
    return m_list.data();
}

bool CustomerSearchField::suggestionsShown() const
{
    return m_list && m_list->isVisible();
}

void CustomerSearchField::updatePopup()
{
    // A chosen customer stands alone: the list offers others once the name is edited or cleared.
    const bool show = m_edit->hasFocus() && !m_inputs.selectedCustomerId && !m_suggestions.isEmpty() && isVisible();
    if (!show) {
        if (m_list)
            m_list->hide();
        return;
    }
    QWidget *host = window();
    if (!m_list) {
        m_list = new QListWidget(host);
        m_list->setObjectName(QStringLiteral("customerSuggestions"));
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setItemDelegate(new SuggestionDelegate(m_list));
        m_list->setUniformItemSizes(false);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setMouseTracking(true);
        m_list->setFrameShape(QFrame::NoFrame);
        auto *shadow = new QGraphicsDropShadowEffect(m_list);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 90));
        m_list->setGraphicsEffect(shadow);
        connect(m_list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem *item) { choose(m_list->row(item)); });
    } else if (m_list->parentWidget() != host) {
        m_list->setParent(host);
    }
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_list->setStyleSheet(QStringLiteral("QListWidget#customerSuggestions { background: %1; border: 1px solid %2;"
                                         " border-radius: 12px; padding: %3px 0; }")
                              .arg(theme.dialog.name(), theme.enabledBorder.name()).arg(kPopupPadding));
    m_list->clear();
    int contentHeight = 2 * kPopupPadding + 2;
    for (const Customer &customer : std::as_const(m_suggestions)) {
        auto *item = new QListWidgetItem(customer.displayName(), m_list);
        item->setData(CompanyRole, customer.customerType() == QLatin1String("company"));
        const QString detail = detailLine(customer);
        item->setData(DetailRole, detail);
        contentHeight += detail.isEmpty() ? kRowHeightOneLine : kRowHeight;
    }
    m_list->setCurrentRow(0);
    const QPoint topLeft = m_edit->mapTo(host, QPoint(0, m_edit->height() + 2));
    const int width = std::min(kPopupMaxWidth, std::max(m_edit->width(), 280));
    const int height = std::min(kPopupMaxHeight, contentHeight);
    m_list->setGeometry(topLeft.x(), topLeft.y(), width, height);
    m_list->show();
    m_list->raise();
}

void CustomerSearchField::choose(int row)
{
    if (row < 0 || row >= m_suggestions.size())
        return;
    const Customer customer = m_suggestions.at(row);
    m_edit->setText(customer.displayName());
    if (m_list)
        m_list->hide();
    if (m_inputs.enabled && m_inputs.onChanged)
        m_inputs.onChanged(customer);
}

void CustomerSearchField::clearChoice()
{
    if (!m_inputs.enabled)
        return;
    m_edit->clear();
    if (m_inputs.onChanged)
        m_inputs.onChanged(std::nullopt);
}

bool CustomerSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
            refreshSuggestions();
            break;
        case QEvent::FocusOut:
            if (m_list)
                m_list->hide();
            break;
        case QEvent::KeyPress: {
            if (!suggestionsShown())
                break;
            const int key = static_cast<QKeyEvent *>(event)->key();
            const int current = m_list->currentRow();
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                const int next = std::clamp(current + (key == Qt::Key_Down ? 1 : -1), 0, int(m_list->count()) - 1);
                m_list->setCurrentRow(next);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                choose(std::max(current, 0));
                return true;
            }
            if (key == Qt::Key_Escape) {
                m_list->hide();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
