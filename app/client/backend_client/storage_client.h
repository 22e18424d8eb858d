#pragma once

#include "backend_client/storage_bucket.h"

#include <QString>

class BackendClient;

// The backend's file storage under /storage/v1.
class StorageClient
{
public:
    explicit StorageClient(BackendClient *client) : m_client(client) {}

    StorageBucket from(const QString &bucket) const { return StorageBucket(m_client, bucket); }

private:
    BackendClient *m_client;
};
