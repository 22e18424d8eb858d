#include "pages/site_surveys/site_surveys_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/site_surveys/site_survey_rules.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/site_surveys/site_survey_dialog.h"
#include "pages/site_surveys/site_survey_estimate_request_page.h"
#include "screen/navigator.h"
#include "screen/reload_while_alive.h"
#include "screen/section_registry.h"
#include "services/customers/address_service.h"
#include "widgets/site_surveys/site_survey_card_actions.h"
#include "screen/confirm_dialog.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_print_hook.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kFallbackName = QStringLiteral("Sopralluogo");

// A line under a card's title as the current language shows it.
QString shownLine(const SiteSurveyRules::Line &line)
{
    if (line.literal.isEmpty())
        return line.data;
    if (line.data.isNull())
        return translateUiLiteral(line.literal);
    return translateUiPrefix(line.literal, line.data);
}

} // namespace

ListPage::Setup SiteSurveysPage::setupFor(BackendClient *client)
{
    Setup setup;
    setup.title = QStringLiteral("Sopralluoghi");
    setup.capability = QStringLiteral("can_view_site_surveys");
    setup.searchPlaceholder = QStringLiteral("Nome, cognome, azienda, telefono, email o indirizzo");
    setup.emptyText = QStringLiteral("Nessun sopralluogo presente.");
    setup.searchEmptyText = QStringLiteral("Nessun risultato.");
    setup.failurePrefix = QStringLiteral("Errore caricamento sopralluoghi: ");
    setup.actionIcon = QStringLiteral("map_pin_plus");
    setup.actionLabel = QStringLiteral("Nuovo sopralluogo");
    setup.actionShortLabel = QStringLiteral("Nuovo");
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.body = QStringLiteral("siteSurveysBody");
    names.search = QStringLiteral("siteSurveySearch");
    names.progress = QStringLiteral("siteSurveysProgress");
    names.error = QStringLiteral("siteSurveysError");
    names.errorText = QStringLiteral("siteSurveysErrorText");
    names.retry = QStringLiteral("siteSurveysRetry");
    names.actionButton = QStringLiteral("newSiteSurveyButton");
    names.list.list = QStringLiteral("siteSurveyList");
    names.list.empty = QStringLiteral("siteSurveysEmpty");
    names.list.card.card = QStringLiteral("siteSurveyCard");
    names.list.card.check = QStringLiteral("siteSurveySelect");
    names.list.card.title = QStringLiteral("siteSurveyTitle");
    names.list.card.trailing = QStringLiteral("siteSurveyActions");
    names.list.card.details = {QStringLiteral("siteSurveyLine1"), QStringLiteral("siteSurveyLine2")};
    return setup;
}

SiteSurveysPage::SiteSurveysPage(const SessionContext &context, bool openNewOnStart, QWidget *parent,
                                 BackendClient *client)
    : ModelListPage(context, setupFor(client), &SiteSurvey::searchText, parent)
    , m_openNewOnStart(openNewOnStart)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<SiteSurveyService>(*m_client))
    , m_estimates(std::make_shared<SiteSurveyEstimateRequestService>(*m_client))
{
    setObjectName(QStringLiteral("SiteSurveysPage"));
    m_scope.keep(m_service);
    m_scope.keep(m_estimates);
    const std::optional<User> user = context.user();
    m_openDialog = [userId = user ? user->id : QString()](Company company, std::optional<SiteSurvey> row,
                                                          QWidget *parent) {
        return SiteSurveyDialog::open(std::move(company), userId, std::move(row), parent);
    };
    start();
}

QPushButton *SiteSurveysPage::newButton() const
{
    return actionButton();
}

QString SiteSurveysPage::emptyText() const
{
    // Blanks typed into the search still say that the search found nothing.
    return searchText().isEmpty() ? setup().emptyText : setup().searchEmptyText;
}

QStringList SiteSurveysPage::printLines() const
{
    QStringList lines;
    for (const SiteSurvey &row : filteredRows()) {
        lines.append(row.name(translateUiLiteral(kFallbackName)));
        for (const SiteSurveyRules::Line &line : row.shownSubtitle(rowsPerItem()))
            lines.append(QStringLiteral("    ") + shownLine(line));
    }
    return lines;
}

QCoro::Task<> SiteSurveysPage::print()
{
    SectionListPrintJob job;
    job.companyName = company().name();
    job.companyId = company().id();
    job.documentTitle = translateUiLiteral(QStringLiteral("Sopralluoghi"));
    job.lines = printLines();
    auto printing = printSectionList(std::move(job));
    co_await std::move(printing);
}

QCoro::Task<ListPage::Apply> SiteSurveysPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<SiteSurveyService> service = m_service;
    const std::shared_ptr<SiteSurveyEstimateRequestService> estimates = m_estimates;
    const QString companyId = company().id();
    auto reading = service->getSurveys(companyId);
    QList<SiteSurvey> rows = co_await std::move(reading);
    auto readingStates = estimates->getStatuses(companyId);
    QHash<QString, QString> statuses = co_await std::move(readingStates);
    co_return [this, rows = std::move(rows), statuses = std::move(statuses)]() mutable {
        m_estimateStatuses = std::move(statuses);
        showRows(std::move(rows));
    };
}

void SiteSurveysPage::landed()
{
    if (m_openNewOnStart && !m_openedOnStart) {
        m_openedOnStart = true;
        // After the next frame, so the list is on screen under the dialog; a page already taken off
        // its navigator opens nothing.
        QTimer::singleShot(0, this, [this] {
            if (!Navigator::hasLeft(this))
                openNew();
        });
    }
}

QCoro::Task<> SiteSurveysPage::openNew()
{
    if (!canEdit())
        co_return;
    auto editing = editThenReload([this, opener = m_openDialog]() mutable { return opener(company(), std::nullopt, this); });
    co_await std::move(editing);
}

QCoro::Task<> SiteSurveysPage::openEdit(SiteSurvey row)
{
    if (!canEdit())
        co_return;
    auto editing = editThenReload([this, opener = m_openDialog, row = std::move(row)]() mutable {
        return opener(company(), std::optional<SiteSurvey>(std::move(row)), this);
    });
    co_await std::move(editing);
}

void SiteSurveysPage::activate(int row)
{
    if (canEdit() && row >= 0 && row < rows().size())
        openEdit(rows().at(row));
}

QCoro::Task<> SiteSurveysPage::deleteSelected()
{
    if (!canEdit())
        co_return;
    const std::shared_ptr<SiteSurveyService> service = m_service;
    const QString companyId = company().id();
    auto removing = deleteSelectedRows(
        QStringLiteral("deleteSiteSurveysDialog"),
        QStringLiteral(" sopralluoghi selezionati?\n\nIl cliente eventualmente collegato non verrà cancellato."),
        [service, companyId](QStringList ids) -> QCoro::Task<QString> {
            auto deleting = service->deleteSurveys(companyId, std::move(ids));
            const QStringList deleted = co_await std::move(deleting);
            // What the backend removed: rows already gone or refused are not counted.
            if (deleted.isEmpty())
                co_return QStringLiteral("Nessun sopralluogo cancellato.");
            co_return QString::number(deleted.size()) + QStringLiteral(" sopralluoghi cancellati.");
        });
    co_await std::move(removing);
}

void SiteSurveysPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    StandardSectionActions standard = standardActions();
    const auto self = m_scope.self(this);
    // The list's own texts: the cards on screen are only part of it.
    standard.onPrint = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->print();
    };
    if (canEdit())
        offerDeleteSelected(standard);
    actions.append(standard);
}

ListCard::Content SiteSurveysPage::describe(int row)
{
    const SiteSurvey &survey = rows().at(row);
    ListCard::Content content;
    content.title = survey.name(translateUiLiteral(kFallbackName));
    const QList<SiteSurveyRules::Line> lines = survey.shownSubtitle(3);
    for (const SiteSurveyRules::Line &line : lines)
        content.details.append({shownLine(line), QString()});
    const auto self = m_scope.self(this);
    const QColor ink = MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary;
    const bool editable = canEdit();
    const QString id = survey.id();
    const std::optional<QString> estimate =
        m_estimateStatuses.contains(id) ? std::optional<QString>(m_estimateStatuses.value(id)) : std::nullopt;
    const bool converting = m_converting.contains(id);
    const bool hasPlace = !survey.address().value_or(QString()).trimmed().isEmpty()
                          || !survey.city().value_or(QString()).trimmed().isEmpty();
    const bool converted = !survey.convertedWorkOrderId().isEmpty();
    const bool withoutCustomer = survey.customerId().isEmpty();
    // The buttons find the survey when used, so a card that keeps its widget across keystrokes
    // acts on the survey as the last load read it.
    const auto current = [self, id]() -> std::optional<SiteSurvey> {
        if (self)
            for (const SiteSurvey &loaded : self->rows())
                if (loaded.id() == id)
                    return loaded;
        return std::nullopt;
    };
    // One set of buttons per card for a colour and a right to edit; each binding tells it the
    // survey's state, so a card moved to another survey builds nothing.
    content.trailingKey = ink.name(QColor::HexArgb) + (editable ? QStringLiteral("|edit") : QStringLiteral("|view"));
    content.trailing = [ink, editable](QWidget *parent) -> QWidget * {
        return new SiteSurveyCardActions(ink, editable, parent);
    };
    SiteSurveyCardActions::Inputs inputs;
    // The sheet's own texts stay in Italian in every language.
    inputs.estimateIcon = !estimate ? QStringLiteral("document_plus")
                          : *estimate == QLatin1String("draft") ? QStringLiteral("mail")
                                                                : QStringLiteral("mark_email_read");
    inputs.estimateToolTip = estimateTooltip(estimate);
    inputs.hasPlace = hasPlace;
    inputs.converted = converted;
    inputs.withoutCustomer = withoutCustomer;
    inputs.converting = converting;
    inputs.onAction = [self, current](SiteSurveyCardActions::Action action) {
        const std::optional<SiteSurvey> found = current();
        if (!found)
            return;
        switch (action) {
        case SiteSurveyCardActions::Action::Estimate:
            self->openEstimateRequest(*found);
            break;
        case SiteSurveyCardActions::Action::Maps:
            self->openMaps(*found);
            break;
        case SiteSurveyCardActions::Action::Edit:
            self->openEdit(*found);
            break;
        case SiteSurveyCardActions::Action::OpenWorkOrder:
            self->openConvertedWorkOrder(*found);
            break;
        case SiteSurveyCardActions::Action::Convert:
            self->convertSurvey(*found);
            break;
        }
    };
    content.rebindTrailing = [inputs](QWidget *widget) { static_cast<SiteSurveyCardActions *>(widget)->bind(inputs); };
    return content;
}

QString SiteSurveysPage::estimateTooltip(const std::optional<QString> &status)
{
    if (!status)
        return QStringLiteral("Prepara scheda preventivo");
    if (*status == QLatin1String("draft"))
        return QStringLiteral("Scheda preventivo salvata - non inviata");
    return QStringLiteral("Scheda preventivo inviata all’amministrazione");
}

QCoro::Task<> SiteSurveysPage::openEstimateRequest(SiteSurvey row)
{
    if (!canEdit())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const auto self = m_scope.self(this);
    auto pushing = navigator->push(new SiteSurveyEstimateRequestPage(company(), row.row(), nullptr, m_client));
    co_await std::move(pushing);
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> SiteSurveysPage::openConvertedWorkOrder(SiteSurvey row)
{
    const QString workOrderId = row.convertedWorkOrderId();
    Navigator *navigator = Navigator::of(this);
    if (workOrderId.isEmpty() || !navigator)
        co_return;
    SectionRequest request;
    request.openItemId = workOrderId;
    if (QWidget *page = SectionRegistry::instance().create(QStringLiteral("work_order_detail"), company(), request)) {
        auto pushing = navigator->push(page);
        co_await std::move(pushing);
    }
}

QCoro::Task<> SiteSurveysPage::openMaps(SiteSurvey row)
{
    AddressService addresses;
    AddressParts parts{row.address(), row.city(), row.country(), row.postalCode(), row.province()};
    try {
        auto opening = addresses.openMaps(std::move(parts));
        co_await std::move(opening);
    } catch (const std::exception &) {
        // The system could not open a browser; the card stays as it is.
    }
}

QCoro::Task<> SiteSurveysPage::convertSurvey(SiteSurvey row)
{
    const QString id = row.id();
    if (id.isEmpty() || m_converting.contains(id) || !canEdit())
        co_return;
    const auto self = m_scope.self(this);
    // The running set is taken before asking: a second press while the question is open asks nothing.
    m_converting.insert(id);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("convertSiteSurveyDialog");
    question.title = QStringLiteral("Crea cliente e commessa");
    question.text =
        translateUiLiteral(QStringLiteral("Confermi il passaggio di ")) + u'"'
        + row.name(translateUiLiteral(kFallbackName)) + u'"' + translateUiLiteral(QStringLiteral(" al flusso cliente?"))
        + QStringLiteral("\n\n")
        + translateUiLiteral(QStringLiteral(
            "Morvane creerà l’anagrafica cliente con i dati del sopralluogo e una nuova commessa collegata."));
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Crea cliente e commessa");
    question.actionIcon = QIcon(iconPixmap(QStringLiteral("check"), palette().color(QPalette::ButtonText), 20));
    auto asking = askToConfirm(window(), std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    if (!confirmed) {
        m_converting.remove(id);
        co_return;
    }
    refresh();
    try {
        auto converting = m_estimates->convertSurvey(id);
        const std::optional<QString> workOrderId = co_await std::move(converting);
        auto reloading = reloadWhileAlive(self);
        const bool alive = co_await std::move(reloading);
        if (!alive)
            co_return;
        showSnackBar(QStringLiteral("Cliente e commessa creati correttamente."));
        Navigator *navigator = Navigator::of(this);
        if (workOrderId && navigator) {
            SectionRequest request;
            request.openItemId = *workOrderId;
            if (QWidget *page = SectionRegistry::instance().create(QStringLiteral("work_order_detail"), company(), request)) {
                auto pushing = navigator->push(page);
                co_await std::move(pushing);
                if (!self)
                    co_return;
                auto again = load();
                co_await std::move(again);
            }
        }
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Impossibile creare cliente e commessa: "), failureMessage(error));
    }
    if (self) {
        m_converting.remove(id);
        refresh();
    }
}
