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

    // The text form ("Exception: " + message); errorMessage() gives the message alone.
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

// The text form of any failure: our own failures name their kind first ("Exception: " + message),
// as the shell's, session's and team's pages show them after their fixed prefixes (and the logs
// keep them); the backend client's failures give their sentence, anything else its own text.
QString errorText(const std::exception &error);

// The failure's message alone, as the other areas show it: our own failure's message without its
// kind; any other failure as errorText gives it.
QString errorMessage(const std::exception &error);
