#pragma once

#include <QString>

// The text to show for an Italian literal in the current language of
// AppLocaleScope (no scope: the text unchanged). Widgets that show it outside
// `Text` re-read it when they receive QEvent::LanguageChange.
QString translateUiLiteral(const QString &text);

// The same for a given language code. An exact row of the built-in table wins;
// otherwise the longest matching Italian prefix is replaced and the rest of the
// text is kept as it is; otherwise the text stays Italian.
QString translateUiLiteral(const QString &text, const QString &languageCode);
