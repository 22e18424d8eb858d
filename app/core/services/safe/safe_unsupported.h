#pragma once

#include "utils/app_exception.h"

// A platform facility the safe needs (secure storage, file dialogs) is not registered here.
class SafeUnsupported final : public AppException
{
public:
    SafeUnsupported()
        : AppException(QStringLiteral("unsupported"))
    {}
};
