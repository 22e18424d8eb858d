#pragma once

#include "core/server_context.h"

#include <httplib.h>

namespace morvane::backend {

// /storage/v1: buckets and objects. Rows in storage.objects under the caller's role (so its
// policies decide), bytes in <data>/storage/objects/<object id>.
void registerStorageRoutes(httplib::Server &server, ServerContext &context);

// /api/v1/native/documents/<id>: the company server's document store, played on this backend.
void registerNativeDocumentRoutes(httplib::Server &server, ServerContext &context);

} // namespace morvane::backend
