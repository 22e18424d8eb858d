#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The company's legal, contact and print-branding data: columns of its `companies` row.
class CompanyProfile final
{
public:
    struct Fields
    {
        QString name;
        std::optional<QString> legalName;
        std::optional<QString> vatNumber;
        std::optional<QString> taxCode;
        std::optional<QString> rea;
        std::optional<QString> email;
        std::optional<QString> pec;
        std::optional<QString> phone;
        std::optional<QString> mobile;
        std::optional<QString> website;
        std::optional<QString> sdiCode;
        std::optional<QString> address;
        std::optional<QString> city;
        std::optional<QString> province;
        std::optional<QString> postalCode;
        std::optional<QString> country;
        std::optional<QString> logoPath;
        std::optional<QString> brandColor;
        std::optional<QString> printFooter;
        bool showPoweredBy = true;
    };

    explicit CompanyProfile(Fields fields) : m_fields(std::move(fields)) {}

    // The row must carry `id` as text (FormatException otherwise). `name` is kept as it is;
    // every other text is trimmed and a blank one is absent; `show_powered_by` is true unless false.
    static CompanyProfile fromMap(const QJsonObject &row);

    // The columns a profile is read from, in the order the table lists them.
    static QString selectColumns();

    const QString &name() const { return m_fields.name; }
    const std::optional<QString> &legalName() const { return m_fields.legalName; }
    const std::optional<QString> &vatNumber() const { return m_fields.vatNumber; }
    const std::optional<QString> &taxCode() const { return m_fields.taxCode; }
    const std::optional<QString> &rea() const { return m_fields.rea; }
    const std::optional<QString> &email() const { return m_fields.email; }
    const std::optional<QString> &pec() const { return m_fields.pec; }
    const std::optional<QString> &phone() const { return m_fields.phone; }
    const std::optional<QString> &mobile() const { return m_fields.mobile; }
    const std::optional<QString> &website() const { return m_fields.website; }
    const std::optional<QString> &sdiCode() const { return m_fields.sdiCode; }
    const std::optional<QString> &address() const { return m_fields.address; }
    const std::optional<QString> &city() const { return m_fields.city; }
    const std::optional<QString> &province() const { return m_fields.province; }
    const std::optional<QString> &postalCode() const { return m_fields.postalCode; }
    const std::optional<QString> &country() const { return m_fields.country; }
    const std::optional<QString> &logoPath() const { return m_fields.logoPath; }
    const std::optional<QString> &brandColor() const { return m_fields.brandColor; }
    const std::optional<QString> &printFooter() const { return m_fields.printFooter; }
    bool showPoweredBy() const { return m_fields.showPoweredBy; }

    // The legal name when it is not blank, else the commercial name.
    QString displayName() const;
    // Address, postal code, city, province, country joined by " • ".
    QString addressLine() const;
    // "P.IVA ", "C.F. ", "REA " parts joined by " • ".
    QString fiscalLine() const;
    // Phone, mobile, e-mail, PEC, website joined by " • ".
    QString contactLine() const;

private:
    Fields m_fields;
};
