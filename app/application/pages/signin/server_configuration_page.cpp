/*
 * Lets the user choose between the cloud and a company server, and stores that choice for the next
 * start. Fields typed by hand, filled from an imported file or filled by a pairing code all meet
 * in selectedConfiguration(), which verify() and saveAndConnect() read. State lives in members
 * such as m_mode, m_advanced, m_saved and the status, and refresh() turns it into visible and
 * enabled widgets, so a handler changes the state first and then calls setStatus() or refresh().
 * The coroutines set a busy flag before waiting and check that the page still exists before
 * touching it again.
 */
#include "pages/signin/server_configuration_page.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "pages/log.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "screen/navigator.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStringDecoder>

#include <exception>
#include <utility>

namespace {


// Shown for whatever goes wrong in importConnection(), be it an unreadable, oversized or malformed
// file. The actual reason goes to the log.
const QString kImportFailure = QStringLiteral("File di connessione non valido. Richiedilo all’amministratore.");
// Likewise the one text for a failed redemption in connectByCode(). A failure of the save that
// follows is reported by saveAndConnect() in its own words.
const QString kPairingFailure =
    QStringLiteral("Collegamento non riuscito. Controlla la connessione e genera un nuovo codice in Morvane Server.");

// A button whose face is an icon and a translated label, so the label follows the language.
QPushButton *serverIconButton(const QString &objectName, const QString &iconName, const QColor &iconColor,
                              const QString &label, const QString &sheet)
{
    // Made without a parent; the layout the caller adds it to takes it over. The button text stays
    // empty because icon and label are separate child widgets.
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setStyleSheet(sheet);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addStretch();
    row->addWidget(iconLabel(iconName, iconColor, 18));
    auto *text = new Text(label, textStyleOf(14, QFont::DemiBold, iconColor), Qt::AlignLeft | Qt::AlignVCenter,
                          Text::Overflow::Ellipsis, 1);
    text->setObjectName(objectName + QStringLiteral("-label"));
    // Lets clicks on the label reach the button beneath it.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text);
    row->addStretch();
    // Wide enough for its whole label: an elided action name is no use.
    button->setMinimumWidth(row->sizeHint().width());
    // The button has no text of its own, so without this a screen reader would find no name for
    // it.
    button->setAccessibleName(label);
    return button;
}

} // namespace

// `configuration` is kept as the reference that saveAndConnect() compares the new choice with, to
// tell whether a restart is needed.
ServerConfigurationPage::ServerConfigurationPage(BackendConfiguration configuration, QWidget *parent)
    : QWidget(parent)
    , m_configuration(std::move(configuration))
{
    setObjectName(QStringLiteral("ServerConfigurationPage"));
    m_screens = new QStackedLayout(this);
    // The order fixes the indexes: the editor is 0 and shown first, the restart screen is 1, which
    // saveAndConnect() selects by number.
    m_screens->addWidget(buildEditor());
    m_screens->addWidget(buildRestartScreen());

    // Only a company server's data is put into the fields. In cloud mode they stay empty, as that
    // configuration comes from cloudConfiguration() and not from here.
    if (m_configuration.mode() == BackendMode::onPremise) {
        m_label->setText(m_configuration.label().value_or(QString()));
        m_url->setText(m_configuration.url());
        m_key->setText(m_configuration.publishableKey());
    }
    retranslate();
    // Has to follow both build calls: refresh() touches nearly every widget they create and gives
    // each its first visible, checked and enabled state.
    refresh();
}

// The fields hold a publishable key and a pairing code; they go with the page.
ServerConfigurationPage::~ServerConfigurationPage() = default;

// Stacks the title bar over a scroll area, so the way back stays in view while a tall card scrolls
// under it.
QWidget *ServerConfigurationPage::buildEditor()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *editor = new QWidget;
    editor->setObjectName(QStringLiteral("server-editor"));
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("server-title-bar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    m_back = new QPushButton;
    m_back->setObjectName(QStringLiteral("serverConfigurationBack"));
    m_back->setIcon(QIcon(iconPixmap(QStringLiteral("arrow_back"), theme.onSurface, 24)));
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(40, 40);
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; background: transparent; }"
                                         "QPushButton:hover { background: rgba(128,128,128,0.18); }"));
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->goBack();
    });
    barRow->addWidget(m_back);
    auto *title = new Text(QStringLiteral("Collega al server aziendale"), textStyleOf(20, QFont::Medium, theme.onSurface));
    title->setObjectName(QStringLiteral("server-title"));
    barRow->addWidget(title, 1);
    column->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("server-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("server-content"));
    content->setStyleSheet(QStringLiteral("#server-content { background: transparent; }"));
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(24, 16, 24, 24);
    // Remembered for updateMargins(), which changes the margins of this widget's layout when the
    // page is resized.
    m_cardHolder = content;
    auto *center = new QHBoxLayout;
    center->addStretch();
    // The card's stretch of 100 against the spacers' 0 lets it take the width first. Once it
    // reaches kMaxCardWidth the rest goes to the two spacers, which centre it.
    center->addWidget(buildCard(), 100);
    center->addStretch();
    contentColumn->addLayout(center);
    contentColumn->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    return editor;
}

// Creates the whole card in one pass, including parts that do not suit the current mode; refresh()
// decides afterwards what is shown. Each button is wired to one handler, and the handlers guard
// themselves against running twice.
QWidget *ServerConfigurationPage::buildCard()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("server-card"));
    card->setMaximumWidth(kMaxCardWidth);
    // HexArgb keeps the colours' alpha, which a plain name() would drop. The rule is tied to the
    // card's object name, so the widgets inside do not get its border.
    card->setStyleSheet(QStringLiteral("#server-card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(theme.card.name(QColor::HexArgb), theme.divider.name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(iconLabel(QStringLiteral("server"), theme.primary, 36), 0, Qt::AlignTop);
    auto *headerText = new QVBoxLayout;
    headerText->setSpacing(4);
    headerText->addWidget(new Text(QStringLiteral("Server Morvane"), textStyleOf(20, QFont::Bold, theme.onSurface)));
    headerText->addWidget(new Text(QStringLiteral("Scegli la connessione da utilizzare."), textStyleOf(14, QFont::Normal, theme.hintText)));
    header->addLayout(headerText, 1);
    layout->addLayout(header);

    auto *options = new QHBoxLayout;
    options->setSpacing(12);
    m_cloudOption = makeModeOption(QStringLiteral("server-mode-cloud"), QStringLiteral("cloud"),
                                   QStringLiteral("Morvane Cloud"), QStringLiteral("Gestito da Morvane"));
    m_onPremiseOption = makeModeOption(QStringLiteral("server-mode-on-premise"), QStringLiteral("server"),
                                       QStringLiteral("Server aziendale"), QStringLiteral("Morvane On-Premise"));
    connect(m_cloudOption, &QPushButton::clicked, this, [this] { selectMode(BackendMode::cloud); });
    connect(m_onPremiseOption, &QPushButton::clicked, this, [this] { selectMode(BackendMode::onPremise); });
    options->addWidget(m_cloudOption, 1);
    options->addWidget(m_onPremiseOption, 1);
    layout->addLayout(options);

    const QString filledSheet = QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }"
                                               "QPushButton:disabled { background: %2; }")
                                    .arg(theme.primary.name(), theme.divider.name(QColor::HexArgb));
    const QString outlinedSheet = QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; "
                                                 "border-radius: 10px; } QPushButton:disabled { border-color: %2; }")
                                      .arg(theme.primary.name(), theme.divider.name(QColor::HexArgb));

    m_onPremiseSection = new QWidget;
    m_onPremiseSection->setObjectName(QStringLiteral("server-on-premise"));
    auto *onPremise = new QVBoxLayout(m_onPremiseSection);
    onPremise->setContentsMargins(0, 4, 0, 0);
    onPremise->setSpacing(10);
    auto *instruction = new Text(QStringLiteral("In Morvane Server premi «Collega un dispositivo», poi inserisci qui il codice."),
                                 textStyleOf(14, QFont::Normal, theme.onSurface));
    instruction->setObjectName(QStringLiteral("server-pairing-instruction"));
    instruction->setWordWrap(true);
    onPremise->addWidget(instruction);
    m_code = addField(onPremise, QStringLiteral("server-code"), QStringLiteral("Codice temporaneo"));
    // The hints ask an on-screen keyboard for capitals. A hardware keyboard or a paste ignores
    // them, which the handler below makes up for.
    m_code->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // textEdited fires for the user's input and not for setText(), so the correction does not call
    // itself again, and codes set by the program would pass unchanged.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText() moves the cursor to the end. Putting it back lets someone correct the
            // middle of the code: typing "b" after the "A" of "AC" gives "ABC" with the cursor
            // still before the "C".
            const int cursor = m_code->cursorPosition();
            m_code->setText(upper);
            m_code->setCursorPosition(cursor);
        }
    });
    connect(m_code, &QLineEdit::returnPressed, this, [this] { connectByCode(); });
    m_pair = serverIconButton(QStringLiteral("server-pair"), QStringLiteral("link"), theme.onPrimary,
                              QStringLiteral("Collega al server aziendale"), filledSheet);
    connect(m_pair, &QPushButton::clicked, this, [this] { connectByCode(); });
    onPremise->addWidget(m_pair);

    m_advancedToggle = new QPushButton;
    m_advancedToggle->setObjectName(QStringLiteral("server-advanced-toggle"));
    m_advancedToggle->setFlat(true);
    m_advancedToggle->setCursor(Qt::PointingHandCursor);
    m_advancedToggle->setMinimumHeight(36);
    m_advancedToggle->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto *toggleRow = new QHBoxLayout(m_advancedToggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    m_advancedToggleText = new Text(QStringLiteral("Opzioni avanzate"), textStyleOf(14, QFont::DemiBold, theme.primary),
                                    Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    m_advancedToggleText->setObjectName(QStringLiteral("server-advanced-toggle-label"));
    m_advancedToggleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggleRow->addWidget(m_advancedToggleText);
    toggleRow->addStretch();
    connect(m_advancedToggle, &QPushButton::clicked, this, &ServerConfigurationPage::toggleAdvanced);
    onPremise->addWidget(m_advancedToggle);

    // Nested in the on-premise section, so it shows only when that mode is chosen and m_advanced
    // is set. Its fields exist and keep their texts while hidden, which connectByCode() relies on
    // when it fills them.
    m_advancedSection = new QWidget;
    m_advancedSection->setObjectName(QStringLiteral("server-advanced"));
    auto *advanced = new QVBoxLayout(m_advancedSection);
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->setSpacing(10);
    m_import = serverIconButton(QStringLiteral("server-import"), QStringLiteral("document"), theme.primary,
                                QStringLiteral("Importa connessione"), outlinedSheet);
    connect(m_import, &QPushButton::clicked, this, [this] { importConnection(); });
    advanced->addWidget(m_import);
    m_label = addField(advanced, QStringLiteral("server-label"), QStringLiteral("Nome server"));
    m_url = addField(advanced, QStringLiteral("server-url"), QStringLiteral("Indirizzo server"));
    m_url->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_key = addField(advanced, QStringLiteral("server-key"), QStringLiteral("Public / Anon Key"));
    // Masks the display only: text() still returns the real key, which selectedConfiguration()
    // reads.
    m_key->setEchoMode(QLineEdit::Password);
    auto *keyHelp = new Text(QStringLiteral("Mai usare la Service Role Key."), textStyleOf(12, QFont::Normal, theme.hintText));
    keyHelp->setObjectName(QStringLiteral("server-key-helper"));
    advanced->addWidget(keyHelp);
    onPremise->addWidget(m_advancedSection);
    layout->addWidget(m_onPremiseSection);

    m_statusRow = new QWidget;
    m_statusRow->setObjectName(QStringLiteral("server-status-row"));
    auto *statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(10);
    m_statusSpinner = new BusySpinner(18, theme.primary, nullptr, 2.0);
    m_statusSpinner->setObjectName(QStringLiteral("server-status-spinner"));
    statusLine->addWidget(m_statusSpinner, 0, Qt::AlignTop);
    m_statusText = new Text(QString(), textStyleOf(14, QFont::Normal, theme.onSurface));
    m_statusText->setObjectName(QStringLiteral("server-status"));
    m_statusText->setWordWrap(true);
    // Lets the user mark and copy an error message, for instance to pass it on.
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLine->addWidget(m_statusText, 1);
    layout->addWidget(m_statusRow);

    // "Verifica" and "Salva configurazione" sit in a widget of their own so that refresh() can
    // hide both at once: with pairing by code, saving follows by itself.
    m_actions = new QWidget;
    m_actions->setObjectName(QStringLiteral("server-actions"));
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(12);
    actions->addStretch();
    m_verify = serverIconButton(QStringLiteral("server-verify"), QStringLiteral("wifi"), theme.primary,
                                QStringLiteral("Verifica"), outlinedSheet);
    m_save = serverIconButton(QStringLiteral("server-save"), QStringLiteral("power"), theme.onPrimary,
                              QStringLiteral("Salva configurazione"), filledSheet);
    // The returned tasks are dropped on purpose: a QCoro task starts at once and runs on without
    // its Task object.
    connect(m_verify, &QPushButton::clicked, this, [this] { verify(); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveAndConnect(); });
    actions->addWidget(m_verify);
    actions->addWidget(m_save);
    layout->addWidget(m_actions);
    return card;
}

QPushButton *ServerConfigurationPage::makeModeOption(const QString &objectName, const QString &iconName,
                                                     const QString &title, const QString &subtitle)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *option = new QPushButton;
    option->setObjectName(objectName);
    // The two options are not in an exclusive group. refresh() sets both from m_mode, which keeps
    // one checked and the other not.
    option->setCheckable(true);
    option->setCursor(Qt::PointingHandCursor);
    option->setMinimumHeight(72);
    option->setAccessibleName(title);
    // The checked background is the primary colour with an alpha of 36 out of 255, about 14
    // percent, so the text on it stays readable. The thicker border marks the choice as well.
    option->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 12px; }"
                                         "QPushButton:checked { background: %2; border: 2px solid %3; }")
                              .arg(theme.divider.name(QColor::HexArgb),
                                   QColor(theme.primary.red(), theme.primary.green(), theme.primary.blue(), 36)
                                       .name(QColor::HexArgb),
                                   theme.primary.name()));
    auto *row = new QHBoxLayout(option);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(iconLabel(iconName, theme.primary, 26));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = new Text(title, textStyleOf(15, QFont::DemiBold, theme.onSurface));
    titleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *subtitleText = new Text(subtitle, textStyleOf(12, QFont::Normal, theme.hintText));
    subtitleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleText);
    texts->addWidget(subtitleText);
    row->addLayout(texts, 1);
    return option;
}

// Adds a caption and an input to `layout` and returns the input. The caption's name is derived
// from the field's: "server-url" gives "server-url-caption".
QLineEdit *ServerConfigurationPage::addField(QVBoxLayout *layout, const QString &objectName, const QString &label)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *caption = new Text(label, textStyleOf(13, QFont::Medium, theme.fieldLabel));
    caption->setObjectName(objectName + QStringLiteral("-caption"));
    layout->addWidget(caption);
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setMinimumHeight(44);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 10px; "
                                        "padding: 0 12px; color: %3; } QLineEdit:focus { border-color: %4; }"
                                        "QLineEdit:disabled { color: %5; }")
                             .arg(theme.inputFill.name(QColor::HexArgb), theme.enabledBorder.name(QColor::HexArgb),
                                  theme.onSurface.name(), theme.primary.name(), theme.hint.name()));
    layout->addWidget(field);
    // Ties the caption to its field, so that assistive technology can name the input by it.
    caption->setBuddy(field);
    return field;
}

// A dead end by design of its content: it has no button, and refresh() hides the editor's back
// button once m_saved is set. The stored choice takes effect at the next start.
QWidget *ServerConfigurationPage::buildRestartScreen()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *screen = new QWidget;
    screen->setObjectName(QStringLiteral("server-restart"));
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch();
    auto *icon = iconLabel(QStringLiteral("restart"), theme.primary, 64);
    icon->setObjectName(QStringLiteral("server-restart-icon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new Text(QStringLiteral("Configurazione salvata"), textStyleOf(22, QFont::Bold, theme.onSurface),
                           Qt::AlignHCenter | Qt::AlignVCenter);
    title->setObjectName(QStringLiteral("server-restart-title"));
    column->addWidget(title);
    auto *line = new Text(QStringLiteral("Chiudi e riapri Morvane per accedere al server selezionato."),
                          textStyleOf(15, QFont::Normal, theme.hintText), Qt::AlignHCenter | Qt::AlignVCenter);
    line->setObjectName(QStringLiteral("server-restart-line"));
    line->setWordWrap(true);
    column->addWidget(line);
    column->addStretch();
    return screen;
}

// Ignored while work is running, since a pairing or import sets m_mode itself when it ends, and
// after a save, when the choice is already stored.
void ServerConfigurationPage::selectMode(BackendMode mode)
{
    if (isBusy() || m_saved)
        return;
    m_mode = mode;
    // Clears a result that belonged to the other mode. The refresh() inside also sets the checked
    // state again, so clicking the option already selected leaves it checked although the button
    // toggled itself.
    setStatus(std::nullopt);
}

// Only shows or hides the section. Status and field contents stay, so values that were typed and
// then hidden are still used by selectedConfiguration().
void ServerConfigurationPage::toggleAdvanced()
{
    if (isBusy())
        return;
    m_advanced = !m_advanced;
    refresh();
}

// Builds the configuration from the current mode and fields. The result of validatePublicKey() is
// not used, so a refused key can reach the callers only as an exception; they call this inside
// their try blocks and show it as a status.
BackendConfiguration ServerConfigurationPage::selectedConfiguration() const
{
    if (m_mode == BackendMode::cloud)
        return BackendConfigurationService::cloudConfiguration();
    const QString url = BackendConfigurationService::normalizeUrl(m_url->text());
    BackendConfigurationService::validatePublicKey(m_key->text());
    // A blank name becomes no name: "  Sede  " is kept as "Sede", while three spaces give
    // std::nullopt rather than an empty label.
    const QString label = m_label->text().trimmed();
    return BackendConfiguration(BackendMode::onPremise, url, m_key->text().trimmed(),
                                label.isEmpty() ? std::nullopt : std::optional<QString>(label));
}

// Tries the selected server and reports the result without storing anything. Bad input and a
// failed request end in the same catch, as both surface as exceptions.
QCoro::Task<> ServerConfigurationPage::verify()
{
    if (isBusy())
        co_return;
    const auto self = m_scope.self(this);
    // Set before setStatus(), whose refresh() asks isBusy() to disable the controls and show the
    // spinner.
    m_checking = true;
    setStatus(QStringLiteral("Verifica connessione..."));
    BackendConfigurationService service;
    try {
        const BackendConfiguration selected = selectedConfiguration();
        const QJsonObject health = co_await service.verifyServer(selected.publishableKey(), selected.url());
        if (!self)
            co_return;
        // Going through QVariant also accepts a version sent as a number, for which
        // QJsonValue::toString() would give an empty string. A missing version ends up empty too
        // and is no error. "2.1" gives "Server raggiungibile. Auth 2.1.".
        const QString version = health.value(QStringLiteral("version")).toVariant().toString();
        // Cleared before setStatus(), so that the refresh() in it enables the controls again. The
        // same order is kept in the other handlers.
        m_checking = false;
        setStatus(QStringLiteral("Server raggiungibile. Auth "), version + QStringLiteral("."));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_checking = false;
        setStatus(QStringLiteral("Verifica non riuscita: "), errorText(error));
    }
}

// Checks the server, stores the configuration and then either leaves the page or switches to the
// restart screen. It runs from the save button and as the last step of connectByCode().
QCoro::Task<> ServerConfigurationPage::saveAndConnect()
{
    if (isBusy() || m_saved)
        co_return;
    const auto self = m_scope.self(this);
    m_saving = true;
    setStatus(QStringLiteral("Connessione al server selezionato..."));
    // A local service: a save whose check succeeded still stores after the page has gone.
    BackendConfigurationService service;
    try {
        // A snapshot: what is checked, stored and compared below is the same value, even if the
        // fields or the mode were to change during the waits.
        const BackendConfiguration selected = selectedConfiguration();
        // Checked here even if verify() has just succeeded, since the fields may have been edited
        // since. An exception skips the save, so a server that fails the check is not stored.
        co_await service.verifyServer(selected.publishableKey(), selected.url());
        if (selected.mode() == BackendMode::cloud)
            co_await service.saveCloud();
        else
            co_await service.saveOnPremise(selected.label(), selected.publishableKey(), selected.url());
        if (!self)
            co_return;
        m_saving = false;
        if (selected == m_configuration) {
            // Nothing changes at the next start, so no restart is needed.
            if (Navigator *navigator = Navigator::of(this)) {
                // pop() may end the page, so the coroutine returns right after it without touching
                // a member.
                navigator->pop();
                co_return;
            }
            // No Navigator to leave through: the page stays, drops the progress message and
            // becomes usable again.
            setStatus(std::nullopt);
            co_return;
        }
        // Nothing on this page sets it back. From here on selectMode(), saveAndConnect() and
        // connectByCode() return at once.
        m_saved = true;
        m_screens->setCurrentIndex(1);
        refresh();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_saving = false;
        setStatus(QStringLiteral("Connessione non riuscita: "), errorText(error));
    }
}

// Fills the fields from a connection file but neither contacts the server nor saves; the user
// looks at the address and then presses save.
QCoro::Task<> ServerConfigurationPage::importConnection()
{
    if (isBusy())
        co_return;
    const auto self = m_scope.self(this);
    // Busy already while the file dialog is open, so that no second dialog, check or save can be
    // started meanwhile.
    m_checking = true;
    refresh();
    try {
        const QString title = translateUiLiteral(QStringLiteral("Importa connessione"));
        const QStringList extensions{QStringLiteral("json")};
        const std::optional<QString> path = co_await Platform::fileSelector().openFile(title, extensions);
        if (!self)
            co_return;
        // No path means the user cancelled. That is no failure, so an earlier status message stays
        // as it was.
        if (!path) {
            m_checking = false;
            refresh();
            co_return;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(file.errorString());
        // Refused before reading: the limit is meant to keep a huge file out of memory.
        if (file.size() > BackendConfigurationService::kMaxConnectionFileLength)
            throw AppException(QStringLiteral("File di connessione troppo grande."));
        // Asks for one byte more than allowed, so that a file that grew after the size check, or
        // whose size was not known, shows itself by returning limit + 1 bytes and is refused.
        // Memory use stays bounded either way.
        const QByteArray bytes = file.read(BackendConfigurationService::kMaxConnectionFileLength + 1);
        if (bytes.size() > BackendConfigurationService::kMaxConnectionFileLength)
            throw AppException(QStringLiteral("File di connessione troppo grande."));
        // Stateless because the whole text arrives in a single call, with no further chunk to keep
        // state for.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy object; the conversion to QString does the work. hasError()
        // therefore has to be asked after this line, not before.
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            throw FormatException(QStringLiteral("not UTF-8"));
        // Parsed completely before a field is touched, so a refused file leaves mode and fields as
        // they were.
        const BackendConfiguration imported = BackendConfigurationService::importConnection(text);
        m_mode = BackendMode::onPremise;
        m_url->setText(imported.url());
        m_key->setText(imported.publishableKey());
        m_label->setText(imported.label().value_or(QString()));
        m_checking = false;
        // The save button named here is in view: the import button sits in the advanced section,
        // and refresh() shows the actions whenever that section is open.
        setStatus(QStringLiteral("Connessione importata. Controlla il server indicato e premi Salva configurazione."));
    } catch (const std::exception &error) {
        // The file's own text is never logged: it holds the server's key.
        qCInfo(lcSignin).noquote() << "connection file refused:" << logText(error);
        if (!self)
            co_return;
        m_checking = false;
        setStatus(kImportFailure);
    }
}

// Redeems the code for an address and key, then saves them in the same run. The code only has to
// be entered once, and no separate press on save is needed.
QCoro::Task<> ServerConfigurationPage::connectByCode()
{
    if (isBusy() || m_saved)
        co_return;
    const auto self = m_scope.self(this);
    m_checking = true;
    setStatus(QStringLiteral("Collegamento al server…"));
    BackendConfigurationService service;
    // Optional because it is filled inside the try block and used after it; the catch returns, so
    // beyond that point it holds a value.
    std::optional<BackendConfiguration> paired;
    try {
        paired = co_await service.redeemPairingCode(m_code->text());
    } catch (const std::exception &error) {
        qCInfo(lcSignin).noquote() << "pairing code not redeemed:" << logText(error);
        if (!self)
            co_return;
        m_checking = false;
        setStatus(kPairingFailure);
        co_return;
    }
    if (!self)
        co_return;
    // The result travels through the mode and the fields, as saveAndConnect() takes its input from
    // there. If that step fails, the values remain in the advanced fields for another try.
    m_mode = BackendMode::onPremise;
    m_url->setText(paired->url());
    m_key->setText(paired->publishableKey());
    m_label->setText(paired->label().value_or(QString()));
    // Has to be cleared before saveAndConnect(), which returns at once while isBusy() holds. That
    // function then sets its own flag and does its own check for the page, and nothing here
    // follows the wait.
    m_checking = false;
    refresh();
    co_await saveAndConnect();
}

// Literal and data are stored apart, so the label can translate the fixed sentence and append the
// server's or error's text unchanged. Without a message the data is dropped too, and the row
// disappears.
void ServerConfigurationPage::setStatus(std::optional<QString> message, QString data)
{
    m_status = message ? std::optional<QString>(*message + data) : std::nullopt;
    m_statusLiteral = message.value_or(QString());
    m_statusData = message ? data : QString();
    refresh();
}

// Derives the widgets' state from the members and changes none of them, so it can be called after
// any change and as often as needed.
void ServerConfigurationPage::refresh()
{
    const bool busy = isBusy();
    m_back->setVisible(!m_saved);
    // setChecked() emits toggled() but not clicked(), and selectMode() is connected to clicked(),
    // so this does not call back into it.
    m_cloudOption->setChecked(m_mode == BackendMode::cloud);
    m_onPremiseOption->setChecked(m_mode == BackendMode::onPremise);
    m_onPremiseSection->setVisible(m_mode == BackendMode::onPremise);
    m_advancedSection->setVisible(m_advanced);
    m_advancedToggleText->setText(m_advanced ? QStringLiteral("Nascondi opzioni avanzate")
                                             : QStringLiteral("Opzioni avanzate"));
    // The casts give the list a single element type. The mode options and the back button are left
    // out: selectMode() and toggleAdvanced() check isBusy() themselves, and the page can be left
    // while work is running.
    for (QWidget *control : {static_cast<QWidget *>(m_code), static_cast<QWidget *>(m_pair),
                             static_cast<QWidget *>(m_advancedToggle), static_cast<QWidget *>(m_import),
                             static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_url),
                             static_cast<QWidget *>(m_key), static_cast<QWidget *>(m_verify),
                             static_cast<QWidget *>(m_save)})
        control->setEnabled(!busy);
    // The spinner lives inside this row, so it appears only when the page is busy and a message is
    // set.
    m_statusRow->setVisible(m_status.has_value());
    m_statusSpinner->setVisible(busy);
    m_statusText->setText(m_statusLiteral, m_statusData);
    // Cloud mode has no code to pair with and always needs the buttons. For a company server they
    // show with the advanced options open; with those closed, pairing by code is the way in.
    m_actions->setVisible(m_mode == BackendMode::cloud || m_advanced);
}

// Sets the placeholders again, since a QLineEdit does not follow the language by itself. The
// example address reads the same in every language and skips translation.
void ServerConfigurationPage::retranslate()
{
    m_code->setPlaceholderText(translateUiLiteral(QStringLiteral("XXXX-XXXX-XXXX-XXXX")));
    m_label->setPlaceholderText(translateUiLiteral(QStringLiteral("Es. TREVA")));
    m_url->setPlaceholderText(QStringLiteral("https://morvane.azienda.it"));
}

// Qt sends LanguageChange when a translator is installed or removed. The base class gets the event
// in either case.
void ServerConfigurationPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ServerConfigurationPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMargins();
}

// Uses the page's own width. Below kNarrowWidth the margins are 12, 8, 12 and 12 from left to
// bottom; from there on 24, 16, 24 and 24, the values buildEditor() starts with.
void ServerConfigurationPage::updateMargins()
{
    const int side = width() < kNarrowWidth ? 12 : 24;
    if (auto *layout = qobject_cast<QVBoxLayout *>(m_cardHolder->layout()))
        layout->setContentsMargins(side, side == 12 ? 8 : 16, side, side);
}
