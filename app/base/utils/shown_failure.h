#pragma once

#include "utils/app_exception.h"

#include <QString>

#include <string>

// A failure whose text is already the one the user reads (a server's message, a text a service
// made readable), so errorText() gives it as it is, without a prefix.
class ShownFailure final : public ReadableException
{
public:
    explicit ShownFailure(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toStdString())
    {}
    QString text() const override { return m_text; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_text;
    std::string m_utf8;
};
