/*
 * Builds a centred button that runs the given retry when pressed, and later writes the failure's
 * text on it.
 */
#include "pages/systems/retry_button_failure.h"

#include "l10n/translate_ui_literal.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace retry_button_failure {

QWidget *build(const QString &objectName, std::function<void()> retry, QWidget *parent)
{
    auto *state = new QWidget(parent);
    auto *layout = new QVBoxLayout(state);
    auto *button = new QPushButton(state);
    button->setObjectName(objectName);
    QObject::connect(button, &QPushButton::clicked, state, [retry = std::move(retry)] { retry(); });
    layout->addWidget(button, 0, Qt::AlignCenter);
    return state;
}

void show(QWidget *state, const QString &text)
{
    // A null state, or one without a button, is left alone. The text "timeout" untranslated gives
    // "Errore: timeout · Riprova".
    if (auto *button = state ? state->findChild<QPushButton *>() : nullptr)
        button->setText(translateUiPrefix(QStringLiteral("Errore: "), text) + QStringLiteral(" \u00B7 ")
                        + translateUiLiteral(QStringLiteral("Riprova")));
}

} // namespace retry_button_failure
