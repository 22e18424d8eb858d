#pragma once

#include "platform/image_picker.h"

// The desktop's picker: the host's plug-ins include no camera, so every capture fails with
// "Fotocamera non disponibile su questo dispositivo.".
class NoCameraImagePicker final : public ImagePicker
{
public:
    QCoro::Task<std::optional<QString>> pickFromCamera(CameraOptions options) override;
};
