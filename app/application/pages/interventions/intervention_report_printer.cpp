#include "pages/interventions/intervention_report_printer.h"

#include "l10n/translate_ui_literal.h"
#include "models/interventions/intervention_status.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "services/interventions/intervention_report_service.h"
#include "services/interventions/intervention_service.h"
#include "widgets/controls/svg_icon.h"

namespace {

void showReportNotice(QWidget *page, const QString &literal, const QString &data = {})
{
    if (MessageHost *host = MessageHost::of(page))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data),
                           std::chrono::seconds(4));
}

} // namespace

InterventionReportPrinter::InterventionReportPrinter(std::shared_ptr<InterventionReportService> reports,
                                                     std::shared_ptr<InterventionService> service)
    : m_reports(std::move(reports))
    , m_service(std::move(service))
{
}

QCoro::Task<> InterventionReportPrinter::print(Company company, Intervention intervention, QString technician,
                                               QPointer<QWidget> page) const
{
    const std::shared_ptr<InterventionReportService> reports = m_reports;
    try {
        auto printing = reports->printReport(std::move(company), std::move(intervention), technician);
        co_await std::move(printing);
    } catch (const std::exception &error) {
        if (page)
            showReportNotice(page, QStringLiteral("Errore generazione rapportino: "), failureMessage(error));
    }
}

QCoro::Task<bool> InterventionReportPrinter::send(Company company, Intervention intervention, QString technician,
                                                  QPointer<QWidget> page) const
{
    const std::shared_ptr<InterventionReportService> reports = m_reports;
    const std::shared_ptr<InterventionService> service = m_service;
    if (!page)
        co_return false;
    const QString address = intervention.customerEmail().value_or(QString()).trimmed();
    if (address.isEmpty()) {
        showReportNotice(page, QStringLiteral("Il cliente non ha un indirizzo email in anagrafica."));
        co_return false;
    }
    if (intervention.status() != InterventionStatus::kClosed) {
        showReportNotice(page,
                         QStringLiteral("Il rapportino può essere inviato solo dopo la validazione amministrativa."));
        co_return false;
    }
    ConfirmQuestion question;
    question.objectName = QStringLiteral("sendReportDialog");
    question.title = translateUiLiteral(QStringLiteral("Invia rapportino"));
    question.text = translateUiPrefix(QStringLiteral("Inviare il rapportino definitivo a "), address) + u'?';
    question.plainText = true;
    question.cancelLabel = translateUiLiteral(QStringLiteral("Annulla"));
    question.actionLabel = translateUiLiteral(QStringLiteral("Invia"));
    question.actionIcon = QIcon(iconPixmap(QStringLiteral("send"), page->palette().color(QPalette::ButtonText), 20));
    auto asking = askToConfirm(page->window(), std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !page)
        co_return false;

    const QString fileName = InterventionService::reportFileName(intervention.customerName());
    const QString id = intervention.id();
    try {
        auto building = reports->buildPdf(company, intervention, technician);
        const QByteArray pdf = co_await std::move(building);
        const QString base64 = QString::fromLatin1(pdf.toBase64());
        auto sending = service->sendCustomerReport(fileName, id, base64);
        co_await std::move(sending);
    } catch (const std::exception &error) {
        if (page)
            showReportNotice(page, QStringLiteral("Errore invio rapportino: "), failureMessage(error));
        co_return false;
    }
    if (!page)
        co_return false;
    showReportNotice(page, QStringLiteral("Rapportino inviato a "), address + u'.');
    co_return true;
}
