#include "platform/no_camera_image_picker.h"

#include "utils/app_exception.h"

QCoro::Task<std::optional<QString>> NoCameraImagePicker::pickFromCamera(CameraOptions)
{
    throw AppException(QStringLiteral("Fotocamera non disponibile su questo dispositivo."));
    co_return std::nullopt;
}
