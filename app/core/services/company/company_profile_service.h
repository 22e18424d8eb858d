#pragma once

#include "models/company/company_logo_image.h"
#include "models/company/company_profile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class BackendClient;

// Reads and writes the company profile (columns of `companies`) and its logo in the
// `company-branding` bucket. Keeps nothing between calls.
class CompanyProfileService final
{
public:
    explicit CompanyProfileService(BackendClient &client) : m_client(client) {}

    static QString bucket() { return QStringLiteral("company-branding"); }

    // Exactly one row, else the backend's error.
    QCoro::Task<CompanyProfile> getProfile(QString companyId);
    // The profile of the signed-in user's current company (the active membership with the
    // greatest company id, as the company lookup chooses it); nothing without user or membership.
    QCoro::Task<std::optional<CompanyProfile>> getCurrentProfile();
    // Nothing for an absent or blank path and on any failure.
    QCoro::Task<std::optional<QByteArray>> downloadLogo(std::optional<QString> logoPath);
    // Writes `values` plus `updated_at` (now, UTC, ISO 8601 with milliseconds and Z).
    QCoro::Task<> updateProfile(QString companyId, QJsonObject values);
    // Checks and converts the file, stores it as "<company>/logo-<µs>.<ext>" without
    // overwriting, then points `logo_path` at it.
    QCoro::Task<CompanyLogoImage> uploadLogo(QByteArray bytes, QString companyId, QString extension);

private:
    BackendClient &m_client;
};
