#pragma once

#include <string>

namespace morvane::backend {

// An object name inside a bucket: relative, '/'-separated, without empty, "." or ".." segments,
// backslashes or control characters. Names that fail could not name a place inside the bucket.
bool validObjectName(const std::string &name);
bool validBucketId(const std::string &bucket);

} // namespace morvane::backend
