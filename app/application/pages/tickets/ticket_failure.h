#pragma once

#include "utils/app_exception.h"

#include <QString>

#include <string>

// A failure of the ticket pages whose text is already the one the user reads
// (SelfTicketingService::error), so a load's failure shows it as it is.
class TicketFailure final : public ReadableException
{
public:
    explicit TicketFailure(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toStdString())
    {}
    QString text() const override { return m_text; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_text;
    std::string m_utf8;
};
