#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

// The backend client's logging category.
Q_DECLARE_LOGGING_CATEGORY(lcClient)

// What a log may say of a failure: a backend error's kind, message, status and code without
// its details or hint (they can quote the refused row's values) and without the request's
// values a REST message quotes, our own failures by their message (a format or state failure
// named in words, never "Exception: "), and for every failure its text with tokens, URL queries
// and fragments and URL credentials taken out.
QString logText(const std::exception &error);
