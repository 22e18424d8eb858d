#include "pages/account/account_info_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "l10n/translate_ui_literal.h"
#include "models/account/account_profile.h"
#include "models/permissions/member_role.h"
#include "models/platform/running_version.h"
#include "pages/account/passkey_management_page.h"
#include "pages/dialog_parts.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/permissions/member_permission_service.h"
#include "services/session/auth_service.h"
#include "services/session/passkey_service.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>


namespace {

constexpr int kDialogWidth = 460;
constexpr int kMinPasswordLength = 8;

QIcon namedIcon(const QString &name, const QColor &color)
{
    return QIcon(iconPixmap(name, color, 24));
}

QLineEdit *dialogInput(const QString &label, const QString &iconName, QDialog *dialog, QVBoxLayout *layout)
{
    layout->addWidget(new Text(label, textStyleOf(13, QFont::Normal)));
    auto *input = new QLineEdit(dialog);
    input->setObjectName(label);
    input->setPlaceholderText(translateUiLiteral(label));
    input->addAction(namedIcon(iconName, dialog->palette().color(QPalette::Text)), QLineEdit::LeadingPosition);
    layout->addWidget(input);
    return input;
}

QWidget *ring()
{
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("busyRing"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(20, 6);
    return bar;
}

// A card whose body opens and closes under its header; closed at first.
QFrame *collapsibleCard(const QString &objectName, const QString &title, const QString &subtitle, QWidget *body)
{
    auto *card = new QFrame;
    card->setObjectName(objectName);
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 8, 12, 8);
    auto *header = new QPushButton(card);
    header->setObjectName(objectName + QStringLiteral("-header"));
    header->setFlat(true);
    header->setCheckable(true);
    header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 4, 4, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Text(title, textStyleOf(16, QFont::DemiBold)));
    texts->addWidget(new Text(subtitle, textStyleOf(13, QFont::Normal)));
    headerRow->addLayout(texts, 1);
    auto *chevron = new QLabel(QStringLiteral("▾"));
    headerRow->addWidget(chevron);
    header->setMinimumHeight(56);
    layout->addWidget(header);
    layout->addWidget(body);
    body->setVisible(false);
    QObject::connect(header, &QPushButton::toggled, card, [body, chevron](bool open) {
        body->setVisible(open);
        chevron->setText(open ? QStringLiteral("▴") : QStringLiteral("▾"));
    });
    return card;
}

} // namespace

namespace account_info_detail {

// A choosable entry of a card: title, subtitle and an arrow, or a progress ring while busy.
class EntryRow final : public QFrame
{
public:
    EntryRow(const QString &objectName, const QString &title, const QString &subtitle, std::function<void()> onChosen)
        : m_onChosen(std::move(onChosen))
    {
        setObjectName(objectName);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 8, 4, 8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new Text(title, textStyleOf(15, QFont::Medium)));
        auto *sub = new Text(subtitle, textStyleOf(13, QFont::Normal));
        sub->setWordWrap(true);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        m_arrow = new QLabel(QStringLiteral("›"));
        m_arrow->setObjectName(QStringLiteral("arrow"));
        row->addWidget(m_arrow);
        m_ring = ring();
        m_ring->hide();
        row->addWidget(m_ring);
    }

    void setBusy(bool busy)
    {
        m_arrow->setVisible(!busy);
        m_ring->setVisible(busy);
        setEnabled(!busy);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()) && m_onChosen)
            m_onChosen();
    }

private:
    std::function<void()> m_onChosen;
    QLabel *m_arrow;
    QWidget *m_ring;
};

} // namespace account_info_detail

using account_info_detail::EntryRow;

AccountInfoPage::AccountInfoPage(Company company, QWidget *parent) : QWidget(parent), m_company(std::move(company))
{
    setObjectName(QStringLiteral("AccountInfoPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_title = new Text(QString(), textStyleOf(20, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    m_title->setObjectName(QStringLiteral("accountTitle"));
    outer->addWidget(sectionTopBar(m_title, this));

    QScrollArea *scroll = seeThroughScrollArea(this);
    outer->addWidget(scroll, 1);
    auto *content = new QWidget;
    content->setMaximumWidth(760);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Who is signed in.
    auto *identity = new QFrame;
    identity->setObjectName(QStringLiteral("identityCard"));
    identity->setProperty("morvaneRole", QStringLiteral("card"));
    identity->setFrameShape(QFrame::StyledPanel);
    auto *identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(16, 16, 16, 16);
    identityRow->setSpacing(14);
    m_badge = new QLabel;
    m_badge->setObjectName(QStringLiteral("badge"));
    m_badge->setFixedSize(48, 48);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("QLabel { border-radius: 24px; background: palette(highlight); "
                                          "color: palette(highlighted-text); font-size: 20px; font-weight: bold; }"));
    identityRow->addWidget(m_badge);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = new Text(QString(), textStyleOf(17, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    m_name->setObjectName(QStringLiteral("displayName"));
    names->addWidget(m_name);
    auto *role = new Text(roleLabel(m_company.role()), textStyleOf(14, QFont::Normal));
    role->setObjectName(QStringLiteral("roleLabel"));
    names->addWidget(role);
    identityRow->addLayout(names, 1);
    column->addWidget(identity);

    const auto self = m_scope.self(this);
    auto *profileBody = new QWidget;
    auto *profileList = new QVBoxLayout(profileBody);
    profileList->setContentsMargins(0, 0, 0, 0);
    m_profileEntry = new EntryRow(QStringLiteral("editProfile"), QStringLiteral("Modifica nome e cognome"),
                                  QStringLiteral("Aggiorna i dati mostrati nell’app e nelle comunicazioni."),
                                  [self] { if (self) self->editProfile(); });
    m_passwordEntry = new EntryRow(QStringLiteral("changePassword"), QStringLiteral("Cambia password"),
                                   QStringLiteral("Imposta una nuova password per il tuo account Morvane."),
                                   [self] { if (self) self->changePassword(); });
    profileList->addWidget(m_profileEntry);
    profileList->addWidget(m_passwordEntry);
    column->addWidget(collapsibleCard(QStringLiteral("profileCard"), QStringLiteral("Profilo personale"),
                                      QStringLiteral("Dati account e password"), profileBody));

    auto *securityBody = new QWidget;
    auto *securityList = new QVBoxLayout(securityBody);
    securityList->setContentsMargins(0, 0, 0, 0);
    m_passkeyEntry = new EntryRow(QStringLiteral("registerPasskey"), QStringLiteral("Attiva Face ID / Passkey"),
                                  QStringLiteral("Registra questo dispositivo per accedere senza password."),
                                  [self] { if (self) self->registerPasskey(); });
    securityList->addWidget(m_passkeyEntry);
    securityList->addWidget(new EntryRow(QStringLiteral("managePasskeys"), QStringLiteral("Gestisci passkey"),
                                         QStringLiteral("Visualizza, rinomina e rimuovi le passkey del tuo account."),
                                         [self] { if (self) self->openPasskeyManagement(); }));
    auto *sessionNote = new Text(QStringLiteral("Web: disconnessione automatica dopo 15 minuti di inattività.\n"
                                                "Puoi gestire le credenziali biometriche dalla voce Gestisci passkey."),
                                 textStyleOf(12, QFont::Normal));
    sessionNote->setWordWrap(true);
    securityList->addWidget(sessionNote);
    column->addWidget(collapsibleCard(QStringLiteral("securityCard"), QStringLiteral("Sicurezza"),
                                      QStringLiteral("Sessione e accesso biometrico"), securityBody));

    auto *legal = new Text(QStringLiteral("Privacy Policy, Termini di utilizzo e informazioni legali definitive saranno "
                                          "pubblicati prima della distribuzione commerciale."),
                           textStyleOf(13, QFont::Normal));
    legal->setWordWrap(true);
    column->addWidget(collapsibleCard(QStringLiteral("legalCard"), QStringLiteral("Informazioni legali"),
                                      QStringLiteral("Privacy, termini e licenze"), legal));

    auto *aboutBody = new QWidget;
    auto *aboutList = new QVBoxLayout(aboutBody);
    aboutList->setContentsMargins(4, 0, 4, 4);
    m_versionText = new Text(QString(), textStyleOf(14, QFont::Bold));
    m_versionText->setObjectName(QStringLiteral("version"));
    aboutList->addWidget(m_versionText);
    m_build = new Text(QString(), textStyleOf(13, QFont::Normal));
    m_build->setObjectName(QStringLiteral("build"));
    aboutList->addWidget(m_build);
    column->addWidget(collapsibleCard(QStringLiteral("aboutCard"), QStringLiteral("Informazioni su Morvane"),
                                      QStringLiteral("ALDERMOOR & PARTNERS"), aboutBody));

    auto *exit = new QPushButton(translateUiLiteral(QStringLiteral("Esci")));
    m_exit = exit;
    exit->setObjectName(QStringLiteral("signOut"));
    exit->setStyleSheet(QStringLiteral("QPushButton { padding: 10px 16px; border-radius: 10px; border: 1px solid palette(mid); "
                                       "background: transparent; }"));
    connect(exit, &QPushButton::clicked, this, [this] { signOut(); });
    column->addWidget(exit);
    column->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on

    // Follow the user's names as the session reports them.
    if (SessionContext *session = SessionContext::current())
        connect(session, &SessionContext::changed, this, [this] { redraw(); });

    m_exit->setIcon(namedIcon(QStringLiteral("logout"), palette().color(QPalette::WindowText)));
    redraw();
    // The platform answers after the first frame, as an asynchronous lookup would.
    QTimer::singleShot(0, this, [this] {
        const RunningVersion running = RunningVersion::current();
        setApplicationInfo(running.version, running.buildText);
    });
}

QString AccountInfoPage::displayName() const
{
    const SessionContext *session = SessionContext::current();
    const std::optional<User> user = session ? session->user() : std::nullopt;
    return user ? AccountProfile::fromMap(user->userMetadata).displayName(user->email)
                : AccountProfile().displayName(QString());
}

void AccountInfoPage::setApplicationInfo(const QString &version, const QString &buildNumber)
{
    m_version = version;
    m_buildNumber = buildNumber;
    redraw();
}

void AccountInfoPage::redraw()
{
    const QString name = displayName();
    m_title->setPlainText(name);
    m_name->setPlainText(name);
    m_badge->setText(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    m_profileEntry->setBusy(m_profileBusy);
    m_passwordEntry->setBusy(m_passwordBusy);
    m_passkeyEntry->setBusy(m_passkeyBusy);
    m_versionText->setText(QStringLiteral("Versione software: ") + (m_version.isEmpty() ? QStringLiteral("...") : m_version)
                           + QStringLiteral(" Beta"));
    m_build->setText(QStringLiteral("Build: ") + m_buildNumber);
    m_build->setVisible(!m_buildNumber.isEmpty());
}

// The drawn icon follows the theme the page is given.
void AccountInfoPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_exit->setIcon(namedIcon(QStringLiteral("logout"), palette().color(QPalette::WindowText)));
}

void AccountInfoPage::showMessage(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data), std::chrono::seconds(4));
}

QCoro::Task<> AccountInfoPage::editProfile()
{
    const SessionContext *session = SessionContext::current();
    const std::optional<User> user = session ? session->user() : std::nullopt;
    if (!user || m_profileBusy)
        co_return;
    const auto self = m_scope.self(this);

    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("profileDialog"));
    dialog->setWindowTitle(translateUiLiteral(QStringLiteral("Modifica dati personali")));
    dialog->setFixedWidth(kDialogWidth);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new Text(QStringLiteral("Modifica dati personali"), textStyleOf(18, QFont::Bold)));
    QLineEdit *first = dialogInput(QStringLiteral("Nome"), QStringLiteral("person"), dialog, layout);
    QLineEdit *last = dialogInput(QStringLiteral("Cognome"), QStringLiteral("badge"), dialog, layout);
    const AccountProfile profile = AccountProfile::fromMap(user->userMetadata);
    first->setText(profile.firstName);
    last->setText(profile.lastName);
    auto names = std::make_shared<std::pair<QString, QString>>();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = dialog_parts::dialogButton(QStringLiteral("Annulla"), dialog);
    QPushButton *save = dialog_parts::dialogButton(QStringLiteral("Salva"), dialog);
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, dialog, [dialog, first, last, names] {
        *names = {first->text().trimmed(), last->text().trimmed()};
        dialog->accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    first->setFocus();

    const int answer = co_await showInWindowDialog(dialog);
    if (!self || answer != QDialog::Accepted)
        co_return;
    const auto [firstName, lastName] = *names;
    if (firstName.isEmpty() && lastName.isEmpty()) {
        showMessage(QStringLiteral("Inserisci almeno nome o cognome."));
        co_return;
    }

    m_profileBusy = true;
    redraw();
    const QString companyId = m_company.id();
    const QString userId = user->id;
    try {
        BackendClient &client = BackendClient::instance();
        AuthService auth(client);
        auto naming = auth.updateNames(firstName, lastName);
        co_await std::move(naming);
        MemberPermissionService members(client);
        co_await members.updateMemberProfile(companyId, userId, firstName, lastName);
        if (self) {
            redraw();
            showMessage(QStringLiteral("Dati personali aggiornati."));
        }
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Errore aggiornamento profilo: "), errorText(error));
    }
    if (!self)
        co_return;
    m_profileBusy = false;
    redraw();
}

QCoro::Task<> AccountInfoPage::changePassword()
{
    if (m_passwordBusy)
        co_return;
    const auto self = m_scope.self(this);

    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("passwordDialog"));
    dialog->setWindowTitle(translateUiLiteral(QStringLiteral("Cambia password")));
    dialog->setFixedWidth(kDialogWidth);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new Text(QStringLiteral("Cambia password"), textStyleOf(18, QFont::Bold)));
    QLineEdit *password = dialogInput(QStringLiteral("Nuova password"), QStringLiteral("lock"), dialog, layout);
    QLineEdit *confirmation =
        dialogInput(QStringLiteral("Conferma password"), QStringLiteral("lock_reset"), dialog, layout);
    const QColor iconColor = dialog->palette().color(QPalette::Text);
    for (QLineEdit *input : {password, confirmation}) {
        input->setEchoMode(QLineEdit::Password);
        input->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                   | Qt::ImhNoAutoUppercase);
        QAction *eye = input->addAction(namedIcon(QStringLiteral("eye_open"), iconColor), QLineEdit::TrailingPosition);
        eye->setObjectName(input->objectName() + QStringLiteral("-eye"));
        eye->setToolTip(translateUiLiteral(QStringLiteral("Mostra password")));
        connect(eye, &QAction::triggered, input, [input, eye, iconColor] {
            const bool hidden = input->echoMode() == QLineEdit::Password;
            input->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(namedIcon(hidden ? QStringLiteral("eye_off_thin") : QStringLiteral("eye_open"), iconColor));
            eye->setToolTip(translateUiLiteral(hidden ? QStringLiteral("Nascondi password") : QStringLiteral("Mostra password")));
        });
    }
    layout->addWidget(new Text(QStringLiteral("Usa almeno 8 caratteri."), textStyleOf(12, QFont::Normal)));
    auto chosen = std::make_shared<QString>();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = dialog_parts::dialogButton(QStringLiteral("Annulla"), dialog);
    QPushButton *update = dialog_parts::dialogButton(QStringLiteral("Aggiorna password"), dialog);
    update->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(update, &QPushButton::clicked, dialog, [this, self, dialog, password, confirmation, chosen] {
        const QString typed = password->text(); // as typed: blanks belong to the password
        if (typed.size() < kMinPasswordLength) {
            if (self)
                showMessage(QStringLiteral("La password deve avere almeno 8 caratteri."));
            return;
        }
        if (typed != confirmation->text()) {
            if (self)
                showMessage(QStringLiteral("Le due password non coincidono."));
            return;
        }
        *chosen = typed;
        dialog->accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(update);
    layout->addLayout(buttons);
    password->setFocus();

    const int answer = co_await showInWindowDialog(dialog);
    if (!self || answer != QDialog::Accepted)
        co_return;

    m_passwordBusy = true;
    redraw();
    const QString chosenPassword = *chosen;
    try {
        AuthService auth(BackendClient::instance());
        auto changing = auth.changePassword(chosenPassword);
        co_await std::move(changing);
        if (self)
            showMessage(QStringLiteral("Password aggiornata correttamente."));
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Errore cambio password: "), errorText(error));
    }
    if (!self)
        co_return;
    m_passwordBusy = false;
    redraw();
}

QCoro::Task<std::optional<QString>> AccountInfoPage::askPasswordForPasskey()
{
    const auto self = m_scope.self(this);
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("passkeyPasswordDialog"));
    dialog->setWindowTitle(translateUiLiteral(QStringLiteral("Conferma password")));
    dialog->setFixedWidth(kDialogWidth);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new Text(QStringLiteral("Conferma password"), textStyleOf(18, QFont::Bold)));
    auto *note = new Text(QStringLiteral("Per attivare una passkey inserisci la password del tuo account."));
    note->setWordWrap(true);
    layout->addWidget(note);
    QLineEdit *password = dialogInput(QStringLiteral("Password"), QStringLiteral("lock"), dialog, layout);
    password->setEchoMode(QLineEdit::Password);
    password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                  | Qt::ImhNoAutoUppercase);
    auto chosen = std::make_shared<QString>();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = dialog_parts::dialogButton(QStringLiteral("Annulla"), dialog);
    QPushButton *confirm = dialog_parts::dialogButton(QStringLiteral("Conferma"), dialog);
    cancel->setObjectName(QStringLiteral("passkeyPasswordCancel"));
    confirm->setObjectName(QStringLiteral("passkeyPasswordConfirm"));
    password->setObjectName(QStringLiteral("passkeyPassword"));
    confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, [dialog, password, chosen] {
        if (password->text().isEmpty())
            return;
        *chosen = password->text(); // as typed: blanks belong to the password
        dialog->accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    password->setFocus();
    const int answer = co_await showInWindowDialog(dialog);
    if (!self || answer != QDialog::Accepted)
        co_return std::nullopt;
    const QString typed = *chosen;
    co_return typed;
}

QCoro::Task<> AccountInfoPage::registerPasskey()
{
    if (m_passkeyBusy)
        co_return;
    const auto self = m_scope.self(this);
    m_passkeyBusy = true;
    redraw();
    const QString name = QStringLiteral("Questo dispositivo");
    try {
        PasskeyService service;
        // A sign-in older than the service accepts for adding a passkey: the password proves
        // the account instead (awaited outside the handler, where co_await is not allowed).
        bool needsPassword = false;
        try {
            co_await service.registerPasskey(name);
        } catch (const AuthException &error) {
            if (error.code() != QLatin1String("reauthentication_needed"))
                throw;
            needsPassword = true;
        }
        if (needsPassword) {
            if (!self)
                co_return;
            const std::optional<QString> password = co_await askPasswordForPasskey();
            if (!self)
                co_return;
            if (!password) {
                m_passkeyBusy = false;
                redraw();
                co_return;
            }
            bool refused = false;
            try {
                const QString typed = *password;
                co_await service.registerPasskey(name, typed);
            } catch (const AuthException &error) {
                if (error.code() != QLatin1String("reauthentication_needed"))
                    throw;
                refused = true;
            }
            if (refused) {
                if (!self)
                    co_return;
                showMessage(QStringLiteral("Password non corretta: la passkey non è stata attivata."));
                m_passkeyBusy = false;
                redraw();
                co_return;
            }
        }
        if (self)
            showMessage(QStringLiteral("Face ID / Passkey attivata."));
    } catch (const AuthException &error) {
        if (self)
            showMessage(QString(), translateErrorMessage(error.message()));
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Registrazione Passkey non riuscita: "), errorText(error));
    }
    if (!self)
        co_return;
    m_passkeyBusy = false;
    redraw();
}

QCoro::Task<> AccountInfoPage::openPasskeyManagement()
{
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new PasskeyManagementPage);
}

QCoro::Task<> AccountInfoPage::signOut()
{
    const auto self = m_scope.self(this);
    try {
        AuthService auth(BackendClient::instance());
        auto signingOut = auth.signOut();
        co_await std::move(signingOut);
    } catch (const std::exception &error) {
        // The local session is gone already; only the backend did not hear of it.
        if (self)
            showMessage(QStringLiteral("Impossibile uscire: "), errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    Navigator *root = Navigator::root();
    if (!root)
        root = Navigator::of(this);
    if (root)
        root->popToFirst();
}
