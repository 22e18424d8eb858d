#pragma once

#include <QString>

class QObject;

// The keyed messages of the sign-in page and the dashboard header in the
// current language of AppLocaleScope (no scope: English). An identifier that no
// table holds is returned as it is.
//
// Inside a QObject subclass call it as `::tr(this, id)`: the unqualified name
// finds QObject::tr first, and the extra argument makes that a compile error.
QString tr(const QObject *caller, const QString &id);

// The same for a given language code: that language, else English, else the id.
QString messageText(const QString &id, const QString &languageCode);
