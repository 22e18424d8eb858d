#pragma once

#include <QString>
#include <QStringList>

// The six values of an intervention's `status` and the labels the interface shows for them.
class InterventionStatus final
{
public:
    static const QString kAwaitingSchedule;
    static const QString kScheduled;
    static const QString kInProgress;
    static const QString kAwaitingValidation;
    static const QString kClosed;
    static const QString kCancelled;

    // Every value, in the order the interface lists them.
    static QStringList values();
    // The Italian label of a value; any other value is shown unchanged.
    static QString label(const QString &status);
    // Completed by the technician: waiting for the office or already validated.
    static bool isTechnicallyCompleted(const QString &status);
};
