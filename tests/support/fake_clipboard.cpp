/*
 * Keeps the clipboard in plain members and checks the refusal switches before touching them, so a
 * refused write leaves the earlier content and secret mark intact.
 */
#include "support/fake_clipboard.h"

#include "utils/app_exception.h"

void FakeClipboard::setText(const QString &text, bool isSecret)
{
    if (refuseWrite)
        throw AppException(QStringLiteral("clipboard refused"));
    content = text;
    secret = isSecret;
}

std::optional<QString> FakeClipboard::text() const
{
    if (refuseRead)
        throw AppException(QStringLiteral("clipboard unreadable"));
    return content;
}

void FakeClipboard::clear()
{
    content.reset();
    secret = false;
    // Counts every call, even when nothing was held.
    ++clears;
}
