#pragma once

#include <QLocale>
#include <QString>

#include <exception>

// The text to show for an Italian literal in the current language of
// AppLocaleScope (no scope: the text unchanged). Widgets that show it outside
// `Text` re-read it when they receive QEvent::LanguageChange.
QString translateUiLiteral(const QString &text);

// The same for a given language code. An exact row of the built-in table wins;
// otherwise the longest matching Italian prefix is replaced and the rest of the
// text is kept as it is; otherwise the text stays Italian.
QString translateUiLiteral(const QString &text, const QString &languageCode);

// Whether the literal has a row of its own (exact, or a prefix row spelled exactly so): only
// then is it shown whole in every language, neither left Italian nor translated in part.
bool hasUiLiteralRow(const QString &literal);

// A literal whose Italian text has more than one meaning ("Carica": load, or upload; "Nome": a
// thing's name, or a person's first name) names the one it has after kMeaningMark: the table keeps
// a row for each meaning ("Nome" + kMeaningMark + "denominazione"), Italian shows the text before
// the mark, and a meaning without a row shows as the plain text would.
inline constexpr QChar kMeaningMark = QChar(0x1F);
QString withMeaning(const QString &literal, const QString &meaning);

// A literal the page wrote followed by stored or typed data ("Errore: " + a
// server's message, "Cliente: " + a name): only the literal is translated, the
// data is appended exactly as it is. A failure's text (errorText) counts as data,
// except our own messages in it, which translateFailureText translates.
QString translateUiPrefix(const QString &literal, const QString &data);

// An error's message shown on its own: one of our own Italian texts that has an
// exact row in the table is translated; any other text (a server's, a
// library's) stays as it is, never translated in part by a prefix row.
QString translateErrorMessage(const QString &message);

// A failure as the pages show it outside the shell, session and team areas (which show errorText):
// its message alone (errorMessage), our own texts in the current language.
QString failureMessage(const std::exception &error);

// A failure's text as errorText gives it: our own message after its kind ("Exception: " + an
// Italian text with a row) and our sentences for a failed exchange with the server are
// translated, the kind and anything else (a server's or a library's text) stay as they are.
QString translateFailureText(const QString &text, const QString &languageCode);

// One of our own sentences for a failed exchange with the server (utils/server_failure_text.h)
// in the given language; with the server's reason, only the lead-in is translated. Any other
// text is returned as it is.
QString translateServerFailure(const QString &text, const QString &languageCode);

// Numbers, amounts and dates whose form no rule fixes are written in the current language's
// form (Italian, "90,00", when no language is set).
QLocale uiLocale();
