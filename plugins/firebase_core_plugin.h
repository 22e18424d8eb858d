#pragma once

#include <QObject>

namespace morvane::plugins {

// Registered for its place in the order only: pushes come from the relay, not from Firebase.
class FirebaseCorePlugin final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};

} // namespace morvane::plugins
