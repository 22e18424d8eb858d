/*
 * Holds the status texts, their order and their Italian labels. Intervention and
 * InterventionFilter compare against these constants, and the order of values() also decides the
 * bits that InterventionFilter::statusBit hands out.
 */
#include "models/interventions/intervention_status.h"

// Comparisons are exact and case-sensitive, so these texts must match the row's `status` letter
// for letter.
const QString InterventionStatus::kAwaitingSchedule = QStringLiteral("awaiting_schedule");
const QString InterventionStatus::kScheduled = QStringLiteral("scheduled");
const QString InterventionStatus::kInProgress = QStringLiteral("in_progress");
const QString InterventionStatus::kAwaitingValidation = QStringLiteral("awaiting_validation");
const QString InterventionStatus::kClosed = QStringLiteral("closed");
const QString InterventionStatus::kCancelled = QStringLiteral("cancelled");

QStringList InterventionStatus::values()
{
    return {kAwaitingSchedule, kScheduled, kInProgress, kAwaitingValidation, kClosed, kCancelled};
}

QString InterventionStatus::label(const QString &status)
{
    if (status == kAwaitingSchedule)
        return QStringLiteral("In attesa di programmazione");
    if (status == kScheduled)
        return QStringLiteral("Programmato");
    if (status == kInProgress)
        return QStringLiteral("In corso");
    if (status == kAwaitingValidation)
        return QStringLiteral("Da validare");
    if (status == kClosed)
        return QStringLiteral("Chiuso");
    if (status == kCancelled)
        return QStringLiteral("Annullato");
    return status;
}

bool InterventionStatus::isTechnicallyCompleted(const QString &status)
{
    // A cancelled intervention is listed among the closed ones but does not count as completed.
    return status == kAwaitingValidation || status == kClosed;
}
