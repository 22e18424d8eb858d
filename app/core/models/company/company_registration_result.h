#pragma once

// The answer of a company self-registration.
class CompanyRegistrationResult final
{
public:
    explicit CompanyRegistrationResult(bool emailConfirmationRequired)
        : m_emailConfirmationRequired(emailConfirmationRequired)
    {}

    // True when the sign-up opened no session: the user must confirm the e-mail first.
    bool emailConfirmationRequired() const { return m_emailConfirmationRequired; }

    bool operator==(const CompanyRegistrationResult &other) const = default;

private:
    bool m_emailConfirmationRequired;
};
