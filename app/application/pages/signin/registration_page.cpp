/*
 * Builds the sign-up form and sends it, either for an account with a company or for an invited
 * account alone; the purpose given at construction picks the texts, the visible fields and the
 * service call. The button or Enter leads to submit(), which validates, marks the page busy and
 * awaits OnboardingService. It then shows the failure, or the confirmation dialog before popping
 * the page, or goes straight back to the first page. After its waits submit() asks the handle
 * taken from m_scope whether the page still exists before it touches a member. Resize and show
 * events refit the card to the window.
 */
#include "pages/signin/registration_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "l10n/translate_ui_literal.h"
#include "services/session/onboarding_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/submit_on_enter.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "screen/in_window_dialog.h"
#include "screen/navigator.h"
#include "widgets/controls/password_eye_icon.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <exception>

namespace {

// Only "Va bene" closes it: neither Escape nor a tap beside it does.
class ConfirmationDialog final : public QDialog
{
public:
    using QDialog::QDialog;
    // QDialog routes Escape and its close event through reject(), so an empty body leaves the
    // dialog open. accept(), wired to the button in showConfirmationDialog(), is what lets the
    // waiting submit() go on.
    void reject() override {}
};

// Set on the content widget and inherited by the card inside it. The rules find their widgets by
// object name, so a name changed in buildCard() or in the constructor must be changed here too, or
// the widget silently loses its look.
const char *const kContentSheet =
    "QWidget#registrationContent { background: transparent; }"
    // The brand blue darkened as on the sign-in page: white text on it at 4.5:1.
    "QPushButton#registration-submit { background: #0074E7; border: none; border-radius: 14px; }"
    "QPushButton#registration-submit:disabled { background: #4A6F94; }"
    "QPushButton#registration-fiscal-toggle { background: transparent; border: 1px solid rgba(128, 145, 170, 0.35);"
    " border-radius: 12px; text-align: left; }"
    "QLineEdit { lineedit-password-character: 8226; }";

} // namespace

// Order matters here: m_purpose is set before buildCard() reads it, and buildCard() creates
// m_submit, m_errorText, m_card and the two field rows that submitOnEnter(), setError() and
// updateWidths() then use.
RegistrationPage::RegistrationPage(Purpose purpose, QWidget *parent)
    : QWidget(parent)
    , m_purpose(purpose)
{
    const bool invited = purpose == Purpose::Invitation;
    setObjectName(QStringLiteral("RegistrationPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("registrationTopBar"));
    bar->setProperty("morvaneRole", QStringLiteral("topBar"));
    // Asks the widget to paint its background through the style, so that a style sheet rule can
    // colour the bar.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 16, 0);
    barLayout->setSpacing(8);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("registration-back"));
    back->setIcon(QIcon(iconPixmap(QStringLiteral("arrow_back"), Qt::white, 24)));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 20px; }"
                                       "QToolButton:hover { background: rgba(255, 255, 255, 0.10); }"));
    back->setFixedSize(40, 40);
    // Without a Navigator above the page the click does nothing. With `this` as the context
    // object, the connection ends together with the page.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->goBack();
    });
    barLayout->addWidget(back);
    barLayout->addWidget(new Text(invited ? QStringLiteral("Crea account su invito") : QStringLiteral("Crea account azienda"),
                                  textStyleOf(18, QFont::DemiBold, QColor(Qt::white)),
                                  Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, bar),
                         1);
    layout->addWidget(bar);

    // The window's themed background shows through.
    m_scroll = formScrollArea(this);
    // Created without a parent: m_scroll->setWidget() below takes ownership of it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("registrationContent"));
    content->setStyleSheet(QString::fromLatin1(kContentSheet));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 24, 0, 24);
    auto *row = new QHBoxLayout;
    // Equal stretches on both sides centre the card, whose width is fixed by updateWidths(). The
    // card comes without a parent and gets one when the row joins the content's layout.
    row->addStretch(1);
    row->addWidget(buildCard());
    row->addStretch(1);
    contentLayout->addLayout(row);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);

    // The whole page: the top bar's way back takes Enter too.
    submitOnEnter(this, m_submit);
    // Starts with the error line hidden. It needs m_errorText, so it has to follow buildCard().
    setError(std::nullopt);
    updateWidths();
}

// m_scope is destroyed here, before the QWidget base deletes the child widgets, so the fields
// still exist when the page's running work is ended.
RegistrationPage::~RegistrationPage() = default;

// Creates the widgets of both purposes and hides those an invitation does not use, so the member
// pointers are set in either case and validate(), submit() and updateWidths() need no null checks.
QWidget *RegistrationPage::buildCard()
{
    // Has to be assigned before the first addField() call, which uses m_card as the parent of what
    // it creates.
    m_card = new QFrame;
    m_card->setObjectName(QStringLiteral("registrationCard"));
    m_card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    const bool invited = m_purpose == Purpose::Invitation;
    // The dark theme's colour is used whatever the mode. toggleFiscalSection() redraws the chevron
    // with the same colour and size, so the two places have to agree.
    const QColor accent = MorvaneTheme::dark().primary;
    column->addWidget(iconLabel(invited ? QStringLiteral("mail_unread") : QStringLiteral("briefcase"), MorvaneTheme::seed, 56,
                                m_card),
                      0, Qt::AlignHCenter);
    auto *heading = new Text(invited ? QStringLiteral("Crea il tuo account") : QStringLiteral("Inizia con Morvane"),
                             textStyleOf(22, QFont::Bold), Qt::AlignCenter, Text::Overflow::Clip, 0, m_card);
    heading->setObjectName(QStringLiteral("registrationHeading"));
    column->addWidget(heading);
    auto *intro = new Text(invited ? QStringLiteral("Usa l’indirizzo email a cui è arrivato l’invito. Dopo il primo accesso "
                                                    "potrai accettarlo ed entrare nell’azienda che ti ha invitato; "
                                                    "nessuna nuova azienda viene creata.")
                                   : QStringLiteral("Per iniziare bastano i dati essenziali. Partita IVA, codice fiscale, "
                                                    "indirizzo, PEC, SDI, logo e gli altri dati potranno essere completati "
                                                    "successivamente dal profilo Azienda."),
                           textStyleOf(13.5), Qt::AlignCenter, Text::Overflow::Clip, 0, m_card);
    intro->setObjectName(QStringLiteral("registrationIntro"));
    column->addWidget(intro);
    column->addSpacing(4);

    // Kept as a member because updateWidths() turns it from a row into a column in a small window.
    m_namesRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_namesRow->setSpacing(12);
    m_firstName = addField(m_namesRow, QStringLiteral("registration-first-name"), QStringLiteral("Nome *"), false);
    m_lastName = addField(m_namesRow, QStringLiteral("registration-last-name"), QStringLiteral("Cognome *"), false);
    column->addLayout(m_namesRow);
    m_email = addField(column, QStringLiteral("registration-email"), QStringLiteral("Email *"), false);
    // Input hints steer an on-screen keyboard and do not restrict what can be typed or pasted.
    // validate() asks only that the address is not blank; anything further is left to the backend.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // An invited account gets no company: the company's own fields stay out of its form.
    auto *companyBox = new QWidget(m_card);
    auto *companyLayout = new QVBoxLayout(companyBox);
    companyLayout->setContentsMargins(0, 0, 0, 0);
    m_companyName = addField(companyLayout, QStringLiteral("registration-company"), QStringLiteral("Nome azienda / attività *"),
                             false);
    // Hides the caption together with the field: addField() creates both as children of m_card,
    // but adding their layout to companyLayout moves them under companyBox. For an invitation
    // validate() skips the hidden field and submit() does not read it.
    companyBox->setVisible(!invited);
    column->addWidget(companyBox);

    m_fiscalToggle = new QPushButton(m_card);
    m_fiscalToggle->setObjectName(QStringLiteral("registration-fiscal-toggle"));
    // A QPushButton takes its size hint from its own text and icon, not from a layout placed
    // inside it. With an empty button text the height has to be given, or the two lines would not
    // fit.
    m_fiscalToggle->setFixedHeight(58);
    m_fiscalToggle->setCursor(Qt::PointingHandCursor);
    auto *toggleLayout = new QHBoxLayout(m_fiscalToggle);
    toggleLayout->setContentsMargins(14, 6, 10, 6);
    auto *toggleTexts = new QVBoxLayout;
    toggleTexts->setSpacing(2);
    auto *fiscalTitle = new Text(QStringLiteral("Dati fiscali (facoltativi)"), textStyleOf(14, QFont::DemiBold),
                                 Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, m_fiscalToggle);
    // Lets presses and hovering pass through the text to the button beneath it.
    fiscalTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggleTexts->addWidget(fiscalTitle);
    auto *fiscalSubtitle = new Text(QStringLiteral("Puoi completarli anche in seguito"), textStyleOf(12),
                                    Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, m_fiscalToggle);
    fiscalSubtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggleTexts->addWidget(fiscalSubtitle);
    toggleLayout->addLayout(toggleTexts, 1);
    m_fiscalChevron = iconLabel(QStringLiteral("expand_more"), accent, 22, m_fiscalToggle);
    toggleLayout->addWidget(m_fiscalChevron);
    connect(m_fiscalToggle, &QPushButton::clicked, this, &RegistrationPage::toggleFiscalSection);
    // An invited person never gets the toggle, and the body below starts hidden, so the tax fields
    // stay out of reach; registerAccount() takes no such values either.
    m_fiscalToggle->setVisible(!invited);
    column->addWidget(m_fiscalToggle);

    m_fiscalBody = new QWidget(m_card);
    m_fiscalBody->setObjectName(QStringLiteral("registration-fiscal-body"));
    m_fiscalRow = new QBoxLayout(QBoxLayout::LeftToRight, m_fiscalBody);
    m_fiscalRow->setContentsMargins(0, 0, 0, 0);
    m_fiscalRow->setSpacing(12);
    m_vatNumber = addField(m_fiscalRow, QStringLiteral("registration-vat"), QStringLiteral("Partita IVA"), false);
    m_taxCode = addField(m_fiscalRow, QStringLiteral("registration-tax-code"), QStringLiteral("Codice fiscale"), false);
    // Closed at the start, matching the "expand_more" chevron. Hiding the body keeps its texts:
    // what was typed before closing the section again is still sent by submit().
    m_fiscalBody->hide();
    column->addWidget(m_fiscalBody);

    // The hint spells out the number 8, as does the message in validate(). A change of
    // kMinPasswordLength has to reach both texts.
    m_password = addField(column, QStringLiteral("registration-password"), QStringLiteral("Password *"), true,
                          QStringLiteral("Minimo 8 caratteri"));
    // Has to match the initial m_passwordHidden = true and the `true` given to the eye icon below;
    // togglePasswordHidden() starts from that state and flips all of them together.
    m_password->setEchoMode(QLineEdit::Password);
    m_eye = m_password->addAction(passwordEyeIcon(true, MorvaneTheme::dark().hint), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("registration-password-visibility"));
    connect(m_eye, &QAction::triggered, this, &RegistrationPage::togglePasswordHidden);
    m_confirmation = addField(column, QStringLiteral("registration-password-confirm"), QStringLiteral("Conferma password *"),
                              true);
    m_confirmation->setEchoMode(QLineEdit::Password);

    m_errorText = new Text(QString(), textStyleOf(13, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip,
                           0, m_card);
    m_errorText->setObjectName(QStringLiteral("registration-error"));
    column->addWidget(m_errorText);

    m_submit = new QPushButton(m_card);
    m_submit->setObjectName(QStringLiteral("registration-submit"));
    m_submit->setFixedHeight(50);
    m_submit->setCursor(Qt::PointingHandCursor);
    auto *submitLayout = new QHBoxLayout(m_submit);
    submitLayout->setContentsMargins(16, 0, 16, 0);
    submitLayout->setSpacing(10);
    submitLayout->addStretch(1);
    auto *submitLabel = new Text(invited ? QStringLiteral("Crea account") : QStringLiteral("Crea account e azienda"),
                                 textStyleOf(15, QFont::Bold, QColor(Qt::white)), Qt::AlignCenter, Text::Overflow::Clip, 1,
                                 m_submit);
    submitLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    submitLayout->addWidget(submitLabel);
    m_submitArrow = iconLabel(QStringLiteral("arrow_forward"), Qt::white, 20, m_submit);
    submitLayout->addWidget(m_submitArrow);
    m_submitSpinner = new BusySpinner(20, Qt::white, m_submit);
    m_submitSpinner->setObjectName(QStringLiteral("registration-submit-spinner"));
    // The spinner and the arrow take turns in the same place: setBusy() shows one and hides the
    // other. The page starts idle, so the spinner starts hidden.
    m_submitSpinner->hide();
    submitLayout->addWidget(m_submitSpinner);
    submitLayout->addStretch(1);
    // A QCoro task starts running at once and carries on when the returned Task is dropped, so the
    // click handler does not wait for the sign-up.
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    column->addSpacing(4);
    column->addWidget(m_submit);
    return m_card;
}

// Stacks a caption, the input and an optional hint, and appends them to `into`. `translated`
// chooses the caption's widget: a Text, or a plain QLabel that shows the label exactly as given.
QLineEdit *RegistrationPage::addField(QBoxLayout *into, const QString &objectName, const QString &label, bool translated,
                                      const QString &hint)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(6);
    QLabel *caption = nullptr;
    if (translated) {
        caption = new Text(label, TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 1, m_card);
    } else {
        // These labels stay Italian in every language.
        caption = new QLabel(label, m_card);
    }
    caption->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    box->addWidget(caption);
    auto *field = new QLineEdit(m_card);
    field->setObjectName(objectName);
    field->setMinimumHeight(44);
    box->addWidget(field);
    if (!hint.isEmpty()) {
        TextStyle hintStyle;
        hintStyle.pixelSize = 12;
        hintStyle.color = MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).hintText;
        auto *hintText = new Text(hint, hintStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 0, m_card);
        // The name is derived from the field's own: "registration-password" gives
        // "registration-password-hint".
        hintText->setObjectName(objectName + QStringLiteral("-hint"));
        box->addWidget(hintText);
    }
    // Stretch 1 gives the two fields of m_namesRow and m_fiscalRow equal widths while they stand
    // side by side. It also moves the new widgets under the widget that owns `into`.
    into->addLayout(box, 1);
    return field;
}

// Reads the body's own hidden flag. isVisible() would also be false whenever the page or an
// ancestor is not on screen, and an open section would then count as closed.
bool RegistrationPage::fiscalSectionOpen() const
{
    return !m_fiscalBody->isHidden();
}

// Rules run from missing fields to password length to mismatch, and the first broken one wins:
// with an empty email and a short password, only the message about required fields appears. The
// tax fields are optional and not looked at.
std::optional<QString> RegistrationPage::validate() const
{
    // The password is not trimmed, unlike the names and the email: spaces count as characters
    // here, and submit() sends the text just as it was typed.
    const QString password = m_password->text();
    const bool invited = m_purpose == Purpose::Invitation;
    if (m_firstName->text().trimmed().isEmpty() || m_lastName->text().trimmed().isEmpty()
        || m_email->text().trimmed().isEmpty() || (!invited && m_companyName->text().trimmed().isEmpty()) || password.isEmpty())
        return invited ? QStringLiteral("Compila i campi obbligatori: nome, cognome, email e password.")
                       : QStringLiteral("Compila i campi obbligatori: nome, cognome, email, nome attività e password.");
    // Seven characters are refused and eight pass. An empty password has already been caught by
    // the required-fields rule above.
    if (password.size() < kMinPasswordLength)
        return QStringLiteral("La password deve contenere almeno 8 caratteri.");
    if (m_confirmation->text() != password)
        return QStringLiteral("Le password non coincidono.");
    return std::nullopt;
}

// Runs one sign-up from validation to navigation. Both service calls lead to the same three
// endings: a failure that leaves the form ready for another try, an account awaiting its email
// confirmation, or a signed-in user.
QCoro::Task<> RegistrationPage::submit()
{
    // submit() is public, so it guards itself and does not rely on the disabled button alone: a
    // second call while one is running would start a second sign-up.
    if (m_busy)
        co_return;
    if (const std::optional<QString> broken = validate()) {
        setError(*broken);
        co_return;
    }
    // Taken before the first co_await, while the page certainly exists. It lives in the coroutine,
    // so it can still be asked once the page is gone.
    const auto self = m_scope.self(this);
    setBusy(true);
    setError(std::nullopt);
    // Copied before the wait because the inputs stay editable while busy: the dialog then names
    // the address that was really submitted.
    const QString email = m_email->text().trimmed();
    // The service lives in this sequence: a sign-up that already ran keeps finishing when the page goes.
    OnboardingService onboarding(BackendClient::instance());
    // The outcome is carried out of the try block in these two: when no exception came, `result`
    // is set; otherwise `failure` is. One check of `self` below thus covers both paths before a
    // member is touched.
    std::optional<CompanyRegistrationResult> result;
    std::optional<QString> failure;
    try {
        if (m_purpose == Purpose::Invitation) {
            auto signingUp = onboarding.registerAccount(email, m_firstName->text().trimmed(), m_lastName->text().trimmed(),
                                                        m_password->text());
            result = co_await std::move(signingUp);
        } else {
            result = co_await onboarding.registerCompany(m_companyName->text().trimmed(), email,
                                                          m_firstName->text().trimmed(), m_lastName->text().trimmed(),
                                                          m_password->text(), m_taxCode->text(), m_vatNumber->text());
        }
    } catch (const AuthException &error) {
        // Handlers are tried in order, so the specific one stands first: an AuthException has its
        // message translated, other exceptions get the general errorText().
        failure = translateErrorMessage(error.message());
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        // The empty literal still counts as a message, so the error line is shown, and the failure
        // text goes in as data and is displayed as it is. Passing std::nullopt here would hide the
        // line.
        setError(QString(), *failure);
        // Allows another try; the fields keep what was typed.
        setBusy(false);
        co_return;
    }
    if (result->emailConfirmationRequired()) {
        // Busy stays set: the page closes right after the dialog.
        co_await showConfirmationDialog(email);
        // The page may have gone while the dialog was open, so the handle is asked a second time
        // before `this` is used.
        if (!self)
            co_return;
        // Closes just this page: the account still awaits confirmation, so there is no session to
        // show a home for.
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
        co_return;
    }
    // Signed in with the new company: the root chain under the pages shows the signed-in home.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popToFirst();
}

// `email` is taken by value because a coroutine keeps its parameters across suspension; a
// reference could outlive the caller's string.
QCoro::Task<> RegistrationPage::showConfirmationDialog(QString email)
{
    auto *dialog = new ConfirmationDialog(window());
    dialog->setObjectName(QStringLiteral("registrationConfirmationDialog"));
    dialog->setModal(true);
    // The dialog hangs on the window rather than on the page, so the mode valid at the page is
    // looked up and applied to it.
    MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).applyTo(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(iconLabel(QStringLiteral("mail_unread"), MorvaneTheme::seed, 56, dialog), 0, Qt::AlignHCenter);
    auto *title = new Text(QStringLiteral("Controlla la tua email"), textStyleOf(20, QFont::Bold), Qt::AlignCenter,
                           Text::Overflow::Clip, 0, dialog);
    title->setObjectName(QStringLiteral("confirmationTitle"));
    layout->addWidget(title);
    if (m_purpose == Purpose::Invitation) {
        auto *message = new Text(QString(), textStyleOf(14), Qt::AlignCenter, Text::Overflow::Clip, 0, dialog);
        // The sentence and the address go in separately: the fixed literal can be translated,
        // while the address with its full stop follows unchanged.
        message->setText(QStringLiteral("Abbiamo inviato un link di conferma a "), email + QLatin1Char('.'));
        message->setObjectName(QStringLiteral("confirmationMessage"));
        layout->addWidget(message);
        auto *next = new Text(QStringLiteral("Dopo aver confermato l’indirizzo, torna in Morvane ed effettua il login: "
                                             "troverai l’invito da accettare."),
                              textStyleOf(14), Qt::AlignCenter, Text::Overflow::Clip, 0, dialog);
        next->setObjectName(QStringLiteral("confirmationNext"));
        layout->addWidget(next);
    } else {
        auto *message = new Text(QStringLiteral("Abbiamo inviato un link di conferma a ") + email
                                     + QStringLiteral(". Dopo aver confermato l’indirizzo, torna in Morvane ed effettua il login. "
                                                      "L’azienda verrà creata automaticamente al primo accesso. I dati fiscali e "
                                                      "aziendali potranno essere completati successivamente."),
                                 textStyleOf(14), Qt::AlignCenter, Text::Overflow::Clip, 0, dialog);
        message->setObjectName(QStringLiteral("confirmationMessage"));
        layout->addWidget(message);
    }
    auto *ok = new QPushButton(dialog);
    ok->setObjectName(QStringLiteral("confirmationOk"));
    ok->setFixedHeight(40);
    // The button's own text is empty, so its size hint knows nothing of the label inside; height
    // and minimum width are therefore set by hand.
    ok->setMinimumWidth(120);
    auto *okLayout = new QHBoxLayout(ok);
    okLayout->setContentsMargins(12, 0, 12, 0);
    auto *okText = new Text(QStringLiteral("Va bene"), textStyleOf(14, QFont::DemiBold), Qt::AlignCenter, Text::Overflow::Clip, 1, ok);
    okText->setAttribute(Qt::WA_TransparentForMouseEvents);
    okLayout->addWidget(okText);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // The window's width less 40, held between 280 and 440: a 400 pixel window gives 360, a 300
    // pixel one 280, and a 1000 pixel one 440.
    dialog->setFixedWidth(qMin(440, qMax(280, window()->width() - 40)));
    co_await showInWindowDialog(dialog);
}

// Locks the submit button alone and leaves the inputs editable. That does not disturb a running
// sign-up, whose values were read from the fields before its first wait.
void RegistrationPage::setBusy(bool busy)
{
    m_busy = busy;
    m_submit->setEnabled(!busy);
    m_submitArrow->setVisible(!busy);
    m_submitSpinner->setVisible(busy);
}

// std::nullopt clears and hides the line. Otherwise m_error keeps literal and data joined for
// errorMessage(), while the label receives them apart so that only the literal is open to
// translation.
void RegistrationPage::setError(std::optional<QString> message, QString data)
{
    m_error = message ? std::optional<QString>(*message + data) : std::nullopt;
    TextStyle errorStyle = m_errorText->textStyle();
    // Looked up on each call, so a message shown after a change of theme mode gets the colour of
    // the new mode.
    errorStyle.color = errorTextColor(MorvaneTheme::modeAt(this));
    m_errorText->setTextStyle(errorStyle);
    m_errorText->setText(message.value_or(QString()), data);
    m_errorText->setVisible(m_error.has_value());
}

// One flag drives both password fields and the eye icon, so the confirmation is shown or masked
// together with the password although it has no eye of its own.
void RegistrationPage::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    const QLineEdit::EchoMode mode = m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal;
    m_password->setEchoMode(mode);
    m_confirmation->setEchoMode(mode);
    m_eye->setIcon(passwordEyeIcon(m_passwordHidden, MorvaneTheme::dark().hint));
}

void RegistrationPage::toggleFiscalSection()
{
    const bool open = !fiscalSectionOpen();
    m_fiscalBody->setVisible(open);
    // The cast relies on iconLabel() having made a QLabel; the member is declared as a plain
    // QWidget and is assigned only in buildCard().
    auto *chevron = static_cast<QLabel *>(m_fiscalChevron);
    chevron->setPixmap(iconPixmap(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                  MorvaneTheme::dark().primary, 22));
}

void RegistrationPage::updateWidths()
{
    const QWidget *host = window();
    const int windowWidth = host ? host->width() : width();
    // The window's width decides, not the page's. At 600 the card is 560 wide and the paired
    // fields stack; at 650 it is 610 with the fields side by side; from 700 on it is 620. qMax
    // keeps a tiny window from giving a negative width.
    m_card->setFixedWidth(windowWidth < kNarrowWindow ? qMax(0, windowWidth - 40) : kCardWidth);
    const QBoxLayout::Direction direction =
        windowWidth < kStackedFields ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    m_namesRow->setDirection(direction);
    m_fiscalRow->setDirection(direction);
}

void RegistrationPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateWidths();
}

// The constructor's call may have measured another window, or the page itself when it had no
// parent yet. Measuring again on show corrects the widths even if no resize follows.
void RegistrationPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateWidths();
}
