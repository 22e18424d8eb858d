#pragma once

#include <QObject>

// What storage answers about a company covers that company's own folder only.
class StorageLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void usageCountsTheOwnFolderOnly_data();
    void usageCountsTheOwnFolderOnly();
};
