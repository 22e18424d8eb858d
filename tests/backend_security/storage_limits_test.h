#pragma once

#include <QObject>

// Storage keeps to its buckets' rules: the file types a bucket admits, a bounded life for signed
// links, and usage figures of the company's own folder only.
class StorageLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void uploadsMeetTheBucketsTypes_data();
    void uploadsMeetTheBucketsTypes();
    void signedLinksHaveAMaximumLifetime_data();
    void signedLinksHaveAMaximumLifetime();
    void usageCountsTheOwnFolderOnly_data();
    void usageCountsTheOwnFolderOnly();
};
