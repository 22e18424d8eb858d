/*
 * Decides whether a bucket id or object name from a request may be used, refusing at the first
 * offence. Nothing is repaired or normalised, so callers go on with the very string they passed
 * in.
 */
#include "storage/object_path.h"

#include <cctype>

namespace morvane::backend {

bool validObjectName(const std::string &name)
{
    if (name.empty() || name.size() > 1024 || name.front() == '/')
        return false;
    std::size_t start = 0;
    while (true) {
        const auto end = name.find('/', start);
        // "a//b" has an empty middle segment and "a/" an empty last one, so both are refused.
        const std::string segment = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '\\')
            return false;
    return true;
}

bool validBucketId(const std::string &bucket)
{
    if (bucket.empty() || bucket.size() > 100 || bucket == "." || bucket == "..")
        return false;
    for (unsigned char c : bucket)
        if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

} // namespace morvane::backend
