#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The values of one save of the intervention dialog, handed once to the opener's save handler.
// On creation the opener uses only the planning fields, the description and the notes.
struct InterventionDraft
{
    QDateTime requestReceivedAt{};
    std::optional<QDateTime> scheduledAt{};
    int scheduledDurationMinutes = 60;
    std::optional<QDateTime> startedAt{};
    std::optional<QDateTime> completedAt{};
    std::optional<QString> technicianUserId{};
    QString status{};
    QString description{};
    std::optional<QString> workPerformed{};
    std::optional<QString> materialsUsed{};
    std::optional<QString> outcome{};
    std::optional<QString> notes{};
    double callCost = 0;
    double materialCost = 0;
    double hourlyRate = 0;
    std::optional<double> workedHours{};
    double vatRate = 22;
    bool underWarranty = false;
    bool showCosts = true;
    std::optional<QString> signedByName{};
    std::optional<QString> signatureBase64{};

    bool operator==(const InterventionDraft &other) const = default;
};
