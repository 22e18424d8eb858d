/*
 * Lists a company's activities as searchable cards and opens the dialog that records a new one.
 * setupFor() gives the base page its texts and object names, read() fetches the rows, and
 * describe() turns one row into a card when the base asks for it. The static helpers derive the
 * duration, the work order text and the search text from a row alone, without page state.
 * openNew() runs the dialog through a replaceable opener and reloads the list after a save.
 */
#include "pages/activities/activities_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/activities/activity_time.h"
#include "pages/activities/activity_dialog.h"
#include "pages/lists/member_rights_reader.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/svg_icon.h"

#include <QLabel>
#include <QPointer>

// Static because its result is an argument of the base constructor, when no member of this page
// exists yet.
ListPage::Setup ActivitiesPage::setupFor(BackendClient *client)
{
    Setup setup;
    setup.title = QStringLiteral("Attività");
    setup.capability = QStringLiteral("can_view_activities");
    setup.searchPlaceholder = QStringLiteral("Cerca attività o cliente");
    setup.emptyText = QStringLiteral("Nessuna attività registrata.");
    setup.searchEmptyText = QStringLiteral("Nessun risultato.");
    setup.actionIcon = QStringLiteral("add");
    setup.actionLabel = QStringLiteral("Registra attività");
    setup.actionShortLabel = QStringLiteral("Attività");
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.body = QStringLiteral("activitiesBody");
    names.search = QStringLiteral("activitySearch");
    names.progress = QStringLiteral("activitiesProgress");
    names.error = QStringLiteral("activitiesError");
    names.errorText = QStringLiteral("activitiesErrorText");
    names.retry = QStringLiteral("activitiesRetry");
    names.actionButton = QStringLiteral("newActivityButton");
    names.list.list = QStringLiteral("activityList");
    names.list.empty = QStringLiteral("activitiesEmpty");
    names.list.card.card = QStringLiteral("activityCard");
    names.list.card.picture = QStringLiteral("activityAvatar");
    names.list.card.title = QStringLiteral("activityCustomer");
    names.list.card.trailing = QStringLiteral("activityBillingStatus");
    // One name for each of the first two detail lines; describe() can supply up to three.
    names.list.card.details = {QStringLiteral("activityLine1"), QStringLiteral("activityLine2")};
    return setup;
}

ActivitiesPage::ActivitiesPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : ModelListPage(context, setupFor(client), &searchKey, parent)
    , m_service(std::make_shared<ActivityService>(client ? *client : BackendClient::instance()))
{
    setObjectName(QStringLiteral("ActivitiesPage"));
    m_scope.keep(m_service);
    // The user is read once, here: a page keeps recording for the user it was opened with, and the
    // id stays empty when there is none.
    const std::optional<User> user = context.user();
    m_openDialog = [userId = user ? user->id : QString()](Company company, QWidget *parent) {
        return ActivityDialog::open(std::move(company), userId, parent);
    };
    // Comes after m_service is set, because the read it sets off goes through that service.
    start();
}

QPushButton *ActivitiesPage::newButton() const
{
    return actionButton();
}

QString ActivitiesPage::duration(const Activity &row)
{
    return ActivityTime::duration(row.startedAt(), row.endedAt());
}

// Feeds the search, so unlike detailLines() it keeps parts that are present but blank. Code "C12"
// and title "Tetto" give "C12 Tetto", which a user can type as one phrase.
QString ActivitiesPage::workOrderLabel(const Activity &row)
{
    if (!row.hasWorkOrder())
        return {};
    QStringList parts;
    for (const std::optional<QString> &part : {row.workOrderCode(), row.workOrderTitle()})
        if (part)
            parts.append(*part);
    return parts.join(u' ');
}

// Absent optional texts count as empty, so a row lacking notes or materials is still found by its
// other fields.
QString ActivitiesPage::searchKey(const Activity &row)
{
    return CardListModel::searchKey({row.customerName(), workOrderLabel(row), row.workDescription().value_or(QString()),
                                     row.extraMaterials().value_or(QString()), row.notes().value_or(QString())});
}

// Each line is tested for blanks before it is added, so the number of lines varies from none to
// three and their position does not tell which is which.
QStringList ActivitiesPage::detailLines(const Activity &row)
{
    QStringList lines;
    const QString span = duration(row);
    if (!span.trimmed().isEmpty())
        lines.append(span);
    // With code "C12" and title "Tetto" the line's value is "C12 • Tetto"; with a blank title it
    // is "C12", without a dangling separator. If both are blank the line is dropped.
    if (row.hasWorkOrder()) {
        QStringList parts;
        for (const std::optional<QString> &part : {row.workOrderCode(), row.workOrderTitle()})
            if (part && !part->trimmed().isEmpty())
                parts.append(*part);
        if (!parts.isEmpty())
            lines.append(translateUiPrefix(QStringLiteral("Commessa: "), parts.join(QStringLiteral(" • "))));
    }
    const QString work = row.workDescription().value_or(QString());
    if (!work.trimmed().isEmpty())
        lines.append(work);
    return lines;
}

QCoro::Task<ListPage::Apply> ActivitiesPage::read(std::optional<MemberPermission>)
{
    // Held in the coroutine's own frame, so it stays valid while the request is under way.
    const QString companyId = company().id();
    auto reading = m_service->getActivities(companyId);
    QList<Activity> rows = co_await std::move(reading);
    co_return rowsApplied(std::move(rows));
}

// Asks, then reloads only after a save; "Annulla" and a dismissal leave the list as it is.
QCoro::Task<> ActivitiesPage::openNew()
{
    // Checked here as well as for the button's visibility, since this method is public and can be
    // called without the button. Rights not yet read count as no right to edit.
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    // A copy keeps the opener and its captures alive during the wait, even if setDialogOpener()
    // replaces the member meanwhile.
    DialogOpener opener = m_openDialog;
    auto asking = opener(company(), this);
    const std::optional<bool> saved = co_await std::move(asking);
    // The page may have been closed while the dialog was open, so `self` is tested before load()
    // is called.
    if (!self || !saved.value_or(false))
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

ListCard::Content ActivitiesPage::describe(int row)
{
    const Activity &activity = rows().at(row);
    ListCard::Content content;
    const QString name = activity.customerName();
    // The text "Cliente" is treated as a generic label and translated, as is the name of a row
    // without a customer; a real customer's name is shown untouched.
    const bool named = activity.hasCustomer() && name != QLatin1String("Cliente");
    content.title = named ? name : translateUiLiteral(name);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    content.picture = iconPixmap(QStringLiteral("circle_tick"), theme.primary, 22);
    for (const QString &line : detailLines(activity))
        content.details.append({line, QString()});
    const QString status = activity.billingStatus();
    const QColor ink = palette().color(QPalette::WindowText);
    const QColor border = theme.divider;
    // A recipe for the chip, run later with the card as it is built. It captures values and
    // neither the page nor the row, so it does not depend on either still being there.
    content.trailing = [status, ink, border](QWidget *parent) -> QWidget * {
        auto *chip = new QLabel(status, parent); // stored data, shown as stored
        chip->setObjectName(QStringLiteral("activityBillingChip"));
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 8px;"
                                           " padding: 2px 8px; }")
                                .arg(ink.name(), border.name()));
        return chip;
    };
    // The chip shows only these: a card that shows the same keeps it while the list is searched.
    content.trailingKey = QStringList{status, ink.name(QColor::HexArgb), border.name(QColor::HexArgb)}.join(u'|');
    return content;
}
