#pragma once

#include <QString>

// The worklog's figures of one technician group.
struct WorklogSummary
{
    QString technicianLabel;
    int activityCount = 0;
    qint64 workedMinutes = 0;
};
