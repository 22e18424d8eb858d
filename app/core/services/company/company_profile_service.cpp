/*
 * Reads and writes a company's row in `companies` and keeps its logo in a storage bucket, all
 * through the one backend client. The signed-in user leads to an active membership, whose company
 * id then goes through the same read as an explicit id. A logo upload ends in the ordinary profile
 * update, which makes the new file the current one. Reads and writes of the profile let errors
 * reach the caller, while a failed logo download is logged and gives nothing.
 */
#include "services/company/company_profile_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "backend_client/storage_client.h"
#include "models/common/model_fields.h"
#include "services/log.h"

#include <QDateTime>
#include <QJsonValue>

#include <chrono>

QCoro::Task<CompanyProfile> CompanyProfileService::getProfile(QString companyId)
{
    const QJsonObject row = co_await m_client.from(QStringLiteral("companies"))
                                .select(CompanyProfile::selectColumns())
                                .eq(QStringLiteral("id"), companyId)
                                .single();
    co_return CompanyProfile::fromMap(row);
}

QCoro::Task<std::optional<CompanyProfile>> CompanyProfileService::getCurrentProfile()
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        co_return std::nullopt;
    // Ordered like the company lookup, so a member of several companies gets the same one.
    const std::optional<QJsonObject> membership = co_await m_client.from(QStringLiteral("company_members"))
                                                      .select(QStringLiteral("company_id"))
                                                      .eq(QStringLiteral("user_id"), user->id)
                                                      .eq(QStringLiteral("active"), true)
                                                      .order(QStringLiteral("company_id"), Order::Descending, Nulls::Last)
                                                      .limit(1)
                                                      .maybeSingle();
    if (!membership)
        co_return std::nullopt;
    const QString companyId = model_fields::requireString(*membership, QStringLiteral("company_id"));
    co_return co_await getProfile(companyId);
}

QCoro::Task<std::optional<QByteArray>> CompanyProfileService::downloadLogo(std::optional<QString> logoPath)
{
    if (!logoPath || logoPath->trimmed().isEmpty())
        co_return std::nullopt;
    try {
        QByteArray bytes = co_await m_client.storage().from(bucket()).download(*logoPath);
        co_return bytes;
    } catch (const std::exception &error) {
        // A missing logo only leaves the letterhead without it.
        qCWarning(lcCompany).noquote() << "company logo not downloaded:" << logText(error);
        co_return std::nullopt;
    }
}

QCoro::Task<> CompanyProfileService::updateProfile(QString companyId, QJsonObject values)
{
    // The filter on `id` confines the update to one company; without it the request would address
    // every row the user may write.
    co_await m_client.from(QStringLiteral("companies")).update(values).eq(QStringLiteral("id"), companyId).execute();
}

QCoro::Task<CompanyLogoImage> CompanyProfileService::uploadLogo(QByteArray bytes, QString companyId, QString extension)
{
    // Preparation comes first, so a file it refuses leaves both the bucket and the profile row as
    // they were. From here on the extension and content type come from the prepared logo, not from
    // the caller's argument.
    CompanyLogoImage logo = co_await CompanyLogoImage::prepare(std::move(bytes), std::move(extension));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The time in microseconds gives each upload its own name: company `c1` at 1700000000000000
    // with extension `png` becomes `c1/logo-1700000000000000.png`. A cached copy of the previous
    // logo is therefore not served for the new one.
    const QString path = companyId + QStringLiteral("/logo-") + QString::number(micros) + u'.' + logo.extension();
    FileOptions options;
    options.contentType = logo.contentType();
    options.cacheControl = QStringLiteral("3600");
    options.upsert = false;
    // Named locals only: GCC 12 may destroy a temporary of a co_await'ed call twice, and
    // the logo bytes are shared with `logo`.
    const StorageBucket storage = m_client.storage().from(bucket());
    const QByteArray data = logo.bytes();
    // The upload must finish before the row changes. If it throws, `logo_path` still names the
    // previous logo; in the other order the profile could point at a file that does not exist.
    co_await storage.upload(path, data, options);
    QJsonObject values;
    values.insert(QStringLiteral("logo_path"), path);
    co_await updateProfile(companyId, values);
    co_return logo;
}
