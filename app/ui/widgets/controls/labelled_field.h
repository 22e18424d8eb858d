#pragma once

class QString;
class QWidget;

// A form field with its caption above it (an Italian literal, shown translated).
QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent);
