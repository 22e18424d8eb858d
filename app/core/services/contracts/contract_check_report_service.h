#pragma once

#include "models/company/company_profile.h"
#include "models/contracts/contract_check_item.h"
#include "models/customers/customer.h"
#include "pdf/print_fonts.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Everything one contract check report prints, as given by the dialog.
struct ContractCheckReport
{
    Customer customer;
    QDateTime performedAt;
    std::optional<QString> systemName;
    QString technicianName;
    QList<ContractCheckItem> items;
    QString workPerformed;
    QString anomalies;
    QString recommendations;
    QString notes;
    std::optional<QDateTime> nextCheckDue;
    QString signedByName;
    QString signatureBase64;
    CompanyProfile profile;
    std::optional<QByteArray> logoBytes;
};

// Writes the signed report of one contract check as an A4 PDF: company header and footer on
// every page, the check's data, the verifications table (its header row printed once), the
// findings and the customer's acceptance with the signature. Stateless.
class ContractCheckReportService final
{
public:
    static QCoro::Task<QByteArray> buildPdf(QString anomalies, Customer customer, QList<ContractCheckItem> items,
                                            std::optional<QByteArray> logoBytes, std::optional<QDateTime> nextCheckDue,
                                            QString notes, QDateTime performedAt, CompanyProfile profile,
                                            QString recommendations, QString signatureBase64, QString signedByName,
                                            std::optional<QString> systemName, QString technicianName,
                                            QString workPerformed);
    // The same, laid out with fonts already loaded.
    static QByteArray build(const ContractCheckReport &report, const PdfTheme &theme);

    // The profile's brand colour: six hexadecimal digits after removing every "#", else #37474F.
    static QColor brand(const std::optional<QString> &brandColor);
    // The signature's bytes; none for a text that is not valid Base64.
    static std::optional<QByteArray> decode(const QString &base64);
    // "Da verificare" for "attention", "N/A" for "na", "Regolare" for any other code.
    static QString result(const QString &code);
    // "dd/MM/yyyy" of the date as given.
    static QString date(const QDateTime &time);
    // "dd/MM/yyyy HH:mm" in local time.
    static QString dateTime(const QDateTime &time);
};
