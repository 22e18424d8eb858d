// The support access answers of the backend: a company's support requests, the operator's session
// data of a granted area, the platform's diagnostics and log rows, read by the models and shown
// through the session page's value and time texts. The input is one JSON object or a list of them.
#include "app_support.h"
#include "fuzz_input.h"

#include "models/platform/developer_platform_diagnostics.h"
#include "models/platform/developer_platform_log.h"
#include "models/platform/developer_support_scope_data.h"
#include "models/support/support_access_request.h"
#include "models/support/support_fields.h"
#include "pages/platform/developer_support_session_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

void readSupportAccessRow(const QJsonObject &row)
{
    const SupportAccessRequest request = SupportAccessRequest::fromMap(row);
    request.isActive();
    // A time the request kept is one the pages can show.
    fuzz::check(!request.approvedAt() || !support_fields::localTimeText(request.approvedAtText()).isEmpty(),
                "an approval time read is shown");
    fuzz::check(!request.expiresAt() || !support_fields::localTimeText(request.expiresAtText()).isEmpty(),
                "an expiry read is shown");
    DeveloperPlatformDiagnostics::fromMap(row);
    DeveloperPlatformLog::fromMap(row);
    const DeveloperSupportScopeData scopeData = DeveloperSupportScopeData::fromMap(row);
    for (const QJsonObject &record : scopeData.rows()) {
        for (auto it = record.begin(); it != record.end(); ++it) {
            DeveloperSupportSessionPage::valueText(it.value());
            if (const std::optional<qint64> number = support_fields::integerFrom(it.value()))
                support_fields::remainingLabel(*number);
            support_fields::dateTimeFrom(it.value());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(fuzz::bytes(fuzz::text(data, size)), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    if (answer.isObject())
        readSupportAccessRow(answer.object());
    for (const QJsonValue &row : answer.array())
        readSupportAccessRow(row.toObject());
    return 0;
}
