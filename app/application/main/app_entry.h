#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// What the runtime hands the application when it starts it. Plug-ins are
// published under their registration names; the app reaches them only through
// the interfaces of app/platform.
struct MorvaneAppContext
{
    int abiVersion = 1;
    QStringList arguments; // passed on by the host; the application ignores them
    QString dataPath;      // the data folder beside the host executable
    QHash<QString, QObject *> plugins;
};

inline constexpr int kMorvaneAppAbiVersion = 1;
inline constexpr const char *kMorvaneAppEntryPoint = "morvane_app_main";

// The entry point the runtime resolves in data/app.so. Returns the root view
// (owned by the caller), or nullptr when the context is unusable.
extern "C" QWidget *morvane_app_main(const MorvaneAppContext *context);
using MorvaneAppEntry = QWidget *(*)(const MorvaneAppContext *);
