/*
 * Turns the platform's StateException into SafeUnsupported, so the safe's flows meet one error for
 * missing file dialogs.
 */
#include "services/safe/safe_file_selector.h"

#include "platform/file_selector.h"
#include "platform/platform.h"
#include "services/safe/safe_unsupported.h"
#include "utils/app_exception.h"

FileSelector &safeFileSelector()
{
    try {
        return Platform::fileSelector();
    } catch (const StateException &) {
        throw SafeUnsupported();
    }
}
