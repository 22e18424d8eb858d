#include "secure_buffer.h"

#include "wiping_allocator.h"

#include <utility>

namespace morvane::safe {

SecureBuffer::SecureBuffer(std::size_t size) : m_bytes(size, 0) {}

SecureBuffer::SecureBuffer(const std::uint8_t *data, std::size_t size) : m_bytes(data, data + size) {}

SecureBuffer::~SecureBuffer() { clear(); }

SecureBuffer::SecureBuffer(SecureBuffer &&other) noexcept : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes.clear();
}

SecureBuffer &SecureBuffer::operator=(SecureBuffer &&other) noexcept
{
    if (this != &other) {
        clear();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

void SecureBuffer::clear()
{
    if (!m_bytes.empty())
        secureZero(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

} // namespace morvane::safe
