#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// The platform's camera capture. Cancelling is an empty answer, never a failure; where the
// platform has no camera the capture fails with AppException.
class ImagePicker
{
public:
    enum class Camera
    {
        Rear,
        Front,
    };

    struct CameraOptions
    {
        Camera preferredCamera = Camera::Rear;
        int imageQuality = 100;        // JPEG quality, 0..100
        std::optional<int> maxWidth{}; // pixels; none: the camera's own size
    };

    virtual ~ImagePicker() = default;

    // Takes one photo and answers the path of the image file it was stored in.
    virtual QCoro::Task<std::optional<QString>> pickFromCamera(CameraOptions options) = 0;
};

#define Morvane_ImagePicker_iid "com.morvane.platform.ImagePicker/1"
Q_DECLARE_INTERFACE(ImagePicker, Morvane_ImagePicker_iid)
