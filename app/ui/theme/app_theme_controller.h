#pragma once

#include "theme/morvane_theme.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// The light/dark choice, dark by default. One instance lives for the whole
// process and is reached through AppThemeScope; `changed` tells every listener.
class AppThemeController final : public QObject
{
    Q_OBJECT

public:
    static inline const QString preferenceKey = QStringLiteral("morvane_theme_mode");

    explicit AppThemeController(ThemeMode mode = ThemeMode::Dark, QObject *parent = nullptr);

    ThemeMode mode() const { return m_mode; }
    bool isDark() const { return m_mode == ThemeMode::Dark; }

    // Light only when the store holds exactly "light"; an unreadable store
    // counts as dark.
    QCoro::Task<> load();
    // The current mode is ignored. The mode is switched and listeners are told
    // even when the store refuses the write; the failure is then rethrown so the
    // caller can say the choice was not saved.
    QCoro::Task<> setMode(ThemeMode mode);
    QCoro::Task<> toggle();

signals:
    void changed();

private:
    ThemeMode m_mode;
};
