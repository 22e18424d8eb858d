#pragma once

#include "models/company/company.h"
#include "pdf/section_print_table.h"
#include "services/systems/system_service.h"
#include "widgets/lists/list_page.h"
#include "widgets/section/mobile_section_menu.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

// Every active system of the company as a card headed by its customer: search, name order,
// lines per card, printed list, the system's detail, editing, the import and hardware
// identification. Rows are read leniently for the list and become records only for the system
// opened or edited.
class SystemsPage final : public ListPage
{
    Q_OBJECT

public:
    // The rows of a load; the service's company read unless a caller puts its own.
    using RowReader = std::function<QCoro::Task<QList<SystemListRow>>(const QString &companyId)>;

    explicit SystemsPage(const SessionContext &context, QWidget *parent = nullptr);

    QCoro::Task<> loadSystems() { return load(); }
    void setRowReader(RowReader reader) { m_reader = std::move(reader); }

    // The rows the search lets through, by customer name then system name (both lower-cased,
    // by code unit), both reversed for "Ordina Z-A".
    QList<SystemListRow> filteredSystems() const;
    // The print of the list as the screen shows it now.
    SectionPrintTable printTable() const;
    // The card's lines under the title: the system's name and its details, blank ones left out.
    static QStringList cardLines(const SystemListRow &row);

    QCoro::Task<> openSystem(SystemListRow row);
    QCoro::Task<> editSystem(SystemListRow row);
    QCoro::Task<> identifyHardware();
    QCoro::Task<> openImport();

    // The toolbar's menu as it stands now.
    MobileSectionMenu sectionMenu() const;

    const QList<SystemListRow> &rows() const { return m_rows; }
    bool ascending() const { return m_ascending; }
    void toggleOrder();
    int linesPerCard() const { return rowsPerItem(); }
    void setLinesPerCard(int lines) { setRowsPerItem(lines); }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;

private:
    static Setup setupFor();
    static QStringList printRow(const SystemListRow &row);
    const QPixmap &badge(const QString &icon, bool narrow);
    bool canEdit() const { return permission() && permission()->canEditSystems(); }

    std::shared_ptr<SystemService> m_service;
    RowReader m_reader;
    QList<SystemListRow> m_rows;
    QList<QStringList> m_printRows; // by row: what the printed list shows of it
    bool m_ascending = true;
    QHash<QString, QPixmap> m_badges;
    QRgb m_badgeInk = 0;
};
