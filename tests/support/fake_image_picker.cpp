/*
 * Replays queued camera answers in order; the options are recorded before anything can throw, so a
 * failed capture still counts as a call.
 */
#include "support/fake_image_picker.h"

#include "utils/app_exception.h"

QCoro::Task<std::optional<QString>> FakeImagePicker::pickFromCamera(CameraOptions options)
{
    calls.append(options);
    if (answers.isEmpty())
        throw AppException(QStringLiteral("Fotocamera non disponibile su questo dispositivo."));
    const QString path = answers.takeFirst();
    std::optional<QString> result;
    if (!path.isEmpty())
        result = path;
    co_return result;
}
