#include "pages/customers/customers_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "l10n/translate_ui_literal.h"
#include "screen/section_registry.h"
#include "services/customers/address_service.h"
#include "services/printing/section_print_service.h"
#include "utils/app_exception.h"
#include "widgets/customers/customer_quick_actions.h"
#include "screen/in_window_dialog.h"
#include "widgets/section/member_feature_gate.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "widgets/section/section_icon.h"
#include "screen/section_page.h"
#include "widgets/text/text.h"
#include "widgets/section/unified_section_actions.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNarrowWidth = 700;        // narrower cards, smaller avatar, tighter padding
constexpr int kSmallMarginWidth = 600;   // below it the outer margin shrinks to 14
constexpr int kSegmentedWidth = 760;     // at or above it the type filter is a segmented control
constexpr int kCompleteRowTextWidth = 720;
constexpr int kCardSpacing = 8;
constexpr int kLongPressMs = 500;

const QList<CustomersPage::TypeFilter> kTypeFilters = {
    CustomersPage::TypeFilter::All, CustomersPage::TypeFilter::Companies, CustomersPage::TypeFilter::People,
    CustomersPage::TypeFilter::Contracts, CustomersPage::TypeFilter::Rentals};

QString filterValue(CustomersPage::TypeFilter filter)
{
    switch (filter) {
    case CustomersPage::TypeFilter::All: return QStringLiteral("all");
    case CustomersPage::TypeFilter::Companies: return QStringLiteral("companies");
    case CustomersPage::TypeFilter::People: return QStringLiteral("people");
    case CustomersPage::TypeFilter::Contracts: return QStringLiteral("contracts");
    case CustomersPage::TypeFilter::Rentals: return QStringLiteral("rentals");
    }
    return {};
}

QString joinParts(std::initializer_list<const std::optional<QString> *> parts)
{
    QStringList kept;
    for (const std::optional<QString> *part : parts) {
        if (*part && !(*part)->trimmed().isEmpty())
            kept.append((*part)->trimmed());
    }
    return kept.join(QStringLiteral(" - "));
}

QString lowered(const std::optional<QString> &text)
{
    return text ? text->toLower() : QString();
}

// A circle with a small drawn glyph: a building for companies, a head and shoulders otherwise.
QPixmap avatarPixmap(bool company, int radius, int iconSize, const QPalette &palette)
{
    const int size = radius * 2;
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, size, size));
    const QColor ink = palette.color(QPalette::Highlight);
    const QRectF box((size - iconSize) / 2.0, (size - iconSize) / 2.0, iconSize, iconSize);
    painter.setBrush(ink);
    if (company) {
        const qreal w = box.width();
        painter.drawRect(QRectF(box.left() + w * 0.15, box.top() + w * 0.1, w * 0.45, w * 0.85));
        painter.drawRect(QRectF(box.left() + w * 0.6, box.top() + w * 0.4, w * 0.28, w * 0.55));
        painter.setBrush(fill.lighter());
        for (int i = 0; i < 3; ++i)
            painter.drawRect(QRectF(box.left() + w * 0.25, box.top() + w * (0.22 + i * 0.22), w * 0.25, w * 0.1));
    } else {
        const qreal w = box.width();
        painter.drawEllipse(QRectF(box.left() + w * 0.3, box.top() + w * 0.05, w * 0.4, w * 0.4));
        QPainterPath shoulders;
        shoulders.moveTo(box.left() + w * 0.1, box.bottom());
        shoulders.cubicTo(box.left() + w * 0.1, box.top() + w * 0.5, box.right() - w * 0.1, box.top() + w * 0.5,
                          box.right() - w * 0.1, box.bottom());
        shoulders.closeSubpath();
        painter.drawPath(shoulders);
    }
    return pixmap;
}

Text *lineText(qreal pixelSize, bool bold, QWidget *parent)
{
    TextStyle style;
    style.pixelSize = pixelSize;
    if (bold)
        style.weight = QFont::Bold;
    auto *text = new Text(QString(), style, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, parent);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return text;
}

QLabel *glyph(const QString &symbol, QWidget *parent)
{
    auto *label = new QLabel(symbol, parent);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setFixedWidth(17);
    return label;
}

} // namespace

namespace customers_page_detail {

// What every card of the list shares; a change of it rebuilds the cards.
struct CardShape
{
    CustomersPage::Density density = CustomersPage::Density::Medium;
    bool narrow = false;
    bool completeRow = false; // complete density laid out as one row
    bool feeLine = false;     // the contracts filter's annual fee line
    bool selectable = false;
    bool operator==(const CardShape &) const = default;

    int textHeight() const
    {
        int height = 0;
        switch (density) {
        case CustomersPage::Density::Compact: height = 20; break;
        case CustomersPage::Density::Medium: height = 22 + 2 + 18; break;
        case CustomersPage::Density::Complete: height = completeRow ? 22 : 24 + 3 + 18 + 3 + 18; break;
        }
        if (feeLine)
            height += 2 + 18;
        return height;
    }
    int verticalPadding() const
    {
        switch (density) {
        case CustomersPage::Density::Compact: return narrow ? 0 : 2;
        case CustomersPage::Density::Medium: return narrow ? 4 : 7;
        case CustomersPage::Density::Complete: return narrow ? 7 : 10;
        }
        return 0;
    }
    int rowHeight() const { return std::max(textHeight(), 40) + 2 * verticalPadding() + 8; }
};

// What one card shows for one customer.
struct CardData
{
    Customer customer;
    QString address;
    QString contacts;
    QString feeLine;
    CustomerQuickActions::Inputs actions;
};

class CustomerCard final : public QFrame
{
public:
    CustomerCard(const CardShape &shape, QWidget *parent) : QFrame(parent), m_shape(shape)
    {
        setObjectName(QStringLiteral("customerCard"));
        setFrameShape(QFrame::StyledPanel);
        setProperty("morvaneRole", QStringLiteral("card"));
        setCursor(Qt::PointingHandCursor);
        m_longPress.setSingleShot(true);
        m_longPress.setInterval(kLongPressMs);
        QObject::connect(&m_longPress, &QTimer::timeout, this, [this] {
            m_longPressed = true;
            if (onLongPress)
                onLongPress();
        });

        auto *row = new QHBoxLayout(this);
        const int horizontal = shape.narrow ? 10 : 16;
        row->setContentsMargins(horizontal, shape.verticalPadding() + 4, horizontal, shape.verticalPadding() + 4);
        row->setSpacing(shape.narrow ? 8 : 12);
        if (shape.selectable) {
            m_check = new QCheckBox(this);
            m_check->setObjectName(QStringLiteral("customerSelect"));
            QObject::connect(m_check, &QCheckBox::clicked, this, [this] {
                if (onToggle)
                    onToggle();
            });
            row->addWidget(m_check);
        }
        m_avatar = new QLabel(this);
        m_avatar->setObjectName(QStringLiteral("customerAvatar"));
        const int radius = shape.narrow ? 17 : 20;
        m_avatar->setFixedSize(radius * 2, radius * 2);
        row->addWidget(m_avatar);

        auto *texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        const bool complete = shape.density == CustomersPage::Density::Complete;
        if (complete && shape.completeRow) {
            auto *line = new QHBoxLayout;
            line->setSpacing(18);
            m_name = lineText(16, true, this);
            line->addWidget(m_name, 3);
            auto *addressPart = new QHBoxLayout;
            addressPart->setSpacing(4);
            m_addressIcon = glyph(QStringLiteral("◉"), this);
            addressPart->addWidget(m_addressIcon);
            m_address = lineText(14, false, this);
            addressPart->addWidget(m_address, 1);
            line->addLayout(addressPart, 4);
            auto *contactPart = new QHBoxLayout;
            contactPart->setSpacing(4);
            m_contactsIcon = glyph(QStringLiteral("☎"), this);
            contactPart->addWidget(m_contactsIcon);
            m_contacts = lineText(14, false, this);
            contactPart->addWidget(m_contacts, 1);
            line->addLayout(contactPart, 4);
            texts->addLayout(line);
        } else {
            const CustomersPage::Density density = shape.density;
            m_name = lineText(density == CustomersPage::Density::Compact ? 15
                              : density == CustomersPage::Density::Medium ? 16 : 17, true, this);
            texts->setSpacing(complete ? 3 : 2);
            texts->addWidget(m_name);
            if (density != CustomersPage::Density::Compact) {
                m_address = lineText(14, false, this);
                texts->addWidget(m_address);
            }
            if (complete) {
                m_contacts = lineText(14, false, this);
                texts->addWidget(m_contacts);
            }
        }
        if (shape.feeLine) {
            m_fee = lineText(13, false, this);
            m_fee->setObjectName(QStringLiteral("customerFee"));
            texts->addWidget(m_fee);
        }
        for (Text *text : {m_name, m_address, m_contacts})
            if (text)
                text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_name->setObjectName(QStringLiteral("customerName"));
        if (m_address)
            m_address->setObjectName(QStringLiteral("customerAddress"));
        if (m_contacts)
            m_contacts->setObjectName(QStringLiteral("customerContacts"));
        row->addLayout(texts, 1);
        m_actionsSlot = new QHBoxLayout;
        m_actionsSlot->setContentsMargins(0, 0, 0, 0);
        row->addLayout(m_actionsSlot);
    }

    void bind(const CardData &data)
    {
        m_customerId = data.customer.id();
        setProperty("customerId", m_customerId);
        const bool company = data.customer.customerType() == QLatin1String("company");
        if (m_avatarCompany != int(company)) {
            m_avatarCompany = int(company);
            const int radius = m_shape.narrow ? 17 : 20;
            m_avatar->setPixmap(avatarPixmap(company, radius, m_shape.narrow ? 18 : 22, palette()));
        }
        m_name->setPlainText(data.customer.displayName());
        if (m_address) {
            m_address->setPlainText(data.address);
            const bool shown = !data.address.isEmpty();
            m_address->setVisible(shown);
            if (m_addressIcon)
                m_addressIcon->setVisible(shown);
        }
        if (m_contacts) {
            m_contacts->setPlainText(data.contacts);
            const bool shown = !data.contacts.isEmpty();
            m_contacts->setVisible(shown);
            if (m_contactsIcon)
                m_contactsIcon->setVisible(shown);
        }
        if (m_fee)
            m_fee->setText(data.feeLine);
        if (m_check) {
            m_check->setChecked(data.actions.selected);
            m_check->setAccessibleName(data.customer.displayName());
        }
        // The quick actions hold no state of their own; a new one per binding is simplest.
        delete m_actions;
        m_actions = new CustomerQuickActions(data.actions, this);
        m_actions->setObjectName(QStringLiteral("customerQuickActions"));
        m_actionsSlot->addWidget(m_actions);
    }

    const QString &customerId() const { return m_customerId; }
    QCheckBox *check() const { return m_check; }

    std::function<void()> onToggle;
    std::function<void()> onLongPress;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QFrame::mousePressEvent(event);
        if (event->button() == Qt::LeftButton) {
            m_longPressed = false;
            m_longPress.start();
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        m_longPress.stop();
    }

private:
    CardShape m_shape;
    QString m_customerId;
    int m_avatarCompany = -1;
    QTimer m_longPress;
    bool m_longPressed = false;
    QCheckBox *m_check = nullptr;
    QLabel *m_avatar = nullptr;
    Text *m_name = nullptr;
    Text *m_address = nullptr;
    Text *m_contacts = nullptr;
    Text *m_fee = nullptr;
    QLabel *m_addressIcon = nullptr;
    QLabel *m_contactsIcon = nullptr;
    QHBoxLayout *m_actionsSlot = nullptr;
    QPointer<CustomerQuickActions> m_actions;
};

// A scrolling column of equal cards that makes widgets only for the rows on screen, so the
// cost of a list does not grow with its length.
class CustomerCardList final : public QAbstractScrollArea
{
public:
    using Binder = std::function<CardData(int row)>;
    using Wire = std::function<void(CustomerCard *card)>;

    explicit CustomerCardList(QWidget *parent) : QAbstractScrollArea(parent)
    {
        setObjectName(QStringLiteral("customerList"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(24);
    }

    void setRows(int count, const CardShape &shape, Binder binder, Wire wire)
    {
        m_binder = std::move(binder);
        m_wire = std::move(wire);
        m_count = count;
        if (!(shape == m_shape)) {
            qDeleteAll(m_cards);
            m_cards.clear();
            m_shape = shape;
        }
        layoutCards();
    }

    // The cards on screen, top to bottom.
    QList<CustomerCard *> visibleCards() const
    {
        QList<CustomerCard *> shown;
        for (CustomerCard *card : m_cards)
            if (!card->isHidden())
                shown.append(card);
        std::sort(shown.begin(), shown.end(), [](CustomerCard *a, CustomerCard *b) { return a->y() < b->y(); });
        return shown;
    }
    int rowCount() const { return m_count; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        layoutCards();
    }
    void scrollContentsBy(int, int) override { layoutCards(); }

private:
    void layoutCards()
    {
        const int pitch = m_shape.rowHeight() + kCardSpacing;
        const int viewHeight = viewport()->height();
        const int total = m_count > 0 ? m_count * pitch - kCardSpacing : 0;
        QScrollBar *bar = verticalScrollBar();
        bar->setPageStep(viewHeight);
        bar->setRange(0, std::max(0, total - viewHeight));
        const int offset = bar->value();
        const int first = pitch > 0 ? offset / pitch : 0;
        const int needed = m_count > 0 ? std::min(m_count - first, viewHeight / pitch + 2) : 0;
        while (m_cards.size() < needed) {
            auto *card = new CustomerCard(m_shape, viewport());
            if (m_wire)
                m_wire(card);
            m_cards.append(card);
        }
        const int width = viewport()->width();
        for (int i = 0; i < m_cards.size(); ++i) {
            CustomerCard *card = m_cards[i];
            if (i >= needed) {
                card->hide();
                continue;
            }
            const int row = first + i;
            card->bind(m_binder(row));
            card->setGeometry(0, row * pitch - offset, width, m_shape.rowHeight());
            card->show();
        }
    }

    CardShape m_shape;
    Binder m_binder;
    Wire m_wire;
    int m_count = 0;
    QList<CustomerCard *> m_cards;
};

} // namespace customers_page_detail

using customers_page_detail::CardData;
using customers_page_detail::CardShape;
using customers_page_detail::CustomerCard;
using customers_page_detail::CustomerCardList;

CustomersPage::CustomersPage(Company company, QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_service(BackendClient::instance())
    , m_permissionService(BackendClient::instance())
{
    setObjectName(QStringLiteral("CustomersPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_gate = new MemberFeatureGate(QStringLiteral("can_view_customers"),
                                   [this](QWidget *parent) { return buildAuthorized(parent); });
    layout->addWidget(m_gate);
    loadCustomers(); // starts at once whatever the gate decides; catches its own failures
}

CustomersPage::~CustomersPage() = default;

bool CustomersPage::isAdministrator() const
{
    return m_company.isAdministrator();
}

void CustomersPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}

QCoro::Task<> CustomersPage::loadCustomers()
{
    const QPointer<CustomersPage> self(this);
    const quint64 generation = ++m_loadGeneration; // only the latest load may land
    m_loading = true;
    refreshList();
    BackendClient &client = BackendClient::instance();
    const QString companyId = m_company.id();
    const QString role = m_company.role();
    const bool administrator = isAdministrator();
    try {
        CustomerReader reader = m_reader;
        // GCC 12 may destroy a temporary argument twice inside a co_await expression: start each
        // task in a statement of its own.
        auto customersTask = reader ? reader(companyId) : m_service.getCustomers(companyId);
        QList<Customer> customers = co_await std::move(customersTask);
        if (!self)
            co_return;
        auto permissionTask = m_permissionService.getCurrentPermission(companyId, role);
        MemberPermission permission = co_await std::move(permissionTask);
        if (!self)
            co_return;
        BackendClient *rentalClient = &client;
        const QString rentalCompany = companyId;
        std::function<PostgrestBuilder(int, int)> rentalPage = [rentalClient, rentalCompany](int from, int to) {
            return rentalClient->from(QStringLiteral("rental_contracts"))
                .select(QStringLiteral("customer_id"))
                .eq(QStringLiteral("company_id"), rentalCompany)
                .order(QStringLiteral("id"))
                .range(from, to);
        };
        auto rentalTask = readPaged(1000, std::move(rentalPage));
        const QList<QJsonObject> rentalRows = co_await std::move(rentalTask);
        if (!self)
            co_return;
        QSet<QString> rentals;
        for (const QJsonObject &row : rentalRows) {
            const QJsonValue id = row.value(QStringLiteral("customer_id"));
            if (id.isString())
                rentals.insert(id.toString());
            else if (id.isDouble())
                rentals.insert(QString::number(id.toDouble(), 'g', 17));
        }
        std::optional<QHash<QString, QString>> statuses;
        if (administrator) {
            try {
                QJsonObject params;
                params.insert(QStringLiteral("p_company_id"), companyId);
                auto statusTask = client.rpc(QStringLiteral("customer_ticketing_status"), params).execute();
                const QJsonValue answer = co_await std::move(statusTask);
                if (answer.isObject()) {
                    QHash<QString, QString> map;
                    const QJsonObject object = answer.toObject();
                    for (auto it = object.begin(); it != object.end(); ++it)
                        if (it.value().isString())
                            map.insert(it.key(), it.value().toString());
                    statuses = std::move(map);
                }
            } catch (const std::exception &) {
                // Statuses are an extra; without them the cards say the status is not available.
            }
            if (!self)
                co_return;
        }
        if (generation != m_loadGeneration)
            co_return;
        m_ticketingStatuses = std::move(statuses);
        m_customers = std::move(customers);
        m_rentalCustomers = std::move(rentals);
        QSet<QString> loadedIds;
        for (const Customer &customer : std::as_const(m_customers))
            loadedIds.insert(customer.id());
        m_selection.intersect(loadedIds);
        m_permission = std::move(permission);
        m_loading = false;
        refresh();
    } catch (const std::exception &error) {
        if (!self || generation != m_loadGeneration)
            co_return;
        m_loading = false;
        refresh();
        showSnackBar(QStringLiteral("Errore caricamento clienti: "), errorText(error));
    }
}

QList<Customer> CustomersPage::filteredCustomers() const
{
    const QString query = m_searchText.trimmed().toLower();
    QList<std::pair<QString, const Customer *>> kept;
    kept.reserve(m_customers.size());
    for (const Customer &customer : m_customers) {
        bool passes = true;
        switch (m_typeFilter) {
        case TypeFilter::All: break;
        case TypeFilter::Companies: passes = customer.customerType() == QLatin1String("company"); break;
        case TypeFilter::People: passes = customer.customerType() != QLatin1String("company"); break;
        case TypeFilter::Contracts: passes = customer.hasAssistanceContract(); break;
        case TypeFilter::Rentals: passes = m_rentalCustomers.contains(customer.id()); break;
        }
        if (!passes)
            continue;
        const QString name = customer.displayName().toLower();
        if (!query.isEmpty()) {
            const bool found = name.contains(query) || lowered(customer.taxCode()).contains(query)
                || lowered(customer.vatNumber()).contains(query) || lowered(customer.address()).contains(query)
                || lowered(customer.city()).contains(query) || lowered(customer.phone()).contains(query)
                || lowered(customer.mobile()).contains(query) || lowered(customer.email()).contains(query);
            if (!found)
                continue;
        }
        kept.append({name, &customer});
    }
    // QString's operator< compares UTF-16 code units, as the order asks.
    std::stable_sort(kept.begin(), kept.end(), [this](const auto &a, const auto &b) {
        return m_ascending ? a.first < b.first : b.first < a.first;
    });
    QList<Customer> result;
    result.reserve(kept.size());
    for (const auto &entry : kept)
        result.append(*entry.second);
    return result;
}

QString CustomersPage::customerAddress(const Customer &customer)
{
    return joinParts({&customer.address(), &customer.postalCode(), &customer.city(), &customer.province()});
}

QString CustomersPage::customerContacts(const Customer &customer)
{
    // A mobile that is present, even blank, hides the phone.
    const std::optional<QString> &first = customer.mobile() ? customer.mobile() : customer.phone();
    return joinParts({&first, &customer.email()});
}

QString CustomersPage::annualFeeText(std::optional<double> fee)
{
    if (!fee)
        return QStringLiteral("Canone non inserito");
    const qint64 cents = qint64(std::llround(*fee * 100.0));
    const qint64 whole = cents / 100;
    QString digits = QString::number(whole);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char('.'));
    return QStringLiteral("€ ") + digits + QLatin1Char(',') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString CustomersPage::typeFilterLabel(TypeFilter filter)
{
    switch (filter) {
    case TypeFilter::All: return QStringLiteral("Tutti");
    case TypeFilter::Companies: return QStringLiteral("Aziende");
    case TypeFilter::People: return QStringLiteral("Privati");
    case TypeFilter::Contracts: return QStringLiteral("Contratti");
    case TypeFilter::Rentals: return QStringLiteral("Noleggi");
    }
    return {};
}

void CustomersPage::setTypeFilter(TypeFilter filter)
{
    m_typeFilter = filter;
    refresh();
}

void CustomersPage::setDensity(Density density)
{
    m_density = density;
    refresh();
}

void CustomersPage::toggleSearch()
{
    m_searchOpen = !m_searchOpen;
    if (!m_searchOpen) {
        m_searchText.clear();
        if (m_searchField)
            m_searchField->clear();
    }
    refresh();
    if (m_searchOpen && m_searchField)
        m_searchField->setFocus();
}

void CustomersPage::toggleViewControls()
{
    m_viewControlsShown = !m_viewControlsShown;
    refresh();
}

void CustomersPage::toggleSelected(const QString &customerId)
{
    if (m_selection.contains(customerId))
        m_selection.remove(customerId);
    else
        m_selection.insert(customerId);
    refresh();
}

void CustomersPage::toggleSelectAll(const QList<Customer> &visible)
{
    QSet<QString> ids;
    for (const Customer &customer : visible)
        ids.insert(customer.id());
    const bool allSelected = !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [this](const QString &id) {
        return m_selection.contains(id);
    });
    if (allSelected)
        m_selection.subtract(ids);
    else
        m_selection.unite(ids);
    refresh();
}

QCoro::Task<> CustomersPage::deleteSelectedCustomers()
{
    QList<Customer> chosen;
    for (const Customer &customer : std::as_const(m_customers))
        if (m_selection.contains(customer.id()))
            chosen.append(customer);
    if (chosen.isEmpty() || m_deleting)
        co_return;
    const QPointer<CustomersPage> self(this);
    const int count = int(chosen.size());

    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("deleteCustomersDialog"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    TextStyle titleStyle;
    titleStyle.pixelSize = 20;
    titleStyle.weight = QFont::Bold;
    const QString title = count == 1 ? QStringLiteral("Eliminare il cliente?")
                                     : QStringLiteral("Eliminare ") + QString::number(count) + QStringLiteral(" clienti?");
    auto *titleText = new Text(title, titleStyle);
    titleText->setObjectName(QStringLiteral("deleteTitle"));
    column->addWidget(titleText);
    const QString body = count == 1
        ? QStringLiteral("Il cliente ") + chosen.first().displayName()
              + QStringLiteral(" verrà cancellato definitivamente. In fase di test verranno eliminati anche impianti, "
                               "siti, interventi, dispositivi e voci Vault collegati. I documenti resteranno archiviati "
                               "ma senza collegamento al cliente.")
        : QStringLiteral("I clienti selezionati verranno cancellati definitivamente. In fase di test verranno eliminati "
                         "anche impianti, siti, interventi, dispositivi e voci Vault collegati. I documenti resteranno "
                         "archiviati ma senza collegamento ai clienti.");
    auto *bodyText = new Text(body);
    bodyText->setObjectName(QStringLiteral("deleteText"));
    bodyText->setWordWrap(true);
    column->addWidget(bodyText);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(translateUiLiteral(QStringLiteral("Annulla")));
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    auto *confirm = new QPushButton(sectionIcon(SectionIcon::DeleteOutlined, palette().color(QPalette::HighlightedText)),
                                    translateUiLiteral(QStringLiteral("Elimina")));
    confirm->setObjectName(QStringLiteral("deleteConfirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                          " border: none; border-radius: 10px; padding: 8px 16px; }"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    dialog->resize(460, dialog->sizeHint().height());

    const int answer = co_await showInWindowDialog(dialog);
    if (answer != QDialog::Accepted || !self)
        co_return;

    m_deleting = true;
    try {
        auto deletion = m_service.deleteCustomersPermanently(m_company.id(), chosen);
        const CustomerService::DeletionResult result = co_await std::move(deletion);
        if (!self)
            co_return;
        m_selection.clear();
        co_await loadCustomers();
        if (!self)
            co_return;
        // A customer the backend could only deactivate is said to be deactivated, not deleted.
        const int deleted = int(result.deletedIds.size());
        const int deactivated = int(result.deactivatedIds.size());
        QString message;
        if (deactivated == 0) {
            message = count == 1 ? QStringLiteral("Cliente eliminato.")
                                 : QString::number(count) + QStringLiteral(" clienti eliminati.");
        } else {
            QStringList parts;
            if (deleted == 1)
                parts.append(QStringLiteral("1 cliente eliminato"));
            else if (deleted > 1)
                parts.append(QString::number(deleted) + QStringLiteral(" clienti eliminati"));
            parts.append(deactivated == 1 ? QStringLiteral("1 cliente disattivato perché ancora collegato ad altri dati")
                                          : QString::number(deactivated)
                                                + QStringLiteral(" clienti disattivati perché ancora collegati ad altri dati"));
            message = parts.join(QStringLiteral(", ")) + QLatin1Char('.');
        }
        showSnackBar(message);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore eliminazione clienti: "), errorText(error));
    }
    if (self) {
        m_deleting = false;
        refresh();
    }
}

QCoro::Task<> CustomersPage::openCustomerImport()
{
    const QPointer<CustomersPage> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    SectionRequest request;
    request.importEntity = QStringLiteral("customers");
    auto import = navigator->push(SectionRegistry::instance().create(QStringLiteral("import_data"), m_company, request));
    co_await std::move(import);
    if (self)
        co_await loadCustomers();
}

QCoro::Task<> CustomersPage::openSelfTicketing(Customer customer)
{
    const QPointer<CustomersPage> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    SectionRequest request;
    request.customerId = customer.id();
    auto accounts = navigator->push(SectionRegistry::instance().create(QStringLiteral("tickets"), m_company, request));
    co_await std::move(accounts);
    if (self)
        co_await loadCustomers();
}

QCoro::Task<> CustomersPage::openMaps(Customer customer)
{
    AddressService addresses;
    AddressParts parts{customer.address(), customer.city(), customer.country(), customer.postalCode(),
                       customer.province()};
    try {
        auto opening = addresses.openMaps(std::move(parts));
        co_await std::move(opening);
    } catch (const std::exception &) {
        // The system could not open a browser; the card stays as it is.
    }
}

SectionPrintTable CustomersPage::customerPrintTable(const QList<Customer> &visible) const
{
    QList<QStringList> rows;
    rows.reserve(visible.size());
    for (const Customer &customer : visible)
        rows.append({customer.displayName(), customerAddress(customer), customerContacts(customer),
                     customer.hasAssistanceContract() ? annualFeeText(customer.assistanceContractAnnualFee())
                                                      : QStringLiteral("-")});
    return SectionPrintTable({QStringLiteral("Cliente"), QStringLiteral("Indirizzo"), QStringLiteral("Contatti"),
                              QStringLiteral("Assistenza")},
                             std::move(rows), QList<double>{2.4, 2.8, 2.3, 2.0},
                             QStringLiteral("Clienti corrispondenti ai filtri attivi. Canoni annui IVA esclusa."));
}

QCoro::Task<> CustomersPage::printCustomers()
{
    const SectionPrintTable table = customerPrintTable(filteredCustomers());
    SectionPrintService printer;
    auto printing = printer.printList(m_company.name(), QStringLiteral("Elenco clienti"), m_company.id(), {}, table);
    co_await std::move(printing);
}

QList<SectionMenuItem> CustomersPage::menuItems() const
{
    QList<SectionMenuItem> items;
    items.append(SectionMenuItem::item(QStringLiteral("print"), QStringLiteral("Stampa / Esporta PDF"), SectionIcon::Print));
    items.append(SectionMenuItem::divider());
    if (canEdit())
        items.append(SectionMenuItem::item(QStringLiteral("import"), QStringLiteral("Importa clienti"), SectionIcon::Upload));
    items.append(SectionMenuItem::item(QStringLiteral("sort"),
                                       m_ascending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"),
                                       SectionIcon::Sort));
    if (canEdit() && !m_visible.isEmpty())
        items.append(SectionMenuItem::item(QStringLiteral("select_all"), QStringLiteral("Seleziona/Deseleziona tutti"),
                                           SectionIcon::RadioChecked));
    if (canEdit() && !m_selection.isEmpty())
        items.append(SectionMenuItem::item(QStringLiteral("delete_selected"), QStringLiteral("Elimina selezionati"),
                                           SectionIcon::DeleteOutlined));
    return items;
}

QCoro::Task<> CustomersPage::chooseMenuEntry(QString value)
{
    if (value == QLatin1String("print")) {
        co_await printCustomers();
    } else if (value == QLatin1String("import")) {
        if (canEdit())
            co_await openCustomerImport();
    } else if (value == QLatin1String("sort")) {
        m_ascending = !m_ascending;
        refresh();
    } else if (value == QLatin1String("select_all")) {
        if (canEdit())
            toggleSelectAll(filteredCustomers());
    } else if (value == QLatin1String("delete_selected")) {
        if (canEdit())
            co_await deleteSelectedCustomers();
    }
}

QWidget *CustomersPage::buildAuthorized(QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("customersBody"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *topBar = new QWidget(body);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setProperty("morvaneRole", QStringLiteral("topBar"));
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(16, 8, 8, 8);
    TextStyle titleStyle;
    titleStyle.pixelSize = 20;
    titleStyle.weight = QFont::Bold;
    topLayout->addWidget(new Text(QStringLiteral("Clienti"), titleStyle));
    topLayout->addStretch();
    m_toolbar = new UnifiedSectionActions();
    topLayout->addWidget(m_toolbar);
    SectionPage::markTopBar(topBar);
    outer->addWidget(topBar);

    auto *content = new QWidget(body);
    m_outer = content;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);

    m_searchRow = new QWidget(content);
    auto *searchLayout = new QHBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit(m_searchRow);
    m_searchField->setObjectName(QStringLiteral("customerSearch"));
    m_searchField->setPlaceholderText(translateUiLiteral(QStringLiteral("Cerca cliente")));
    m_searchField->addAction(sectionIcon(SectionIcon::Search, palette().color(QPalette::ButtonText)),
                             QLineEdit::LeadingPosition);
    m_searchField->setText(m_searchText);
    m_clearSearch = new QToolButton(m_searchRow);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setIcon(sectionIcon(SectionIcon::Close, palette().color(QPalette::ButtonText)));
    m_clearSearch->setToolTip(translateUiLiteral(QStringLiteral("Cancella")));
    m_clearSearch->setAutoRaise(true);
    QObject::connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_searchText)
            return;
        m_searchText = text;
        refresh();
    });
    QObject::connect(m_clearSearch, &QToolButton::clicked, this, [this] {
        m_searchField->clear();
    });
    searchLayout->addWidget(m_searchField, 1);
    searchLayout->addWidget(m_clearSearch);
    column->addWidget(m_searchRow);

    m_viewControls = buildCustomerViewControls(content);
    column->addWidget(m_viewControls);

    m_listStack = new QStackedWidget(content);
    auto *progressBox = new QWidget;
    auto *progressLayout = new QVBoxLayout(progressBox);
    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("customersProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progressLayout->addStretch();
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    progressLayout->addStretch();
    m_listStack->addWidget(progressBox);
    auto *empty = new Text(QStringLiteral("Nessun cliente presente."));
    empty->setObjectName(QStringLiteral("customersEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    m_listStack->addWidget(empty);
    m_list = new CustomerCardList(m_listStack);
    m_listStack->addWidget(m_list);
    column->addWidget(m_listStack, 1);
    outer->addWidget(content, 1);

    m_body = body;
    QTimer::singleShot(0, this, [this] { refresh(); });
    refresh();
    return body;
}

QWidget *CustomersPage::buildCustomerViewControls(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("customerTypeFilter"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    auto *group = new QButtonGroup(strip);
    group->setExclusive(true);
    m_filterButtons.clear();
    for (TypeFilter filter : kTypeFilters) {
        auto *button = new QToolButton(strip);
        button->setObjectName(QStringLiteral("filter-") + filterValue(filter));
        button->setText(translateUiLiteral(typeFilterLabel(filter)));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        QObject::connect(button, &QToolButton::clicked, this, [this, filter] { setTypeFilter(filter); });
        row->addWidget(button);
        m_filterButtons.append(button);
    }
    scroll->setWidget(strip);
    strip->setAutoFillBackground(false);
    // Room for the scroll bar the chips need on a narrow window, so it never covers them.
    scroll->setFixedHeight(strip->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height() + 6);
    return scroll;
}

void CustomersPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void CustomersPage::refresh()
{
    if (!m_body)
        return;
    const int pageWidth = width();
    const int margin = pageWidth < kSmallMarginWidth ? 14 : 24;
    m_outer->layout()->setContentsMargins(margin, margin, margin, margin);

    // The toolbar rebuilds its buttons; never while one of them is still handling its click.
    if (!m_toolbarPending) {
        m_toolbarPending = true;
        QTimer::singleShot(0, this, [this] { updateToolbar(); });
    }

    m_searchRow->setVisible(m_searchOpen);
    m_clearSearch->setVisible(!m_searchText.isEmpty());
    m_viewControls->setVisible(m_viewControlsShown);
    const bool segmented = pageWidth >= kSegmentedWidth;
    for (int i = 0; i < m_filterButtons.size(); ++i) {
        QToolButton *button = m_filterButtons[i];
        button->setChecked(kTypeFilters[i] == m_typeFilter);
        button->setSizePolicy(segmented ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setStyleSheet(segmented
            ? QStringLiteral("QToolButton { border: 1px solid palette(mid); padding: 6px 12px; }"
                             "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }")
            : QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 14px; padding: 4px 12px; }"
                             "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
    }
    if (QWidget *strip = static_cast<QScrollArea *>(m_viewControls.data())->widget())
        static_cast<QHBoxLayout *>(strip->layout())->setSpacing(segmented ? 0 : 8);
    refreshList();
}

void CustomersPage::updateToolbar()
{
    m_toolbarPending = false;
    if (!m_toolbar)
        return;
    QList<SectionAction> actions;
    actions.append(SectionAction::iconButton(m_searchOpen ? SectionIcon::Close : SectionIcon::Search,
                                             m_searchOpen ? QStringLiteral("Chiudi ricerca") : QStringLiteral("Cerca"),
                                             [this] { toggleSearch(); }));
    SectionViewAction view;
    view.rows = m_density == Density::Compact ? 1 : m_density == Density::Medium ? 2 : 3;
    view.onChanged = [this](int rows) {
        setDensity(rows == 1 ? Density::Compact : rows == 2 ? Density::Medium : Density::Complete);
    };
    actions.append(view);
    actions.append(SectionAction::homeButton());
    const QPointer<CustomersPage> self(this);
    actions.append(SectionAction::popupMenu(
        SectionIcon::MoreVert, QStringLiteral("Altre azioni"),
        [self](const QWidget *) { return self ? self->menuItems() : QList<SectionMenuItem>{}; },
        [self](QString value) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto choosing = self->chooseMenuEntry(std::move(value));
            co_await std::move(choosing);
        }));
    UnifiedSectionActions::Options options;
    options.onToggleFilters = [this] { toggleViewControls(); };
    options.filtersVisible = m_viewControlsShown;
    m_toolbar->setActions(actions, options);
}

void CustomersPage::refreshList()
{
    if (!m_body || !m_list)
        return;
    m_visible = filteredCustomers();
    if (m_loading) {
        m_listStack->setCurrentIndex(0);
        return;
    }
    if (m_visible.isEmpty()) {
        m_listStack->setCurrentIndex(1);
        return;
    }
    m_listStack->setCurrentIndex(2);

    const bool narrow = width() < kNarrowWidth;
    CardShape shape;
    shape.density = m_density;
    shape.narrow = narrow;
    shape.feeLine = m_typeFilter == TypeFilter::Contracts;
    shape.selectable = canEdit();
    // The text takes what the avatar, check box and quick actions leave of the card.
    shape.completeRow = m_list->viewport()->width() - 230 >= kCompleteRowTextWidth;

    const QPointer<CustomersPage> self(this);
    const bool administrator = isAdministrator();
    auto binder = [this, self, administrator](int row) {
        const Customer &customer = m_visible.at(row);
        CardData data{customer, customerAddress(customer), customerContacts(customer), {}, {}};
        if (m_typeFilter == TypeFilter::Contracts)
            data.feeLine = translateUiLiteral(annualFeeText(customer.assistanceContractAnnualFee())
                                              + QStringLiteral(" · annuo, IVA esclusa"));
        const bool hasPlace = (customer.address() && !customer.address()->trimmed().isEmpty())
            || (customer.city() && !customer.city()->trimmed().isEmpty());
        if (hasPlace)
            data.actions.onOpenMap = [self, customer] {
                if (self)
                    self->openMaps(customer);
            };
        if (administrator)
            data.actions.onOpenSelfTicketing = [self, customer] {
                if (self)
                    self->openSelfTicketing(customer);
            };
        if (m_ticketingStatuses) {
            data.actions.ticketingStatusKnown = true;
            const auto found = m_ticketingStatuses->constFind(customer.id());
            if (found != m_ticketingStatuses->constEnd())
                data.actions.ticketingStatus = *found;
        }
        data.actions.selected = m_selection.contains(customer.id());
        return data;
    };
    auto wire = [this](CustomerCard *card) {
        card->onToggle = [this, card] { toggleSelected(card->customerId()); };
        card->onLongPress = [this, card] {
            if (canEdit())
                toggleSelected(card->customerId());
        };
    };
    m_list->setRows(int(m_visible.size()), shape, binder, wire);
}
