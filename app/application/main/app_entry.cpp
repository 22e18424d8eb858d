#include "main/app_entry.h"

#include "main/morvane_root_view.h"
#include "main/section_printing.h"
#include "platform/platform.h"
#include "platform/settings_preferences.h"
#include "pdf/print_fonts.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/focus_ring.h"
#include "widgets/controls/menu_placement.h"
#include "widgets/controls/wheel_guard.h"

#include <QApplication>
#include <QTimer>

#include <QWidget>

extern "C" __attribute__((visibility("default"))) QWidget *morvane_app_main(const MorvaneAppContext *context)
{
    if (!context || context->abiVersion != kMorvaneAppAbiVersion)
        return nullptr;
    // The platform first: every page reaches it from its first frame on.
    static SettingsPreferences preferences;
    Platform::setPreferences(&preferences);
    Platform::registerPlugins(context->plugins);
    PrintFonts::setDataDirectory(context->dataPath);
    installSectionListPrinter();
    // Dark until the stored choice is read; every window, dialog and menu from the first one on.
    MorvaneTheme::dark().applyToApplication();
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        installWheelGuard(*application);
        installFocusRing(*application);
        installMenuPlacement(*application);
    }

    // The view comes back at once; the start-up steps run on the event loop
    // and replace its progress page with the root view or an error screen. They start once the
    // host has put the view into its window: the pages are built there and styled once, where a
    // finished tree moved into the window would have every child styled again.
    auto *root = new MorvaneRootView;
    QTimer::singleShot(0, root, [root] { root->start(); });
    return root;
}
