#pragma once

#include "models/company/company_registration_result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// Self-registration of a user together with a new company. The company is made
// by the backend from the user's metadata, at once when the sign-up opens a
// session, else at the first sign-in.
class OnboardingService final
{
public:
    explicit OnboardingService(BackendClient &client);

    // Signs up with the e-mail trimmed and lower-cased, the names trimmed, the
    // fiscal values normalised (empty ones sent as null) and the password as typed.
    // With a session it also finalises the company; its failure fails the call.
    QCoro::Task<CompanyRegistrationResult> registerCompany(QString companyName, QString email, QString firstName,
                                                           QString lastName, QString password,
                                                           QString taxCode = {}, QString vatNumber = {});

    // Signs up an account of its own, without a company and without the self-registration
    // mark: an invited person joins the inviting company by accepting the invitation after
    // signing in. E-mail trimmed and lower-cased, names trimmed, the password as typed.
    QCoro::Task<CompanyRegistrationResult> registerAccount(QString email, QString firstName, QString lastName,
                                                           QString password);

    // For a signed-in user whose metadata carries the self-registration mark, asks
    // the backend to make sure the company exists and gives its id; nothing
    // otherwise. Backend failures reach the caller.
    QCoro::Task<std::optional<QString>> finalizePendingSignup();

    // Upper case without blanks, full stops and hyphens; nothing when that leaves nothing.
    static std::optional<QString> normalizeFiscalValue(const QString &value);

private:
    BackendClient &m_client;
};
