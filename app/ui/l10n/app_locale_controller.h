#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// The interface language, one of "it", "en", "fr", "de" (a hand-edited
// preference may hold another code; it is kept as it is). One instance lives
// for the whole process and is reached through AppLocaleScope.
//
// On every change the controller emits `changed` and then sends
// QEvent::LanguageChange to every top-level widget, which Qt forwards to all
// children: a widget that shows translated texts re-reads them in changeEvent.
class AppLocaleController final : public QObject
{
    Q_OBJECT

public:
    static inline const QString preferenceKey = QStringLiteral("morvane_locale");
    static const QStringList &supportedLanguages();

    // `systemLanguage` gives the language code of the system's locale; the
    // default reads QLocale::system().
    explicit AppLocaleController(QString languageCode = QStringLiteral("en"),
                                 std::function<QString()> systemLanguage = {},
                                 QObject *parent = nullptr);

    QString languageCode() const { return m_languageCode; }
    QLocale locale() const { return QLocale(m_languageCode); }

    // The stored choice unchanged, else the system's language when it is one
    // of the four, else English. A store that cannot be read counts as "no
    // choice stored".
    QCoro::Task<> load();

    // Ignores codes other than the four. The language is switched and pages
    // redraw even when the store refuses the write; the failure is then
    // rethrown so the caller can say the choice was not saved.
    QCoro::Task<> setLocale(QString languageCode);

signals:
    void changed();

private:
    void notify();

    QString m_languageCode;
    std::function<QString()> m_systemLanguage;
};
