#pragma once

#include "models/systems/alarm_area.h"
#include "models/systems/alarm_zone.h"
#include "models/systems/device.h"
#include "services/systems/alarm_configuration_service.h"
#include "screen/task_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QList>
#include <QPushButton>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>

class QVBoxLayout;

// Brings a zone list file into the zones of one alarm control panel, and writes the panel's
// zones out as one. The user maps file columns to the zone's fields, checks and edits one card
// per file row, may create the areas the file names but the panel lacks, and imports: new
// numbers become zones, existing ones are updated (or skipped). Closes with true after an import.
class AlarmZoneImportPage final : public QWidget
{
    Q_OBJECT

public:
    enum class Target { Number, Description, Type, Areas, Notes };
    static constexpr int kTargets = 5;

    // One file row as the user edits it.
    struct Row
    {
        bool include = true;
        QString number;
        QString description;
        QString type;
        QString notes;
        QStringList areaIds;
        // What the user changed by hand: an unmapped column is then written all the same.
        bool typeEdited = false;
        bool notesEdited = false;
        bool chipsChanged = false;
    };

    AlarmZoneImportPage(Device device, QList<AlarmArea> areas, QList<AlarmZone> zones, QWidget *parent = nullptr);

    // Asks for a CSV or TXT file and reads it; a cancelled or unreadable choice changes nothing.
    QCoro::Task<> pick();
    // Reads file bytes as `pick` does after the dialog.
    void read(const QByteArray &bytes);
    // Sets one column choice (none: "Ignora") and rebuilds the rows, dropping their edits.
    void map(Target target, std::optional<QString> header);
    void rebuild();
    QCoro::Task<> createMissingAreas();
    QCoro::Task<> save();
    QCoro::Task<> exportCsv();

    // A cell's area ids: tokens split at "+", "/", "," and "&"; a token finds the area of that name
    // (letter case ignored), else, when the whole token is integer text, the area of that number.
    static QStringList resolveAreas(const QString &text, const QList<AlarmArea> &areas);
    // Tokens of the areas column that find no area, each once ignoring letter case (first
    // spelling kept), sorted; empty without an areas column.
    QStringList unresolvedAreaTokens() const;

    const QStringList &headers() const { return m_headers; }
    const QList<QStringList> &fileRows() const { return m_fileRows; }
    const std::optional<QString> &column(Target target) const { return m_columns[int(target)]; }
    const QList<Row> &rows() const { return m_rows; }
    bool updateExisting() const { return m_updateExisting; }
    bool isSaving() const { return m_saving; }
    QComboBox *chooser(Target target) const;
    QCheckBox *updateSwitch() const { return m_updateSwitch; }
    QPushButton *saveButton() const { return m_saveButton; }

private:
    void redraw();
    QWidget *rowCard(int index, QWidget *parent);
    QString cell(const QStringList &fileRow, Target target) const;
    void msg(const QString &literal, const QString &data = {});
    void closeWith(bool result);

    Device m_device;
    QList<AlarmArea> m_areas;
    QList<AlarmZone> m_zones;
    std::shared_ptr<AlarmConfigurationService> m_service; // shared with the calls in flight
    QStringList m_headers;
    QList<QStringList> m_fileRows;
    std::array<std::optional<QString>, kTargets> m_columns;
    QList<Row> m_rows;
    bool m_updateExisting = true;
    bool m_saving = false;
    // Lower-cased names of areas this page created, so a second "Crea" makes no duplicates.
    QStringList m_createdAreaNames;

    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_content;
    std::array<QPointer<QComboBox>, kTargets> m_choosers;
    QPointer<QCheckBox> m_updateSwitch;
    QPointer<QPushButton> m_saveButton;

private:
    TaskScope m_scope; // last: ends the running work first
};
