/*
 * Lays out the PIN change form: three labelled fields, a save button and a cancel button. The
 * fields are not created here but come from SafeScreen, which can therefore read what was typed
 * while the buttons call changePin() and cancelChangePin() without handing over any PIN. refresh()
 * touches nothing but the two buttons.
 */
#include "pages/safe/safe_change_pin_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SafeChangePinView::SafeChangePinView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeChangePinView"));
    QVBoxLayout *layout = safe_widgets::column(this, 12);
    layout->addWidget(safe_widgets::label(QStringLiteral("Cambia PIN"), safe_widgets::Kind::Heading, this));
    layout->addWidget(
        safe_widgets::label(QStringLiteral("Il nuovo PIN sarà valido su tutti i tuoi dispositivi. Le password salvate "
                                           "restano conservate."),
                            safe_widgets::Kind::Large, this));
    // The order here is the order on the page, and each text serves both as the visible label and
    // as the field's accessible name.
    const QList<std::pair<QString, QLineEdit *>> fields{{QStringLiteral("PIN attuale"), screen.currentPinField()},
                                                        {QStringLiteral("Nuovo PIN"), screen.newPinField()},
                                                        {QStringLiteral("Ripeti nuovo PIN"), screen.repeatPinField()}};
    for (const auto &[text, field] : fields) {
        layout->addWidget(safe_widgets::label(text, safe_widgets::Kind::Body, this));
        // Reparenting makes this view the Qt owner of the screen's field. It also hides the
        // widget, so the show() below is needed for the field to appear with the view.
        field->setParent(this);
        field->setAccessibleName(text);
        field->show();
        layout->addWidget(field);
    }
    screen.currentPinField()->setObjectName(QStringLiteral("safeCurrentPin"));
    screen.newPinField()->setObjectName(QStringLiteral("safeNewPin"));
    screen.repeatPinField()->setObjectName(QStringLiteral("safeRepeatPin"));
    m_save = safe_widgets::filled(QStringLiteral("Salva nuovo PIN"), QStringLiteral("save"), this);
    m_save->setObjectName(QStringLiteral("safeSaveNewPin"));
    connect(m_save, &QPushButton::clicked, &screen, &SafeScreen::changePin);
    layout->addWidget(m_save);
    m_cancel = safe_widgets::outlined(QStringLiteral("Annulla"), {}, this);
    connect(m_cancel, &QPushButton::clicked, &screen, &SafeScreen::cancelChangePin);
    layout->addWidget(m_cancel);
}

// Both buttons are off while the screen is busy, so neither a second save nor a cancel can start
// from here in the middle of an operation.
void SafeChangePinView::refresh()
{
    const bool busy = m_screen.state().busy;
    m_save->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
}
