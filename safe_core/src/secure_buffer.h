#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::safe {

// Bytes that are overwritten with zeros when they go away, also on failure paths.
class SecureBuffer final
{
public:
    SecureBuffer() = default;
    explicit SecureBuffer(std::size_t size);
    SecureBuffer(const std::uint8_t *data, std::size_t size);
    ~SecureBuffer();

    SecureBuffer(const SecureBuffer &) = delete;
    SecureBuffer &operator=(const SecureBuffer &) = delete;
    SecureBuffer(SecureBuffer &&other) noexcept;
    SecureBuffer &operator=(SecureBuffer &&other) noexcept;

    std::uint8_t *data() { return m_bytes.data(); }
    const std::uint8_t *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

    void clear();

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace morvane::safe
