/*
 * Shows an address as a card: it geocodes the parts and displays a spinner, a still map or a
 * notice, above the address text and a navigation button. Nothing is asked until the card is first
 * shown; setFields before that merely stores, and afterwards starts a new geocoding if a part
 * changed. refreshPoint and geocode set m_state, showState turns it into visible widgets, and
 * applyLayout sizes them from that state and the window's width. A ticket from m_latest keeps an
 * outdated answer from changing the card.
 */
#include "pages/customers/address_map_preview.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "pages/customers/static_map_view.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The theme's strongest surface container: a shade darker than the card in light mode,
// lighter in dark mode, so the map area reads as a well inside the card.
QColor frameColor(ThemeMode mode)
{
    return mode == ThemeMode::Light ? QColor(0xE0E3E9) : QColor(0x2A323D);
}

bool samePart(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a == b; // exact text; a missing text equals only a missing one
}

} // namespace

AddressMapPreview::AddressMapPreview(Fields fields, QWidget *parent) : QWidget(parent), m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("addressMapPreview"));
    setProperty("morvaneRole", QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); // as tall as its content, never stretched
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    m_title = new Text(m_fields.title, textStyleOf(16, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                       Text::Overflow::Ellipsis, 1, this);
    column->addWidget(m_title);

    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("mapFrame"));
    m_frame->setAttribute(Qt::WA_StyledBackground);
    m_frame->setStyleSheet(QStringLiteral("QWidget#mapFrame { background: %1; border-radius: 12px; }")
                               .arg(frameColor(theme.mode).name()));
    auto *frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // Spinner, notice and map share the frame's layout. showState leaves one of them visible, and
    // hidden widgets take no room in it.
    m_spinner = new BusySpinner(22, theme.primary, m_frame);
    frameLayout->addWidget(m_spinner, 0, Qt::AlignCenter);

    m_unavailable = new QWidget(m_frame);
    auto *unavailable = new QVBoxLayout(m_unavailable);
    unavailable->setContentsMargins(16, 8, 16, 8);
    unavailable->setSpacing(4);
    unavailable->addStretch();
    unavailable->addWidget(iconLabel(QStringLiteral("location_off"), theme.primary, 30, m_unavailable), 0, Qt::AlignHCenter);
    unavailable->addWidget(new Text(QStringLiteral("Anteprima non disponibile"), textStyleOf(14, QFont::Bold), Qt::AlignCenter));
    auto *hint = new Text(QStringLiteral("La navigazione può comunque essere avviata usando l’indirizzo."),
                          textStyleOf(12), Qt::AlignCenter);
    hint->setWordWrap(true);
    unavailable->addWidget(hint);
    unavailable->addStretch();
    frameLayout->addWidget(m_unavailable);
    column->addWidget(m_frame);

    m_addressLine = Text::plain(QString(), textStyleOf(14), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Ellipsis, 3, this);
    m_addressLine->setWordWrap(true);
    column->addWidget(m_addressLine);

    m_navigate = new QPushButton(translateUiLiteral(QStringLiteral("Avvia navigazione")), this);
    m_navigate->setObjectName(QStringLiteral("startNavigation"));
    m_navigate->setIcon(QIcon(iconPixmap(QStringLiteral("directions"), theme.isDark() ? theme.primary : theme.primary.darker(115), 20)));
    m_navigate->setIconSize(QSize(20, 20));
    m_navigate->setMinimumHeight(40);
    // Tonal: the primary colour as a light tint, its text in the primary's deep shade.
    QColor tint = theme.primary;
    tint.setAlphaF(theme.isDark() ? 0.22 : 0.14);
    // HexArgb keeps the tint's transparency; the default name() would drop the alpha and give the
    // full primary colour.
    m_navigate->setStyleSheet(QStringLiteral("QPushButton#startNavigation { background: %1; color: %2; border: none;"
                                             " border-radius: 20px; font-weight: 600; padding: 0 16px; }")
                                  .arg(tint.name(QColor::HexArgb), (theme.isDark() ? theme.primary : theme.primary.darker(115)).name()));
    connect(m_navigate, &QPushButton::clicked, this, [this] { navigate(); });
    column->addWidget(m_navigate);

    m_addressLine->setPlainText(label());
    m_addressLine->setVisible(!label().isEmpty());
    showState();
}

void AddressMapPreview::setFields(Fields fields)
{
    const bool moved = !samePart(fields.address, m_fields.address) || !samePart(fields.postalCode, m_fields.postalCode)
        || !samePart(fields.city, m_fields.city) || !samePart(fields.province, m_fields.province)
        || !samePart(fields.country, m_fields.country);
    m_fields = std::move(fields);
    m_title->setText(m_fields.title);
    m_addressLine->setPlainText(label());
    m_addressLine->setVisible(!label().isEmpty());
    // A card not yet shown needs no geocoding here, as showEvent will start one with the fields
    // stored by then.
    if (moved && m_started)
        refreshPoint();
}

// "Via Roma 1 ", no postal code, "Milano", a blank province and "Italia" give "Via Roma 1 • Milano
// • Italia". With no part left the result is empty and the callers hide the line.
QString AddressMapPreview::label() const
{
    QStringList present;
    for (const std::optional<QString> &part :
         {m_fields.address, m_fields.postalCode, m_fields.city, m_fields.province, m_fields.country}) {
        if (part && !part->trimmed().isEmpty())
            present.append(part->trimmed());
    }
    return present.join(QStringLiteral(" • "));
}

AddressParts AddressMapPreview::parts() const
{
    // Filled by position, so the order must be that of AddressParts; Fields has the postal code
    // before the city.
    return AddressParts{m_fields.address, m_fields.city, m_fields.country, m_fields.postalCode, m_fields.province};
}

// Judged by the whole window, not the card: 699 px is compact, 700 is not. This is why the card
// also watches its window's size.
bool AddressMapPreview::compact() const
{
    return window()->width() < kCompactBelow;
}

// Each state has its own height, so the card may grow or shrink when an answer arrives: in a wide
// window from 190 to 200 with a point, or to 160 without one.
int AddressMapPreview::mapAreaHeight(State state, bool compact)
{
    switch (state) {
    case State::Waiting:
        return compact ? 150 : 190;
    case State::WithoutPoint:
        return compact ? 130 : 160;
    case State::WithPoint:
        return compact ? 160 : 200;
    }
    return 0;
}

int AddressMapPreview::mapAreaHeight() const
{
    return m_frame->height();
}

void AddressMapPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The card can be moved into another window between two shows, so the filter follows it. A
    // card that is its own window needs none, since resizeEvent covers it.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    applyLayout();
    if (!m_started) {
        m_started = true;
        refreshPoint();
    }
}

void AddressMapPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

// The window can change width without resizing the card, so resizeEvent alone would miss the
// compact limit. The event is only observed and goes on to the window.
bool AddressMapPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        applyLayout();
    return QWidget::eventFilter(watched, event);
}

// Depends on both m_state and the window's width, so it must run after either changes. At 650 px
// with a point the frame is 160 high, the title size 15 and the address at most two lines.
void AddressMapPreview::applyLayout()
{
    const bool narrow = compact();
    m_frame->setFixedHeight(mapAreaHeight(m_state, narrow));
    m_title->setTextStyle(textStyleOf(narrow ? 15 : 16, QFont::Bold));
    m_addressLine->setTextStyle(textStyleOf(narrow ? 12.5 : 14));
    m_addressLine->setMaxLines(narrow ? 2 : 3);
}

// The new ticket outdates any geocoding still running. Waiting is shown before the call, because
// one that ends without suspending sets the final state itself, which must not be overwritten.
void AddressMapPreview::refreshPoint()
{
    const LatestRequest::Ticket ticket = m_latest.start(this);
    m_state = State::Waiting;
    showState();
    geocode(ticket, parts());
}

QCoro::Task<> AddressMapPreview::geocode(LatestRequest::Ticket ticket, AddressParts parts)
{
    // Empty both when the service finds nothing and when it fails; either way the card shows the
    // notice.
    std::optional<GeoPoint> found;
    try {
        // Shared: the card may be gone before the answer.
        const std::shared_ptr<AddressService> addresses = m_addresses;
        auto call = addresses->geocode(parts);
        found = co_await std::move(call);
    } catch (const std::exception &error) {
        qCInfo(lcCustomers).noquote() << "geocoding for the map failed:" << logText(error);
    }
    // Dropped when the card is gone or a newer address is being geocoded.
    if (!ticket.isLatest())
        co_return;
    m_point = found;
    m_state = found ? State::WithPoint : State::WithoutPoint;
    showState();
}

void AddressMapPreview::showState()
{
    m_spinner->setVisible(m_state == State::Waiting);
    m_unavailable->setVisible(m_state == State::WithoutPoint);
    const bool withPoint = m_state == State::WithPoint && m_point;
    // A new point is a new map: nothing of the old one's tiles or requests carries over.
    if (m_map && (!withPoint || !(m_map->point() == *m_point)))
        delete m_map.data();
    // Deleting the map above cleared the QPointer, so a changed point arrives here as a missing
    // map and gets a new one.
    if (withPoint && !m_map) {
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
        m_map = new StaticMapView(*m_point, frameColor(theme.mode), theme.primary, m_frame);
        m_frame->layout()->addWidget(m_map);
        m_map->show();
    }
    applyLayout();
}

// Needs no ticket, as its outcome changes nothing on the card: a failure is only logged. The
// service is a local of the coroutine and so lasts through the wait.
QCoro::Task<> AddressMapPreview::navigate()
{
    try {
        // The point of the latest finished geocoding, else the address text.
        AddressService addresses;
        auto call = addresses.openMaps(parts(), m_point);
        co_await std::move(call);
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "the web map could not be opened:" << logText(error);
    }
}
