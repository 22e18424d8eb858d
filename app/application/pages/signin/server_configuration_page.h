#pragma once

#include "models/configuration/backend_configuration.h"
#include "services/configuration/backend_configuration_service.h"
#include "screen/task_scope.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class Text;

// Where the user picks the backend for the next start: the built-in cloud, or a
// company server typed in, imported from a connection file or obtained with a
// pairing code. It checks the choice, stores it and then asks for a restart,
// because the running backend client keeps the backend it was created with.
class ServerConfigurationPage final : public QWidget
{
    Q_OBJECT

public:
    explicit ServerConfigurationPage(BackendConfiguration configuration, QWidget *parent = nullptr);
    ~ServerConfigurationPage() override;

    // The configuration in use, as loaded at start.
    const BackendConfiguration &configuration() const { return m_configuration; }

    BackendMode mode() const { return m_mode; }
    bool isBusy() const { return m_saving || m_checking; }
    bool isSaved() const { return m_saved; }
    bool showsAdvanced() const { return m_advanced; }
    std::optional<QString> statusMessage() const { return m_status; }

    void selectMode(BackendMode mode);
    void toggleAdvanced();
    QCoro::Task<> verify();
    QCoro::Task<> saveAndConnect();
    QCoro::Task<> importConnection();
    QCoro::Task<> connectByCode();

    static constexpr int kMaxCardWidth = 700;
    static constexpr int kNarrowWidth = 620;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildEditor();
    QWidget *buildRestartScreen();
    QWidget *buildCard();
    QPushButton *makeModeOption(const QString &objectName, const QString &iconName, const QString &title,
                                const QString &subtitle);
    QLineEdit *addField(QVBoxLayout *layout, const QString &objectName, const QString &label);
    // With `mode` onPremise: refused URL or key throw AppException.
    BackendConfiguration selectedConfiguration() const;
    // `message` is the page's literal; `data` (a server's version, a failure's text) follows it as it is.
    void setStatus(std::optional<QString> message, QString data = {});
    void refresh();
    void retranslate();
    void updateMargins();

    BackendConfiguration m_configuration;
    BackendMode m_mode = BackendMode::onPremise;
    bool m_saving = false;
    bool m_checking = false;
    bool m_saved = false;
    bool m_advanced = false;
    std::optional<QString> m_status;
    QString m_statusLiteral;
    QString m_statusData;

    QStackedLayout *m_screens = nullptr;
    QWidget *m_cardHolder = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_cloudOption = nullptr;
    QPushButton *m_onPremiseOption = nullptr;
    QWidget *m_onPremiseSection = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_pair = nullptr;
    QPushButton *m_advancedToggle = nullptr;
    Text *m_advancedToggleText = nullptr;
    QWidget *m_advancedSection = nullptr;
    QPushButton *m_import = nullptr;
    QLineEdit *m_label = nullptr;
    QLineEdit *m_url = nullptr;
    QLineEdit *m_key = nullptr;
    QWidget *m_statusRow = nullptr;
    QWidget *m_statusSpinner = nullptr;
    Text *m_statusText = nullptr;
    QWidget *m_actions = nullptr;
    QPushButton *m_verify = nullptr;
    QPushButton *m_save = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
