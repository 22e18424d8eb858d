// The links the application is opened with: the command line's arguments (one a line), the
// `morvane://` link among them, and what the sign-in reads from it (a recovery link's token hash,
// an invitation link's id). A link taken is one of this application's scheme; a token hash is never
// empty; an invitation id is a UUID written the one way the backend reads it.
#include "app_support.h"
#include "fuzz_input.h"

#include "platform/app_links.h"
#include "services/session/auth_service.h"

#include <QStringList>
#include <QUuid>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    const QStringList arguments = QString::fromUtf8(input.data(), qsizetype(input.size())).split(u'\n');
    const std::optional<QUrl> link = appLinkIn(QStringList{QStringLiteral("morvane")} + arguments);
    if (link)
        fuzz::check(link->isValid() && link->scheme().compare(QLatin1String("morvane"), Qt::CaseInsensitive) == 0,
                    "a link taken is of this application's scheme");
    // What the sign-in reads of the link taken, and of the first argument read leniently.
    for (const QUrl &url : {link.value_or(QUrl()), QUrl(arguments.value(0))}) {
        if (const std::optional<QString> hash = AuthService::recoveryTokenHash(url))
            fuzz::check(!hash->isEmpty(), "a recovery link has its token hash");
        if (const std::optional<QString> id = AuthService::invitationId(url)) {
            const QUuid uuid(*id);
            fuzz::check(!uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == *id, "an invitation id is a UUID",
                        id->toStdString());
        }
    }
    return 0;
}
