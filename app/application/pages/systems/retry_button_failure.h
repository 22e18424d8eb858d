#pragma once

#include <QString>

#include <functional>

class QWidget;

// The failed read of a system's configuration pages (alarm panel, network switch): one button in
// the middle saying "Errore: ", the failure's text and " · Riprova"; pressing it reads again.
namespace retry_button_failure {

// The failure state, its button named `objectName`.
QWidget *build(const QString &objectName, std::function<void()> retry, QWidget *parent);
// Puts `text` on the button of a state `build` made.
void show(QWidget *state, const QString &text);

} // namespace retry_button_failure
