/*
 * Draws the PIN screen and turns clicks and key presses into calls on the SafeScreen, which holds
 * the typed digits and all other state. The constructor builds the widgets once; refresh() then
 * rewrites their texts, visibility and enabled flags from the screen, so no digit is ever stored
 * here. The same widgets serve three cases: opening with an existing PIN, choosing and repeating a
 * new one, and restoring with a recovery code. Keypad and keyboard end in the same typeDigit(),
 * eraseDigit() and unlock() calls, and the view takes the focus so that the keyboard works without
 * a click.
 */
#include "pages/safe/safe_pin_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include "widgets/controls/svg_icon.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SafePinView::SafePinView(SafeScreen &screen, QWidget *frame)
    : SafeView(screen)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("safePinView"));
    // The view takes the typed digits itself; the keypad's keys never hold the focus.
    setFocusPolicy(Qt::StrongFocus);
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    m_codeLabel = safe_widgets::label(QStringLiteral("Codice di recupero"), safe_widgets::Kind::Body, this);
    layout->addWidget(m_codeLabel);
    // The screen creates this field and goes on reading and wiping it; the view only gives it a
    // place. Changing a widget's parent hides it in Qt, and refresh() shows it again while
    // restoring.
    QLineEdit *code = screen.recoveryCodeField();
    code->setParent(this);
    code->setObjectName(QStringLiteral("safeRecoveryCode"));
    code->setAccessibleName(QStringLiteral("Codice di recupero"));
    layout->addWidget(code);
    layout->addWidget(iconLabel(QStringLiteral("lock"), palette().color(QPalette::WindowText), 40, this), 0,
                      Qt::AlignHCenter);
    m_heading = safe_widgets::label(QString(), safe_widgets::Kind::Heading, this);
    m_heading->setObjectName(QStringLiteral("safePinHeading"));
    m_heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_heading);
    m_explanation = safe_widgets::label(QString(), safe_widgets::Kind::Body, this);
    m_explanation->setObjectName(QStringLiteral("safePinExplanation"));
    m_explanation->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_explanation);
    m_dots = safe_widgets::label(QString(), safe_widgets::Kind::Body, this);
    m_dots->setObjectName(QStringLiteral("safePinDots"));
    QFont dotsFont = m_dots->font();
    dotsFont.setPointSize(26);
    m_dots->setFont(dotsFont);
    m_dots->setAlignment(Qt::AlignHCenter);
    m_dots->setMinimumHeight(44);
    layout->addWidget(m_dots);

    auto *pad = new QGridLayout;
    pad->setSpacing(10);
    const QStringList labels{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                             QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                             QStringLiteral("9"), QString(),           QStringLiteral("0"), QStringLiteral("⌫")};
    // Key i goes to row i / 3, column i % 3. The empty label at index 9 is skipped and leaves a
    // gap, so "0" (index 10) lands in row 3, column 1, under the "8", and the erase key (index 11)
    // in column 2.
    for (int i = 0; i < labels.size(); ++i) {
        if (labels[i].isEmpty())
            continue;
        auto *key = new QPushButton(labels[i], this);
        key->setObjectName(QStringLiteral("safeKey") + labels[i]);
        key->setFixedSize(72, 56);
        QFont font = key->font();
        font.setPointSize(22);
        key->setFont(font);
        key->setFocusPolicy(Qt::NoFocus);
        key->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 12px;"
                                          " background: transparent; } QPushButton:disabled { color: palette(mid); }"));
        if (labels[i] == QStringLiteral("⌫")) {
            key->setAccessibleName(QStringLiteral("Cancella cifra"));
            connect(key, &QPushButton::clicked, &screen, &SafeScreen::eraseDigit);
        } else {
            // The digit is captured by value because the label list ends with the constructor. The
            // screen is the connection's context object, so the lambda is disconnected before its
            // reference could dangle.
            const QChar digit = labels[i].front();
            connect(key, &QPushButton::clicked, &screen, [&screen, digit] { screen.typeDigit(digit); });
        }
        pad->addWidget(key, i / 3, i % 3);
        m_keys.append(key);
    }
    auto *padRow = new QHBoxLayout;
    padRow->addStretch(1);
    padRow->addLayout(pad);
    padRow->addStretch(1);
    layout->addLayout(padRow);
    m_main = safe_widgets::filled(QString(), {}, this);
    m_main->setObjectName(QStringLiteral("safeUnlock"));
    m_main->setMinimumWidth(236);
    connect(m_main, &QPushButton::clicked, &screen, &SafeScreen::unlock);
    layout->addWidget(m_main, 0, Qt::AlignHCenter);
}

void SafePinView::refresh()
{
    const SafeScreen::State &s = m_screen.state();
    const SafeSession &safe = m_screen.session();
    const SafePinEntry &pin = m_screen.pinEntry();
    const bool restoring = m_screen.recovery().restoring();
    m_codeLabel->setVisible(restoring);
    m_screen.recoveryCodeField()->setVisible(restoring);
    // Restoring counts as choosing a PIN even where a record already exists, so the heading then
    // asks for a new PIN and the button reads "Continua" instead of "Apri".
    const bool open = safe.storeExists() && !restoring;
    m_heading->setText(open                    ? QStringLiteral("Inserisci il PIN")
                       : pin.repeating()       ? QStringLiteral("Ripeti il PIN")
                                               : QStringLiteral("Scegli un PIN di 6 cifre"));
    // Depends on the record alone, so the explanation also shows while restoring on a device that
    // has none.
    m_explanation->setVisible(!safe.storeExists());
    m_explanation->setText(
        m_screen.accountMode()
            ? QStringLiteral(
                "Scegli il tuo PIN personale. Userai lo stesso PIN su tutti i dispositivi collegati al tuo "
                "account.")
            : QStringLiteral("Il PIN protegge la cassaforte su questo dispositivo. Non cambia il PIN degli altri "
                             "dispositivi e non coincide con la password di accesso. Al primo accesso potrai dover "
                             "collegare questo dispositivo dalla cassaforte già autorizzata."));
    // Only the number of digits reaches the label: three typed digits give "● ● ●".
    m_dots->setText(QStringList(pin.typed().size(), QStringLiteral("●")).join(QLatin1Char(' ')));
    // The same two conditions that typeDigit() and eraseDigit() test, so an enabled key is one the
    // screen will listen to.
    const bool keysEnabled = !s.busy && safe.store();
    for (QPushButton *key : std::as_const(m_keys))
        key->setEnabled(keysEnabled);
    m_main->setText(open ? QStringLiteral("Apri") : QStringLiteral("Continua"));
    m_main->setEnabled(!s.busy && pin.typed().size() == SafePinEntry::kLength);
    // Typed digits work from the first opening: once the keys can be used the view takes the
    // keyboard, unless the user already put it on another control of the page.
    if (keysEnabled && isVisible() && !restoring) {
        // The focus is taken when nothing holds it, when the page itself does, or when its holder
        // is hidden or outside the page. A visible control inside the page keeps it, or each
        // refresh would pull the user out of it.
        const QWidget *focused = window()->focusWidget();
        if (!focused || focused == m_frame || !m_frame->isAncestorOf(focused) || !focused->isVisible())
            setFocus(Qt::OtherFocusReason);
    }
}

void SafePinView::showEvent(QShowEvent *event)
{
    SafeView::showEvent(event);
    // While restoring, the recovery code field is the one to type into.
    if (!m_screen.recoveryCodeField()->isVisible())
        setFocus(Qt::OtherFocusReason);
}

void SafePinView::keyPressEvent(QKeyEvent *event)
{
    // refresh() enables and disables all the keys together, so the first one answers for the whole
    // keypad.
    const bool keysEnabled = !m_keys.isEmpty() && m_keys.first()->isEnabled();
    const int key = event->key();
    // Key_7 minus Key_0 is 7, which added to u'0' gives the character '7'. A digit is consumed
    // even while the keys are disabled, so it does not travel on to the parent widgets.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (keysEnabled)
            m_screen.typeDigit(QChar(u'0' + (key - Qt::Key_0)));
        return;
    }
    if (key == Qt::Key_Backspace) {
        if (keysEnabled)
            m_screen.eraseDigit();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Going through click() gives Enter the button's own path to unlock(). With an incomplete
        // PIN the button is disabled and Enter does nothing.
        if (m_main->isEnabled())
            m_main->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
