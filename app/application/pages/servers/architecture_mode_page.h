#pragma once

#include "models/company/company.h"
#include "models/servers/architecture_capabilities.h"
#include "screen/loading_page.h"
#include "services/servers/architecture_mode_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class QVBoxLayout;
class TapCard;

// The company's installation mode: the active one, the three modes with what each needs, and
// for owners and administrators the switch to a mode the backend offers now, after a question.
class ArchitectureModePage final : public LoadingPage
{
    Q_OBJECT

public:
    // Null client: the process-wide one.
    explicit ArchitectureModePage(Company company, BackendClient *client = nullptr, QWidget *parent = nullptr);
    ~ArchitectureModePage() override;

    // Label, icon name and description; any unknown mode reads as the cloud.
    static QString modeTitle(const QString &mode);
    static QString modeIcon(const QString &mode);
    static QString modeDescription(const QString &mode);

    QCoro::Task<> select(QString mode);

    bool isSaving() const { return m_saving; }
    const std::optional<ArchitectureCapabilities> &capabilities() const { return m_capabilities; }
    // Whether a tap on the mode's card would start a change.
    bool isTappable(const QString &mode) const;

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;

private:
    void rebuild();
    QWidget *modeCard(const QString &mode, QWidget *parent);

    std::shared_ptr<ArchitectureModeService> m_service; // shared with the calls in flight
    std::optional<ArchitectureCapabilities> m_capabilities;
    bool m_saving = false;
    QPointer<QWidget> m_content;
    QPointer<QVBoxLayout> m_column;
};
