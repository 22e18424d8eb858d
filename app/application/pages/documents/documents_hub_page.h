#pragma once

#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "screen/task_scope.h"
#include "widgets/documents/library_section_card.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/section/unified_section_actions.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;
class SessionContext;

// The documents' start screen: three tiles leading to the customers' documents, the documents
// without a customer and the manual library, and the upload for editors. It keeps no state: the
// documents page hands it the rights, loading and error it holds, and wires what it asks for.
class DocumentsHubPage final : public QWidget
{
    Q_OBJECT

public:
    // What the hub asks of the documents page that places it.
    struct Requests
    {
        std::function<void()> retry;
        std::function<void()> importDocuments; // "Importa documentazioni"
        // The list of the documents without a customer, for `context`.
        std::function<QWidget *(const SessionContext &context)> unassignedPage;
    };

    DocumentsHubPage(Company company, Requests requests, QWidget *parent = nullptr);

    void setState(std::optional<MemberPermission> permission, bool loading, std::optional<QString> error);

    // What the tiles open, pushed on the navigator.
    void openCustomers();
    void openUnassigned();
    void openManuals();

    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    QList<LibrarySectionCard *> tiles() const;
    LoadErrorView *errorView() const { return m_errorView; }
    bool isLoadingShown() const;

private:
    void updateToolbar();

    Company m_company;
    Requests m_requests;
    std::optional<MemberPermission> m_permission;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<bool> m_toolbarEditor;

    UnifiedSectionActions *m_toolbar = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_progress = nullptr;
    LoadErrorView *m_errorView = nullptr;
    QWidget *m_tiles = nullptr;
    TaskScope m_scope; // last: ends the running work first
};
