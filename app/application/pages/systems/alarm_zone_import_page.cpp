/*
 * Turns a delimited zone file into create and update requests for one device's zones, and saves
 * its current zones as CSV. `pick` loads the bytes, `read` stores headers and raw rows and guesses
 * the columns, `rebuild` derives the editable `m_rows` from them, and `redraw` builds the widgets
 * from that state. Widget signals write edits back into `m_rows` or call `map`; `save` checks the
 * included rows and sends them one request at a time. Coroutines take a guard from `m_scope`
 * before they first wait and test it afterwards, since the page can go away while they are
 * suspended.
 */
#include "pages/systems/alarm_zone_import_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/device_configuration_page.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

using Target = AlarmZoneImportPage::Target;

// Sits between an area's number and its name on a chip, as in "2 · Garage".
const QString kZoneSeparator = QStringLiteral(" \u00B7 ");

// Shown untranslated, as the column names they are matched against.
const std::array<QString, AlarmZoneImportPage::kTargets> kChooserLabels{
    QStringLiteral("Numero zona *"), QStringLiteral("Descrizione *"), QStringLiteral("Tipo"),
    QStringLiteral("Area/e"), QStringLiteral("Note")};
// Object names of the column boxes. This array, the labels above, `m_columns` and `m_choosers` are
// all indexed by the integer value of Target, so a new or reordered Target must be mirrored here
// and in `kTargets`.
const std::array<const char *, AlarmZoneImportPage::kTargets> kChooserNames{
    "numberColumn", "descriptionColumn", "typeColumn", "areasColumn", "notesColumn"};

// The header keywords used to guess the column of one field. Notes leaves the switch and is served
// by the final return, so the function returns on every path without a default case, and compilers
// can still warn about a Target that is not handled.
const QStringList &keywordsOf(Target target)
{
    switch (target) {
    case Target::Number:
        return AlarmZoneImportService::kNumberKeywords;
    case Target::Description:
        return AlarmZoneImportService::kDescriptionKeywords;
    case Target::Type:
        return AlarmZoneImportService::kTypeKeywords;
    case Target::Areas:
        return AlarmZoneImportService::kAreaKeywords;
    case Target::Notes:
        break;
    }
    return AlarmZoneImportService::kNotesKeywords;
}

// Splits a cell at the separators and drops empty parts: "1+2,,Garage" gives "1", "2" and
// "Garage". Repeated tokens are kept; the callers remove duplicates, each by its own measure.
QStringList areaTokens(const QString &text)
{
    // Static, so the pattern is built once and not for each cell of each row.
    static const QRegularExpression separators(QStringLiteral("[+/,&]"));
    QStringList tokens;
    for (const QString &part : text.split(separators)) {
        const QString token = AlarmZoneImportService::trim(part);
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

// The area a token names: the number its digits spell first ("Area 2" and "1a2" find areas 2 and
// 12), and only when that finds none the area whose name matches, letter case ignored; the later
// of two equal areas wins.
std::optional<QString> findArea(const QString &token, const QList<AlarmArea> &areas)
{
    std::optional<QString> found;
    QString digits;
    for (const QChar c : token)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    if (const std::optional<qint64> number = AlarmZoneImportService::parseInteger(digits))
        for (const AlarmArea &area : areas)
            if (area.areaNumber() == *number)
                found = area.id();
    // A number match ends the search. With area 2 present, the token "Area 2" means that area even
    // if a different one carries the name "Area 2".
    if (found)
        return found;
    const QString lower = token.toLower();
    for (const AlarmArea &area : areas)
        if (AlarmZoneImportService::trim(area.name().toLower()) == lower)
            found = area.id();
    return found;
}

// The literal and the data are handed over separately rather than joined first, so the text to
// translate stays the same whatever the data is. Empty data shows the literal alone, including the
// trailing colon of a prefix such as "Errore lettura file: ".
QString plainMessage(const QString &literal, const QString &data)
{
    return data.isEmpty() ? translateUiLiteral(literal) : translateUiPrefix(literal, data);
}

} // namespace

// The page works on the areas and zones as they were when it was opened. Nothing here changes the
// two lists afterwards, so areas created from this page get no chip and match no token until the
// page is opened again with a newer list.
AlarmZoneImportPage::AlarmZoneImportPage(Device device, QList<AlarmArea> areas, QList<AlarmZone> zones,
                                         QWidget *parent)
    : QWidget(parent)
    , m_device(std::move(device))
    , m_areas(std::move(areas))
    , m_zones(std::move(zones))
    , m_service(std::make_shared<AlarmConfigurationService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("AlarmZoneImportPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new Text(QStringLiteral("Importa zone"), textStyleOf(20, QFont::Bold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("zoneImportTitle"));
    const auto self = m_scope.self(this);
    // Stays empty when there are no zones, which leaves the export button without an action to
    // run.
    SectionCallback exporting;
    if (!m_zones.isEmpty())
        exporting = [self]() -> QCoro::Task<> {
            if (self)
                co_await self->exportCsv();
        };
    QList<SectionAction> actions{
        SectionAction::iconButton(SectionIcon::Download, QStringLiteral("Esporta CSV"), exporting),
        SectionAction::homeButton()};
    outer->addWidget(sectionTopBar(title, new UnifiedSectionActions(actions), this));
    auto *body = new QWidget(this);
    // Must exist before `redraw` below, which adds its content to this layout. The top bar sits
    // outside it and so is left alone by later redraws.
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body, 1);
    redraw();
}

// Null until a file has been read, since the boxes are made only in the mapping view. Every redraw
// of that view makes new ones, so ask again rather than keep the pointer.
QComboBox *AlarmZoneImportPage::chooser(Target target) const
{
    return m_choosers[int(target)];
}

// Does nothing when the page is not visible or no message host is found, so callers can report a
// result without testing for either.
void AlarmZoneImportPage::msg(const QString &literal, const QString &data)
{
    if (!isVisible())
        return;
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(plainMessage(literal, data));
}

// Pops only while this page is the current one. If another page was opened on top during a long
// import, a plain pop would close that one instead.
void AlarmZoneImportPage::closeWith(bool result)
{
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop(result);
}

QCoro::Task<> AlarmZoneImportPage::pick()
{
    const auto self = m_scope.self(this);
    try {
        auto choosing = Platform::fileSelector().openFile(translateUiLiteral(QStringLiteral("Scegli CSV / TXT")),
                                                          {QStringLiteral("csv"), QStringLiteral("txt")});
        const std::optional<QString> path = co_await std::move(choosing);
        if (!self || !path)
            co_return;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(file.errorString());
        // `readAll` hands back whatever it got even when reading fails part-way, so the error
        // state is tested before the bytes are used. Without the test a truncated file would pass
        // for a shorter zone list.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw AppException(file.errorString());
        // Called inside the try, so an exception thrown while parsing is reported in the same way
        // as a file that could not be opened.
        read(bytes);
    } catch (const std::exception &error) {
        if (self)
            self->msg(QStringLiteral("Errore lettura file: "), failureMessage(error));
    }
}

// Replaces the loaded file as a whole: headers, raw rows, column choices and edits. Parsing goes
// into a local first, so a file without headers or without data rows only shows a message and the
// earlier file stays loaded.
void AlarmZoneImportPage::read(const QByteArray &bytes)
{
    ParsedZoneFile parsed = AlarmZoneImportService::parse(bytes);
    if (parsed.headers.isEmpty() || parsed.rows.isEmpty()) {
        msg(QStringLiteral("File vuoto o non riconosciuto."));
        return;
    }
    m_headers = std::move(parsed.headers);
    m_fileRows = std::move(parsed.rows);
    // The choices are stored as header texts, which need not exist in the new file, so all of them
    // are guessed afresh. This has to come before `rebuild`, which reads the cells through them.
    for (int target = 0; target < kTargets; ++target)
        m_columns[target] = AlarmZoneImportService::guess(m_headers, keywordsOf(Target(target)));
    rebuild();
    redraw();
}

void AlarmZoneImportPage::map(Target target, std::optional<QString> header)
{
    // Only the choice changes; the raw rows in `m_fileRows` stay as read, so a field can be moved
    // to another column and back without opening the file again.
    m_columns[int(target)] = std::move(header);
    rebuild();
    redraw();
}

// Gives an empty string for a field without a column and for a row too short to reach it. With the
// headers "Num", "Nome", "Note" and the row "7", "Porta", the Note column is index 2 while the row
// has size 2, so the cell is empty instead of an out-of-range read.
QString AlarmZoneImportPage::cell(const QStringList &fileRow, Target target) const
{
    const std::optional<QString> &header = m_columns[int(target)];
    if (!header)
        return {};
    const qsizetype at = m_headers.indexOf(*header);
    if (at < 0 || at >= fileRow.size())
        return {};
    return AlarmZoneImportService::trim(fileRow.at(at));
}

// Makes one row per file row in the same order, which lets cards and error messages refer to a row
// by its index. Each starts out included, with its edit flags off.
void AlarmZoneImportPage::rebuild()
{
    m_rows.clear();
    m_rows.reserve(m_fileRows.size());
    for (const QStringList &fileRow : std::as_const(m_fileRows)) {
        Row row;
        row.number = cell(fileRow, Target::Number);
        row.description = cell(fileRow, Target::Description);
        row.type = cell(fileRow, Target::Type);
        row.notes = cell(fileRow, Target::Notes);
        row.areaIds = resolveAreas(cell(fileRow, Target::Areas), m_areas);
        m_rows.append(row);
    }
}

// Ids follow the order of the tokens and appear once, even when two tokens mean the same area:
// with area 2 named "Garage", "2/Garage" gives a single id. Tokens that find no area are left out
// without an error; `unresolvedAreaTokens` is what reports them.
QStringList AlarmZoneImportPage::resolveAreas(const QString &text, const QList<AlarmArea> &areas)
{
    QStringList ids;
    for (const QString &token : areaTokens(text)) {
        const std::optional<QString> found = findArea(token, areas);
        if (found && !ids.contains(*found))
            ids.append(*found);
    }
    return ids;
}

QStringList AlarmZoneImportPage::unresolvedAreaTokens() const
{
    if (!m_columns[int(Target::Areas)])
        return {};
    QStringList tokens;
    QSet<QString> seen;
    for (const QStringList &fileRow : m_fileRows)
        for (const QString &token : areaTokens(cell(fileRow, Target::Areas))) {
            // A token is passed over when it is already listed, was created by this page, or finds
            // an area. The middle test is needed because `m_areas` does not gain the created
            // areas, so `findArea` would go on missing them.
            const QString lower = token.toLower();
            if (seen.contains(lower) || m_createdAreaNames.contains(lower) || findArea(token, m_areas))
                continue;
            seen.insert(lower);
            tokens.append(token);
        }
    // The order matters beyond display: `createMissingAreas` hands out area numbers in this
    // sequence. The comparison is by character code, so capitals come first, "Zona" before "area".
    std::sort(tokens.begin(), tokens.end());
    return tokens;
}

QCoro::Task<> AlarmZoneImportPage::createMissingAreas()
{
    const auto self = m_scope.self(this);
    // The list is fixed before the dialog opens, so the areas created are the ones the user saw
    // and confirmed.
    const QStringList tokens = unresolvedAreaTokens();
    if (tokens.isEmpty()) {
        msg(QStringLiteral("Non ci sono aree mancanti."));
        co_return;
    }
    // Numbering goes on after the highest number in use and does not fill gaps: areas 1, 2 and 5
    // make the first new area number 6. With no areas at all it starts at 1.
    int next = 1;
    for (const AlarmArea &area : std::as_const(m_areas))
        next = std::max(next, area.areaNumber() + 1);
    QString text = translateUiLiteral(QStringLiteral("Morvane ha trovato riferimenti ad aree non ancora presenti. "
                                                     "Verranno create automaticamente con numerazione progressiva:"));
    for (const QString &token : tokens)
        text += QStringLiteral("\n\u2022 ") + token;
    auto asking = DeviceConfigurationPage::confirmPlain(this, QStringLiteral("createAreasDialog"),
                                                        QStringLiteral("Crea aree mancanti"), text,
                                                        QStringLiteral("Crea aree"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    // A page closed mid-way stops after the running request, which the shared service outlives.
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    try {
        for (const QString &token : tokens) {
            auto creating = service->createArea(m_device.companyId(), m_device.id(), token, next);
            co_await std::move(creating);
            if (!self)
                co_return;
            // Recorded after each finished request and not at the end. If the third of five fails,
            // the redraw in the handler below no longer lists the first two as missing.
            m_createdAreaNames.append(token.toLower());
            ++next;
        }
    } catch (const std::exception &error) {
        if (self) {
            self->msg(QStringLiteral("Errore creazione aree: "), failureMessage(error));
            self->redraw();
        }
        co_return;
    }
    msg(QStringLiteral("Aree create. Riapri l’importazione per associare le nuove aree."));
    redraw();
}

// Works in two passes: the first checks the included rows and notes their parsed numbers, the
// second sends a request for one row and waits for it before the next. An error ends the second
// pass; rows already sent are not undone, and the page stays open with the button usable again.
QCoro::Task<> AlarmZoneImportPage::save()
{
    // A second call while requests are still running would send the same rows twice.
    if (m_saving)
        co_return;
    if (!m_columns[int(Target::Number)] || !m_columns[int(Target::Description)]) {
        msg(QStringLiteral("Associa Numero zona e Descrizione."));
        co_return;
    }
    // Every included row is checked before the first write, so a bad row writes nothing.
    struct Planned
    {
        int row;
        int number;
    };
    QList<Planned> planned;
    QSet<int> numbers;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        if (!row.include)
            continue;
        // Counts data rows from 1, without the header line: index 0 is "Riga 1". Excluded rows
        // count as well, so the number matches the card's place in the list.
        const QString position = QString::number(i + 1);
        const std::optional<int> number = AlarmZoneImportService::parseNumber(row.number);
        // The description is trimmed again because the user may have typed only spaces into the
        // card since the cell was read.
        if (!number || AlarmZoneImportService::trim(row.description).isEmpty()) {
            msg(QStringLiteral("Errore importazione: "),
                QStringLiteral("Riga ") + position + QStringLiteral(": numero o descrizione non validi"));
            co_return;
        }
        // Numbers are compared after parsing and among included rows only, so unticking one of two
        // rows with the same number clears this error.
        if (numbers.contains(*number)) {
            msg(QStringLiteral("Errore importazione: "),
                QStringLiteral("Riga ") + position + QStringLiteral(": numero zona ripetuto"));
            co_return;
        }
        numbers.insert(*number);
        planned.append({i, *number});
    }
    const auto self = m_scope.self(this);
    // Set only once the checks have passed, so none of the early returns above can leave the page
    // locked. `redraw` reads it too.
    m_saving = true;
    if (m_saveButton) {
        m_saveButton->setEnabled(false);
        m_saveButton->setText(translateUiLiteral(QStringLiteral("Importazione...")));
    }
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    try {
        // Zones are found by number, which decides below between creating and updating.
        QHash<int, AlarmZone> existing;
        for (const AlarmZone &zone : std::as_const(m_zones))
            existing.insert(zone.zoneNumber(), zone); // a later zone wins for a repeated number
        const bool typeMapped = m_columns[int(Target::Type)].has_value();
        const bool notesMapped = m_columns[int(Target::Notes)].has_value();
        const bool areasMapped = m_columns[int(Target::Areas)].has_value();
        for (const Planned &plan : std::as_const(planned)) {
            const Row row = m_rows.at(plan.row);
            const auto found = existing.constFind(plan.number);
            AlarmConfigurationService::ZoneValues values;
            values.areaIds = row.areaIds;
            values.name = AlarmZoneImportService::trim(row.description);
            values.notes = row.notes;
            values.zoneNumber = plan.number;
            values.zoneType = row.type;
            // An unknown number creates a zone. A known one is updated while the switch is on;
            // otherwise the row passes without a request.
            if (found == existing.constEnd()) {
                AlarmConfigurationService::CreateZoneArgs args;
                // Copies the fields that creating and updating have in common through the shared
                // base; the ids that differ between the two are set separately.
                static_cast<AlarmConfigurationService::ZoneValues &>(args) = values;
                args.companyId = m_device.companyId();
                args.deviceId = m_device.id();
                auto creating = service->createZone(std::move(args));
                co_await std::move(creating);
            } else if (m_updateExisting) {
                // What the file does not map, and the user did not touch, stays as stored.
                if (!typeMapped && !row.typeEdited)
                    values.zoneType = found->zoneType();
                // For example, with no notes column and the card untouched, `row.notes` is empty
                // and the stored notes are kept. If the user typed something and cleared it again,
                // `notesEdited` is set and the empty text replaces the stored notes.
                if (!notesMapped && !row.notesEdited)
                    values.notes = found->notes();
                if (!areasMapped && !row.chipsChanged)
                    values.areaIds = found->areaIds();
                AlarmConfigurationService::UpdateZoneArgs args;
                static_cast<AlarmConfigurationService::ZoneValues &>(args) = values;
                args.zoneId = found->id();
                auto updating = service->updateZone(std::move(args));
                co_await std::move(updating);
            }
            // The page may have been destroyed during the wait, so this comes before the next pass
            // reads any member. The local `service` pointer keeps the service itself alive until
            // the coroutine ends.
            if (!self)
                co_return;
        }
    } catch (const std::exception &error) {
        // The failure may arrive after the page is gone; then there is no message to show and no
        // member may be touched.
        if (!self)
            co_return;
        msg(QStringLiteral("Errore importazione: "), failureMessage(error));
        m_saving = false;
        if (m_saveButton) {
            m_saveButton->setEnabled(true);
            m_saveButton->setText(translateUiLiteral(QStringLiteral("Importa zone")));
        }
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    // Also reached when no row is included: nothing has been sent, and the page still closes with
    // true.
    closeWith(true);
}

// Writes the zones the page was opened with, not the rows being edited for import. A cancelled
// save dialog yields no path and therefore no message.
QCoro::Task<> AlarmZoneImportPage::exportCsv()
{
    const auto self = m_scope.self(this);
    try {
        QByteArray bytes = AlarmZoneImportService::exportCsv(m_zones, m_areas);
        QString title = translateUiLiteral(QStringLiteral("Esporta zone"));
        QString name = AlarmZoneImportService::exportFileName(m_device.name());
        auto saving = Platform::fileSelector().saveFile(std::move(title), std::move(name), std::move(bytes));
        const std::optional<QString> path = co_await std::move(saving);
        if (self && path)
            self->msg(QStringLiteral("Esportazione CSV completata."));
    } catch (const std::exception &error) {
        if (self)
            self->msg(QStringLiteral("Errore esportazione CSV: "), failureMessage(error));
    }
}

// Builds the card for one row. The handlers keep the index and not the `row` reference, because
// `rebuild` clears `m_rows` and a stored reference would dangle.
QWidget *AlarmZoneImportPage::rowCard(int index, QWidget *parent)
{
    const Row &row = m_rows.at(index);
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("zoneRowCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 8);
    // Makes a line edit tied to one text member of the row. `edited` names the flag to raise on a
    // change and is null for number and description, which `save` always takes from the row. The
    // value is set before the signal is connected, so filling the card does not count as an edit.
    const auto field = [this, card, index](const QString &objectName, const QString &literal, const QString &value,
                                           QString Row::*member, bool Row::*edited) {
        auto *edit = new QLineEdit(value, card);
        edit->setObjectName(objectName);
        edit->setPlaceholderText(translateUiLiteral(literal));
        edit->setToolTip(translateUiLiteral(literal));
        edit->setAccessibleName(translateUiLiteral(literal));
        connect(edit, &QLineEdit::textChanged, this, [this, index, member, edited](const QString &text) {
            // An old card lives on until its deferred deletion, so a late signal could carry an
            // index beyond the end of a shorter new list.
            if (index >= m_rows.size())
                return;
            m_rows[index].*member = text;
            if (edited)
                m_rows[index].*edited = true;
        });
        return edit;
    };
    auto *first = new QHBoxLayout;
    auto *include = new QCheckBox(card);
    include->setObjectName(QStringLiteral("rowInclude"));
    include->setAccessibleName(translateUiLiteral(QStringLiteral("Includi")));
    include->setChecked(row.include);
    connect(include, &QCheckBox::toggled, this, [this, index](bool on) {
        if (index < m_rows.size())
            m_rows[index].include = on;
    });
    first->addWidget(include);
    QLineEdit *number = field(QStringLiteral("rowNumber"), QStringLiteral("Zona"), row.number, &Row::number, nullptr);
    number->setFixedWidth(80);
    first->addWidget(number);
    first->addWidget(field(QStringLiteral("rowDescription"), QStringLiteral("Descrizione"), row.description,
                           &Row::description, nullptr),
                     3);
    first->addWidget(field(QStringLiteral("rowType"), QStringLiteral("Tipo"), row.type, &Row::type, &Row::typeEdited),
                     2);
    column->addLayout(first);
    auto *second = new QHBoxLayout;
    // Chips wrap six to a line, so a panel with many areas keeps the card within the page.
    auto *chips = new QGridLayout;
    chips->setSpacing(6);
    second->addLayout(chips);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    // A chosen area reads as a filled chip, a free one as an outlined one.
    const QString chipStyle =
        QStringLiteral("QPushButton#areaChip { background: transparent; color: %1; border: 1px solid %2;"
                       " border-radius: 14px; padding: 4px 12px; } QPushButton#areaChip:checked { background: %3;"
                       " color: %4; border-color: %3; }")
            .arg(theme.onSurface.name(), theme.hintText.name(), theme.primary.name(), theme.onPrimary.name());
    for (const AlarmArea &area : std::as_const(m_areas)) {
        auto *chip = new QPushButton(QString::number(area.areaNumber()) + kZoneSeparator + area.name(), card);
        chip->setObjectName(QStringLiteral("areaChip"));
        chip->setCheckable(true);
        chip->setStyleSheet(chipStyle);
        // Set before the connection below, so showing the areas resolved from the file does not
        // mark them as changed by hand.
        chip->setChecked(row.areaIds.contains(area.id()));
        const QString id = area.id();
        connect(chip, &QPushButton::toggled, this, [this, index, id](bool on) {
            if (index >= m_rows.size())
                return;
            Row &target = m_rows[index];
            if (on && !target.areaIds.contains(id))
                target.areaIds.append(id);
            else if (!on)
                target.areaIds.removeAll(id);
            // Makes `save` write the chips even without an areas column. Switching a chip on and
            // off again still counts as a change.
            target.chipsChanged = true;
        });
        // The count before adding is the new chip's position: the eighth area has position 7 and
        // lands in row 1, column 1, both counted from 0.
        const int at = chips->count();
        chips->addWidget(chip, at / 6, at % 6);
    }
    second->addWidget(
        field(QStringLiteral("rowNotes"), QStringLiteral("Note"), row.notes, &Row::notes, &Row::notesEdited), 1,
        Qt::AlignTop);
    column->addLayout(second);
    return card;
}

// Discards the whole content and builds it again from the members, so whatever must survive has to
// be stored in them and not just in a widget. Scroll position and keyboard focus are lost.
void AlarmZoneImportPage::redraw()
{
    if (m_content) {
        // Out of the page at once, deleted later: a control in it may be what asked for this.
        m_bodyLayout->removeWidget(m_content);
        // Without a parent the old content counts as a top-level window, so it has to stay hidden
        // until it is deleted.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    const auto self = m_scope.self(this);
    const QColor onHighlight = palette().color(QPalette::HighlightedText);
    // Empty headers mean that no file has been loaded yet, as `read` refuses to store such a
    // result. Only the button for choosing a file is shown then.
    if (m_headers.isEmpty()) {
        auto *choose = new QPushButton(sectionIcon(SectionIcon::Upload, onHighlight),
                                       translateUiLiteral(QStringLiteral("Scegli CSV / TXT")), content);
        choose->setObjectName(QStringLiteral("chooseFile"));
        choose->setMinimumHeight(44);
        choose->setStyleSheet(QStringLiteral("QPushButton#chooseFile { background: palette(highlight);"
                                             " color: palette(highlighted-text); border: none; border-radius: 20px;"
                                             " padding: 0 20px; font-weight: 600; }"));
        // A QCoro task starts at once and runs on when the returned object is dropped, so the
        // handler need not wait. Nobody awaits it here, which is why `pick` reports its own
        // errors.
        connect(choose, &QPushButton::clicked, this, [self] {
            if (self)
                self->pick();
        });
        layout->addWidget(choose, 0, Qt::AlignCenter);
        m_content = content;
        m_bodyLayout->addWidget(content, 1);
        return;
    }

    auto *choosers = new QHBoxLayout;
    for (int target = 0; target < kTargets; ++target) {
        auto *pair = new QVBoxLayout;
        pair->addWidget(Text::plain(kChooserLabels[target], content));
        auto *box = new QComboBox(content);
        box->setObjectName(QString::fromLatin1(kChooserNames[target]));
        box->setAccessibleName(kChooserLabels[target]);
        box->addItem(translateUiLiteral(QStringLiteral("Ignora")));
        for (const QString &header : std::as_const(m_headers))
            box->addItem(header, header);
        const std::optional<QString> &chosen = m_columns[target];
        // Entry 0 is "Ignora", so each header sits one further down: the header at index 1 is
        // entry 2. A choice not found among the headers gives -1 + 1 = 0 and also shows "Ignora".
        box->setCurrentIndex(chosen ? m_headers.indexOf(*chosen) + 1 : 0);
        // `activated` fires only when the user picks an entry. A signal that also reacts to
        // `setCurrentIndex` could lead from a change made in code back into `map` and another
        // redraw.
        connect(box, &QComboBox::activated, this, [self, box, target](int index) {
            if (!self)
                return;
            // The header is read out before `map` is called, because the redraw in there takes
            // this very box out of the page.
            const QString header = box->itemData(index).toString();
            self->map(Target(target), index == 0 ? std::nullopt : std::optional<QString>(header));
        });
        m_choosers[target] = box;
        pair->addWidget(box);
        choosers->addLayout(pair, 1);
    }
    layout->addLayout(choosers);

    const QStringList missing = unresolvedAreaTokens();
    if (!missing.isEmpty()) {
        auto *card = new QFrame(content);
        card->setObjectName(QStringLiteral("missingAreasCard"));
        card->setProperty("morvaneRole", QStringLiteral("card"));
        auto *row = new QHBoxLayout(card);
        auto *texts = new QVBoxLayout;
        auto *heading = new Text(QString(), textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                 Text::Overflow::Clip, 0, card);
        heading->setObjectName(QStringLiteral("missingAreasTitle"));
        // Only the fixed part goes through translation; the count is put in front of it, as in "3
        // area/e del file non esistono ancora".
        heading->setPlainText(QString::number(missing.size())
                              + translateUiLiteral(QStringLiteral(" area/e del file non esistono ancora")));
        texts->addWidget(heading);
        auto *list = Text::plain(missing.join(QStringLiteral(", ")), TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter,
                                 Text::Overflow::Clip, 0, card);
        list->setObjectName(QStringLiteral("missingAreasList"));
        list->setWordWrap(true);
        texts->addWidget(list);
        row->addLayout(texts, 1);
        auto *create = new QPushButton(translateUiLiteral(QStringLiteral("Crea")), card);
        create->setObjectName(QStringLiteral("createAreas"));
        create->setStyleSheet(QStringLiteral("QPushButton#createAreas { background: palette(highlight);"
                                             " color: palette(highlighted-text); border: none; border-radius: 16px;"
                                             " padding: 8px 18px; font-weight: 600; }"));
        connect(create, &QPushButton::clicked, this, [self] {
            if (self)
                self->createMissingAreas();
        });
        row->addWidget(create);
        layout->addWidget(card);
    }

    auto *switchRow = new QHBoxLayout;
    switchRow->addWidget(new Text(QStringLiteral("Aggiorna zone esistenti con lo stesso numero"), content), 1);
    auto *toggle = new SwitchToggle(content);
    toggle->setObjectName(QStringLiteral("updateExisting"));
    toggle->setAccessibleName(translateUiLiteral(QStringLiteral("Aggiorna zone esistenti con lo stesso numero")));
    // The setting is held in `m_updateExisting`, so it survives redraws and a change of file.
    toggle->setChecked(m_updateExisting);
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_updateExisting = on; });
    m_updateSwitch = toggle;
    switchRow->addWidget(toggle);
    layout->addLayout(switchRow);

    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("zoneRows"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the list as wide as the visible area. With the horizontal scroll bar off, anything
    // wider would be out of reach, hence the wrapped chips in the cards.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent, since `setWidget` below hands it over to the scroll area.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("zoneRowsBody"));
    // The selector by object name limits the transparent background to this widget; a bare rule
    // would pass on to the cards inside it.
    list->setStyleSheet(QStringLiteral("QWidget#zoneRowsBody { background: transparent; }"));
    auto *cards = new QVBoxLayout(list);
    cards->setSpacing(8);
    for (int i = 0; i < m_rows.size(); ++i)
        cards->addWidget(rowCard(i, list));
    // Takes up the spare height, so a few cards stay at the top instead of being stretched over
    // the page.
    cards->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *change = new QPushButton(QIcon(iconPixmap(QStringLiteral("folder"), palette().color(QPalette::ButtonText), 18)),
                                   translateUiLiteral(QStringLiteral("Cambia file")), content);
    change->setObjectName(QStringLiteral("changeFile"));
    change->setMinimumHeight(40);
    connect(change, &QPushButton::clicked, this, [self] {
        if (self)
            self->pick();
    });
    buttons->addWidget(change);
    auto *save = new QPushButton(QIcon(iconPixmap(QStringLiteral("save"), onHighlight, 18)), translateUiLiteral(m_saving ? QStringLiteral("Importazione...")
                                                             : QStringLiteral("Importa zone")),
                                 content);
    save->setObjectName(QStringLiteral("importZones"));
    save->setMinimumHeight(40);
    // A redraw during a running import makes a new button, so its label and enabled state are both
    // taken from `m_saving`.
    save->setEnabled(!m_saving);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    save->setStyleSheet(
        QStringLiteral("QPushButton#importZones { background: %1; color: %2; border: none; border-radius: 20px;"
                       " padding: 0 18px; font-weight: 600; } QPushButton#importZones:disabled { background: %3;"
                       " color: %4; }")
            .arg(theme.primary.name(), theme.onPrimary.name(), theme.divider.name(), theme.onSurface.name()));
    connect(save, &QPushButton::clicked, this, [self] {
        if (self)
            self->save();
    });
    // `save` changes and restores the button through this pointer, so it has to name the one
    // currently shown.
    m_saveButton = save;
    buttons->addWidget(save);
    layout->addLayout(buttons);

    m_content = content;
    m_bodyLayout->addWidget(content, 1);
}
