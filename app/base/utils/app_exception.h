#pragma once

#include <QString>

#include <exception>
#include <string>

// A failure that knows how the user reads it: errorText() gives text() for every such failure.
class ReadableException : public std::exception
{
public:
    virtual QString text() const = 0;
};

// A failure that carries the Italian text shown to the user.
class AppException : public ReadableException
{
public:
    explicit AppException(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

    // How the user reads this failure after a fixed prefix ("Exception: " + message).
    QString text() const override { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
    std::string m_utf8;
};

// Data that fails parsing or validation.
class FormatException : public AppException
{
public:
    using AppException::AppException;
    QString text() const override { return QStringLiteral("FormatException: ") + message(); }
};

// A bad answer of the relay, the calendar sync or the chat bridge.
class StateException : public AppException
{
public:
    using AppException::AppException;
    QString text() const override { return QStringLiteral("Bad state: ") + message(); }
};

// The text form of any failure, as pages put it after their fixed prefixes.
QString errorText(const std::exception &error);
