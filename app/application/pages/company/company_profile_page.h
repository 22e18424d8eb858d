#pragma once

#include "models/company/company.h"
#include "models/company/company_profile.h"
#include "screen/task_scope.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <optional>

class BackendClient;
class MemberFeatureGate;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class UnifiedSectionActions;

// The company's legal, contact and print-branding data with its logo and a preview of the
// print letterhead, behind the "company.manage" gate. Only the owner and administrators may
// change anything.
class CompanyProfilePage final : public QWidget
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit CompanyProfilePage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);

    bool isEditor() const { return m_editor; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    MemberFeatureGate *gate() const { return m_gate; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> changeLogo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The gate's body; built again, from the page's state, after a withdrawn right returns.
    QWidget *buildBody(QWidget *parent);
    void arrange();
    QLineEdit *addLine(const QString &column, const QString &label);
    QWidget *logoPreview(const QSize &size, const QString &objectName);
    void fillPreview(QWidget *preview);
    void fillFromProfile(const CompanyProfile &profile);
    void refresh();
    void setBusy(bool busy);
    // The literal in the chosen language, then `data` (an error's own text) as it is.
    void showMessage(const QString &literal, const QString &data = {});
    QString field(const QString &column) const;
    BackendClient &client() const;

    Company m_company;
    BackendClient *m_client;
    bool m_editor;
    bool m_loading = true;
    bool m_busy = false;
    bool m_loaded = false; // saving waits for a successful load, so a failed one cannot wipe the stored profile
    std::optional<CompanyProfile> m_profile;
    std::optional<QByteArray> m_logoBytes;
    std::optional<QString> m_logoExtension;

    UnifiedSectionActions *m_toolbar = nullptr;
    MemberFeatureGate *m_gate = nullptr;
    // The widgets below live inside the body and are valid only while it exists.
    QPointer<QWidget> m_body;
    QWidget *m_progress = nullptr;
    QScrollArea *m_scroll = nullptr;
    QBoxLayout *m_cards = nullptr;
    QHash<QString, QLineEdit *> m_lines;
    QPlainTextEdit *m_footer = nullptr;
    QCheckBox *m_poweredBy = nullptr;
    QLabel *m_nameError = nullptr;
    QLabel *m_displayName = nullptr;
    QWidget *m_headerLogo = nullptr;
    QWidget *m_previewLogo = nullptr;
    std::array<QLabel *, 4> m_previewLines{};
    QPushButton *m_logoButton = nullptr;
    QPushButton *m_uploadButton = nullptr;
    QPushButton *m_saveButton = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
