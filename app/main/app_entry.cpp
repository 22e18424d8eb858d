/*
 * Builds the app's root widget for its host, once the context is present and carries the expected
 * ABI version; otherwise the host gets null. The widget has no parent, so the caller takes it
 * over.
 */
#include "main/app_entry.h"

#include "platform/platform.h"
#include "platform/settings_preferences.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" __attribute__((visibility("default"))) QWidget *morvane_app_main(const MorvaneAppContext *context)
{
    if (!context || context->abiVersion != kMorvaneAppAbiVersion)
        return nullptr;
    // The platform first: every page reaches it from its first frame on.
    static SettingsPreferences preferences;
    // Only the address is handed over, hence the static object that outlives this call.
    Platform::setPreferences(&preferences);
    Platform::registerPlugins(context->plugins);

    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("MorvaneApp"));
    auto *layout = new QVBoxLayout(root);
    auto *title = new QLabel(QStringLiteral("Morvane"), root);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return root;
}
