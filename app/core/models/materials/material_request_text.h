#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// How a material request row (a map of its columns) reads on screen. Requests have no record
// type: pages keep the rows and ask here for their words.
namespace MaterialRequestText {

// The row's `items`, objects only.
QList<QJsonObject> items(const QJsonObject &row);
// A quantity exactly as stored: a number in its JSON form, a text as it is.
QString quantity(const QJsonValue &value);
// The item's `material`, or its `description` when it has none.
QString itemName(const QJsonObject &item);
bool hasMaterial(const QJsonObject &item);

// "Sirena × 2 · Cavo × 10".
QString title(const QJsonObject &row);
// Every item's description joined by " · ".
QString descriptions(const QJsonObject &row);
// One line per item: "2 × Sirena: da esterno", or "2 × da esterno" without material.
QString summary(const QJsonObject &row);

QString statusLabel(const QJsonObject &row);      // "Completata" / "Aperta"
QString emailStatusLabel(const QJsonObject &row); // "Email iniziale inviata" / "... non confermata"

bool isOpen(const QJsonObject &row);
bool isEmailSent(const QJsonObject &row);
QString text(const QJsonObject &row, const QString &column); // a text column, empty when missing or null

} // namespace MaterialRequestText
