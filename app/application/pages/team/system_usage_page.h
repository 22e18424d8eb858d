#pragma once

#include "models/company/company.h"
#include "models/company/system_usage.h"
#include "screen/loading_page.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QGridLayout;
class SystemUsageRepository;
class Text;
class UnifiedSectionActions;

// How much the company holds: six record counters and two storage figures.
class SystemUsagePage final : public LoadingPage
{
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 1180;
    static constexpr int kGap = 12;

    // `repository` defaults to the backend procedure over the process-wide client.
    explicit SystemUsagePage(Company company, QWidget *parent = nullptr,
                             std::shared_ptr<SystemUsageRepository> repository = {});
    ~SystemUsagePage() override;

    // "1023 B", "1.0 KB", "1024.0 KB", "1.00 GB", ... "n.nn TB" at most; point as separator.
    static QString formatBytes(qint64 bytes);
    // Counter columns for the available width: 3 from 1000, 2 from 650, else 1.
    static int counterColumns(int width);
    // The two storage cards stand side by side from 760.
    static bool storageSideBySide(int width);

    const std::optional<SystemUsage> &usage() const { return m_usage; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    int shownCounterColumns() const { return m_columns; }
    bool storageShownSideBySide() const { return m_sideBySide; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void refresh() override;
    QWidget *buildProgress(QWidget *parent) override;
    QWidget *buildFailure(QWidget *parent) override;
    void showFailure(const QString &text) override;

private:
    void fillContent();
    void arrange();

    std::shared_ptr<SystemUsageRepository> m_repository;
    std::optional<SystemUsage> m_usage;

    UnifiedSectionActions *m_toolbar = nullptr;
    Text *m_errorText = nullptr;
    QWidget *m_content = nullptr;
    QGridLayout *m_counterGrid = nullptr;
    QGridLayout *m_storageGrid = nullptr;
    QList<QWidget *> m_counterCards;
    QList<QWidget *> m_storageCards;
    QList<Text *> m_counterValues;
    QList<Text *> m_storageValues;
    int m_columns = 0;
    bool m_sideBySide = false;
};
