#include "services/session/onboarding_service.h"

#include "backend_client/backend_client.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

OnboardingService::OnboardingService(BackendClient &client)
    : m_client(client)
{}

std::optional<QString> OnboardingService::normalizeFiscalValue(const QString &value)
{
    static const QRegularExpression separators(QStringLiteral("[\\s.-]+"));
    QString normalized = value.trimmed().toUpper();
    normalized.remove(separators);
    if (normalized.isEmpty())
        return std::nullopt;
    return normalized;
}

namespace {

QJsonValue nullable(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QCoro::Task<CompanyRegistrationResult> OnboardingService::registerCompany(QString companyName, QString email,
                                                                          QString firstName, QString lastName,
                                                                          QString password, QString taxCode,
                                                                          QString vatNumber)
{
    QJsonObject metadata;
    metadata.insert(QStringLiteral("onboarding_self_signup"), true);
    metadata.insert(QStringLiteral("first_name"), firstName.trimmed());
    metadata.insert(QStringLiteral("last_name"), lastName.trimmed());
    metadata.insert(QStringLiteral("company_name"), companyName.trimmed());
    metadata.insert(QStringLiteral("vat_number"), nullable(normalizeFiscalValue(vatNumber)));
    metadata.insert(QStringLiteral("tax_code"), nullable(normalizeFiscalValue(taxCode)));

    const AuthResponse response = co_await m_client.signUp(email.trimmed().toLower(), password, metadata);
    const bool hasSession = response.session.has_value();
    if (hasSession)
        co_await finalizePendingSignup();
    co_return CompanyRegistrationResult(!hasSession);
}

QCoro::Task<CompanyRegistrationResult> OnboardingService::registerAccount(QString email, QString firstName,
                                                                          QString lastName, QString password)
{
    QJsonObject metadata;
    metadata.insert(QStringLiteral("first_name"), firstName.trimmed());
    metadata.insert(QStringLiteral("last_name"), lastName.trimmed());
    auto signingUp = m_client.signUp(email.trimmed().toLower(), password, metadata);
    const AuthResponse response = co_await std::move(signingUp);
    co_return CompanyRegistrationResult(!response.session.has_value());
}

QCoro::Task<std::optional<QString>> OnboardingService::finalizePendingSignup()
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        co_return std::nullopt;
    // Only the boolean true marks a pending self-registration, never a text "true".
    if (user->userMetadata.value(QStringLiteral("onboarding_self_signup")) != QJsonValue(true))
        co_return std::nullopt;
    const QJsonValue answer = co_await m_client.rpc(QStringLiteral("finalize_company_onboarding")).execute();
    if (!answer.isObject())
        co_return std::nullopt;
    const QJsonValue companyId = answer.toObject().value(QStringLiteral("company_id"));
    if (companyId.isString())
        co_return companyId.toString();
    if (companyId.isDouble())
        co_return QString::number(companyId.toDouble());
    co_return std::nullopt;
}
