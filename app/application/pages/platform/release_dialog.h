#pragma once

#include "services/platform/app_release_admin_service.h"

#include <QDialog>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class SwitchToggle;
class Text;

// A new release typed by an operator: platform, channel, version, build, addresses and notes.
// Checked only on "Pubblica": a version is required and the build must be a whole number.
class ReleaseDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ReleaseDialog(QWidget *parent = nullptr);

    // Opens it modal in parent's window; the typed release, or none when cancelled.
    static QCoro::Task<std::optional<AppReleaseAdminService::Draft>> open(QWidget *parent);

    // The typed values once they pass the checks; none, with the fields' messages shown, otherwise.
    std::optional<AppReleaseAdminService::Draft> validated();

private:
    QLineEdit *field(QVBoxLayout *column, const QString &objectName, const QString &label, const QString &hint = {});

    QComboBox *m_platform = nullptr;
    QComboBox *m_channel = nullptr;
    QLineEdit *m_version = nullptr;
    QLineEdit *m_build = nullptr;
    QLineEdit *m_downloadUrl = nullptr;
    QLineEdit *m_sha256 = nullptr;
    QLineEdit *m_minimumVersion = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    SwitchToggle *m_mandatory = nullptr;
    Text *m_versionError = nullptr;
    Text *m_buildError = nullptr;
    std::optional<AppReleaseAdminService::Draft> m_draft;
};
