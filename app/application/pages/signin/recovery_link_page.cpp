/*
 * Tells the user that a recovery link is invalid or expired, and offers a field for pasting
 * another one and a way back to the sign-in. The button and Enter both lead to openPastedLink(),
 * which hands the trimmed text to AuthService and shows a failure in the label under the field.
 * backToLogin() signs out in a coroutine of its own that may outlive the page. The error label
 * doubles as the error state: errorMessage() reads it back, and hiding it is how an error is
 * cleared.
 */
#include "pages/signin/recovery_link_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "services/session/auth_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "screen/call_from_event_loop.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"

#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Starts from the label's own font, so only size and weight change and the family is kept. The
// size is cut to whole pixels, and the weight arrives as an int, hence the cast back to
// QFont::Weight.
QLabel *recoveryLabel(const QString &text, qreal pixelSize, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(int(pixelSize));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

RecoveryLinkPage::RecoveryLinkPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RecoveryLinkPage"));
    const ThemeMode mode = MorvaneTheme::modeAt(this);
    const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
    // The theme's style sheet leaves plain widgets unpainted; the page fills itself.
    setAttribute(Qt::WA_StyledBackground);
    // Limited by the id selector to the page itself, so that the children do not take the
    // background too.
    setStyleSheet(QStringLiteral("#RecoveryLinkPage { background: %1; }").arg(theme.background.name()));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Plain labels, not Text: these texts are not translated.
    auto *bar = new QFrame(this);
    bar->setProperty("morvaneRole", QStringLiteral("topBar"));
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 16, 0);
    auto *title = recoveryLabel(QStringLiteral("Recupero password"), 20, QFont::Medium, bar);
    title->setObjectName(QStringLiteral("recovery-title"));
    barRow->addWidget(title);
    outer->addWidget(bar);

    auto *body = new QWidget(this);
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(body);
    column->setMaximumWidth(kMaxWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(16);
    // Together with the stretch after the last button, this keeps the group vertically centred.
    layout->addStretch();

    auto *icon = new QLabel(column);
    icon->setPixmap(iconPixmap(QStringLiteral("lock_reset"), theme.primary, 64));
    icon->setFixedSize(64, 64);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *message =
        recoveryLabel(QStringLiteral("Il collegamento non è valido o è scaduto. Richiedi una nuova email di recupero."),
                      15, QFont::Normal, column);
    message->setObjectName(QStringLiteral("recovery-link-message"));
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);

    // A link from a new recovery e-mail can be pasted here when the system did not hand it over.
    auto *pasteRow = new QHBoxLayout;
    m_link = new QLineEdit(column);
    m_link->setObjectName(QStringLiteral("recovery-link-input"));
    m_link->setPlaceholderText(QStringLiteral("Incolla il collegamento dell'email di recupero"));
    m_link->setMinimumHeight(40);
    // Enter and the button start the same coroutine; its m_busy check turns a second start into a
    // no-op.
    connect(m_link, &QLineEdit::returnPressed, this, [this] { callFromEventLoop(this, &RecoveryLinkPage::openPastedLink); });
    m_open = new QPushButton(QStringLiteral("Apri collegamento"), column);
    m_open->setObjectName(QStringLiteral("recovery-link-open"));
    m_open->setMinimumHeight(40);
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                                         " padding: 0 16px; font-weight: 600; }"
                                         "QPushButton:disabled { background: %3; }")
                              .arg(theme.primary.name(), theme.onPrimary.name(), theme.divider.name()));
    connect(m_open, &QPushButton::clicked, this, [this] { callFromEventLoop(this, &RecoveryLinkPage::openPastedLink); });
    pasteRow->addWidget(m_link, 1);
    pasteRow->addWidget(m_open);
    layout->addLayout(pasteRow);

    m_error = recoveryLabel(QString(), 13, QFont::Normal, column);
    m_error->setObjectName(QStringLiteral("recovery-link-error"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(errorTextColor(mode).name()));
    // Starts hidden, so errorMessage() is empty until something fails.
    m_error->hide();
    layout->addWidget(m_error);

    auto *back = new QPushButton(QStringLiteral("Torna al login"), column);
    back->setObjectName(QStringLiteral("recovery-back-to-login"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-weight: 600;"
                                       " padding: 8px 14px; }")
                            .arg(theme.primary.name()));
    connect(back, &QPushButton::clicked, this, [this] { callFromEventLoop(this, &RecoveryLinkPage::backToLogin); });
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch();

    centre->addWidget(column, 1);
    outer->addWidget(body, 1);
}

QCoro::Task<> RecoveryLinkPage::openPastedLink()
{
    if (m_busy)
        co_return;
    // Taken before the wait: a successful link replaces this page, so the code after the co_await
    // must check self before using any member.
    const auto self = m_scope.self(this);
    // Blanks picked up when copying would otherwise become part of the URL. The text is not
    // checked here: an empty field gives an empty QUrl, which is passed on like any other.
    const QUrl link(m_link->text().trimmed());
    setBusy(true);
    // Hiding is enough to clear an earlier error. The old text stays in the label, but
    // errorMessage() ignores it while the label is hidden.
    m_error->hide();
    try {
        // On success the recovery event replaces this page with the new password page.
        AuthService auth(BackendClient::instance());
        auto opening = auth.openRecoveryLink(link);
        co_await std::move(opening);
    } catch (const AuthException &error) {
        // The message is shown as it comes, without translation, like the other texts of this
        // page.
        if (self) {
            m_error->setText(error.message());
            m_error->show();
        }
    } catch (const AppException &error) {
        if (self) {
            m_error->setText(error.message());
            m_error->show();
        }
    } catch (const std::exception &error) {
        // Anything that is neither of the two types above gets its text from errorText(). This
        // handler has to stay last, as it would also catch every more specific exception derived
        // from std::exception.
        if (self) {
            m_error->setText(errorText(error));
            m_error->show();
        }
    }
    // If the page is still there, whether or not the link was accepted, the field and button are
    // released for another try.
    if (self)
        setBusy(false);
}

void RecoveryLinkPage::backToLogin()
{
    // The page is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures would live in the temporary lambda, which is gone once
    // this statement ends. The returned task is dropped, yet the sign-out goes on, because a QCoro
    // task starts at once and does not need its handle to finish. It is not tied to m_scope
    // either, so the QPointer tells whether the page still exists.
    [](QPointer<RecoveryLinkPage> self) -> QCoro::Task<> {
        try {
            AuthService auth(BackendClient::instance());
            auto signingOut = auth.signOut();
            co_await std::move(signingOut);
        } catch (const std::exception &error) {
            // Without a session there is nothing for the server to revoke; a failure can only be shown here.
            if (self) {
                self->m_error->setText(errorText(error));
                self->m_error->show();
            }
        }
    }(QPointer<RecoveryLinkPage>(this));
}

QString RecoveryLinkPage::errorMessage() const
{
    // isVisible() is false as long as the page itself is not on screen, even after show() on the
    // label. isHidden() reflects only the label's own state, so an error set before the page is
    // shown is still returned, and one cleared with hide() is not.
    return m_error->isVisible() || !m_error->isHidden() ? m_error->text() : QString();
}

// The field is disabled along with the button, so Enter cannot start a second attempt and the link
// cannot be edited while one is being opened.
void RecoveryLinkPage::setBusy(bool busy)
{
    m_busy = busy;
    m_open->setEnabled(!busy);
    m_link->setEnabled(!busy);
}
