#include "pages/tickets/self_ticketing_accounts_page.h"

#include "backend_client/backend_client.h"
#include "pages/dialog_parts.h"
#include "pages/page_values.h"
#include "pages/tickets/self_ticketing_calls.h"
#include "pages/tickets/self_ticketing_dialog.h"
#include "pages/tickets/self_tickets_page.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/reload_while_alive.h"
#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"
#include "utils/shown_failure.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

const QDate SelfTicketingAccountsPage::kFirstDay(2000, 1, 1);
const QDate SelfTicketingAccountsPage::kLastDay(2100, 1, 1);

namespace {

QPushButton *accountButton(const QString &label, const QString &name, QWidget *parent)
{
    auto *made = new QPushButton(parent);
    made->setText(label);
    made->setObjectName(name);
    return made;
}

} // namespace

SelfTicketingAccountsPage::SelfTicketingAccountsPage(QString companyId, QString customerId, QString customerName,
                                                     QWidget *parent, BackendClient *client)
    : LoadingPage(Company(std::move(companyId), QString(), QString()), {}, parent)
    , m_customerId(std::move(customerId))
    , m_customerName(std::move(customerName))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<SelfTicketingService>(*m_client))
{
    setObjectName(QStringLiteral("SelfTicketingAccountsPage"));
    m_scope.keep(m_service);
    start();
}

QWidget *SelfTicketingAccountsPage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = Text::plain(QStringLiteral("Self Ticketing"), textStyleOf(20, QFont::DemiBold));
    title->setObjectName(QStringLiteral("accountsTitle"));
    m_toolbar = new UnifiedSectionActions();
    layout->addWidget(sectionTopBar(title, m_toolbar, body));

    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("accountsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(holder);
    auto *content = new QWidget(holder);
    content->setObjectName(QStringLiteral("accountsContent"));
    content->setMaximumWidth(900);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(12);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred, as wide as the window allows up to 900 pixels.
    centre->addStretch(1);
    centre->addWidget(content, 100, Qt::AlignTop);
    centre->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);
    rebuild();
    return body;
}

QJsonObject SelfTicketingAccountsPage::scope() const
{
    return QJsonObject{{QStringLiteral("companyId"), company().id()}, {QStringLiteral("customerId"), m_customerId}};
}

SelfTicketingAccountsPage::AccountView SelfTicketingAccountsPage::accountView(const QJsonObject &account)
{
    const QString status = page_values::stringAt(account, "status");
    const QJsonValue sent = account.value(QLatin1String("sentAt"));
    const bool sentKnown = !sent.isNull() && !sent.isUndefined();
    const QString invitedText = sentKnown ? QStringLiteral("Invito inviato - in attesa di attivazione")
                                          : QStringLiteral("Posto riservato - invio email non confermato");
    if (status == QLatin1String("active"))
        return {QStringLiteral("Accesso attivato"), false, true};
    if (status == QLatin1String("revoked"))
        return {QStringLiteral("Accesso revocato"), true, false};
    if (status == QLatin1String("expired"))
        return {QStringLiteral("Invito scaduto"), true, false};
    if (status == QLatin1String("invited"))
        return {invitedText, true, true};
    return {invitedText, true, false};
}

QDate SelfTicketingAccountsPage::pickerStart(const QJsonValue &contractEnd, const QDate &today)
{
    const QString value = contractEnd.isString() ? contractEnd.toString() : QString();
    QDate day = QDateTime::fromString(value, Qt::ISODate).date();
    if (!day.isValid())
        day = QDate::fromString(value, Qt::ISODate);
    if (!day.isValid())
        return today;
    // The picker cannot show a day outside its range: a stored end there opens on the nearest.
    return std::clamp(day, kFirstDay, kLastDay);
}

void SelfTicketingAccountsPage::snack(const QString &message)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(message);
}

QCoro::Task<LoadingPage::Apply> SelfTicketingAccountsPage::read(std::optional<MemberPermission>)
{
    const QJsonObject input = scope();
    QJsonValue answer;
    try {
        auto reading = m_service->call(QStringLiteral("summary"), input);
        answer = co_await std::move(reading);
        if (!answer.isObject())
            throw FormatException(QStringLiteral("Risposta non valida dal servizio ticket."));
    } catch (const std::exception &failure) {
        throw ShownFailure(SelfTicketingService::error(failure));
    }
    co_return [this, summary = answer.toObject()] { m_summary = summary; };
}

void SelfTicketingAccountsPage::refresh()
{
    rebuild();
}

QCoro::Task<> SelfTicketingAccountsPage::run(std::function<QCoro::Task<>()> action)
{
    const auto self = m_scope.self(this);
    m_busy = true;
    rebuild();
    auto running = runSayingFailure(this, std::move(action));
    co_await std::move(running);
    auto reloading = reloadWhileAlive(self);
    const bool alive = co_await std::move(reloading);
    if (!alive)
        co_return;
    m_busy = false;
    rebuild();
}

QCoro::Task<> SelfTicketingAccountsPage::invite(QString email)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<SelfTicketingService> service = m_service;
    const QJsonObject requestScope = scope();
    const auto builder = [self, email, service, requestScope](QWidget *parent) -> SelfTicketingDialog * {
        auto *dialog = new SelfTicketingDialog(parent);
        dialog->setObjectName(QStringLiteral("inviteContactDialog"));
        dialog->setWindowTitle(QStringLiteral("Abilita Self Ticketing"));
        dialog->setFixedWidth(440);
        auto *column = new QVBoxLayout(dialog);
        column->addWidget(Text::plain(QStringLiteral("Abilita Self Ticketing"), textStyleOf(18, QFont::DemiBold),
                                      Qt::AlignLeft, Text::Overflow::Clip, 0, dialog));
        dialog_parts::addWrappedPlain(column,
                                      QStringLiteral("Il referente riceverà un invito personale. Il posto resta "
                                                     "riservato per 7 giorni, fino all’attivazione."),
                                      dialog);
        column->addWidget(Text::plain(QStringLiteral("Email del referente"), dialog));
        auto *field = new QLineEdit(dialog);
        field->setObjectName(QStringLiteral("inviteEmailField"));
        field->setText(email);
        field->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        column->addWidget(field);
        Text *error = ticketDialogError(dialog);
        column->addWidget(error);
        auto *row = new QHBoxLayout();
        row->addStretch(1);
        QPushButton *cancel = accountButton(QStringLiteral("Annulla"), QStringLiteral("inviteCancelButton"), dialog);
        QPushButton *send = accountButton(QStringLiteral("Invia invito"), QStringLiteral("inviteSendButton"), dialog);
        send->setDefault(true);
        row->addWidget(cancel);
        row->addWidget(send);
        column->addLayout(row);
        QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->cancel(); });
        dialog->setCancelButton(cancel);
        const QPointer<SelfTicketingDialog> guard(dialog);
        QObject::connect(send, &QPushButton::clicked, dialog, [=] {
            const QString address = field->text().trimmed();
            if (address.isEmpty() || !self) {
                dialog->cancel();
                return;
            }
            // Sent from the dialog: a refusal (no active contract, a malformed address) is said
            // in it, above what the user typed, and the dialog stays.
            const auto setSending = [field, cancel, send](bool sending) {
                for (QWidget *control : {static_cast<QWidget *>(field), static_cast<QWidget *>(cancel),
                                         static_cast<QWidget *>(send)})
                    control->setEnabled(!sending);
            };
            setSending(true);
            showTicketDialogError(error, QString());
            QJsonObject body = requestScope;
            body.insert(QStringLiteral("email"), address);
            self->run([self, guard, service, body, error, setSending]() -> QCoro::Task<> {
                try {
                    auto inviting = service->invite(body);
                    co_await std::move(inviting);
                } catch (const std::exception &failure) {
                    if (guard) {
                        setSending(false);
                        showTicketDialogError(error, SelfTicketingService::error(failure));
                    }
                    co_return;
                }
                if (guard)
                    guard->closeWith(true);
                if (self)
                    if (MessageHost *host = MessageHost::of(self))
                        host->showSnackBar(QStringLiteral("Email di invito inviata."), std::chrono::seconds(4));
            });
        });
        field->setFocus();
        return dialog;
    };
    // The page's summary is read again after each try (run), the dialog open or not.
    auto asking = showSelfTicketingDialog(builder, this);
    co_await std::move(asking);
}

QCoro::Task<> SelfTicketingAccountsPage::revoke(QJsonObject account)
{
    const auto self = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("revokeAccessDialog");
    question.title = QStringLiteral("Revoca accesso");
    question.text = QStringLiteral("Disabilitare ") + page_values::stringAt(account, "email")
                    + QStringLiteral("? Lo storico dei ticket viene conservato.");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Revoca");
    question.labelsAsWritten = true;
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<SelfTicketingService> service = m_service;
    QJsonObject input = scope();
    input.insert(QStringLiteral("accountId"), account.value(QLatin1String("id")));
    auto running = run([service, input]() -> QCoro::Task<> {
        auto revoking = service->call(QStringLiteral("revoke"), input);
        co_await std::move(revoking);
    });
    co_await std::move(running);
}

QCoro::Task<> SelfTicketingAccountsPage::contractEnd()
{
    const auto self = m_scope.self(this);
    const QJsonValue stored = m_summary ? m_summary->value(QLatin1String("contractEnd")) : QJsonValue();
    const QDate start = pickerStart(stored, Platform::clock().now().toLocalTime().date());
    auto picking = DatePickerDialog::pick(start, kFirstDay, kLastDay, this);
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    const std::shared_ptr<SelfTicketingService> service = m_service;
    QJsonObject input = scope();
    input.insert(QStringLiteral("endDate"), picked->toString(Qt::ISODate));
    auto running = run([service, input]() -> QCoro::Task<> {
        auto saving = service->call(QStringLiteral("contract_end"), input);
        co_await std::move(saving);
    });
    co_await std::move(running);
}

void SelfTicketingAccountsPage::rebuild()
{
    if (!m_toolbar)
        return;
    const auto self = m_scope.self(this);
    m_toolbar->setActions({SectionAction::homeButton(),
                           selfTicketingMenu(m_scope.self(this), m_customerName, QStringLiteral("Self Ticketing"), !m_busy)});

    delete m_content.data();
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("accountsBody"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *heading =
        Text::plain(m_customerName, textStyleOf(22, QFont::Bold), Qt::AlignLeft, Text::Overflow::Clip, 0, content);
    heading->setObjectName(QStringLiteral("accountsCustomerName"));
    column->addWidget(heading);
    if (error()) {
        dialog_parts::addWrappedPlain(column, *error(), content)->setObjectName(QStringLiteral("accountsError"));
    }
    if (!m_summary && !error()) {
        auto *progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("accountsProgress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumHeight(4);
        column->addWidget(progress);
    }
    if (m_summary) {
        const QColor ink = palette().color(QPalette::ButtonText);
        auto *actions = new QHBoxLayout();
        QPushButton *invite =
            accountButton(QStringLiteral("Abilita referente"), QStringLiteral("accountsInviteButton"), content);
        invite->setIcon(sectionIcon(SectionIcon::Add, ink));
        invite->setEnabled(!m_busy);
        connect(invite, &QPushButton::clicked, this, [self] {
            if (self)
                self->invite();
        });
        QPushButton *tickets =
            accountButton(QStringLiteral("Ticket del cliente"), QStringLiteral("accountsTicketsButton"), content);
        connect(tickets, &QPushButton::clicked, this, [self] {
            if (!self)
                return;
            Navigator *navigator = Navigator::of(self);
            if (!navigator)
                return;
            // The page's company, with the role the session holds in it.
            const SessionContext *current = SessionContext::current();
            const QString role = current && current->company() && current->company()->id() == self->company().id()
                                     ? current->role()
                                     : QString();
            SessionContext context(Company(self->company().id(), QString(), role),
                                   current ? current->permission() : std::nullopt);
            navigator->push(new SelfTicketsPage(context, self->m_customerId, true, nullptr, self->m_client));
        });
        actions->addWidget(invite);
        actions->addWidget(tickets);
        actions->addStretch(1);
        column->addLayout(actions);

        const QJsonValue end = m_summary->value(QLatin1String("contractEnd"));
        const bool endSet = end.isString();
        auto *endText = Text::plain(QStringLiteral("Scadenza assistenza: ")
                                        + (endSet ? end.toString() : QStringLiteral("non impostata")),
                                    content);
        endText->setObjectName(QStringLiteral("accountsContractEnd"));
        column->addWidget(endText);
        auto *endRow = new QHBoxLayout();
        QPushButton *setEnd =
            accountButton(QStringLiteral("Imposta scadenza"), QStringLiteral("accountsSetEndButton"), content);
        setEnd->setEnabled(!m_busy);
        connect(setEnd, &QPushButton::clicked, this, [self] {
            if (self)
                self->contractEnd();
        });
        endRow->addWidget(setEnd);
        if (endSet) {
            QPushButton *removeEnd =
                accountButton(QStringLiteral("Rimuovi scadenza"), QStringLiteral("accountsRemoveEndButton"), content);
            removeEnd->setEnabled(!m_busy);
            connect(removeEnd, &QPushButton::clicked, this, [self] {
                if (!self)
                    return;
                const std::shared_ptr<SelfTicketingService> service = self->m_service;
                QJsonObject input = self->scope();
                input.insert(QStringLiteral("endDate"), QJsonValue(QJsonValue::Null));
                self->run([service, input]() -> QCoro::Task<> {
                    auto saving = service->call(QStringLiteral("contract_end"), input);
                    co_await std::move(saving);
                });
            });
            endRow->addWidget(removeEnd);
        }
        endRow->addStretch(1);
        column->addLayout(endRow);
        auto *line = new QFrame(content);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);

        const QJsonArray accounts = m_summary->value(QLatin1String("accounts")).toArray();
        for (const QJsonValue &value : accounts) {
            const QJsonObject account = value.toObject();
            const AccountView view = accountView(account);
            QFrame *card = cardFrame(QStringLiteral("accountCard"), content);
            auto *cardColumn = new QVBoxLayout(card);
            auto *email = Text::plain(page_values::stringAt(account, "email"), textStyleOf(16, QFont::DemiBold),
                                      Qt::AlignLeft, Text::Overflow::Clip, 0, card);
            email->setObjectName(QStringLiteral("accountEmail"));
            cardColumn->addWidget(email);
            auto *status = Text::plain(view.text, card);
            status->setObjectName(QStringLiteral("accountStatus"));
            cardColumn->addWidget(status);
            auto *buttons = new QHBoxLayout();
            if (view.invite) {
                QPushButton *again =
                    accountButton(QStringLiteral("Invia / reinvia"), QStringLiteral("accountInviteButton"), card);
                again->setEnabled(!m_busy);
                const QString address = page_values::stringAt(account, "email");
                connect(again, &QPushButton::clicked, this, [self, address] {
                    if (self)
                        self->invite(address);
                });
                buttons->addWidget(again);
            }
            if (view.revoke) {
                QPushButton *revoke =
                    accountButton(QStringLiteral("Revoca"), QStringLiteral("accountRevokeButton"), card);
                revoke->setEnabled(!m_busy);
                connect(revoke, &QPushButton::clicked, this, [self, account] {
                    if (self)
                        self->revoke(account);
                });
                buttons->addWidget(revoke);
            }
            buttons->addStretch(1);
            cardColumn->addLayout(buttons);
            column->addWidget(card);
        }
    }
    column->addStretch(1);
    m_content = content;
    m_column->addWidget(content);
}
