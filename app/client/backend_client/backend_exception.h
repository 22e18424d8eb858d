#pragma once

#include "utils/app_exception.h"

#include <QString>

#include <exception>
#include <string>

struct HttpResponse;

// A failure the backend client reports: the server's answer (status, code, message,
// details) or the transport's. what() is the client's own description, for logs and
// diagnostics; the user reads text(), a sentence per kind of failure (errorText()).
class BackendException : public ReadableException
{
public:
    BackendException(int status, QString code, QString message, QString details = {});

    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QString &details() const { return m_details; }

    QString description() const { return QString::fromStdString(m_description); }
    const char *what() const noexcept override { return m_description.c_str(); }
    // The server could not be reached, did not answer in time, failed inside, or refused
    // (with its own reason when it gave one).
    QString text() const override;

protected:
    // Subclasses call this from their constructor once their own fields are set.
    void describe(const char *kind, const QString &extra = {});

private:
    int m_status;
    QString m_code;
    QString m_message;
    QString m_details;
    std::string m_description;
};

// A refused REST query or remote procedure, in PostgREST's error shape.
class PostgrestException : public BackendException
{
public:
    PostgrestException(int status, QString code, QString message, QString details = {}, QString hint = {});
    const QString &hint() const { return m_hint; }

private:
    QString m_hint;
};

// The PostgREST error a refused answer's body holds; `fallback` is the message where the body
// gives none.
PostgrestException postgrestError(const HttpResponse &response, const QString &fallback);

class AuthException : public BackendException
{
public:
    AuthException(int status, QString code, QString message, QString details = {});
};

// The error a refused authentication call's body holds (its code, and its message in the user's
// words where one is known); the body itself, or the status, where it names none.
AuthException authError(const HttpResponse &response);

class StorageException : public BackendException
{
public:
    StorageException(int status, QString code, QString message, QString details = {});
};

// The error a refused storage call's body holds; the body itself, or the status, where it names no
// message.
StorageException storageError(const HttpResponse &response);

// An edge function that answered with a status outside 2xx.
class FunctionException : public BackendException
{
public:
    FunctionException(int status, QString code, QString message, QString details = {});
};

// No answer: the connection failed or the request's time-out ran out. Status is 0.
class NetworkException : public BackendException
{
public:
    NetworkException(bool timedOut, QString message);
    bool timedOut() const { return m_timedOut; }

private:
    bool m_timedOut;
};
