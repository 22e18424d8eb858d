/*
 * Turns a caught exception into display text by testing its dynamic type, falling back to what()
 * read as UTF-8.
 */
#include "utils/app_exception.h"

QString errorText(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const ReadableException *>(&error))
        return app->text();
    return QString::fromUtf8(error.what());
}

QString errorMessage(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const AppException *>(&error))
        return own->message();
    return errorText(error);
}
