#pragma once

#include "models/company/company.h"
#include "models/imports/import_result.h"
#include "models/imports/import_table.h"
#include "models/permissions/member_permission.h"
#include "services/imports/import_data_service.h"
#include "screen/task_scope.h"

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

class BackendClient;
class MemberFeatureGate;
class QVBoxLayout;
class Text;

// What the import data page writes.
enum class ImportEntityType { customers, systems };

// "Importazione dati": the user picks a CSV or XLSX file of customers or systems, chooses which
// field each column feeds, looks at a preview and imports the rows; the result lists the rows
// that were not imported. Behind the "import" capability; the file button is offered only with
// the edit right of what is imported (the backend refuses the inserts without it anyway).
class ImportDataPage final : public QWidget
{
    Q_OBJECT

public:
    struct FieldOption
    {
        QString key;
        QString label;
    };
    static constexpr int kPreviewRows = 8;
    static constexpr int kShownErrors = 100;

    // `client` defaults to the process-wide backend client.
    ImportDataPage(Company company, ImportEntityType entityType, QWidget *parent = nullptr,
                   BackendClient *client = nullptr);
    ~ImportDataPage() override;

    QCoro::Task<> pickFile();
    void changeType(ImportEntityType entityType);
    QCoro::Task<> runImport();
    void setMapping(int column, std::optional<QString> key);
    // Shows `table` as a picked file: its columns mapped automatically, the result cleared.
    void setTable(ImportTable table);

    static const QList<FieldOption> &fields(ImportEntityType entityType);
    static QString fieldLabel(const QString &key, ImportEntityType entityType);
    // Trimmed, lower case, runs of "_" and "-" a blank (slashes stay), accented vowels plain,
    // runs of white space one blank.
    static QString normalizeHeader(const QString &header);
    static bool containsAny(const QString &text, const QStringList &aliases);
    static std::optional<QString> guessField(const QString &normalizedHeader, ImportEntityType entityType);
    // Each field goes to the first column that suggests it.
    static QList<std::optional<QString>> automaticMapping(const QStringList &headers, ImportEntityType entityType);
    // Field key → column; a field chosen for two columns throws with the message the user reads.
    static ImportDataService::FieldMapping reverseMapping(const QList<std::optional<QString>> &mapping,
                                                          ImportEntityType entityType);

    const Company &company() const { return m_company; }
    ImportEntityType entityType() const { return m_entityType; }
    const std::optional<ImportTable> &table() const { return m_table; }
    const QList<std::optional<QString>> &mapping() const { return m_mapping; }
    const std::optional<ImportResult> &result() const { return m_result; }
    bool isLoading() const { return m_loading; }
    bool isImporting() const { return m_importing; }
    bool isPermissionLoaded() const { return m_permission.has_value(); }
    QString defaultCustomerType() const { return m_defaultCustomerType; }
    QString defaultSystemType() const { return m_defaultSystemType; }
    MemberFeatureGate *gate() const { return m_gate; }
    QPushButton *fileButton() const { return m_fileButton; }
    QPushButton *runButton() const { return m_runButton; }
    QComboBox *defaultTypeBox() const { return m_defaultType; }
    QWidget *tableSection() const { return m_tableSection; }
    QWidget *resultSection() const { return m_resultSection; }

private:
    QWidget *buildAuthorized(QWidget *parent);
    QCoro::Task<> loadPermission();
    void fillDefaultTypes();
    void rebuildTableSection();
    void rebuildResultSection();
    void updateControls();
    bool mayEdit() const;
    void showSnackBar(const QString &text);

    Company m_company;
    BackendClient *m_client;
    std::shared_ptr<ImportDataService> m_service; // shared with the import in flight
    std::optional<MemberPermission> m_permission;
    ImportEntityType m_entityType;
    std::optional<ImportTable> m_table;
    QList<std::optional<QString>> m_mapping;
    std::optional<ImportResult> m_result;
    bool m_loading = false;
    bool m_importing = false;
    QString m_defaultCustomerType = QStringLiteral("private");
    QString m_defaultSystemType = QStringLiteral("intrusion");

    MemberFeatureGate *m_gate = nullptr;
    QPointer<QVBoxLayout> m_column;
    QPointer<QPushButton> m_customersSegment;
    QPointer<QPushButton> m_systemsSegment;
    QPointer<Text> m_defaultTypeLabel;
    QPointer<Text> m_defaultTypeHelp;
    QPointer<QComboBox> m_defaultType;
    QPointer<QPushButton> m_fileButton;
    QPointer<QWidget> m_fileSpinner;
    QPointer<QWidget> m_tableSection;
    QPointer<QPushButton> m_runButton;
    QPointer<QWidget> m_runSpinner;
    QPointer<QWidget> m_resultSection;

private:
    TaskScope m_scope; // last: ends the running work first
};
