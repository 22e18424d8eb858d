/*
 * Shows the company's installation mode and lets an administrator switch it. buildBody makes the
 * bar and an empty column once; rebuild then fills that column from m_capabilities and m_saving,
 * throwing the old cards away each time. read fetches the capabilities and returns the step that
 * stores them and rebuilds. A tap runs select, which asks, sets the mode, reads the capabilities
 * again and rebuilds. The cards hold no state of their own, so a change of m_capabilities or
 * m_saving shows only after a rebuild.
 */
#include "pages/servers/architecture_mode_page.h"

#include "l10n/translate_ui_literal.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/tap_card.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Title, icon and description all pass through here, so they agree on an unknown mode: "edge"
// would give the cloud's label, icon and text.
QString known(const QString &mode)
{
    return ArchitectureCapabilities::knownModes().contains(mode) ? mode : QStringLiteral("cloud");
}

LoadingPage::Setup architectureSetup()
{
    LoadingPage::Setup setup;
    setup.names.progress = QStringLiteral("architectureLoading");
    setup.names.errorText = QStringLiteral("architectureError");
    setup.names.retry = QStringLiteral("architectureRetry");
    return setup;
}

} // namespace

ArchitectureModePage::ArchitectureModePage(Company company, BackendClient *client, QWidget *parent)
    : LoadingPage(std::move(company), architectureSetup(), parent)
    , m_service(std::make_shared<ArchitectureModeService>(client))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("ArchitectureModePage"));
    // Called from this constructor and not from the base one, where virtual calls would not yet
    // reach the buildBody and read of this class.
    start();
}

QWidget *ArchitectureModePage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new Text(QStringLiteral("Modalità di installazione"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter);
    title->setObjectName(QStringLiteral("architectureTitle"));
    auto *actions = new UnifiedSectionActions({SectionAction::homeButton()});
    layout->addWidget(sectionTopBar(title, actions, page));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("architectureContent"));
    // The selector names this one widget, so the transparent background does not spread to the
    // cards inside it.
    content->setStyleSheet(QStringLiteral("QWidget#architectureContent { background: transparent; }"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    // Kept for rebuild, which replaces the cards in this column and leaves the bar and the scroll
    // area as they are.
    m_content = content;
    m_column = column;
    QScrollArea *scroll = seeThroughScrollArea();
    scroll->setFocusPolicy(Qt::NoFocus); // not a Tab stop of its own
    scroll->setWidget(content);
    layout->addWidget(buildStates(scroll, page), 1);
    return page;
}

ArchitectureModePage::~ArchitectureModePage() = default;

QString ArchitectureModePage::modeTitle(const QString &mode)
{
    const QString key = known(mode);
    if (key == u"hybrid")
        return QStringLiteral("Hybrid");
    if (key == u"on_premise")
        return QStringLiteral("On-Premise");
    return QStringLiteral("Cloud");
}

QString ArchitectureModePage::modeIcon(const QString &mode)
{
    const QString key = known(mode);
    if (key == u"hybrid")
        return QStringLiteral("hub");
    if (key == u"on_premise")
        return QStringLiteral("server");
    return QStringLiteral("cloud");
}

QString ArchitectureModePage::modeDescription(const QString &mode)
{
    const QString key = known(mode);
    if (key == u"hybrid")
        return QStringLiteral("Dati operativi nel Cloud e nuovi documenti sul Server locale. I documenti già caricati "
                              "mantengono la loro posizione. Il Server deve essere acceso per aprire i suoi file.");
    if (key == u"on_premise")
        return QStringLiteral("Dati operativi e documenti sul Server locale. Richiede la preparazione del Server e la "
                              "migrazione dei dati.");
    return QStringLiteral("Dati e documenti gestiti sul Cloud Morvane. Nessun server locale richiesto.");
}

// One rule for both the card's handler and the guard in select. m_capabilities is tested before it
// is read, so nothing is tappable until the first read has been applied. With cloud active and
// hybrid on offer, an administrator can tap hybrid but not cloud; while a change is being saved,
// no card can be tapped.
bool ArchitectureModePage::isTappable(const QString &mode) const
{
    return company().isAdministrator() && m_capabilities && m_capabilities->canChoose(mode) && !m_saving
        && mode != m_capabilities->activeMode();
}

QCoro::Task<LoadingPage::Apply> ArchitectureModePage::read(std::optional<MemberPermission>)
{
    // The copy lives in the coroutine, so the service outlasts the call even if the page is
    // destroyed meanwhile.
    const std::shared_ptr<ArchitectureModeService> service = m_service;
    auto reading = service->getCapabilities(company().id());
    ArchitectureCapabilities capabilities = co_await std::move(reading);
    // The page is changed only inside this returned function, not during the read. A failed read
    // throws before reaching it, and the earlier capabilities stay. It is mutable because the
    // captured value is moved out.
    co_return [this, capabilities = std::move(capabilities)]() mutable {
        m_capabilities = std::move(capabilities);
        rebuild();
    };
}

// Makes all cards anew from the current state. Before the first successful read there is nothing
// to show, so it leaves the column empty.
void ArchitectureModePage::rebuild()
{
    if (!m_capabilities)
        return;
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater(); // a rebuild may run inside one of its cards' clicks
        // takeAt hands the item over to the caller. The closing stretch is an item without a
        // widget and is removed here as well.
        delete item;
    }
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));

    QFrame *summary = cardFrame(QStringLiteral("architectureSummary"), m_content);
    auto *summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(20, 16, 20, 16);
    summaryLayout->addWidget(new Text(QStringLiteral("Architettura aziendale"), textStyleOf(16, QFont::Bold)));
    auto *companyLine = new Text(QString(), textStyleOf(14));
    companyLine->setObjectName(QStringLiteral("architectureCompany"));
    companyLine->setText(QStringLiteral("Azienda: "), company().name());
    summaryLayout->addWidget(companyLine);
    auto *active = new Text(QString(), textStyleOf(14));
    active->setObjectName(QStringLiteral("architectureActiveMode"));
    // The mode's title is a literal of this code and gets translated; the company's name above is
    // data and is passed as it is.
    active->setText(QStringLiteral("Modalità attiva: "), translateUiLiteral(modeTitle(m_capabilities->activeMode())));
    summaryLayout->addWidget(active);
    m_column->addWidget(summary);

    // A mode that cannot be chosen gets its card too, with a status line saying what it needs.
    for (const QString &mode : ArchitectureCapabilities::knownModes())
        m_column->addWidget(modeCard(mode, m_content));

    QFrame *info = cardFrame(QStringLiteral("architectureInfo"), m_content);
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(16, 12, 16, 12);
    auto *infoIcon = new QLabel(info);
    infoIcon->setPixmap(iconPixmap(QStringLiteral("info"), theme.primary, 24));
    infoLayout->addWidget(infoIcon, 0, Qt::AlignTop);
    auto *infoText = new Text(QStringLiteral("Il cambio tra Cloud e Hybrid determina dove vengono salvati i nuovi documenti. "
                                             "I file già presenti mantengono la loro posizione. Per aprire i file Hybrid il "
                                             "Server deve restare acceso. On-Premise richiede una preparazione e una "
                                             "migrazione separate."),
                              textStyleOf(13, QFont::Normal, theme.hintText));
    infoText->setWordWrap(true);
    infoLayout->addWidget(infoText, 1);
    m_column->addWidget(info);

    // Tells other members why no card reacts to them: isTappable is false for them whatever the
    // backend offers.
    if (!company().isAdministrator()) {
        QFrame *notice = cardFrame(QStringLiteral("architectureAdminNotice"), m_content);
        auto *noticeLayout = new QHBoxLayout(notice);
        noticeLayout->setContentsMargins(16, 12, 16, 12);
        auto *noticeText = new Text(QStringLiteral("Solo Proprietario e Amministratore possono cambiare la modalità attiva."),
                                    textStyleOf(13));
        noticeText->setWordWrap(true);
        noticeLayout->addWidget(noticeText, 1);
        m_column->addWidget(notice);
    }
    // Takes the height left over, so the cards keep their own height at the top.
    m_column->addStretch();
}

// Reads m_capabilities without a test, so it may be called only once they are set; rebuild makes
// sure of that.
QWidget *ArchitectureModePage::modeCard(const QString &mode, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const bool isActive = m_capabilities->activeMode() == mode;
    const bool choosable = m_capabilities->canChoose(mode);
    auto *card = new TapCard(parent);
    card->setObjectName(QStringLiteral("modeCard-") + mode);
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(16);
    auto *badge = new QLabel(card);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    // A radius of 24 is half of the 48 pixel side, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 24px; }").arg(theme.inputFill.name()));
    badge->setPixmap(iconPixmap(modeIcon(mode), theme.primary, 26));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *heading = new QHBoxLayout;
    heading->addWidget(new Text(modeTitle(mode), textStyleOf(18, QFont::Bold)));
    if (isActive) {
        auto *chip = new Text(QStringLiteral("Attiva"), textStyleOf(12, QFont::DemiBold));
        chip->setObjectName(QStringLiteral("activeChip"));
        chip->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 12px; padding: 3px 10px; }")
                                .arg(theme.enabledBorder.name()));
        heading->addWidget(chip);
    }
    heading->addStretch();
    texts->addLayout(heading);
    auto *description = new Text(modeDescription(mode), textStyleOf(13));
    description->setWordWrap(true);
    texts->addWidget(description);
    // The first matching case wins, so the active mode is reported as in use even if it can also
    // be chosen. A member who is not an administrator gets an empty status for a choosable mode,
    // and then no line is added.
    QString status;
    if (isActive)
        status = QStringLiteral("Modalità attualmente in uso.");
    else if (choosable)
        status = company().isAdministrator() ? QStringLiteral("Tocca per attivare questa modalità.") : QString();
    else if (mode == u"hybrid")
        status = QStringLiteral("Serve un solo Server autorizzato, online e con tunnel attivo.");
    else
        status = QStringLiteral("Attivazione disponibile dopo la preparazione del Server e la migrazione dei dati.");
    if (!status.isEmpty()) {
        auto *line = new Text(status, textStyleOf(12, QFont::Normal, theme.hintText));
        line->setObjectName(QStringLiteral("modeStatus"));
        line->setWordWrap(true);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    if (isTappable(mode)) {
        card->setCursor(Qt::PointingHandCursor);
        // The mode is captured by copy, because the parameter refers to a value of the caller's
        // loop. The task is not awaited: a QCoro task starts at once and runs on after its Task
        // object is dropped.
        card->onActivate = [this, mode] { select(mode); };
    }
    return card;
}

// Takes the mode by value, since a reference could dangle across the awaits below.
QCoro::Task<> ArchitectureModePage::select(QString mode)
{
    // Checked here too, because the method is public and can be called without a card.
    if (!isTappable(mode))
        co_return;
    // The page may be destroyed during any of the awaits, so self is tested after each one before
    // a member is touched.
    const auto self = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("architectureConfirm");
    question.title = QStringLiteral("Cambia modalità di installazione");
    // The two-argument form of arg fills both places in one pass, so a company name that contains
    // "%1" is not replaced in turn.
    question.text = translateUiLiteral(QStringLiteral("Vuoi impostare %1 come modalità attiva per %2?"))
                        .arg(modeTitle(mode), company().name());
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Conferma");
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    // m_saving is read again because it is set only after the answer: another select could have
    // passed the first check while the question was open.
    if (!self || !confirmed || m_saving)
        co_return;
    m_saving = true;
    // With m_saving set, the new cards have no tap handler until the change has ended.
    rebuild();
    const std::shared_ptr<ArchitectureModeService> service = m_service;
    try {
        auto setting = service->setActiveMode(company().id(), mode);
        co_await std::move(setting);
        if (!self)
            co_return;
        // The active mode is read back from the backend and not assumed from the request, as the
        // offer of the other modes may have changed with it.
        auto reading = service->getCapabilities(company().id());
        ArchitectureCapabilities fresh = co_await std::move(reading);
        if (!self)
            co_return;
        m_capabilities = std::move(fresh);
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiLiteral(QStringLiteral("Modalità %1 attivata.")).arg(modeTitle(mode)));
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Impossibile cambiare modalità: "), failureMessage(failure)));
    }
    // Reached after success and failure alike; the returns above happen only when the page is
    // gone. After a failure m_capabilities is unchanged, so the cards come back as they were.
    m_saving = false;
    rebuild();
}
