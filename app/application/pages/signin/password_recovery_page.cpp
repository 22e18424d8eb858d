/*
 * Builds the form where a new password is typed twice, and runs the coroutine that stores it.
 * save() checks both fields locally, has AuthService change the password, waits for the
 * confirmation dialog to close and then signs the user out. Failures end in one error text under
 * the fields. m_busy keeps a second save from starting, and after each suspension the page is
 * touched only if it still exists. Showing or hiding the password is one flag that drives both
 * fields and the eye icon.
 */
#include "pages/signin/password_recovery_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "l10n/translate_ui_literal.h"
#include "services/session/auth_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/submit_on_enter.h"
#include "widgets/controls/busy_spinner.h"
#include "screen/call_from_event_loop.h"
#include "widgets/controls/error_text_color.h"
#include "screen/in_window_dialog.h"
#include "widgets/controls/password_eye_icon.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

QWidget *topBar(const QString &title, QWidget *parent)
{
    auto *bar = new QFrame(parent);
    bar->setProperty("morvaneRole", QStringLiteral("topBar"));
    bar->setFixedHeight(56);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);
    auto *label = new Text(title, textStyleOf(20, QFont::Medium), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, bar);
    label->setObjectName(QStringLiteral("recovery-title"));
    layout->addWidget(label);
    return bar;
}

// The confirmation after a saved password; only its button closes it.
QDialog *successDialog(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("recovery-success-dialog"));
    // A window title is a plain string, so it is translated here by hand; the Text widgets below
    // are given the untranslated literals.
    dialog->setWindowTitle(translateUiLiteral(QStringLiteral("Password aggiornata")));
    // The mode is read from the parent, so the dialog takes the same theme as the page it belongs
    // to.
    const ThemeMode mode = MorvaneTheme::modeAt(parent);
    const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
    theme.applyTo(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(iconLabel(QStringLiteral("check_circle"), QColor(0xFF2E9D5Bu), 56, dialog), 0, Qt::AlignHCenter);
    layout->addWidget(new Text(QStringLiteral("Password aggiornata"), textStyleOf(22, QFont::Bold), Qt::AlignCenter,
                               Text::Overflow::Clip, 0, dialog));
    auto *body = new Text(QStringLiteral("La nuova password è stata salvata. Ora puoi effettuare nuovamente il login."),
                          textStyleOf(14), Qt::AlignCenter, Text::Overflow::Clip, 0, dialog);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *proceed = new QPushButton(translateUiLiteral(QStringLiteral("Continua")), dialog);
    proceed->setObjectName(QStringLiteral("recovery-success-continue"));
    proceed->setDefault(true);
    proceed->setCursor(Qt::PointingHandCursor);
    proceed->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-weight: 600;"
                                          " padding: 8px 14px; }")
                               .arg(theme.primary.name()));
    // Accepting the dialog ends the wait in save(), which then goes on to the sign-out.
    QObject::connect(proceed, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(proceed);
    layout->addLayout(buttons);
    dialog->setMinimumWidth(360);
    return dialog;
}

} // namespace

PasswordRecoveryPage::PasswordRecoveryPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PasswordRecoveryPage"));
    const ThemeMode mode = MorvaneTheme::modeAt(this);
    const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
    // The theme's style sheet leaves plain widgets unpainted; the page fills itself.
    setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background on the page itself; a bare declaration would also apply
    // to every child widget.
    setStyleSheet(QStringLiteral("#PasswordRecoveryPage { background: %1; }").arg(theme.background.name()));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(topBar(QStringLiteral("Imposta nuova password"), this));

    QScrollArea *scroll = formScrollArea(this);
    // Created without a parent: scroll->setWidget() below takes ownership of it, and with it of
    // the card and all the inputs.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("recoveryContent"));
    content->setStyleSheet(QStringLiteral("QWidget#recoveryContent { background: transparent; }"));
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(24, 24, 24, 24);

    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("recovery-card"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setMaximumWidth(kMaxCardWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    column->addWidget(iconLabel(QStringLiteral("lock_reset"), theme.primary, 64, card), 0, Qt::AlignHCenter);
    auto *heading = new Text(QStringLiteral("Scegli una nuova password"), textStyleOf(24, QFont::ExtraBold), Qt::AlignCenter,
                             Text::Overflow::Clip, 0, card);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto *intro = new Text(
        QStringLiteral("Questa operazione riguarda il tuo account Morvane e non richiede alcuna azienda associata."), textStyleOf(14),
        Qt::AlignCenter, Text::Overflow::Clip, 0, card);
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(8);

    auto *passwordLabel = new Text(QStringLiteral("Nuova password"), card);
    passwordLabel->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(passwordLabel);
    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("recovery-new-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMinimumHeight(44);
    // The action starts with an empty icon; refreshEye() at the end of the constructor gives it
    // the icon and tooltip that match m_obscure.
    m_eye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("recovery-eye"));
    connect(m_eye, &QAction::triggered, this, &PasswordRecoveryPage::toggleObscure);
    column->addWidget(m_password);

    auto *confirmationLabel = new Text(QStringLiteral("Conferma nuova password"), card);
    confirmationLabel->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(confirmationLabel);
    // This field has no eye of its own: toggleObscure() switches it together with the first one,
    // so both are shown or hidden at the same time.
    m_confirmation = new QLineEdit(card);
    m_confirmation->setObjectName(QStringLiteral("recovery-confirm-password"));
    m_confirmation->setEchoMode(QLineEdit::Password);
    m_confirmation->setMinimumHeight(44);
    column->addWidget(m_confirmation);

    m_errorText = new Text(QString(), textStyleOf(13, QFont::Normal, errorTextColor(mode)), Qt::AlignLeft | Qt::AlignVCenter,
                           Text::Overflow::Clip, 0, card);
    m_errorText->setObjectName(QStringLiteral("recovery-error"));
    m_errorText->setWordWrap(true);
    m_errorText->hide();
    column->addWidget(m_errorText);

    m_save = new QPushButton(card);
    m_save->setObjectName(QStringLiteral("recovery-save"));
    m_save->setMinimumHeight(48);
    m_save->setCursor(Qt::PointingHandCursor);
    // The :disabled rule is what greys the button during a save, because setBusy() disables it for
    // that time.
    m_save->setStyleSheet(QStringLiteral("QPushButton#recovery-save { background: %1; border: none; border-radius: 12px; }"
                                         "QPushButton#recovery-save:disabled { background: %2; }")
                              .arg(theme.primary.name(), theme.divider.name()));
    // The button has no text of its own. Icon, spinner and label are child widgets in a layout
    // inside it, so setBusy() can swap icon and spinner while the label stays.
    auto *saveRow = new QHBoxLayout(m_save);
    saveRow->setContentsMargins(16, 0, 16, 0);
    saveRow->setSpacing(10);
    saveRow->addStretch();
    m_saveIcon = iconLabel(QStringLiteral("save"), theme.onPrimary, 20, m_save);
    m_saveSpinner = new BusySpinner(18, theme.onPrimary, m_save);
    m_saveSpinner->hide();
    m_saveLabel = new Text(QStringLiteral("Salva nuova password"), textStyleOf(15, QFont::DemiBold, theme.onPrimary), Qt::AlignCenter,
                           Text::Overflow::Clip, 1, m_save);
    // Presses on the label have to reach the button underneath it.
    m_saveLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    saveRow->addWidget(m_saveIcon);
    saveRow->addWidget(m_saveSpinner);
    saveRow->addWidget(m_saveLabel);
    saveRow->addStretch();
    connect(m_save, &QPushButton::clicked, this, [this] { callFromEventLoop(this, &PasswordRecoveryPage::save); });
    submitOnEnter(this, m_save);
    column->addSpacing(4);
    column->addWidget(m_save);

    // Only the vertical alignment is set, so the card still grows sideways up to kMaxCardWidth.
    // With 800 pixels of content width the margins leave 752, and the card takes 520 of them.
    centre->addWidget(card, 1, Qt::AlignTop);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // Has to come after m_eye is created, since it sets the icon on it directly.
    refreshEye();
}

// The inputs go with the page; nothing else holds the typed passwords.
PasswordRecoveryPage::~PasswordRecoveryPage() = default;

QCoro::Task<> PasswordRecoveryPage::save()
{
    // Nothing suspends between this check and setBusy(true), so a second click or Enter handled by
    // the same event loop cannot slip in between.
    if (m_busy)
        co_return;
    // Exactly as typed: a blank is part of a password.
    const QString password = m_password->text();
    const QString confirmation = m_confirmation->text();
    // size() counts UTF-16 units: seven plain letters are refused, while four emoji of two units
    // each reach 8 and pass. The message spells out the number 8, so it has to change together
    // with kMinPasswordLength.
    if (password.size() < kMinPasswordLength) {
        setError(QStringLiteral("La password deve contenere almeno 8 caratteri."));
        co_return;
    }
    // Checked after the length, so two empty fields report the length and not a mismatch. Both
    // early returns happen before setBusy(true) and leave nothing to undo.
    if (confirmation != password) {
        setError(QStringLiteral("Le password non coincidono."));
        co_return;
    }

    // Taken before the first suspension. The page can be destroyed while the coroutine waits, so
    // from here on its members are used after a co_await only behind a check of self.
    const auto self = m_scope.self(this);
    setBusy(true);
    setError(std::nullopt);
    try {
        // A local of the coroutine, so it lives on across the suspensions and serves both the
        // password change and the sign-out.
        AuthService auth(BackendClient::instance());
        auto changing = auth.changePassword(password);
        co_await std::move(changing);
        if (self) {
            // The password is already changed at this point. The coroutine waits until the dialog
            // is closed, and m_busy stays set meanwhile, so the form behind it cannot start
            // another save.
            co_await showInWindowDialog(successDialog(this));
            // Only the user who saved is signed out: a page gone meanwhile means the session already changed.
            if (self) {
                auto signingOut = auth.signOut();
                co_await std::move(signingOut);
            }
        }
    } catch (const AuthException &error) {
        // The literal is empty but present, so setError() still shows the label, with the
        // translated message passed as data. This handler has to stand before the general one,
        // because handlers are tried in order.
        if (self)
            setError(QString(), translateErrorMessage(error.message()));
    } catch (const std::exception &error) {
        // The page's own sentence and the reason are passed separately, so only the first part is
        // treated as a literal of the page.
        if (self)
            setError(QStringLiteral("Impossibile aggiornare la password: "), errorText(error));
    }
    // Reached after success and after both kinds of failure, so the button works again whenever
    // the page is still there.
    if (self)
        setBusy(false);
}

// Only the button is locked. The fields stay editable, which does not affect a running save
// because it works on its own copies of both texts.
void PasswordRecoveryPage::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_saveIcon->setVisible(!busy);
    m_saveSpinner->setVisible(busy);
}

// No text means no error: the stored message is cleared and the label hidden. A present text, even
// an empty one, shows the label. With "A: " and "b", m_error becomes "A: b", while the label
// receives the two parts separately.
void PasswordRecoveryPage::setError(std::optional<QString> text, QString data)
{
    m_error = text ? std::optional<QString>(*text + data) : std::nullopt;
    m_errorText->setText(text.value_or(QString()), data);
    m_errorText->setVisible(m_error.has_value());
}

void PasswordRecoveryPage::toggleObscure()
{
    m_obscure = !m_obscure;
    const QLineEdit::EchoMode echo = m_obscure ? QLineEdit::Password : QLineEdit::Normal;
    m_password->setEchoMode(echo);
    m_confirmation->setEchoMode(echo);
    refreshEye();
}

// The tooltip names what a click will do, not the current state: while the password is hidden it
// offers to show it. The colour is read from the theme again on each call.
void PasswordRecoveryPage::refreshEye()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_eye->setIcon(passwordEyeIcon(m_obscure, theme.hint));
    m_eye->setToolTip(translateUiLiteral(m_obscure ? QStringLiteral("Mostra password") : QStringLiteral("Nascondi password")));
}

void PasswordRecoveryPage::changeEvent(QEvent *event)
{
    // The tooltip is a plain translated string held by the action, so it has to be set again when
    // the language changes.
    if (event->type() == QEvent::LanguageChange)
        refreshEye(); // its tooltip
    QWidget::changeEvent(event);
}
