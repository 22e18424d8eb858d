#pragma once

#include "models/company/company.h"
#include "services/activities/activity_service.h"
#include "widgets/lists/model_list_page.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QPushButton;

// "Attività": the company's time entries, newest start first, with search, lines per item and
// the start of a new entry. Entries are neither changed nor
// removed here.
class ActivitiesPage final : public ModelListPage<Activity>
{
    Q_OBJECT

public:
    // The record activity dialog; true after a save, false on "Annulla", none when dismissed.
    using DialogOpener = std::function<QCoro::Task<std::optional<bool>>(Company company, QWidget *parent)>;

    // `client` defaults to the process-wide backend client.
    explicit ActivitiesPage(const SessionContext &context, QWidget *parent = nullptr, BackendClient *client = nullptr);

    QCoro::Task<> openNew();
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

    // "<h> h <m> min" from the row's start and end; empty when either does not parse.
    static QString duration(const Activity &row);
    // The embedded work order's code and title, those present, joined by a space.
    static QString workOrderLabel(const Activity &row);
    // What the search looks in: customer, work order, work done, extra materials and notes.
    static QString searchKey(const Activity &row);
    // The card's lines under the title, blank ones left out: duration, work order, work done.
    static QStringList detailLines(const Activity &row);

    bool canEdit() const { return permission() && permission()->canEditActivities(); }
    QPushButton *newButton() const;

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    ListCard::Content describe(int row) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNew(); }

private:
    static Setup setupFor(BackendClient *client);

    std::shared_ptr<ActivityService> m_service;
    DialogOpener m_openDialog;
};
