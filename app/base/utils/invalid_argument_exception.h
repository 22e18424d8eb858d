#pragma once

#include "utils/app_exception.h"

// A caller handed values that cannot be used (a print table with mismatched columns).
class InvalidArgumentException : public AppException
{
public:
    using AppException::AppException;
    QString text() const override { return QStringLiteral("Invalid argument(s): ") + message(); }
};
