#pragma once

#include <QString>

class QObject;

// The code of the language `caller` shows, asked as the language's listener so that a change
// reaches its changeEvent; Italian where no language scope exists.
QString shownLanguage(const QObject *caller);

// The text of `languageCode` among a page's own four; any other language shows `other`.
QString pickLanguage(const QString &languageCode, const QString &it, const QString &en, const QString &fr,
                     const QString &de, const QString &other);
