/*
 * Holds the interface language and spreads each change of it. Both load() and setLocale() first
 * put the new code in m_languageCode and then call notify(), so listeners that ask back already
 * get the new language. Neither awaits anything, so the work is done by the time the call returns
 * its task.
 */
#include "l10n/app_locale_controller.h"

#include "backend_client/log.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "utils/log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <exception>
#include <optional>

namespace {

QString systemLanguageCode()
{
    return QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part1);
}

std::optional<QString> storedChoice()
{
    try {
        return Platform::preferences().getString(AppLocaleController::preferenceKey);
    } catch (const std::exception &error) {
        qCWarning(lcPlatform).noquote() << "language choice not read:" << logText(error);
        return std::nullopt;
    }
}

} // namespace

const QStringList &AppLocaleController::supportedLanguages()
{
    static const QStringList languages{QStringLiteral("it"), QStringLiteral("en"), QStringLiteral("fr"),
                                       QStringLiteral("de")};
    return languages;
}

AppLocaleController::AppLocaleController(QString languageCode, std::function<QString()> systemLanguage,
                                         QObject *parent)
    : QObject(parent)
    , m_languageCode(std::move(languageCode))
    , m_systemLanguage(systemLanguage ? std::move(systemLanguage) : std::function<QString()>(systemLanguageCode))
{
}

QCoro::Task<> AppLocaleController::load()
{
    const std::optional<QString> stored = storedChoice();
    if (stored) {
        m_languageCode = *stored;
    } else {
        // The list is compared case-sensitively, hence the lower-casing: "DE" gives "de", while
        // "es" is not listed and gives "en".
        const QString system = m_systemLanguage().toLower();
        m_languageCode = supportedLanguages().contains(system) ? system : QStringLiteral("en");
    }
    notify();
    co_return;
}

QCoro::Task<> AppLocaleController::setLocale(QString languageCode)
{
    if (!supportedLanguages().contains(languageCode))
        co_return;
    m_languageCode = languageCode;
    // Held until notify() has run: thrown at once, it would leave the new code set while the
    // widgets still show the old texts.
    std::exception_ptr failure;
    try {
        Platform::preferences().setString(preferenceKey, languageCode);
    } catch (...) {
        failure = std::current_exception();
    }
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

void AppLocaleController::notify()
{
    // Directly connected slots finish here, before any widget re-reads its texts.
    emit changed();
    // Without a QApplication, as in a console test, there are no widgets to tell.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &event);
    }
}
