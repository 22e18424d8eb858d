#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace morvane::safe {

// Overwrites memory with zeros in a way the compiler may not drop as a dead store. glibc's
// explicit_bzero is its vectorised memset behind a barrier, several times quicker than
// OPENSSL_cleanse's word loop on the small buffers an area opens by the thousand.
inline void secureZero(void *bytes, std::size_t size)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 25))
    explicit_bzero(bytes, size);
#else
    OPENSSL_cleanse(bytes, size);
#endif
}

// An allocator that overwrites memory with zeros before giving it back, for strings and JSON
// values that hold plaintexts, so neither a reallocation nor the end of a value leaves a copy.
template <typename T>
struct WipingAllocator
{
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T *pointer, std::size_t count) noexcept
    {
        secureZero(pointer, count * sizeof(T));
        std::allocator<T>().deallocate(pointer, count);
    }

    template <typename U>
    bool operator==(const WipingAllocator<U> &) const noexcept
    {
        return true;
    }
};

// A string whose heap buffer is wiped when released. A short text lives inside the object
// itself; holders of secrets wipe that too (see wipe()).
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Overwrites the characters of a string with zeros and empties it.
template <typename String>
void wipe(String &text)
{
    if (!text.empty())
        secureZero(text.data(), text.size());
    text.clear();
}

} // namespace morvane::safe
