/*
 * Shows the platform's log as a list whose rows are built on request. draw() turns the shared
 * console state into a list of row ids, and the list calls back into row() with an index when it
 * needs a widget. row() looks the id up again and reads the state afresh, so the ids and the state
 * must keep the same numbering. Entries go on to logCard(), which picks icon, colour and label
 * from the severity.
 */
#include "pages/platform/console_log_page.h"

#include "l10n/translate_ui_literal.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_state.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QVBoxLayout>

ConsoleLogPage::ConsoleLogPage(const ConsoleState &state)
    : ConsoleTab(state, QStringLiteral("consoleTab6"))
{
    makeRowList([this](int index, QWidget *parent) { return row(index, parent); });
}

void ConsoleLogPage::draw()
{
    const ConsoleState &c = state();
    // Rows: the intro, the count, the error when any, then the entries or, loaded, the empty notice.
    QStringList ids{QStringLiteral("intro"), QStringLiteral("count")};
    // The error stands above whatever entries the state holds, so a failed refresh doesn't hide
    // them.
    if (c.logsPart.error())
        ids.append(QStringLiteral("error"));
    // During a load with no entries yet, neither a notice nor an entry is listed, just the intro
    // and the count.
    if (c.logs.isEmpty() && !c.logsPart.isLoading())
        ids.append(QStringLiteral("empty"));
    // The id carries the entry's position, not its identity: three entries give log:0 to log:2,
    // and row() turns the number back into an index.
    for (int index = 0; index < c.logs.size(); ++index)
        ids.append(QStringLiteral("log:") + QString::number(index));
    const QStringList keys(ids.size(), QString());
    rows().setRows(ids, keys, keys);
}

QWidget *ConsoleLogPage::row(int row, QWidget *parent)
{
    if (row < 0 || row >= rows().rowCount())
        return nullptr;
    const ConsoleState &c = state();
    const QString &id = rows().rowId(row);
    QWidget *card = nullptr;
    if (id == QLatin1String("intro")) {
        card = console_parts::sectionIntro(
            QStringLiteral("history"), QStringLiteral("Log piattaforma"),
            QStringLiteral("Eventi tecnici della piattaforma separati dai contenuti aziendali. I log registrano "
                           "operazioni Developer, assistenza, diagnostica e release senza salvare dati dei "
                           "clienti."),
            this);
    } else if (id == QLatin1String("count")) {
        Text *count = Text::plain(QString::number(c.logs.size())
                                      + translateUiLiteral(QStringLiteral(" eventi caricati")),
                                  textStyleOf(13));
        count->setObjectName(QStringLiteral("consoleLogCount"));
        // The button keeps its own copy of the action, and the lambda drops the task the action
        // returns. The busy flag is read once here, so the button changes state when the row is
        // built again.
        card = console_parts::refreshRow(count, QStringLiteral("Aggiorna log"), QStringLiteral("consoleLogsRefresh"),
                                         c.logsPart.isLoading(), [run = c.actions.loadPlatformLogs] { run(); }, this);
    } else if (id == QLatin1String("error")) {
        Text *line = console_parts::composed(
            QStringLiteral("Log non disponibili: "), c.logsPart.error().value_or(QString()),
            textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
        line->setObjectName(QStringLiteral("consoleLogsError"));
        card = line;
    } else if (id == QLatin1String("empty")) {
        card = console_parts::noticeCard(QStringLiteral("consoleNoLogs"), QStringLiteral("history"),
                                         QStringLiteral("Nessun evento tecnico registrato"),
                                         QStringLiteral("I nuovi eventi Developer compariranno qui."), this);
    } else {
        // Skips the four characters of the prefix: "log:7" gives 7. The range check matters
        // because the state may hold fewer entries now than when draw() wrote the ids.
        const int index = QStringView(id).mid(4).toInt();
        if (index >= 0 && index < c.logs.size())
            card = logCard(c.logs.at(index));
    }
    if (!card)
        return nullptr;
    return placeRow(card, row, parent);
}

QWidget *ConsoleLogPage::logCard(const DeveloperPlatformLog &entry)
{
    static const QHash<QString, std::pair<QString, QString>> severities{
        {QStringLiteral("critical"), {QStringLiteral("shield"), QStringLiteral("CRITICO")}},
        {QStringLiteral("error"), {QStringLiteral("error"), QStringLiteral("ERRORE")}},
        {QStringLiteral("warning"), {QStringLiteral("info"), QStringLiteral("AVVISO")}},
        {QStringLiteral("debug"), {QStringLiteral("wrench"), QStringLiteral("DEBUG")}},
    };
    // A severity outside the table, "info" included, gets the info icon and the INFO label.
    const auto [icon, label] = severities.value(entry.severity(), {QStringLiteral("info"), QStringLiteral("INFO")});
    QFrame *card = cardFrame(QStringLiteral("consoleLogEntry"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    // Compares the label before translation, which is applied further down for display. Changing a
    // label in the table means changing it here too, or the icon loses its error colour.
    const bool severe = label == QLatin1String("CRITICO") || label == QLatin1String("ERRORE");
    layout->addWidget(
        iconLabel(icon, severe ? errorTextColor(MorvaneTheme::modeAt(this)) : palette().color(QPalette::Highlight), 24,
                  card),
        0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Text::plain(entry.message(), textStyleOf(14, QFont::DemiBold)));
    // First line: severity, source and event type, parted by bullets; second line: the local time,
    // left blank when the entry has none.
    Text *subtitle =
        Text::plain(translateUiLiteral(label) + QStringLiteral(" • ") + entry.source() + QStringLiteral(" • ")
                        + entry.eventType() + QLatin1Char('\n') + console_parts::localTime(entry.createdAt()),
                    textStyleOf(12));
    subtitle->setObjectName(QStringLiteral("consoleLogLines"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    return card;
}
