#include "pages/notifications/notification_settings_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/notifications/company_notification_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/shown_failure.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimeZone>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <functional>

namespace {

const QString kDeliverySeparator = QStringLiteral(" • ");

// The card's second line; `label` shows the page's own status words (stored values stay as they are).
QString describedDelivery(const NotificationDelivery &delivery, const std::function<QString(const QString &)> &label)
{
    QStringList parts;
    parts.append(delivery.recipientEmail);
    const QDateTime created = QDateTime::fromString(delivery.createdAt, Qt::ISODateWithMs);
    if (created.isValid())
        parts.append(created.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    const QString status = delivery.status.value_or(QStringLiteral("unknown"));
    if (status == QLatin1String("sent"))
        parts.append(label(QStringLiteral("Inviata")));
    else if (status == QLatin1String("failed"))
        parts.append(label(QStringLiteral("Errore")));
    else
        parts.append(status);
    return parts.join(kDeliverySeparator);
}

// A field's label above it and its help line below; `translated` says whether both are literals.
QWidget *settingField(const QString &label, const QString &help, QWidget *input, bool translated)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    const TextStyle labelStyle = textStyleOf(13, QFont::DemiBold);
    Text *title = translated ? new Text(label, labelStyle) : Text::plain(label, labelStyle);
    title->setBuddy(input);
    layout->addWidget(title);
    layout->addWidget(input);
    Text *helpLine = translated ? new Text(help) : Text::plain(help);
    helpLine->setObjectName(QStringLiteral("notificationFieldHelp"));
    helpLine->setWordWrap(true);
    layout->addWidget(helpLine);
    input->setAccessibleName(translated ? translateUiLiteral(label) : label);
    return box;
}

// Our own failures read as their message alone (a server's "quota" stays "quota"); any other
// failure as errorText gives it.
QString settingsFailureText(const std::exception &error)
{
    return failureMessage(error);
}

struct SettingsRead
{
    std::optional<CompanyNotificationSettings> settings;
    std::optional<QString> error;
};

struct DeliveriesRead
{
    QList<NotificationDelivery> rows;
    std::optional<QString> error;
};

// Each read keeps its own failure, so the page waits for both whatever happens to one.
QCoro::Task<SettingsRead> readSettings(std::shared_ptr<CompanyNotificationService> service, QString companyId,
                                       QString senderName)
{
    SettingsRead read;
    try {
        read.settings = co_await service->getSettings(companyId, senderName);
    } catch (const std::exception &failure) {
        read.error = settingsFailureText(failure);
    }
    co_return read;
}

QCoro::Task<DeliveriesRead> readDeliveries(std::shared_ptr<CompanyNotificationService> service, QString companyId)
{
    DeliveriesRead read;
    try {
        read.rows = co_await service->getRecentDeliveries(companyId);
    } catch (const std::exception &failure) {
        read.error = settingsFailureText(failure);
    }
    co_return read;
}

// A button whose icon gives way to a turning ring while its request runs.
QPushButton *settingsActionButton(const QString &literal, const QString &icon, const QString &name, const QColor &color)
{
    auto *button = new QPushButton(QIcon(iconPixmap(icon, color, 18)), translateUiLiteral(literal));
    button->setObjectName(name);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("iconName", icon);
    auto *spinner = new BusySpinner(16, color, button);
    spinner->setObjectName(name + QStringLiteral("Spinner"));
    spinner->hide();
    return button;
}

void setBusy(QPushButton *button, bool busy, const QColor &color)
{
    auto *spinner = button->findChild<BusySpinner *>();
    if (busy) {
        // A blank icon keeps the text where it was; the ring takes the icon's place.
        QPixmap blank(18, 18);
        blank.fill(Qt::transparent);
        button->setIcon(QIcon(blank));
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        const int x = qMax(4, (button->width() - (18 + 4 + textWidth)) / 2);
        spinner->move(x + 1, (button->height() - spinner->height()) / 2);
        spinner->show();
    } else {
        button->setIcon(QIcon(iconPixmap(button->property("iconName").toString(), color, 18)));
        spinner->hide();
    }
}

} // namespace

NotificationSettingsPage::NotificationSettingsPage(Company company, QWidget *parent, BackendClient *client)
    : LoadingPage(std::move(company), Setup(), parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<CompanyNotificationService>(*m_client))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("NotificationSettingsPage"));
    start();
}

QWidget *NotificationSettingsPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new Text(QStringLiteral("Notifiche email"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("notificationTitle"));
    QWidget *topBar = sectionTopBar(title, page);
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    m_toolbar->setActions({SectionAction::homeButton()});
    layout->addWidget(topBar);

    auto *stackHolder = new QWidget;
    m_stack = new QStackedLayout(stackHolder);
    layout->addWidget(stackHolder, 1);

    m_progressView = new QWidget;
    auto *progressLayout = new QVBoxLayout(m_progressView);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("notificationProgress"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 4);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progressView);

    m_errorView = buildErrorView();
    m_stack->addWidget(m_errorView);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("notificationContent"));
    buildContent(content);
    scroll->setWidget(content);
    m_contentView = scroll;
    m_stack->addWidget(m_contentView);
    return page;
}

NotificationSettingsPage::~NotificationSettingsPage() = default;

std::optional<QString> NotificationSettingsPage::saveProblem(const Form &form)
{
    const QString office = form.office.trimmed();
    if (!office.isEmpty() && !CompanyNotificationSettings::isValidAddress(office))
        return QStringLiteral("Inserisci un indirizzo email valido per la segreteria.");
    if (form.sender.trimmed().isEmpty())
        return QStringLiteral("Inserisci il nome mittente.");
    const QString replyTo = form.replyTo.trimmed();
    if (!replyTo.isEmpty() && !CompanyNotificationSettings::isValidAddress(replyTo))
        return QStringLiteral("L’indirizzo Reply-To non è valido.");
    const QStringList admins = CompanyNotificationSettings::parseAddressList(form.adminEmails);
    for (const QString &address : admins) {
        if (!CompanyNotificationSettings::isValidAddress(address))
            return QStringLiteral("Email amministrazione non valida: ") + address;
    }
    if (form.notifyAdministrationReport && admins.isEmpty())
        return QStringLiteral("Inserisci almeno una email amministrativa per ricevere i rapportini da validare.");
    return std::nullopt;
}

std::optional<QString> NotificationSettingsPage::testEmailProblem(const Form &form)
{
    if (form.sender.trimmed().isEmpty())
        return QStringLiteral("Inserisci il nome mittente.");
    const QString replyTo = form.replyTo.trimmed();
    if (!replyTo.isEmpty() && !CompanyNotificationSettings::isValidAddress(replyTo))
        return QStringLiteral("L’indirizzo Reply-To non è valido.");
    if (CompanyNotificationSettings::parseAddressList(form.adminEmails).isEmpty())
        return QStringLiteral("Inserisci almeno una email amministrativa.");
    // The test saves the form first: what Save would refuse is not stored this way either.
    return saveProblem(form);
}

CompanyNotificationSettings NotificationSettingsPage::settingsOf(const QString &companyId, const Form &form)
{
    const QString replyTo = form.replyTo.trimmed();
    return CompanyNotificationSettings(companyId, form.sender.trimmed(),
                                       replyTo.isEmpty() ? std::nullopt : std::optional<QString>(replyTo),
                                       CompanyNotificationSettings::parseAddressList(form.adminEmails),
                                       form.office.trimmed(), form.notifyTechnicianAssignment,
                                       form.notifyAdministrationReport);
}

QString NotificationSettingsPage::deliveryTitle(const NotificationDelivery &delivery)
{
    const QString &type = delivery.notificationType;
    if (type == QLatin1String("intervention_assignment"))
        return QStringLiteral("Assegnazione tecnico");
    if (type == QLatin1String("intervention_report_ready"))
        return QStringLiteral("Rapportino da validare");
    if (type == QLatin1String("test_email"))
        return QStringLiteral("Test email");
    return type;
}

QString NotificationSettingsPage::deliverySubtitle(const NotificationDelivery &delivery)
{
    return describedDelivery(delivery, [](const QString &label) { return label; });
}

NotificationSettingsPage::DeliveryIcon NotificationSettingsPage::deliveryIcon(const NotificationDelivery &delivery)
{
    const QString status = delivery.status.value_or(QString());
    if (status == QLatin1String("sent"))
        return DeliveryIcon::Sent;
    if (status == QLatin1String("failed"))
        return DeliveryIcon::Failed;
    return DeliveryIcon::Outgoing;
}

QCoro::Task<LoadingPage::Apply> NotificationSettingsPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<CompanyNotificationService> service = m_service;
    const QString companyId = company().id();
    const QString companyName = company().name();
    // Both reads are under way before either is awaited.
    QCoro::Task<SettingsRead> settingsTask = readSettings(service, companyId, companyName);
    QCoro::Task<DeliveriesRead> deliveriesTask = readDeliveries(service, companyId);
    SettingsRead settings = co_await std::move(settingsTask);
    DeliveriesRead deliveries = co_await std::move(deliveriesTask);
    if (const std::optional<QString> failure = settings.error ? settings.error : deliveries.error)
        throw ShownFailure(*failure);
    co_return [this, stored = std::move(*settings.settings), rows = std::move(deliveries.rows)]() mutable {
        fillForm(stored);
        m_deliveries = std::move(rows);
        m_error.reset();
        fillDeliveries();
    };
}

void NotificationSettingsPage::refresh()
{
    if (const std::optional<QString> &failure = LoadingPage::error(); failure && !isLoading())
        m_error = ErrorLine{QString(), *failure};
    redraw();
}

QCoro::Task<> NotificationSettingsPage::save()
{
    if (m_saving || m_sending)
        co_return;
    const Form current = form();
    if (const std::optional<QString> problem = saveProblem(current)) {
        setError(ErrorLine{*problem, QString()});
        co_return;
    }
    const auto self = m_scope.self(this);
    m_saving = true;
    setError(std::nullopt);
    const std::shared_ptr<CompanyNotificationService> service = m_service;
    const CompanyNotificationSettings settings = settingsOf(company().id(), current);
    std::optional<QString> failure;
    try {
        auto write = service->saveSettings(settings);
        co_await std::move(write);
    } catch (const std::exception &error) {
        failure = settingsFailureText(error);
    }
    if (!self)
        co_return;
    m_saving = false;
    if (failure) {
        setError(ErrorLine{QString(), *failure});
        co_return;
    }
    redraw();
    showSnackBar(QStringLiteral("Impostazioni email salvate."));
    co_await load();
}

QCoro::Task<> NotificationSettingsPage::sendTestEmail()
{
    if (m_saving || m_sending)
        co_return;
    const Form current = form();
    if (const std::optional<QString> problem = testEmailProblem(current)) {
        setError(ErrorLine{*problem, QString()});
        co_return;
    }
    const auto self = m_scope.self(this);
    m_sending = true;
    setError(std::nullopt);
    const std::shared_ptr<CompanyNotificationService> service = m_service;
    const QString companyId = company().id();
    const CompanyNotificationSettings settings = settingsOf(companyId, current);
    std::optional<QString> failure;
    QJsonObject answer;
    try {
        auto write = service->saveSettings(settings);
        co_await std::move(write);
        auto send = service->sendTestEmail(companyId);
        answer = co_await std::move(send);
    } catch (const std::exception &error) {
        failure = settingsFailureText(error);
    }
    if (!self)
        co_return;
    m_sending = false;
    if (failure) {
        setError(ErrorLine{QStringLiteral("Test email: "), *failure});
        co_return;
    }
    redraw();
    const QString count =
        TestEmailAnswer::fromMap(answer).recipients.value_or(QString::number(settings.adminEmails().size()));
    showSnackBar(QStringLiteral("Email di test inviata. Destinatari: "), count + QLatin1Char('.'));
    co_await load();
}

NotificationSettingsPage::Form NotificationSettingsPage::form() const
{
    return Form{m_sender->text(),          m_replyTo->text(),
                m_admins->toPlainText(),   m_office->text(),
                m_notifyTechnician->isChecked(), m_notifyAdministration->isChecked()};
}

std::optional<QString> NotificationSettingsPage::error() const
{
    if (!m_error)
        return std::nullopt;
    return m_error->literal + m_error->data;
}

bool NotificationSettingsPage::showsErrorView() const
{
    return !isLoading() && m_error && m_sender->text().isEmpty();
}

void NotificationSettingsPage::resizeEvent(QResizeEvent *event)
{
    LoadingPage::resizeEvent(event);
    const int margin = event->size().width() >= 600 ? 24 : 14;
    if (m_contentLayout)
        m_contentLayout->setContentsMargins(margin, margin, margin, margin);
}

void NotificationSettingsPage::buildContent(QWidget *content)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(24, 24, 24, 24);
    m_contentLayout->setSpacing(10);

    QFrame *settingsCard = cardFrame(QStringLiteral("notificationSettingsCard"));
    auto *cardLayout = new QVBoxLayout(settingsCard);
    cardLayout->setContentsMargins(18, 16, 18, 16);
    cardLayout->setSpacing(8);
    auto *cardTitle = new Text(QStringLiteral("Email gestite da Morvane"), textStyleOf(16, QFont::Bold));
    cardLayout->addWidget(cardTitle);
    auto *intro = new Text(QStringLiteral("Il provider email e il dominio di invio sono gestiti centralmente da Morvane. "
                                          "L’azienda deve configurare solo come presentarsi e dove ricevere le "
                                          "comunicazioni."));
    intro->setWordWrap(true);
    cardLayout->addWidget(intro);

    m_sender = new QLineEdit;
    m_sender->setObjectName(QStringLiteral("notificationSender"));
    cardLayout->addWidget(
        settingField(QStringLiteral("Nome mittente"), QStringLiteral("Esempio: Impianti Valloreno"), m_sender, true));
    m_replyTo = new QLineEdit;
    m_replyTo->setObjectName(QStringLiteral("notificationReplyTo"));
    m_replyTo->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    cardLayout->addWidget(settingField(QStringLiteral("Email per le risposte (Reply-To)"),
                                       QStringLiteral("Le risposte dei destinatari arriveranno qui."), m_replyTo,
                                       true));
    m_admins = new QPlainTextEdit;
    m_admins->setObjectName(QStringLiteral("notificationAdmins"));
    m_admins->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_admins->setTabChangesFocus(true);
    // One line that grows to three.
    const int lineHeight = m_admins->fontMetrics().lineSpacing();
    m_admins->setFixedHeight(lineHeight * 3 + 14);
    cardLayout->addWidget(settingField(QStringLiteral("Email amministrazione"),
                                       QStringLiteral("Puoi inserire più indirizzi separati da virgola."), m_admins,
                                       true));
    m_office = new QLineEdit;
    m_office->setObjectName(QStringLiteral("notificationOffice"));
    m_office->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    cardLayout->addWidget(settingField(QStringLiteral("Email segreteria — richieste materiale"),
                                       QStringLiteral("Destinatario delle richieste inviate dai tecnici."), m_office,
                                       false));

    const auto switchRow = [&](const QString &label, const QString &subtitle, const QString &name) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new Text(label);
        title->setWordWrap(true);
        texts->addWidget(title);
        if (!subtitle.isEmpty()) {
            auto *line = new Text(subtitle);
            line->setObjectName(QStringLiteral("notificationSwitchSubtitle"));
            line->setWordWrap(true);
            texts->addWidget(line);
        }
        row->addLayout(texts, 1);
        auto *toggle = new SwitchToggle;
        toggle->setObjectName(name);
        toggle->setChecked(true);
        toggle->setAccessibleName(translateUiLiteral(label));
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        cardLayout->addLayout(row);
        return toggle;
    };
    m_notifyTechnician = switchRow(QStringLiteral("Email al tecnico quando viene assegnato"), QString(),
                                   QStringLiteral("notificationNotifyTechnician"));
    m_notifyAdministration = switchRow(QStringLiteral("Email all’amministrazione quando il tecnico completa"),
                                       QStringLiteral("L’intervento arriva come “Da validare”."),
                                       QStringLiteral("notificationNotifyAdministration"));

    m_errorLine = new Text;
    m_errorLine->setObjectName(QStringLiteral("notificationError"));
    m_errorLine->setWordWrap(true);
    QPalette errorPalette = m_errorLine->palette();
    errorPalette.setColor(QPalette::WindowText, errorTextColor(MorvaneTheme::modeAt(this)));
    m_errorLine->setPalette(errorPalette);
    m_errorLine->hide();
    cardLayout->addWidget(m_errorLine);

    const QColor buttonIcon = theme.onSurface;
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_testButton = settingsActionButton(QStringLiteral("Invia email di test"), QStringLiteral("send"),
                                        QStringLiteral("notificationTestButton"), buttonIcon);
    connect(m_testButton, &QPushButton::clicked, this, [this] { sendTestEmail(); });
    buttons->addWidget(m_testButton);
    m_saveButton = settingsActionButton(QStringLiteral("Salva impostazioni"), QStringLiteral("save"),
                                        QStringLiteral("notificationSaveButton"), buttonIcon);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_saveButton);
    cardLayout->addLayout(buttons);
    m_contentLayout->addWidget(settingsCard);

    m_contentLayout->addSpacing(8);
    auto *heading = new Text(QStringLiteral("Ultimi invii"), textStyleOf(16, QFont::Bold));
    heading->setObjectName(QStringLiteral("notificationDeliveriesHeading"));
    m_contentLayout->addWidget(heading);
    m_deliveryList = new QWidget;
    m_deliveryList->setObjectName(QStringLiteral("notificationDeliveries"));
    m_deliveryLayout = new QVBoxLayout(m_deliveryList);
    m_deliveryLayout->setContentsMargins(0, 0, 0, 0);
    m_deliveryLayout->setSpacing(8);
    m_contentLayout->addWidget(m_deliveryList);
    m_contentLayout->addStretch();
    fillDeliveries();
}

QWidget *NotificationSettingsPage::buildErrorView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("notificationErrorView"));
    auto *outer = new QVBoxLayout(view);
    outer->addStretch();
    outer->addWidget(iconLabel(QStringLiteral("error"), errorTextColor(MorvaneTheme::modeAt(this)), 48), 0,
                     Qt::AlignHCenter);
    m_errorViewText = new Text(QString(), TextStyle{}, Qt::AlignCenter);
    m_errorViewText->setObjectName(QStringLiteral("notificationErrorViewText"));
    m_errorViewText->setWordWrap(true);
    outer->addWidget(m_errorViewText);
    auto *retry = new QPushButton(translateUiLiteral(QStringLiteral("Riprova")));
    retry->setObjectName(QStringLiteral("notificationRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    outer->addWidget(retry, 0, Qt::AlignHCenter);
    outer->addStretch();
    return view;
}

void NotificationSettingsPage::fillForm(const CompanyNotificationSettings &settings)
{
    m_sender->setText(settings.senderDisplayName());
    m_replyTo->setText(settings.replyToEmail().value_or(QString()));
    m_admins->setPlainText(settings.adminEmails().join(QStringLiteral(", ")));
    m_office->setText(settings.materialRequestsEmail().value_or(QString()));
    m_notifyTechnician->setChecked(settings.notifyTechnicianAssignment());
    m_notifyAdministration->setChecked(settings.notifyAdministrationReport());
}

void NotificationSettingsPage::setError(std::optional<ErrorLine> error)
{
    m_error = std::move(error);
    redraw();
}

void NotificationSettingsPage::redraw()
{
    const QColor iconColor = MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onSurface;
    const bool busy = m_saving || m_sending;
    m_testButton->setEnabled(!busy);
    m_saveButton->setEnabled(!busy);
    setBusy(m_testButton, m_sending, iconColor);
    setBusy(m_saveButton, m_saving, iconColor);

    if (m_error) {
        // Our own check messages are literals; a failure's text is shown as it came.
        if (m_error->data.isEmpty()) {
            m_errorLine->setText(m_error->literal);
            m_errorViewText->setText(m_error->literal);
        } else if (m_error->literal.isEmpty()) {
            m_errorLine->setPlainText(translateErrorMessage(m_error->data));
            m_errorViewText->setPlainText(translateErrorMessage(m_error->data));
        } else {
            m_errorLine->setText(m_error->literal, m_error->data);
            m_errorViewText->setText(m_error->literal, m_error->data);
        }
    }
    m_errorLine->setVisible(m_error.has_value());

    if (isLoading())
        m_stack->setCurrentWidget(m_progressView);
    else if (showsErrorView())
        m_stack->setCurrentWidget(m_errorView);
    else
        m_stack->setCurrentWidget(m_contentView);
}

void NotificationSettingsPage::fillDeliveries()
{
    while (QLayoutItem *item = m_deliveryLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QColor iconColor = MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onSurface;
    if (m_deliveries.isEmpty()) {
        QFrame *empty = cardFrame(QStringLiteral("notificationNoDeliveries"));
        auto *emptyLayout = new QVBoxLayout(empty);
        emptyLayout->setContentsMargins(16, 12, 16, 12);
        emptyLayout->addWidget(new Text(QStringLiteral("Nessuna email intervento registrata.")));
        m_deliveryLayout->addWidget(empty);
        return;
    }
    for (const NotificationDelivery &delivery : std::as_const(m_deliveries)) {
        QFrame *frame = cardFrame(QStringLiteral("notificationDeliveryCard"));
        auto *layout = new QHBoxLayout(frame);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(12);
        QString icon = QStringLiteral("forward_to_inbox");
        if (deliveryIcon(delivery) == DeliveryIcon::Sent)
            icon = QStringLiteral("mark_email_read");
        else if (deliveryIcon(delivery) == DeliveryIcon::Failed)
            icon = QStringLiteral("error");
        // The leading icon in a circle of the theme's input fill.
        auto *circle = new QLabel;
        circle->setObjectName(QStringLiteral("notificationDeliveryIcon"));
        circle->setProperty("iconName", icon);
        circle->setFixedSize(40, 40);
        circle->setAlignment(Qt::AlignCenter);
        circle->setPixmap(iconPixmap(icon, iconColor, 22));
        circle->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 20px; }")
                                  .arg(MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).inputFill.name()));
        layout->addWidget(circle);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Known types and statuses are our labels; anything else is the stored value as it is.
        const QString &type = delivery.notificationType;
        const QString title = deliveryTitle(delivery);
        auto *titleText = title == type ? Text::plain(title, textStyleOf(14, QFont::Bold))
                                        : new Text(title, textStyleOf(14, QFont::Bold));
        titleText->setObjectName(QStringLiteral("notificationDeliveryTitle"));
        texts->addWidget(titleText);
        auto *subtitle =
            Text::plain(describedDelivery(delivery, [](const QString &label) { return translateUiLiteral(label); }));
        subtitle->setObjectName(QStringLiteral("notificationDeliverySubtitle"));
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        m_deliveryLayout->addWidget(frame);
    }
}

void NotificationSettingsPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data), std::chrono::milliseconds(4000));
}
