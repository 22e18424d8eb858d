#pragma once

#include "platform/plugin_module.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace morvane::plugins {

// The real implementation behind a stand-in the host publishes: made by the module's factory
// "morvane_plugin_create_<name>" the first time a method needs it, as a child of the stand-in.
// Used from the thread the stand-in lives on.
template<typename Interface>
class LazyImplementation final
{
public:
    LazyImplementation(QObject *owner, QString name, QString modulePath)
        : m_owner(owner), m_name(std::move(name)), m_modulePath(std::move(modulePath))
    {}

    // Throws AppException with a readable text when the module cannot be loaded.
    Interface &get()
    {
        if (!m_implementation) {
            using Factory = QObject *(*)(QObject *parent);
            const QByteArray symbol = QByteArrayLiteral("morvane_plugin_create_") + m_name.toLatin1();
            const auto create = reinterpret_cast<Factory>(PluginModule::resolve(m_modulePath, symbol.constData()));
            QObject *object = create(m_owner);
            m_implementation = qobject_cast<Interface *>(object);
            if (!m_implementation) {
                delete object;
                throw AppException(QStringLiteral("Modulo non valido: ") + m_modulePath);
            }
        }
        return *m_implementation;
    }

private:
    QObject *m_owner;
    QString m_name;
    QString m_modulePath;
    Interface *m_implementation = nullptr;
};

} // namespace morvane::plugins
