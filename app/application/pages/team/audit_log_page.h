#pragma once

#include "models/audit/audit_event.h"
#include "models/company/company.h"
#include "services/company/audit_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class BackendClient;
class MemberFeatureGate;
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
class QStackedLayout;
class QVBoxLayout;
class UnifiedSectionActions;

// The company's activity log: the newest entries, narrowed on the backend to one event type and
// locally by a free-text search, behind the "audit.view" gate.
class AuditLogPage final : public QWidget
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit AuditLogPage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~AuditLogPage() override;

    // Label and event type of each filter entry, "Tutti" (empty type) first.
    static const QList<QPair<QString, QString>> &filterEntries();
    // The entry's title: its Italian label, or the raw key for types without one.
    static QString label(const QString &eventType);
    // Entries whose actor e-mail, raw event type, entity type or entity label contains the
    // trimmed, lower-cased search.
    static QList<AuditEvent> visibleEvents(const QList<AuditEvent> &events, const QString &search);
    static QStringList printLines(const QList<AuditEvent> &events);
    // Entity label, actor e-mail and local date-time, the missing ones left out, joined by " • ".
    static QString detailLine(const AuditEvent &event);
    static QString formatDateTime(const QDateTime &moment);

    QCoro::Task<> load();
    void setEventTypeFilter(const QString &eventType);
    void setSearchOpen(bool open);
    void setFiltersShown(bool shown);
    void setViewRows(int rows);

    const Company &company() const { return m_company; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &eventTypeFilter() const { return m_eventType; }
    bool isSearchOpen() const { return m_searchOpen; }
    bool filtersShown() const { return m_filtersShown; }
    int viewRows() const { return m_viewRows; }
    QList<AuditEvent> visibleEvents() const { return visibleEvents(m_events, m_search); }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    MemberFeatureGate *gate() const { return m_gate; }

private:
    QWidget *buildBody(QWidget *parent);
    void setSearchText(const QString &text);
    void updateToolbar();
    void redraw();
    QWidget *buildCard(const AuditEvent &event) const;

    Company m_company;
    BackendClient *m_client;
    AuditService m_audit;
    QList<AuditEvent> m_events;
    bool m_loading = true;
    std::optional<QString> m_error;
    QString m_eventType;
    QString m_search;
    bool m_searchOpen = false;
    bool m_filtersShown = false;
    int m_viewRows = 2;
    quint64 m_loadGeneration = 0;

    UnifiedSectionActions *m_toolbar = nullptr;
    MemberFeatureGate *m_gate = nullptr;
    QPointer<QWidget> m_searchBox;
    QPointer<QLineEdit> m_searchField;
    QPointer<QAction> m_clearAction;
    QPointer<QWidget> m_filterBox;
    QPointer<QComboBox> m_filter;
    QPointer<QWidget> m_list;
    QVBoxLayout *m_listLayout = nullptr;
};
