#include "pages/calendar/dav_connection_dialog.h"

#include "pages/calendar/calendar_dialog_parts.h"
#include "backend_client/backend_client.h"
#include "services/calendar/calendar_connection_service.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kRequired = QStringLiteral("Campo obbligatorio");
const QString kBadServer = QStringLiteral("Inserisci un indirizzo HTTPS valido.");
const QString kConnectionFailed = QStringLiteral(
    "Collegamento non riuscito. Verifica indirizzo, utente e password applicativa. Il server deve essere "
    "raggiungibile via HTTPS dall\u2019esterno.");

QLineEdit *davField(const QString &name, QWidget *parent)
{
    auto *made = new QLineEdit(parent);
    made->setObjectName(name);
    // No autocorrection or suggestions: an account name and a password are typed as they are.
    made->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    return made;
}

// The service lives as long as its call: the dialog may go meanwhile.
QCoro::Task<QJsonObject> connectAccount(BackendClient *client, QString action, QString companyId, QString provider,
                                        QString server, QString user, QString password, QJsonValue calendarId)
{
    CalendarConnectionService service(*client);
    auto calling = service.connectCalDav(action, companyId, provider, server, user, password, calendarId);
    QJsonObject answer = co_await std::move(calling);
    co_return answer;
}

} // namespace

DavConnectionDialog::DavConnectionDialog(QString companyId, QString provider, QWidget *parent, BackendClient *client)
    : FormDialog(parent)
    , m_companyId(std::move(companyId))
    , m_provider(std::move(provider))
    , m_apple(m_provider == QLatin1String("icloud"))
    , m_client(client ? client : &BackendClient::instance())
{
    setObjectName(QStringLiteral("davConnectionDialog"));
    const QString heading = m_apple ? QStringLiteral("Collega iCloud") : QStringLiteral("Collega Nextcloud");
    setWindowTitle(heading);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const TextStyle problemStyle = textStyleOf(12, QFont::Normal, errorTextColor(theme.mode));

    QVBoxLayout *outer = column();
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(14);
    auto *headingText = Text::plain(heading, textStyleOf(20, QFont::Bold));
    headingText->setObjectName(QStringLiteral("davTitle"));
    outer->addWidget(headingText);

    QScrollArea *scroll = formScrollArea(this);
    scroll->setMinimumWidth(kContentWidth + 12);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *form = new QWidget;
    form->setMinimumWidth(kContentWidth);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);

    auto *intro = Text::plain(
        m_apple ? QStringLiteral("Inserisci l\u2019Apple Account e una password specifica per app generata nelle "
                                 "impostazioni Apple.")
                : QStringLiteral("Inserisci l\u2019indirizzo HTTPS del tuo Nextcloud e una password applicativa "
                                 "generata nelle impostazioni personali di sicurezza."),
        textStyleOf(14));
    intro->setObjectName(QStringLiteral("davIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);

    const auto captioned = [&](const QString &caption, QLineEdit *input, Text *&problem) {
        auto *label = Text::plain(caption);
        label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
        column->addWidget(label);
        column->addWidget(input);
        problem = Text::plain(QString(), problemStyle);
        problem->setObjectName(input->objectName() + QStringLiteral("Problem"));
        problem->setVisible(false);
        column->addWidget(problem);
        connect(input, &QLineEdit::textEdited, this, [this] { edited(); });
    };
    if (!m_apple) {
        m_server = davField(QStringLiteral("davServer"), form);
        m_server->setPlaceholderText(QStringLiteral("https://cloud.esempio.it"));
        captioned(QStringLiteral("Indirizzo Nextcloud"), m_server, m_serverProblem);
    }
    m_user = davField(QStringLiteral("davUser"), form);
    captioned(m_apple ? QStringLiteral("Apple Account") : QStringLiteral("Nome utente Nextcloud"), m_user,
              m_userProblem);
    m_password = davField(QStringLiteral("davPassword"), form);
    m_password->setEchoMode(QLineEdit::Password);
    captioned(QStringLiteral("Password applicativa"), m_password, m_passwordProblem);

    const calendar_dialog_parts::CalendarPick pick =
        calendar_dialog_parts::calendarPick(QStringLiteral("davCalendar"), form, [this](std::optional<QString> id) {
            m_chosen = std::move(id);
            refresh();
        });
    m_choiceBox = pick.box;
    m_choice = pick.choice;
    column->addWidget(m_choiceBox);

    m_progress = calendar_dialog_parts::busyBar(QStringLiteral("davBusy"), form);
    column->addWidget(m_progress);
    column->addStretch();
    scroll->setWidget(form);
    form->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    // Under the form, not in it: a failure is read whole above the buttons, never scrolled away.
    m_errorText = calendar_dialog_parts::errorLine(theme, QStringLiteral("davError"));
    outer->addWidget(m_errorText);

    const DialogButtons &buttons =
        addButtons(QStringLiteral("Collega calendario"), {}, [this] { submit(QStringLiteral("connect")); });
    // Italian in every language, as the rest of the dialog.
    buttons.cancel->setText(QStringLiteral("Annulla"));
    buttons.cancel->setObjectName(QStringLiteral("davCancel"));
    m_connect = buttons.save;
    m_connect->setText(QStringLiteral("Collega calendario"));
    m_connect->setObjectName(QStringLiteral("davConnect"));
    m_verify =
        dialogButton(QStringLiteral("Verifica account"), QStringLiteral("davVerify"), QStringLiteral("outlined"), this);
    connect(m_verify, &QPushButton::clicked, this, [this] { submit(QStringLiteral("discover")); });
    buttonRow()->setSpacing(8);
    buttonRow()->insertWidget(buttonRow()->indexOf(m_connect), m_verify);
    refresh();
}

std::optional<QString> DavConnectionDialog::serverProblem(const QString &typed)
{
    const QUrl url(typed.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return kBadServer;
    return std::nullopt;
}

bool DavConnectionDialog::checkFields()
{
    const auto show = [](Text *problem, const std::optional<QString> &text) {
        problem->setPlainText(text.value_or(QString()));
        problem->setVisible(text.has_value());
        return !text.has_value();
    };
    bool valid = true;
    if (m_server)
        valid &= show(m_serverProblem, serverProblem(m_server->text()));
    valid &= show(m_userProblem, m_user->text().trimmed().isEmpty() ? std::optional<QString>(kRequired) : std::nullopt);
    // Blanks count: a password is sent as typed.
    valid &= show(m_passwordProblem, m_password->text().isEmpty() ? std::optional<QString>(kRequired) : std::nullopt);
    return valid;
}

void DavConnectionDialog::edited()
{
    // A changed account must be verified again.
    if (m_calendars.isEmpty() && !m_error)
        return;
    m_calendars.clear();
    m_chosen.reset();
    m_error.reset();
    refresh();
}

QCoro::Task<> DavConnectionDialog::submit(QString action)
{
    if (isSaving() || !checkFields())
        co_return;
    const auto self = m_scope.self(this);
    m_error.reset();
    refresh();
    auto calling = runSave<QJsonObject>(
        [client = m_client, action, companyId = m_companyId, provider = m_provider,
         server = m_apple ? QString() : m_server->text().trimmed(), user = m_user->text().trimmed(),
         password = m_password->text(), calendarId = m_chosen ? QJsonValue(*m_chosen) : QJsonValue(QJsonValue::Null)] {
            return connectAccount(client, action, companyId, provider, server, user, password, calendarId);
        },
        QString());
    std::optional<QJsonObject> answer = co_await std::move(calling);
    if (!self || !isVisible() || !answer)
        co_return;
    if (action == QLatin1String("discover")) {
        if (const std::optional<QList<RemoteCalendar>> listed = CalendarConnectAnswer::fromMap(*answer).calendars) {
            m_calendars = *listed;
            m_chosen.reset();
            if (m_calendars.isEmpty())
                m_error = QStringLiteral("Accesso riuscito, ma non sono stati trovati calendari.");
            refresh();
            co_return;
        }
        m_error = kConnectionFailed;
        refresh();
        co_return;
    }
    m_password->clear();
    done(Accepted);
}

void DavConnectionDialog::savingChanged(bool)
{
    refresh();
}

void DavConnectionDialog::showSaveFailure(const QString &, const QString &text)
{
    qCInfo(lcCalendar).noquote() << "calendar account not verified:" << text;
    if (!isVisible())
        return;
    m_error = kConnectionFailed;
    refresh();
}

void DavConnectionDialog::refresh()
{
    m_choiceBox->setVisible(!m_calendars.isEmpty());
    {
        const QSignalBlocker quiet(m_choice);
        m_choice->clear();
        const QFontMetrics metrics(m_choice->font());
        for (const RemoteCalendar &calendar : m_calendars) {
            const QString name = calendar.name;
            m_choice->addItem(metrics.elidedText(name, Qt::ElideRight, kContentWidth - 60), calendar.id);
            m_choice->setItemData(m_choice->count() - 1, name, Qt::ToolTipRole);
        }
        m_choice->setCurrentIndex(m_chosen ? m_choice->findData(*m_chosen) : -1);
    }
    m_errorText->setPlainText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    m_progress->setVisible(isSaving());
    setFieldEnabled(m_connect, m_chosen.has_value());
}

void DavConnectionDialog::keyPressEvent(QKeyEvent *event)
{
    // The back action (Alt+Left, a back key) closes as Escape does.
    if (event->key() == Qt::Key_Back || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QCoro::Task<bool> linkDavCalendar(QWidget *parent, QString companyId, QString provider)
{
    auto *dialog = new DavConnectionDialog(std::move(companyId), std::move(provider), FormDialog::windowOf(parent));
    auto running = FormDialog::run(dialog, parent);
    const bool linked = co_await std::move(running);
    co_return linked;
}
