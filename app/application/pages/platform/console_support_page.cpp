/*
 * Lists the support requests as cards the operator can act on. draw() writes one id per row from
 * the shared state, and the list later asks row() for the widget at an index. Row 0 is the intro,
 * so request n sits at row n + 1, and both methods must keep to that offset. requestCard() chooses
 * the icon, the lines and the buttons from whether the request is active or pending. The buttons
 * call the console's actions or open a session page, and don't alter the list themselves.
 */
#include "pages/platform/console_support_page.h"

#include "l10n/translate_ui_literal.h"
#include "models/support/support_fields.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_state.h"
#include "pages/platform/developer_support_session_page.h"
#include "screen/navigator.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConsoleSupportPage::ConsoleSupportPage(const ConsoleState &state)
    : ConsoleTab(state, QStringLiteral("consoleTab1"))
{
    makeRowList([this](int index, QWidget *parent) { return row(index, parent); });
}

void ConsoleSupportPage::draw()
{
    // Rows: the intro, then the empty notice or one row per request.
    const QList<SupportAccessRequest> &requests = state().requests;
    QStringList ids{QStringLiteral("intro")};
    if (requests.isEmpty())
        ids.append(QStringLiteral("empty"));
    // These ids follow the request and not its position, so a request keeps its id when others
    // come or go before it.
    for (const SupportAccessRequest &request : requests)
        ids.append(QStringLiteral("request:") + request.id());
    // One empty key per id, so that the lists passed together have the same length.
    const QStringList keys(ids.size(), QString());
    rows().setRows(ids, keys, keys);
}

QWidget *ConsoleSupportPage::row(int row, QWidget *parent)
{
    if (row < 0 || row >= rows().rowCount())
        return nullptr;
    const QList<SupportAccessRequest> &requests = state().requests;
    QWidget *card = nullptr;
    // Rows are told apart by index here, not by id: with two requests, rows 1 and 2 show requests
    // 0 and 1.
    if (row == 0) {
        card = console_parts::sectionIntro(
            QStringLiteral("support_agent"), QStringLiteral("Assistenza"),
            QStringLiteral(
                "Qui compaiono soltanto le aziende che hanno aperto una richiesta. Accettando, puoi entrare "
                "esclusivamente nelle aree e per la durata concesse dal proprietario o da un amministratore."),
            this);
    } else if (requests.isEmpty()) {
        card = console_parts::noticeCard(QStringLiteral("consoleNoRequests"), QStringLiteral("shield_person"),
                                         QStringLiteral("Nessun accesso attivo o richiesto"),
                                         QStringLiteral("Il Developer non può consultare aziende senza autorizzazione."),
                                         this);
    } else if (row - 1 < requests.size()) {
        // The state is read when the row is built, perhaps after the requests have changed. A row
        // past the current end gets no card, and the method returns null below.
        card = requestCard(requests.at(row - 1));
    }
    if (!card)
        return nullptr;
    return placeRow(card, row, parent);
}

QWidget *ConsoleSupportPage::requestCard(const SupportAccessRequest &request)
{
    // Read once, so the icon, the expiry line and the buttons of a card agree with each other.
    const bool active = request.isActive();
    QFrame *card = cardFrame(QStringLiteral("consoleRequest"));
    card->setProperty("requestId", request.id());
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);
    const QString icon = active ? QStringLiteral("support_agent") : QStringLiteral("list_clock");
    QLabel *leading = iconLabel(icon, palette().color(QPalette::Highlight), 28, card);
    leading->setObjectName(QStringLiteral("consoleRequestIcon"));
    leading->setProperty("iconName", icon);
    layout->addWidget(leading, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Text::plain(request.companyName(), textStyleOf(15, QFont::Bold)));
    QStringList lines;
    // A reason made up of blanks is left out; one with text is shown as written, untrimmed.
    if (request.reason() && !request.reason()->trimmed().isEmpty())
        lines.append(*request.reason());
    if (!request.scopes().isEmpty()) {
        QStringList labels;
        for (const QString &scope : request.scopes())
            labels.append(console_parts::scopeLabel(scope));
        lines.append(translateUiLiteral(QStringLiteral("Autorizzato: ")) + labels.join(QStringLiteral(" • ")));
    }
    // The duration is shown while the request is pending; an active one shows its expiry instead,
    // provided it has one.
    if (request.status() == QLatin1String("pending"))
        lines.append(translateUiLiteral(QStringLiteral("Durata concessa: "))
                     + console_parts::durationLabel(request.requestedDurationMinutes()));
    if (active && request.expiresAt())
        lines.append(translateUiLiteral(QStringLiteral("Scade: "))
                     + support_fields::localTimeText(request.expiresAtText()));
    // Each fact takes its own line. With none to show, the label is still added, but empty.
    Text *subtitle = Text::plain(lines.join(u'\n'), textStyleOf(13));
    subtitle->setObjectName(QStringLiteral("consoleRequestLines"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    const QString id = request.id();
    const ConsoleState &console = state();
    if (active) {
        auto *open =
            new QPushButton(QIcon(iconPixmap(QStringLiteral("open_in_new"), palette().color(QPalette::ButtonText), 18)),
                            translateUiLiteral(QStringLiteral("Apri")));
        open->setObjectName(QStringLiteral("consoleRequestOpen"));
        open->setProperty("morvaneRole", QStringLiteral("tonal"));
        // The request is copied into the handler because the parameter is a reference into the
        // state's list, which may be replaced while the button still exists. The client is held by
        // address and must outlive the card.
        connect(open, &QPushButton::clicked, this, [this, client = &console.client(), request] {
            if (Navigator *navigator = Navigator::of(this))
                navigator->push(new DeveloperSupportSessionPage(request, nullptr, client));
        });
        layout->addWidget(open, 0, Qt::AlignVCenter);
        auto *revokeButton = new QPushButton(translateUiLiteral(QStringLiteral("Revoca")));
        revokeButton->setObjectName(QStringLiteral("consoleRequestRevoke"));
        revokeButton->setProperty("morvaneRole", QStringLiteral("outlined"));
        // The action and the id are copies, so the click needs neither the request nor the state's
        // list to be as they were when the card was built.
        connect(revokeButton, &QPushButton::clicked, this, [revoke = console.actions.revoke, id] { revoke(id); });
        layout->addWidget(revokeButton, 0, Qt::AlignVCenter);
    } else {
        auto *acceptButton = new QPushButton(translateUiLiteral(QStringLiteral("Accetta")));
        acceptButton->setObjectName(QStringLiteral("consoleRequestAccept"));
        // A request that is neither active nor pending keeps its button, but greyed out.
        acceptButton->setEnabled(request.status() == QLatin1String("pending"));
        connect(acceptButton, &QPushButton::clicked, this, [accept = console.actions.accept, id] { accept(id); });
        layout->addWidget(acceptButton, 0, Qt::AlignVCenter);
    }
    return card;
}
