/*
 * Builds the sign-in page: a scrolled column with header, form card and badges, and a language
 * chip laid over it. While building, the helpers record spacers, translated texts and buttons in
 * lists; updateCompact() walks the spacers and buttons when the window height changes class, and
 * retranslate() walks the texts when the language changes. Showing and resizing run
 * updateCompact() first and layoutOverlays() second, because the second measures what the first
 * has set. Password sign-in, passkey sign-in and language choice are coroutines that may outlive
 * the page, so after a wait they reach it only through a guard from m_scope. m_busy and
 * m_passkeyBusy decide which buttons are enabled and which actions may start.
 */
#include "pages/signin/login_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/log.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/app_messages.h"
#include "l10n/translate_ui_literal.h"
#include "pages/log.h"
#include "pages/signin/registration_page.h"
#include "pages/signin/server_configuration_page.h"
#include "services/company/audit_service.h"
#include "services/session/auth_service.h"
#include "services/session/session_context.h"
#include "services/session/passkey_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/log.h"
#include "widgets/controls/submit_on_enter.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "widgets/brand/banded_paint.h"
#include "widgets/brand/morvane_logo.h"
#include "widgets/brand/morvane_wordmark.h"
#include "screen/navigator.h"
#include "widgets/controls/password_eye_icon.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QHBoxLayout>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {


// The same blue as the glow in paintEvent: 0x16, 0x8B, 0xFF are 22, 139, 255. A change here does
// not reach the gradients, which spell the colour out again.
const QColor kAccent(0xFF168BFFu);
const QColor kMuted(0xFF9AA8BCu);

// Without a locale scope the answer is "en", which languageName() shows as "English", so the chip
// has a name to show even when the page runs outside the full application.
QString currentLanguage()
{
    const AppLocaleController *controller = AppLocaleScope::current();
    return controller ? controller->languageCode() : QStringLiteral("en");
}

// Only the height is fixed: the width comes from the stretch the caller gives it, so the two lines
// beside the "or" text share the rest of the row equally.
QFrame *loginDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(226, 226, 230, 0.14); border: none;"));
    return line;
}

// The page's own look on top of the theme: set on the scroll content, not on the page,
// because the root chain gives the page the theme's style sheet.
const char *const kPageSheet =
    "QWidget#loginContent { background: transparent; }"
    "QFrame#loginCard { background: rgba(14, 24, 38, 0.92); border: 1px solid rgba(120, 170, 230, 0.22);"
    " border-radius: 22px; }"
    // The gradient's stops are the brand blues darkened just enough for white text at 4.5:1.
    "QPushButton#login-submit { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0074E7, stop:1 #007BC7);"
    " border: none; border-radius: 14px; }"
    "QPushButton#login-submit:disabled { background: #24415F; }"
    "QPushButton[loginOutlined=\"true\"] { background: rgba(255, 255, 255, 0.03); border: 1px solid rgba(159, 202, 255, 0.35);"
    " border-radius: 14px; }"
    "QPushButton[loginOutlined=\"true\"]:hover { background: rgba(159, 202, 255, 0.08); }"
    "QPushButton[loginOutlined=\"true\"]:disabled { border-color: rgba(159, 202, 255, 0.12); }"
    "QLineEdit { lineedit-password-character: 8226; }";

// The chip is a child of the page and not of the scroll content, so kPageSheet does not reach it
// and it needs a sheet of its own.
const char *const kChipSheet =
    "QPushButton#login-language { background: rgba(17, 25, 35, 0.9); border: 1px solid rgba(159, 202, 255, 0.3);"
    " border-radius: 18px; }"
    "QPushButton#login-language:hover { background: rgba(30, 45, 62, 0.95); }";

} // namespace

// The order of the build matters: the header, card and badges need m_column and its layout, and
// the three calls at the end need all the widgets, since refreshLanguageChip() ends in
// layoutOverlays(), which uses the scroll area, the column, the account row and the chip.
LoginPage::LoginPage(BackendConfiguration configuration, QWidget *parent)
    : QWidget(parent)
    , m_configuration(std::move(configuration))
{
    setObjectName(QStringLiteral("LoginPage"));
    // Dark before the first child exists, whatever the application's theme: each child is then
    // styled once, not first under the application's theme and again when the page turns dark.
    MorvaneTheme::dark().applyTo(this);
    // paintEvent covers the whole page with its own background: a fill by the toolkit first
    // (the theme turns the page's auto-fill on) would be drawn over at once.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // A form's scroll area with this sheet only: a form area's own sheet, set first, would restyle
    // the area and its scroll bars once more.
    m_scroll = seeThroughScrollArea(this);
    // layoutOverlays() fits the column to the width of the viewport, so there is nothing to scroll
    // sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setObjectName(QStringLiteral("loginScroll"));
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(159, 202, 255, 0.25); border-radius: 2px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

    // In its place before its children come: moving a built tree into the scroll area would
    // style all of it again.
    auto *content = new QWidget;
    m_scroll->setWidget(content);
    content->setObjectName(QStringLiteral("loginContent"));
    content->setStyleSheet(QString::fromLatin1(kPageSheet));
    auto *outer = new QVBoxLayout(content);
    m_outerLayout = outer; // its margins shrink in the compact layout
    // The full-size margins. The chip lies over the page from y = 14 to 14 + 36 = 50, so a top
    // margin of 52 keeps the logo below it. The 20 on each side is the 40 that layoutOverlays()
    // takes off the viewport's width.
    outer->setContentsMargins(20, 52, 20, 20);
    // This stretch and its twin after the column share any spare height, which centres the column
    // vertically in a tall window and gives way completely in a short one.
    outer->addStretch(1);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("loginColumn"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    // No automatic spacing: the vertical distances come from addGap(), so that updateCompact() can
    // shrink them. Spacing set here would stay the same in a short window.
    m_columnLayout->setSpacing(0);
    buildHeader(m_columnLayout);
    m_columnLayout->addWidget(buildCard());
    addGap(m_columnLayout, 22);
    m_columnLayout->addWidget(buildBadges());
    outer->addWidget(m_column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    m_languageChip = new QPushButton(this);
    m_languageChip->setObjectName(QStringLiteral("login-language"));
    m_languageChip->setStyleSheet(QString::fromLatin1(kChipSheet));
    m_languageChip->setCursor(Qt::PointingHandCursor);
    m_languageChip->setFixedHeight(36);
    auto *chipLayout = new QHBoxLayout(m_languageChip);
    chipLayout->setContentsMargins(12, 0, 8, 0);
    chipLayout->setSpacing(6);
    chipLayout->addWidget(iconLabel(QStringLiteral("globe"), MorvaneTheme::dark().primary, 18));
    m_languageName = new Text(QString(), textStyleOf(13, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Clip, 1, m_languageChip);
    m_languageName->setObjectName(QStringLiteral("login-language-name"));
    // The text lies on top of the button and would otherwise take the mouse events itself; letting
    // them through keeps the whole chip clickable. The other labels placed inside buttons do the
    // same.
    m_languageName->setAttribute(Qt::WA_TransparentForMouseEvents);
    chipLayout->addWidget(m_languageName);
    chipLayout->addWidget(iconLabel(QStringLiteral("arrow_drop_down"), MorvaneTheme::dark().onSurface, 18));
    // The task that the coroutine returns is dropped here on purpose of the call form: a QCoro
    // task starts at once and runs on without its handle. The sign-in buttons are connected in the
    // same way, so the coroutines must handle their own failures.
    connect(m_languageChip, &QPushButton::clicked, this, [this] { chooseLanguage(); });

    refreshLanguageChip();
    // Starts with no error, which also hides the error text so that it takes no room in the card.
    setError(std::nullopt);
    updateCompact();
}

LoginPage::~LoginPage() = default;

// The widgets get m_column as parent and go into the given layout, which must be the layout of
// m_column. updateCompact() later resizes the logo but replaces the wordmark with a new one, so no
// other code should keep a pointer to the wordmark made here.
void LoginPage::buildHeader(QVBoxLayout *column)
{
    m_logo = new MorvaneLogo(148, m_column);
    m_logo->setObjectName(QStringLiteral("loginLogo"));
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    addGap(column, 10);
    m_wordmark = new MorvaneWordmark(48, false, Qt::AlignHCenter, true, m_column);
    m_wordmark->setObjectName(QStringLiteral("loginWordmark"));
    column->addWidget(m_wordmark, 0, Qt::AlignHCenter);
    addGap(column, 12);
    auto *glow = new QFrame(m_column);
    glow->setObjectName(QStringLiteral("loginGlow"));
    glow->setFixedSize(96, 3);
    glow->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(22,139,255,0),"
                                       " stop:0.5 rgba(63,181,255,1), stop:1 rgba(22,139,255,0)); border-radius: 1px;"));
    column->addWidget(glow, 0, Qt::AlignHCenter);
    addGap(column, 10);
    auto *slogan = keyed(QStringLiteral("smartSolutions"),
                         new Text(QString(), textStyleOf(12, QFont::DemiBold, kMuted, 2.2), Qt::AlignHCenter | Qt::AlignVCenter,
                                  Text::Overflow::Clip, 0, m_column));
    slogan->setObjectName(QStringLiteral("loginSlogan"));
    column->addWidget(slogan);
    addGap(column, 22);
}

// Fills the card from top to bottom and stores the widgets that later change state in members. The
// card itself is returned without being placed; the constructor adds it to the column.
QWidget *LoginPage::buildCard()
{
    const MorvaneThemeData dark = MorvaneTheme::dark();
    auto *card = new QFrame(m_column);
    card->setObjectName(QStringLiteral("loginCard"));
    m_cardLayout = new QVBoxLayout(card);
    m_cardLayout->setContentsMargins(28, 26, 28, 22);
    m_cardLayout->setSpacing(0);

    auto *title = keyed(QStringLiteral("loginTitle"),
                        new Text(QString(), textStyleOf(22, QFont::Bold, dark.titleMedium), Qt::AlignHCenter | Qt::AlignVCenter,
                                 Text::Overflow::Clip, 0, card));
    title->setObjectName(QStringLiteral("loginTitle"));
    m_cardLayout->addWidget(title);
    addGap(m_cardLayout, 6);
    auto *subtitle = keyed(QStringLiteral("loginSubtitle"),
                           new Text(QString(), textStyleOf(13.5, QFont::Normal, kMuted), Qt::AlignHCenter | Qt::AlignVCenter,
                                    Text::Overflow::Clip, 0, card));
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    m_cardLayout->addWidget(subtitle);
    addGap(m_cardLayout, 20);

    auto *emailLabel = keyed(QStringLiteral("email"), new Text(QString(), textStyleOf(13, QFont::DemiBold, dark.fieldLabel),
                                                               Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 1, card));
    m_cardLayout->addWidget(emailLabel);
    addGap(m_cardLayout, 6);
    m_email = new QLineEdit(card);
    m_email->setObjectName(QStringLiteral("login-email"));
    // These hints only steer an input method such as an on-screen keyboard. They check nothing:
    // login() trims the address and tests that it is not empty, and leaves the rest to the sign-in
    // service.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_email->addAction(QIcon(iconPixmap(QStringLiteral("mail"), dark.hint, 20)), QLineEdit::LeadingPosition);
    m_cardLayout->addWidget(m_email);
    addGap(m_cardLayout, 14);

    auto *passwordLabel = keyed(QStringLiteral("password"), new Text(QString(), textStyleOf(13, QFont::DemiBold, dark.fieldLabel),
                                                                     Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 1, card));
    m_cardLayout->addWidget(passwordLabel);
    addGap(m_cardLayout, 6);
    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("login-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->addAction(QIcon(iconPixmap(QStringLiteral("lock_outline"), dark.hint, 20)), QLineEdit::LeadingPosition);
    m_eye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("login-password-visibility"));
    // Has to agree with the echo mode set above: the password starts hidden, so the icon is the
    // one for a hidden password. From then on toggleObscure() changes both together.
    m_eye->setIcon(passwordEyeIcon(true, dark.hint));
    connect(m_eye, &QAction::triggered, this, &LoginPage::toggleObscure);
    m_cardLayout->addWidget(m_password);
    addGap(m_cardLayout, 20);

    m_submit = new QPushButton(card);
    m_submit->setObjectName(QStringLiteral("login-submit"));
    m_submit->setCursor(Qt::PointingHandCursor);
    auto *submitLayout = new QHBoxLayout(m_submit);
    submitLayout->setContentsMargins(16, 0, 16, 0);
    submitLayout->setSpacing(10);
    // The stretches on both sides keep the content centred while setBusy() swaps the label and
    // arrow for the spinner. The button's height is fixed by updateCompact(), so the swap does not
    // move the rest of the card.
    submitLayout->addStretch(1);
    m_submitLabel = keyed(QStringLiteral("signIn"), new Text(QString(), textStyleOf(15, QFont::Bold, QColor(Qt::white)),
                                                             Qt::AlignCenter, Text::Overflow::Clip, 1, m_submit));
    m_submitLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    submitLayout->addWidget(m_submitLabel);
    m_submitArrow = iconLabel(QStringLiteral("arrow_forward"), Qt::white, 20, m_submit);
    submitLayout->addWidget(m_submitArrow);
    m_submitSpinner = new BusySpinner(20, Qt::white, m_submit);
    m_submitSpinner->setObjectName(QStringLiteral("login-submit-spinner"));
    m_submitSpinner->hide();
    submitLayout->addWidget(m_submitSpinner);
    submitLayout->addStretch(1);
    connect(m_submit, &QPushButton::clicked, this, [this] { login(); });
    submitOnEnter(card, m_submit);
    // Registers the button for updateCompact(), which gives it the same height as the outlined
    // buttons: 52, 44 or 40 pixels.
    m_compactSized.append(m_submit);
    m_cardLayout->addWidget(m_submit);

    m_errorText = new Text(QString(), textStyleOf(13, QFont::DemiBold, errorTextColor(ThemeMode::Dark)), Qt::AlignHCenter | Qt::AlignVCenter,
                           Text::Overflow::Clip, 0, card);
    m_errorText->setObjectName(QStringLiteral("login-error"));
    // The distance above the message is part of the text's own margins and not a gap of the card:
    // it disappears together with the hidden text, while a spacer would leave 12 empty pixels when
    // there is no error.
    m_errorText->setContentsMargins(0, 12, 0, 0);
    m_cardLayout->addWidget(m_errorText);
    addGap(m_cardLayout, 18);

    auto *orRow = new QHBoxLayout;
    orRow->setSpacing(12);
    orRow->addWidget(loginDivider(card), 1, Qt::AlignVCenter);
    auto *orText = keyed(QStringLiteral("or"), new Text(QString(), textStyleOf(11.5, QFont::DemiBold, kMuted, 1.5),
                                                        Qt::AlignCenter, Text::Overflow::Clip, 1, card));
    orRow->addWidget(orText);
    orRow->addWidget(loginDivider(card), 1, Qt::AlignVCenter);
    m_cardLayout->addLayout(orRow);
    addGap(m_cardLayout, 18);

    auto *passkeyLabel = new Text(QStringLiteral("Accedi con Face ID / Passkey"), textStyleOf(14, QFont::DemiBold), Qt::AlignCenter,
                                  Text::Overflow::Clip, 1);
    m_passkey = makeOutlinedButton(QStringLiteral("login-passkey"), QStringLiteral("fingerprint"), passkeyLabel);
    // Found by the object name that makeOutlinedButton() gives its icon. If that name changes, the
    // pointer becomes null and setPasskeyBusy() would show the spinner beside the icon instead of
    // in its place.
    m_passkeyIcon = m_passkey->findChild<QLabel *>(QStringLiteral("buttonIcon"));
    m_passkeySpinner = new BusySpinner(20, dark.primary, m_passkey);
    m_passkeySpinner->hide();
    // makeOutlinedButton() lays out stretch, icon, label, stretch, so index 1 puts the spinner
    // directly before the icon. Only one of the two is visible at a time, so the spinner appears
    // where the icon was. The cast relies on that method using a QHBoxLayout.
    static_cast<QHBoxLayout *>(m_passkey->layout())->insertWidget(1, m_passkeySpinner);
    connect(m_passkey, &QPushButton::clicked, this, [this] { loginWithPasskey(); });
    m_cardLayout->addWidget(m_passkey);
    addGap(m_cardLayout, 12);

    auto *registerLabel = keyed(QStringLiteral("createCompany"),
                                new Text(QString(), textStyleOf(14, QFont::DemiBold), Qt::AlignCenter, Text::Overflow::Ellipsis, 1));
    m_register = makeOutlinedButton(QStringLiteral("login-register"), QStringLiteral("office_building"), registerLabel);
    connect(m_register, &QPushButton::clicked, this, &LoginPage::openRegistration);
    // An invited technician creates an account of their own, never a company of their own. The two
    // ways to a new account share a row, stacked when the column is narrow.
    auto *invitedLabel = new Text(QStringLiteral("Crea account su invito"), textStyleOf(14, QFont::DemiBold), Qt::AlignCenter,
                                  Text::Overflow::Ellipsis, 1);
    m_invited = makeOutlinedButton(QStringLiteral("login-invited"), QStringLiteral("mail"), invitedLabel);
    connect(m_invited, &QPushButton::clicked, this, &LoginPage::openInvitedRegistration);
    // Half a row each: tighter inner margins leave the labels their room.
    for (QPushButton *button : {m_register, m_invited}) {
        button->layout()->setContentsMargins(8, 0, 8, 0);
        static_cast<QBoxLayout *>(button->layout())->setSpacing(6);
    }
    // The direction set here is only a start: layoutOverlays() chooses it again from the column's
    // width and the labels. The row has no parent widget yet; adding it to the card's layout below
    // is what makes the two buttons children of the card.
    m_accountRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_accountRow->setSpacing(12);
    m_accountRow->addWidget(m_register, 1);
    m_accountRow->addWidget(m_invited, 1);
    m_cardLayout->addLayout(m_accountRow);
    addGap(m_cardLayout, 16);

    m_server = new QPushButton(card);
    m_server->setObjectName(QStringLiteral("login-server"));
    m_server->setProperty("loginOutlined", true);
    m_server->setCursor(Qt::PointingHandCursor);
    // Kept out of m_compactSized because this button holds two lines of text and needs more height
    // than the others; updateCompact() sets it separately to 60, 54 or 50.
    m_server->setFixedHeight(60);
    auto *serverLayout = new QHBoxLayout(m_server);
    serverLayout->setContentsMargins(16, 8, 12, 8);
    serverLayout->setSpacing(12);
    serverLayout->addWidget(iconLabel(QStringLiteral("cloud_outline"), dark.primary, 22, m_server));
    auto *serverTexts = new QVBoxLayout;
    serverTexts->setSpacing(2);
    auto *serverHint = new Text(QStringLiteral("Collega al server aziendale"), textStyleOf(12, QFont::Normal, kMuted),
                                Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, m_server);
    serverHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    serverTexts->addWidget(serverHint);
    auto *serverName = new Text(QString(), textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                Text::Overflow::Ellipsis, 1, m_server);
    // The label or host the user gave is shown as stored; only our own names for a server are translated.
    const QString server = m_configuration.displayName();
    if (m_configuration.mode() == BackendMode::cloud || server == QLatin1String("Server aziendale"))
        serverName->setText(server);
    else
        serverName->setPlainText(server);
    serverName->setObjectName(QStringLiteral("login-server-name"));
    serverName->setAttribute(Qt::WA_TransparentForMouseEvents);
    serverTexts->addWidget(serverName);
    serverLayout->addLayout(serverTexts, 1);
    serverLayout->addWidget(iconLabel(QStringLiteral("chevron_right"), kMuted, 22, m_server));
    connect(m_server, &QPushButton::clicked, this, &LoginPage::openServerConfiguration);
    m_cardLayout->addWidget(m_server);
    return card;
}

// Makes a button whose look comes from the loginOutlined property, which kPageSheet selects on.
// The label may arrive without a parent and is taken over by the button; the button itself has no
// parent until the caller puts it into a layout. Callers rely on the result: exactly one Text
// child, an icon named "buttonIcon" and a QHBoxLayout.
QPushButton *LoginPage::makeOutlinedButton(const QString &objectName, const QString &iconName, Text *label)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setProperty("loginOutlined", true);
    button->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(10);
    layout->addStretch(1);
    QLabel *icon = iconLabel(iconName, MorvaneTheme::dark().primary, 20, button);
    icon->setObjectName(QStringLiteral("buttonIcon"));
    layout->addWidget(icon);
    label->setParent(button);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label);
    layout->addStretch(1);
    // No height is set here; updateCompact() gives one to each button in this list.
    m_compactSized.append(button);
    return button;
}

QWidget *LoginPage::buildBadges()
{
    auto *box = new QWidget(m_column);
    box->setObjectName(QStringLiteral("loginBadges"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    row->addStretch(1);
    // Each key serves twice: as the translation key of the word and as the end of its object name,
    // for example "badge-people". Renaming a key therefore changes both.
    const struct
    {
        const char *key;
        const char *icon;
    } badges[] = {{"technology", "shield_tall"}, {"people", "people"}, {"value", "diamond"}};
    bool first = true;
    for (const auto &badge : badges) {
        // A separator goes before every badge but the first, so three badges get two lines and
        // none at the ends.
        if (!first) {
            auto *line = new QFrame(box);
            line->setFixedSize(1, 18);
            line->setStyleSheet(QStringLiteral("background: rgba(159, 202, 255, 0.28); border: none;"));
            row->addWidget(line, 0, Qt::AlignVCenter);
        }
        first = false;
        row->addWidget(iconLabel(QString::fromLatin1(badge.icon), MorvaneTheme::dark().primary, 18, box), 0,
                       Qt::AlignVCenter);
        auto *word = keyed(QString::fromLatin1(badge.key), new Text(QString(), textStyleOf(11.5, QFont::DemiBold, kMuted, 1.6),
                                                                    Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 1, box));
        word->setObjectName(QStringLiteral("badge-") + QString::fromLatin1(badge.key));
        row->addWidget(word, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    layout->addLayout(row);
    auto *tomorrow = keyed(QStringLiteral("tomorrow"), new Text(QString(), textStyleOf(12, QFont::Bold, kAccent.lighter(125), 2.4),
                                                                Qt::AlignHCenter | Qt::AlignVCenter, Text::Overflow::Clip, 0, box));
    tomorrow->setObjectName(QStringLiteral("loginTomorrow"));
    layout->addWidget(tomorrow);
    return box;
}

// Adds a fixed spacer and remembers it with its full height. The full height has to be stored
// because updateCompact() overwrites the spacer's own size, and halving that again and again would
// lose it. The layout owns the spacer while m_gaps holds a plain pointer, so a spacer must not be
// removed from its layout as long as the list is in use.
void LoginPage::addGap(QBoxLayout *layout, int height)
{
    auto *spacer = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(spacer);
    m_gaps.append({spacer, height});
}

// Sets the text in the current language, remembers it for retranslate() and returns the same
// pointer, so that a text can be created and registered in one expression. The list holds
// QPointers: a text deleted later becomes null there and is skipped.
Text *LoginPage::keyed(const QString &key, Text *text)
{
    m_keyedTexts.append({QPointer<Text>(text), key});
    text->setText(::tr(this, key));
    return text;
}

void LoginPage::retranslate()
{
    for (const auto &[text, key] : std::as_const(m_keyedTexts)) {
        if (text)
            text->setText(::tr(this, key));
    }
    // Only an error with a key can be shown again in the new language. One without a key, such as
    // a message from the sign-in service, keeps the wording it already has. The key can be passed
    // back in because setError() takes it by value, so assigning m_errorKey inside does not
    // disturb the argument.
    if (m_error && !m_errorKey.isEmpty())
        setError(::tr(this, m_errorKey), m_errorKey);
    refreshLanguageChip();
}

// Each language is named in its own words, so these names are not translated and a user can find
// theirs whatever language is set. Any other code gives "English", matching the fallback of
// currentLanguage().
QString LoginPage::languageName(const QString &code)
{
    if (code == u"it")
        return QStringLiteral("Italiano");
    if (code == u"fr")
        return QStringLiteral("Français");
    if (code == u"de")
        return QStringLiteral("Deutsch");
    return QStringLiteral("English");
}

void LoginPage::refreshLanguageChip()
{
    m_languageName->setText(languageName(currentLanguage()));
    m_languageChip->adjustSize();
    // A push button works out its size from its own text and icon, both empty here, and not from a
    // layout placed on it. The width is therefore taken from the layout and set again for each
    // language name.
    m_languageChip->setFixedWidth(m_languageChip->layout()->sizeHint().width());
    // The chip is placed by its right edge, so a new width means a new position.
    layoutOverlays();
}

// Returns the message as it was given to setError(), before translateErrorMessage(), and an empty
// string when there is no error.
QString LoginPage::errorMessage() const
{
    return m_error.value_or(QString());
}

// nullopt clears the error and hides the text. The key is kept only together with a message, so a
// non-empty m_errorKey means that an error is set. An error with an empty message still counts as
// an error and leaves the text visible.
void LoginPage::setError(std::optional<QString> literal, QString key)
{
    m_error = std::move(literal);
    m_errorKey = m_error ? std::move(key) : QString();
    // A keyed message is already in the current language; a server's message stays as it came.
    const QString shown = m_error.value_or(QString());
    m_errorText->setPlainText(m_errorKey.isEmpty() ? translateErrorMessage(shown) : shown);
    m_errorText->setVisible(m_error.has_value());
}

// The passkey button also waits for m_passkeyBusy: a password sign-in may end while a passkey
// request is still running, and enabling the button then would offer a second request.
void LoginPage::setBusy(bool busy)
{
    m_busy = busy;
    m_submit->setEnabled(!busy);
    m_submitLabel->setVisible(!busy);
    m_submitArrow->setVisible(!busy);
    m_submitSpinner->setVisible(busy);
    m_passkey->setEnabled(!busy && !m_passkeyBusy);
    m_register->setEnabled(!busy);
    m_invited->setEnabled(!busy);
    m_server->setEnabled(!busy);
}

// The counterpart of setBusy(): whichever of the two actions ends last enables the passkey button
// again. The other buttons stay as they are during a passkey request.
void LoginPage::setPasskeyBusy(bool busy)
{
    m_passkeyBusy = busy;
    m_passkey->setEnabled(!busy && !m_busy);
    if (m_passkeyIcon)
        m_passkeyIcon->setVisible(!busy);
    m_passkeySpinner->setVisible(busy);
}

void LoginPage::toggleObscure()
{
    // The flag changes first, then the echo mode and the icon are both derived from it, so the two
    // cannot drift apart.
    m_obscurePassword = !m_obscurePassword;
    m_password->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye offers to show the hidden password, a crossed one to hide it again.
    m_eye->setIcon(passwordEyeIcon(m_obscurePassword, MorvaneTheme::dark().hint));
}

// Sorts the window's height into full, compact or tight and applies the sizes of that class. It
// runs on every resize, so it returns early while the class is unchanged. The wordmark's size is
// compared too, so a wordmark that does not match the class leads to a full pass even when both
// flags are the same.
void LoginPage::updateCompact()
{
    const QWidget *host = window();
    const bool compact = host && host->height() < kCompactHeight;
    const bool tight = host && host->height() < kShortHeight;
    if (compact == m_compact && tight == m_short && m_wordmark->wordmarkSize() == (compact ? 34 : 48))
        return;
    m_compact = compact;
    m_short = tight;
    // On a short window the smaller logo, the gaps and the controls leave the whole card on screen.
    m_logo->setLogoSize(tight ? 56 : compact ? 88 : 148);
    // The new wordmark gets the same object name and takes the old one's place in the layout
    // before the old one is deleted, so the order of the column is kept.
    auto *wordmark = new MorvaneWordmark(compact ? 34 : 48, false, Qt::AlignHCenter, true, m_column);
    wordmark->setObjectName(QStringLiteral("loginWordmark"));
    // The layout hands back the replaced item: ours to delete, as the old wordmark is.
    delete m_columnLayout->replaceWidget(m_wordmark, wordmark);
    delete m_wordmark;
    m_wordmark = wordmark;
    // Always computed from the stored full height, so any order of changes gives the same result.
    // In whole pixels, a gap of 22 becomes 11 in the compact layout and 5 in the tight one.
    for (const auto &[spacer, full] : std::as_const(m_gaps))
        spacer->changeSize(0, tight ? full / 4 : compact ? full / 2 : full, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Changing a spacer's size does not tell its layout. The gaps belong to the column's and the
    // card's layouts, so both must be invalidated or they would keep their cached sizes.
    m_columnLayout->invalidate();
    m_cardLayout->invalidate();
    const int buttonHeight = tight ? 40 : compact ? 44 : 52;
    for (QWidget *button : std::as_const(m_compactSized))
        button->setFixedHeight(buttonHeight);
    m_server->setFixedHeight(tight ? 50 : compact ? 54 : 60);
    if (tight)
        m_cardLayout->setContentsMargins(22, 10, 22, 8);
    else
        m_cardLayout->setContentsMargins(compact ? 22 : 28, compact ? 14 : 26, compact ? 22 : 28, compact ? 12 : 22);
    // The top margin keeps the column clear of the language chip; in the compact layout the narrow
    // logo under the chip leaves it room, and a default-sized window shows the whole page.
    m_outerLayout->setContentsMargins(20, tight ? 8 : compact ? 12 : 52, 20, tight ? 6 : compact ? 8 : 20);
    m_email->setMinimumHeight(tight ? 38 : compact ? 40 : 46);
    m_password->setMinimumHeight(tight ? 38 : compact ? 40 : 46);
}

void LoginPage::layoutOverlays()
{
    // The geometry comes first because the viewport's width is read from it on the next line. A
    // viewport 360 wide leaves 320 for the column after the two side margins of 20; a wide one is
    // capped at kMaxColumnWidth.
    m_scroll->setGeometry(rect());
    const int available = qMax(0, m_scroll->viewport()->width() - 40);
    m_column->setFixedWidth(qMin(kMaxColumnWidth, available));
    // Has to follow the column's new width, from which accountRowFits() works out the room for
    // each button.
    m_accountRow->setDirection(accountRowFits() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_languageChip->move(width() - m_languageChip->width() - 16, 14);
    // The chip and the scroll area are siblings that overlap, so the chip must stay on top to be
    // seen and clicked.
    m_languageChip->raise();
}

// Side by side only while the column is wide enough and each half shows its whole label: a longer
// language ("Créer un compte entreprise") stacks the two buttons rather than cutting one.
bool LoginPage::accountRowFits() const
{
    if (m_column->width() < kAccountRowWidth)
        return false;
    const QMargins card = m_cardLayout->contentsMargins();
    // The 2 stands for the card's border of one pixel on each side. With a column of 440 and
    // full-size margins of 28, a half is (440 - 56 - 2 - 12) / 2 = 185 pixels.
    const int half = (m_column->width() - card.left() - card.right() - 2 - m_accountRow->spacing()) / 2;
    for (const QPushButton *button : {m_register, m_invited}) {
        const auto *label = button->findChild<Text *>();
        // Everything but the label: margins, icon and spacing, as the button's own layout adds them up.
        const int around = button->layout()->totalMinimumSize().width() - label->minimumSizeHint().width();
        // Measured from the whole text rather than the label's minimum size, because a label that
        // may end in an ellipsis can report less than its text needs.
        const int needed = around + QFontMetrics(label->font()).horizontalAdvance(label->text());
        if (needed > half)
            return false;
    }
    return true;
}

void LoginPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Updates the keyed texts and the chip at once. The timer below has the page as its
        // context, so it does not fire if the page is deleted before then.
        retranslate();
        // The labels' own texts change with the same event, in no set order: measure once all have.
        QTimer::singleShot(0, this, [this] { layoutOverlays(); });
    }
    QWidget::changeEvent(event);
}

void LoginPage::paintEvent(QPaintEvent *event)
{
    // The glow is a soft radial gradient: drawn once a size into an image an eighth as large and
    // scaled up smoothly, it looks the same for a fraction of a full-size gradient fill.
    constexpr int kGlowScale = 8;
    // The image is rebuilt only when the page's size changes, so other repaints reuse it. The
    // division rounds down, and the two extra pixels make up for it: a width of 1007 gives 125 + 2
    // = 127, which covers 127 * 8 = 1016 once scaled up.
    if (m_glowSize != size()) {
        m_glowSize = size();
        m_glow = QImage(width() / kGlowScale + 2, height() / kGlowScale + 2, QImage::Format_ARGB32_Premultiplied);
        m_glow.fill(Qt::transparent);
        QRadialGradient glow(QPointF(width() * 0.5, height() * 0.38) / kGlowScale,
                             qMax(width(), height()) * 0.6 / kGlowScale);
        glow.setColorAt(0.0, QColor(22, 139, 255, 34));
        glow.setColorAt(1.0, QColor(22, 139, 255, 0));
        QPainter(&m_glow).fillRect(m_glow.rect(), glow);
    }
    const QRectF glowArea(0, 0, m_glow.width() * kGlowScale, m_glow.height() * kGlowScale);
    // The large faint shield in the top right only decorates: at 5 % opacity a mark rasterised at
    // half its size and scaled up looks the same as a full one, which costs four times as much.
    const int mark = qBound(260, int(qMin(width(), height()) * 0.62), 620);
    const QPixmap shield = MorvaneLogo::pixmap(mark / 2.0, devicePixelRatioF());
    const QRectF shieldArea(width() - mark * 0.72, -mark * 0.18, mark, mark);
    const QColor background = palette().color(QPalette::Window);

    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintInBands(painter, event->rect(), [&](const QRect &band) {
        // Each band ends with the painter at 5 % opacity, so it must be reset before the next
        // fill. The page is declared opaque, so this fill has to cover every pixel of the band;
        // otherwise old content would show through.
        painter.setOpacity(1.0);
        painter.fillRect(band, background);
        painter.drawImage(glowArea, m_glow);
        painter.setOpacity(0.05);
        painter.drawPixmap(shieldArea, shield, QRectF(QPointF(0, 0), shield.size()));
    });
}

void LoginPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Before layoutOverlays(), because the compact layout changes the card's margins, and
    // accountRowFits() reads them.
    updateCompact();
    layoutOverlays();
}

void LoginPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window may have been sized before the page was put into it.
    updateCompact();
    layoutOverlays();
}

// Checks the input, then signs in, waits for the session to know its company and writes an audit
// entry there. Progress and errors go to the page while it exists; the steps themselves do not
// depend on it.
QCoro::Task<> LoginPage::login()
{
    // A disabled button is not enough of a guard, since the method can also be called directly; a
    // second call during a sign-in ends here without effect.
    if (m_busy)
        co_return;
    // Both values are copied out of the fields before the first wait, since the fields go with the
    // page. Only the address is trimmed: spaces can be part of a password.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        // The text and its key are passed together, so that the message follows a later change of
        // language.
        setError(::tr(this, QStringLiteral("missingCredentials")), QStringLiteral("missingCredentials"));
        co_return;
    }
    // Turns false when the page has gone. After the first co_await the page is reached only
    // through this guard and never through the plain this pointer.
    const auto self = m_scope.self(this);
    setBusy(true);
    setError(std::nullopt);
    // The services live in this sequence, not in the page: the steps after the sign-in keep going
    // when the page goes meanwhile.
    AuthService auth(BackendClient::instance());
    AuditService audit(BackendClient::instance());
    try {
        co_await auth.login(email, password);
        // The session context reads the sign-in's company (finishing a self-registration first);
        // the entry goes to that company.
        const QPointer<SessionContext> session = SessionContext::current();
        if (session) {
            auto resolving = session->ready();
            co_await std::move(resolving);
        }
        // The session is tested again because it may have been deleted during the wait, which
        // turns the QPointer null. Without a session or a company there is no place for the audit
        // entry; it is left out and the sign-in still counts as completed.
        const std::optional<Company> company = session ? session->company() : std::nullopt;
        if (company) {
            const QString companyId = company->id();
            auto logging = audit.log(companyId, QStringLiteral("session"), QStringLiteral("auth.login"));
            co_await std::move(logging);
        }
    } catch (const AuthException &error) {
        if (self)
            self->setError(error.message());
    } catch (const std::exception &error) {
        // The user reads one fixed text; the step that failed after the password is only here.
        qCWarning(lcSignin).noquote() << "sign-in not completed:" << logText(error);
        if (self)
            self->setError(::tr(self, QStringLiteral("loginError")), QStringLiteral("loginError"));
    }
    // Success and both kinds of failure meet here, so the busy state ends on each path where the
    // page still exists.
    if (self)
        self->setBusy(false);
}

// Starts only when neither kind of sign-in is running. Failures appear in a snack bar and not in
// the card's error text, which belongs to the password form; without a message host nothing is
// shown.
QCoro::Task<> LoginPage::loginWithPasskey()
{
    if (m_passkeyBusy || m_busy)
        co_return;
    const auto self = m_scope.self(this);
    setPasskeyBusy(true);
    try {
        // The session context finishes a pending self-registration when it reads the company.
        PasskeyService passkeys;
        co_await passkeys.signIn();
    } catch (const AuthException &error) {
        if (self) {
            if (MessageHost *host = MessageHost::of(self))
                host->showSnackBar(error.message());
        }
    } catch (const std::exception &error) {
        if (self) {
            if (MessageHost *host = MessageHost::of(self))
                host->showSnackBar(translateUiPrefix(QStringLiteral("Accesso Passkey non riuscito: "), errorText(error)));
        }
    }
    if (self)
        self->setPasskeyBusy(false);
}

// Shows the languages as a titled dialog in a wide window and as a frameless sheet along the
// bottom edge in a narrow one. Both give back a number for the chosen row, so the code after the
// wait is the same for the two forms.
QCoro::Task<> LoginPage::chooseLanguage()
{
    const auto self = m_scope.self(this);
    // Kept as a local copy, so the list that the rows were built from is the one the result is
    // looked up in after the wait.
    const QStringList codes = AppLocaleController::supportedLanguages();
    const QString current = currentLanguage();
    const bool wide = window()->width() >= kDialogWidth;
    const MorvaneThemeData dark = MorvaneTheme::dark();

    auto *dialog = new QDialog(window());
    dialog->setObjectName(wide ? QStringLiteral("languageDialog") : QStringLiteral("languageSheet"));
    dark.applyTo(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setSpacing(4);
    if (wide) {
        dialog->setWindowTitle(translateUiLiteral(QStringLiteral("Lingua")));
        layout->setContentsMargins(20, 18, 20, 14);
        layout->addWidget(new Text(QStringLiteral("Lingua"), textStyleOf(18, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                   Text::Overflow::Clip, 1, dialog));
        layout->addSpacing(8);
    } else {
        dialog->setWindowFlag(Qt::FramelessWindowHint);
        layout->setContentsMargins(16, 10, 16, 16);
        auto *handle = new QFrame(dialog);
        handle->setObjectName(QStringLiteral("languageSheetHandle"));
        handle->setFixedSize(36, 4);
        handle->setStyleSheet(QStringLiteral("background: #526176; border-radius: 2px;"));
        layout->addWidget(handle, 0, Qt::AlignHCenter);
        layout->addSpacing(10);
        auto *header = new QHBoxLayout;
        header->addWidget(iconLabel(QStringLiteral("globe"), dark.primary, 20, dialog));
        header->addWidget(new Text(QStringLiteral("Lingua"), textStyleOf(17, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                   Text::Overflow::Clip, 1, dialog),
                          1);
        layout->addLayout(header);
        layout->addSpacing(6);
    }
    for (int i = 0; i < codes.size(); ++i) {
        const QString &code = codes.at(i);
        auto *row = new QPushButton(dialog);
        row->setObjectName(QStringLiteral("language-") + code);
        row->setFlat(true);
        row->setFixedHeight(46);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 10px; }"
                                          "QPushButton:hover { background: rgba(159, 202, 255, 0.10); }"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 0, 10, 0);
        rowLayout->setSpacing(14);
        rowLayout->addWidget(
            iconLabel(wide ? QStringLiteral("globe") : QStringLiteral("translate"), dark.primary, 20, row));
        auto *name = new Text(languageName(code), textStyleOf(15), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 1, row);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(name, 1);
        if (!wide && code == current) {
            QLabel *check = iconLabel(QStringLiteral("check"), dark.primary, 20, row);
            check->setObjectName(QStringLiteral("languageCheck"));
            rowLayout->addWidget(check);
        }
        // Rows count from 1 because 0 is the result of a rejected QDialog. The second language
        // closes with 2 and is read back as codes.at(1).
        connect(row, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(i + 1); });
        layout->addWidget(row);
    }
    if (wide) {
        dialog->setFixedWidth(320);
    } else {
        const QWidget *host = window();
        dialog->setFixedWidth(host->width());
        // The height must be settled for the fixed width before the move uses it. In a window 800
        // high, a sheet 300 high is placed at y = 500, so that its lower edge meets the window's.
        dialog->adjustSize();
        dialog->move(host->mapToGlobal(QPoint(0, host->height() - dialog->height())));
    }

    const int result = co_await showInWindowDialog(dialog);
    // The guard is tested first, since the page may have gone while the dialog was open. A result
    // of 0 means that the dialog was dismissed, and the language stays as it is.
    if (!self || result < 1 || result > codes.size())
        co_return;
    try {
        co_await AppLocaleScope::of(self).setLocale(codes.at(result - 1));
    } catch (const std::exception &error) {
        // The language has changed anyway; it only was not remembered for the next start.
        qCWarning(lcPlatform).noquote() << "language choice not saved:" << logText(error);
    }
}

// The buttons are disabled during a password sign-in, and this test also covers direct calls. The
// new page is created only once a navigator is found, so none is left without an owner; the two
// methods below follow the same pattern.
void LoginPage::openRegistration()
{
    if (m_busy)
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new RegistrationPage);
}

void LoginPage::openInvitedRegistration()
{
    if (m_busy)
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new RegistrationPage(RegistrationPage::Purpose::Invitation));
}

void LoginPage::openServerConfiguration()
{
    if (m_busy)
        return;
    // Hands over the configuration this page was built with, so the server page can start from the
    // current settings.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new ServerConfigurationPage(m_configuration));
}
