/*
 * Offers city suggestions below the city field and copies a chosen one into the address fields.
 * Typing stores the text and starts a timer; when it fires, onTimer either clears the list for too
 * short input or takes a ticket from m_latest and starts the coroutine that asks the address
 * service. Only an answer whose ticket is still the latest reaches setSuggestions, which replaces
 * m_suggestions and the visible list together. A click then goes through apply, which writes with
 * setText so that the timer is not started again.
 */
#include "pages/customers/address_autocomplete_fields.h"

#include "backend_client/log.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A field with its label above it; the labels read the same in every language.
QWidget *addressLabelled(const QString &label, QLineEdit *field, QWidget *extra = nullptr)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Translated like the labels of the form around the block: a half-Italian form reads as a fault.
    auto *text = new Text(label);
    text->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(text);
    column->addWidget(field);
    if (extra)
        column->addWidget(extra);
    return box;
}

// Gives the second line of a suggestion: "20121" and "MI" become "20121 • MI", one alone stands
// without the dot, and with neither the empty result makes setSuggestions leave the line out.
QString suggestionSubtitle(const AddressSuggestion &suggestion)
{
    QStringList parts;
    if (suggestion.postalCode && !suggestion.postalCode->trimmed().isEmpty())
        parts.append(suggestion.postalCode->trimmed());
    if (suggestion.province && !suggestion.province->trimmed().isEmpty())
        parts.append(suggestion.province->trimmed());
    return parts.join(QStringLiteral(" • "));
}

} // namespace

AddressAutocompleteFields::AddressAutocompleteFields(QLineEdit *country, QLineEdit *city, QLineEdit *province,
                                                     QLineEdit *postalCode, bool compact, QWidget *parent)
    : QWidget(parent), m_country(country), m_city(city), m_province(province), m_postalCode(postalCode)
{
    setObjectName(QStringLiteral("addressAutocompleteFields"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); // the dialog's other fields keep the rest
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("citySuggestions"));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMaximumHeight(kListMaxHeight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListWidget#citySuggestions { background: %1; border: 1px solid %2;"
                                         " border-radius: 8px; }")
                              .arg(theme.dialog.name(), theme.enabledBorder.name()));
    m_list->hide();
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The row is read before apply, because apply clears the list and so deletes the item. It
        // doubles as the index into m_suggestions, since both are filled in the same order.
        const int row = m_list->row(item);
        if (row >= 0 && row < m_suggestions.size())
            apply(m_suggestions.at(row));
    });

    m_searchIcon = m_city->addAction(QIcon(iconPixmap(QStringLiteral("search"), theme.hintText, 18)),
                                     QLineEdit::TrailingPosition);
    m_spinner = new BusySpinner(16, theme.primary, m_city);
    m_spinner->hide();

    QWidget *countryBox = addressLabelled(QStringLiteral("Nazione"), m_country);
    QWidget *cityBox = addressLabelled(QStringLiteral("Comune"), m_city, m_list);
    QWidget *provinceBox = addressLabelled(QStringLiteral("Provincia"), m_province);
    QWidget *postalBox = addressLabelled(QStringLiteral("CAP"), m_postalCode);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(countryBox);
    if (compact) {
        column->addWidget(cityBox);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(provinceBox, 1);
        row->addWidget(postalBox, 1);
        column->addLayout(row);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->setAlignment(Qt::AlignTop);
        // Top alignment keeps the three fields level when the suggestion list opens under the city
        // and makes its box taller.
        row->addWidget(cityBox, 3, Qt::AlignTop);
        row->addWidget(provinceBox, 1, Qt::AlignTop);
        row->addWidget(postalBox, 1, Qt::AlignTop);
        column->addLayout(row);
    }

    m_timer = Platform::clock().createTimer([this] { onTimer(); });
    // textEdited reports typing alone, unlike textChanged, so text set by code does not lead to a
    // search.
    connect(m_city, &QLineEdit::textEdited, this, &AddressAutocompleteFields::onCityEdited);
    // Any change of the country hides the list at once; a pending search still runs later
    // with the country of that moment.
    connect(m_country, &QLineEdit::textChanged, this, [this] { setSuggestions({}); });
}

// Defined here because the header only forward-declares Timer, whose full type unique_ptr needs
// for deletion. The timer goes first, as its callback uses the other members.
AddressAutocompleteFields::~AddressAutocompleteFields()
{
    m_timer.reset();
}

void AddressAutocompleteFields::onCityEdited(const QString &text)
{
    m_pendingCity = text;
    m_timer->start(kDebounce);
}

void AddressAutocompleteFields::onTimer()
{
    // The country is read when the timer fires, not when the city was typed. A field already gone
    // counts as empty and ends in the branch below.
    const QString country = m_country ? m_country->text().trimmed() : QString();
    const QString city = m_pendingCity.trimmed();
    // Both need two characters after trimming: "R " counts as one and clears the list, "Ro" with
    // "Italia" searches.
    if (country.size() < 2 || city.size() < 2) {
        m_latest.drop(); // whatever is still running belongs to an older text now
        setSearching(false);
        setSuggestions({});
        return;
    }
    // Set before the call, since a search that ends without suspending resets it inside search,
    // and setting it afterwards would leave the spinner on.
    setSearching(true);
    search(m_latest.start(this), country, city);
}

QCoro::Task<> AddressAutocompleteFields::search(LatestRequest::Ticket ticket, QString country, QString city)
{
    const auto self = m_scope.self(this);
    // Stays empty on failure, which differs from an answer with no cities: the first leaves the
    // list as it is, the second hides it.
    std::optional<QList<AddressSuggestion>> answer;
    try {
        // Shared: the block may be gone before the answer.
        const std::shared_ptr<AddressService> addresses = m_addresses;
        auto call = addresses->searchCities(country, city);
        answer = co_await std::move(call);
    } catch (const std::exception &error) {
        // Silent for the user: the previous suggestions stay.
        qCInfo(lcCustomers).noquote() << "city search failed:" << logText(error);
    }
    if (!self)
        co_return;
    ++m_finished;
    // Only the latest search started may change the list: a slower, older answer is stale.
    if (!ticket.isLatest())
        co_return;
    setSearching(false);
    if (answer)
        setSuggestions(*answer);
}

void AddressAutocompleteFields::setSearching(bool searching)
{
    m_searching = searching;
    m_searchIcon->setVisible(!searching);
    if (searching) {
        const int side = m_spinner->height();
        // The spinner lies in no layout, so it is placed by hand at the icon's end of the field:
        // 16 px high in a field of 200 by 36, it lands at x 174, y 10.
        m_spinner->move(m_city->width() - side - 10, (m_city->height() - side) / 2);
        m_spinner->raise();
    }
    m_spinner->setVisible(searching);
}

void AddressAutocompleteFields::setSuggestions(QList<AddressSuggestion> suggestions)
{
    m_suggestions = std::move(suggestions);
    m_list->clear();
    if (m_suggestions.isEmpty()) {
        m_list->hide();
        return;
    }
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    // Starts with the list's 1 px border above and below. Three rows with subtitles make 2 + 3 ×
    // 48 = 146; four would make 194 and are cut to kListMaxHeight, so the list scrolls.
    int height = 2;
    for (const AddressSuggestion &suggestion : std::as_const(m_suggestions)) {
        auto *row = new QWidget;
        // Lets clicks pass through to the list, which would otherwise not emit itemClicked for
        // them.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 4, 10, 4);
        line->setSpacing(10);
        line->addWidget(iconLabel(QStringLiteral("location_city"), theme.hintText, 18));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(Text::plain(suggestion.city, textStyleOf(14)));
        const QString subtitle = suggestionSubtitle(suggestion);
        if (!subtitle.isEmpty())
            texts->addWidget(Text::plain(subtitle, textStyleOf(12, QFont::Normal, theme.hintText)));
        line->addLayout(texts, 1);
        auto *item = new QListWidgetItem(m_list);
        item->setSizeHint(QSize(100, subtitle.isEmpty() ? 36 : 48));
        m_list->setItemWidget(item, row);
        height += item->sizeHint().height();
    }
    m_list->setFixedHeight(std::min(kListMaxHeight, height));
    m_list->show();
}

void AddressAutocompleteFields::apply(AddressSuggestion suggestion)
{
    setSuggestions({});
    // Set as text, not typed: no search starts.
    m_city->setText(suggestion.city);
    // A missing province or postal code empties its field, so no value of the previous place
    // remains beside the new city.
    m_province->setText(suggestion.province.value_or(QString()));
    m_postalCode->setText(suggestion.postalCode.value_or(QString()));
    if (m_country->text().trimmed().isEmpty() && suggestion.country)
        m_country->setText(*suggestion.country);
}
