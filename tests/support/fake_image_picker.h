#pragma once

#include "platform/image_picker.h"

#include <QList>

// A scripted camera: each capture takes the next queued answer (a path; an empty one is a
// cancel) and records its options; with none queued it fails as a platform without a camera.
class FakeImagePicker final : public QObject, public ImagePicker
{
    Q_OBJECT
    Q_INTERFACES(ImagePicker)

public:
    QCoro::Task<std::optional<QString>> pickFromCamera(CameraOptions options) override;

    QList<QString> answers;
    QList<CameraOptions> calls;
};
