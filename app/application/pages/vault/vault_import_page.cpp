/*
 * Shows an import as one scrolling column that is built anew from the page's state: m_reading,
 * m_importing, m_error and m_preview. pickFile gets a table from the file service, has the import
 * service prepare a preview of it and stores that. importCodes counts the importable rows, asks
 * for confirmation, has them written and reports the result. Both are coroutines that change the
 * state and then call rebuild, and after each wait they check that the page still exists. A change
 * of language or palette goes through the same rebuild, so the column's widgets are not updated in
 * place.
 */
#include "pages/vault/vault_import_page.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/translate_ui_literal.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/imports/import_data_service.h"
#include "services/vault/vault_import_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// One row of the text table. The rows are matched to Label by position alone, so a new label needs
// its row at the same place. A row missing at the end would still compile and leave null pointers,
// which read as empty texts. The plain char16_t pointers let the whole table be constexpr.
struct LabelTexts
{
    // The initialisers below follow this order of languages; two swapped columns would compile and
    // show the wrong language.
    const char16_t *it;
    const char16_t *en;
    const char16_t *fr;
    const char16_t *de;
};

// By VaultImportPage::Label. The confirmation text holds "%1" where the count goes.
constexpr std::array<LabelTexts, static_cast<int>(VaultImportPage::Label::count)> kTexts{{
    {u"Importa codici tecnici", u"Import technical codes", u"Importer des codes techniques",
     u"Technische Codes importieren"},
    {u"Importazione automatica", u"Automatic import", u"Importation automatique", u"Automatischer Import"},
    {u"Morvane associa automaticamente ogni riga al cliente e al relativo impianto. Se l’associazione non è certa o il "
     u"cliente non ha un impianto identificabile, la riga non viene importata.",
     u"Morvane automatically matches each row to the customer and related system. If the match is uncertain or no "
     u"identifiable system exists, the row is not imported.",
     u"Morvane associe automatiquement chaque ligne au client et à son installation. Si l’association est incertaine "
     u"ou qu’aucune installation identifiable n’existe, la ligne n’est pas importée.",
     u"Morvane ordnet jede Zeile automatisch dem Kunden und der zugehörigen Anlage zu. Ist die Zuordnung unsicher oder "
     u"keine eindeutige Anlage vorhanden, wird die Zeile nicht importiert."},
    {u"Tutti i valori importati vengono salvati esclusivamente come “Codice tecnico”. Colonne consigliate: Cliente, "
     u"Partita IVA/Codice fiscale o Email, Impianto, Titolo, Codice tecnico, Username, Note.",
     u"All imported values are saved exclusively as “Technical code”. Recommended columns: Customer, VAT number/Tax "
     u"ID or Email, System, Title, Technical code, Username, Notes.",
     u"Toutes les valeurs importées sont enregistrées exclusivement comme « Code technique ». Colonnes recommandées : "
     u"Client, TVA/Identifiant fiscal ou E-mail, Installation, Titre, Code technique, Nom d’utilisateur, Notes.",
     u"Alle importierten Werte werden ausschließlich als „Technischer Code“ gespeichert. Empfohlene Spalten: Kunde, "
     u"USt-IdNr./Steuer-ID oder E-Mail, Anlage, Titel, Technischer Code, Benutzername, Notizen."},
    {u"Seleziona CSV / XLSX", u"Select CSV / XLSX", u"Sélectionner CSV / XLSX", u"CSV / XLSX auswählen"},
    {u"Scegli un altro file", u"Choose another file", u"Choisir un autre fichier", u"Andere Datei auswählen"},
    {u"File non importabile", u"File cannot be imported", u"Fichier non importable",
     u"Datei kann nicht importiert werden"},
    {u"Pronte", u"Ready", u"Prêtes", u"Bereit"},
    {u"Non associate", u"Unmatched", u"Non associées", u"Nicht zugeordnet"},
    {u"Duplicati", u"Duplicates", u"Doublons", u"Duplikate"},
    {u"Non valide", u"Invalid", u"Non valides", u"Ungültig"},
    {u"Riga", u"Row", u"Ligne", u"Zeile"},
    {u"Senza titolo", u"Untitled", u"Sans titre", u"Ohne Titel"},
    {u"Cliente", u"Customer", u"Client", u"Kunde"},
    {u"Impianto", u"System", u"Installation", u"Anlage"},
    {u"Tipo", u"Type", u"Type", u"Typ"},
    {u"Codice", u"Code", u"Code", u"Code"},
    {u"Utente", u"User", u"Utilisateur", u"Benutzer"},
    {u"Importa codici pronti", u"Import ready codes", u"Importer les codes prêts", u"Bereite Codes importieren"},
    {u"Nessun codice tecnico associato automaticamente a un impianto.",
     u"No technical code was automatically matched to a system.",
     u"Aucun code technique n’a été associé automatiquement à une installation.",
     u"Kein technischer Code wurde automatisch einer Anlage zugeordnet."},
    {u"Conferma importazione codici tecnici", u"Confirm technical-code import",
     u"Confirmer l’importation des codes techniques", u"Import technischer Codes bestätigen"},
    {u"Verranno importati %1 codici tecnici cifrati. Le righe senza associazione automatica certa a cliente e "
     u"impianto verranno ignorate.",
     u"%1 encrypted technical codes will be imported. Rows without a certain automatic customer and system match "
     u"will be skipped.",
     u"%1 codes techniques chiffrés seront importés. Les lignes sans association automatique certaine au client et à "
     u"l’installation seront ignorées.",
     u"%1 verschlüsselte technische Codes werden importiert. Zeilen ohne eindeutige automatische Kunden- und "
     u"Anlagenzuordnung werden übersprungen."},
    {u"Annulla", u"Cancel", u"Annuler", u"Abbrechen"},
    {u"Importa", u"Import", u"Importer", u"Importieren"},
    {u"Importazione completata", u"Import completed", u"Importation terminée", u"Import abgeschlossen"},
    {u"Importati", u"Imported", u"Importés", u"Importiert"},
    {u"Saltati", u"Skipped", u"Ignorés", u"Übersprungen"},
    {u"Errori", u"Errors", u"Erreurs", u"Fehler"},
    {u"Importazione non riuscita", u"Import failed", u"Échec de l’importation", u"Import fehlgeschlagen"},
    {u"Pronta", u"Ready", u"Prête", u"Bereit"},
    {u"Da verificare", u"To review", u"À vérifier", u"Zu prüfen"},
    {u"Non importata", u"Skipped", u"Ignorée", u"Übersprungen"},
    {u"Duplicato", u"Duplicate", u"Doublon", u"Duplikat"},
    {u"Non valida", u"Invalid", u"Non valide", u"Ungültig"},
}};

using Label = VaultImportPage::Label;

// What a row's status chip shows: its text, by label, and the name of its icon. The table below is
// indexed with the numeric value of VaultImportStatus, so its order must follow that enum.
struct Chip
{
    Label label;
    const char *icon;
};

// By the status's position.
constexpr Chip kChips[] = {
    {Label::chipReady, "check_circle"},     {Label::chipReview, "help"},   {Label::chipUnmatched, "link"},
    {Label::chipDuplicate, "content_copy"}, {Label::chipInvalid, "error"},
};

// Wraps by default, for texts that may be longer than a card is wide. The chips pass false to stay
// on one line.
Text *importPlainText(const QString &value, const TextStyle &style, bool wrap = true)
{
    Text *text = Text::plain(value, style);
    text->setWordWrap(wrap);
    return text;
}

} // namespace

// Builds the fixed frame, a title bar over a stack of two pages, and leaves the changing column to
// rebuild. Without a client both services use the process-wide one; the storage is handed on as
// given, null included.
VaultImportPage::VaultImportPage(Company company, std::optional<Customer> customer,
                                 std::optional<SecuritySystem> system, QWidget *parent, BackendClient *client,
                                 SecureStorage *storage)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_files(std::make_shared<ImportDataService>(client ? *client : BackendClient::instance()))
    , m_service(std::make_shared<VaultImportService>(client ? *client : BackendClient::instance(), storage))
{
    // Both services are handed to the scope before any task can start, because pickFile and
    // importCodes go on using them while they wait.
    m_scope.keep(m_files);
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("VaultImportPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_title = Text::plain(text(Label::title), textStyleOf(20, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                          Text::Overflow::Ellipsis, 1);
    m_title->setObjectName(QStringLiteral("vaultImportTitle"));
    outer->addWidget(sectionTopBar(m_title, this));

    // The stack's order matters: rebuild picks the pages by index, 0 for the progress page and 1
    // for the scroll area.
    m_stack = new QStackedWidget(this);
    auto *progress = new QWidget;
    auto *progressLayout = new QVBoxLayout(progress);
    auto *spinner = new BusySpinner(36, MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary);
    spinner->setObjectName(QStringLiteral("vaultImportProgress"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(progress);
    m_scroll = seeThroughScrollArea();
    m_stack->addWidget(m_scroll);
    outer->addWidget(m_stack, 1);
    // Comes last, as rebuild needs both m_stack and m_scroll. With no preview and no error yet,
    // the first column holds just the introduction.
    rebuild();
}

VaultImportPage::~VaultImportPage() = default;

// Compares the code as a whole, so "de" reads German while a longer form such as "de-AT" falls
// through to English. The table is read with at(), so passing Label::count throws
// std::out_of_range instead of reading past the end.
QString VaultImportPage::text(Label label, const QString &languageCode)
{
    const LabelTexts &entry = kTexts.at(static_cast<std::size_t>(label));
    if (languageCode == u"it")
        return QString::fromUtf16(entry.it);
    if (languageCode == u"fr")
        return QString::fromUtf16(entry.fr);
    if (languageCode == u"de")
        return QString::fromUtf16(entry.de);
    return QString::fromUtf16(entry.en);
}

// Falls back to Italian, not to English, when no locale scope is current.
QString VaultImportPage::text(Label label) const
{
    const QString code = AppLocaleScope::current() ? AppLocaleScope::of(this).languageCode() : QStringLiteral("it");
    return text(label, code);
}

// The texts and colours are fixed when the widgets are made, so a new language or palette needs
// the column built again. The title lies outside that column and gets its text separately.
void VaultImportPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        // A change event can arrive while the constructor is still running, before these members
        // are set; hence the two null checks.
        if (m_title)
            m_title->setPlainText(text(Label::title));
        if (m_stack)
            rebuild();
    }
    QWidget::changeEvent(event);
}

// Without a message host around the page the message is dropped silently.
void VaultImportPage::showMessage(const QString &message)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(message);
}

// Replaces the preview and clears an earlier error, so the two do not show together. If a file is
// being read at that moment, the progress page stays in front until the reading ends.
void VaultImportPage::setPreview(VaultImportPreview preview)
{
    m_preview = std::move(preview);
    m_error.reset();
    rebuild();
}

// Turns the current state into widgets: the introduction, then the error if there is one, then the
// summary, the row cards and the import button if there is a preview. It must be called after
// every change of the four state members, since nothing else brings the column up to date.
void VaultImportPage::rebuild()
{
    // While a file is read the old column stays as it is behind the spinner; pickFile calls
    // rebuild again when it is done.
    if (m_reading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("vaultImportContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildIntro());
    if (m_error)
        column->addWidget(buildError());
    if (m_preview) {
        column->addWidget(buildSummary());
        // Every row gets a card, also those that will not be imported, so the user can read why a
        // row is left out.
        for (const VaultImportRow &row : std::as_const(m_preview->rows))
            column->addWidget(buildRowCard(row));
        auto *importRow = new QHBoxLayout;
        importRow->addStretch(1);
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
        QPushButton *importButton = dialogButton(text(Label::importButton), QStringLiteral("vaultImportButton"),
                                                 QStringLiteral("primary"), content);
        importButton->setIcon(QIcon(iconPixmap(QStringLiteral("lock"), theme.onPrimary, 18)));
        // Off while an import runs, so a second click cannot start another one. The button is
        // enabled even when no row is ready; importCodes answers that case with a message.
        importButton->setEnabled(!m_importing);
        // The returned task is dropped: a QCoro task starts at once and runs on without an owner.
        // That is why importCodes has to check for itself whether the page still exists.
        connect(importButton, &QPushButton::clicked, this, [this] { importCodes(); });
        if (m_importing) {
            auto *spinner = new BusySpinner(18, theme.primary);
            spinner->setObjectName(QStringLiteral("vaultImportRunning"));
            importRow->addWidget(spinner);
        }
        importRow->addWidget(importButton);
        column->addLayout(importRow);
    }
    column->addStretch(1);
    // The old content may hold the button whose click got here: it goes once that click is done.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    // The scroll area owns the content from here on. Had the old content not been taken out first,
    // setWidget would delete it at once, in the middle of the click being handled.
    m_scroll->setWidget(content);
    m_stack->setCurrentIndex(1);
}

// The one card that is present in every state of the column. Its button offers another file once a
// preview is there, and is off during an import so that the rows being written are not replaced by
// a new pick.
QWidget *VaultImportPage::buildIntro()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("vaultImportIntro"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    column->addWidget(importPlainText(text(Label::heading), textStyleOf(18, QFont::DemiBold)));
    column->addWidget(importPlainText(text(Label::explanation), textStyleOf(14, QFont::Normal)));
    column->addWidget(importPlainText(text(Label::columnsHint), textStyleOf(13, QFont::Normal, theme.hintText)));
    QPushButton *pick = dialogButton(text(m_preview ? Label::pickAnother : Label::pick),
                                     QStringLiteral("vaultImportPick"), QStringLiteral("outlined"), card);
    pick->setIcon(QIcon(iconPixmap(QStringLiteral("upload_file"), theme.primary, 18)));
    pick->setEnabled(!m_importing);
    connect(pick, &QPushButton::clicked, this, [this] { pickFile(); });
    auto *row = new QHBoxLayout;
    row->addWidget(pick);
    row->addStretch(1);
    column->addLayout(row);
    return card;
}

// Reads m_error without a check, so it may be called only while an error is set, as rebuild does.
QWidget *VaultImportPage::buildError()
{
    const ThemeMode mode = MorvaneTheme::modeAt(this);
    QFrame *card = cardFrame(QStringLiteral("vaultImportError"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(iconLabel(QStringLiteral("error"), errorTextColor(mode), 26), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(importPlainText(text(Label::errorTitle), textStyleOf(15, QFont::DemiBold)));
    Text *message = importPlainText(*m_error, textStyleOf(13, QFont::Normal));
    message->setObjectName(QStringLiteral("vaultImportErrorText"));
    texts->addWidget(message);
    row->addLayout(texts, 1);
    return card;
}

// Needs m_preview to be set. Shows the file's name and a count for four of the statuses.
QWidget *VaultImportPage::buildSummary()
{
    QFrame *card = cardFrame(QStringLiteral("vaultImportSummary"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(importPlainText(m_preview->table.fileName, textStyleOf(15, QFont::Bold)));
    auto *chips = new QHBoxLayout;
    // Rows still to be reviewed have no count here, so the numbers can add up to less than the
    // table. Ten rows with 6 ready, 1 unmatched, 1 duplicate, 0 invalid and 2 to review show 6, 1,
    // 1 and 0, which makes 8.
    const std::pair<VaultImportStatus, Label> counted[] = {
        {VaultImportStatus::ready, Label::summaryReady},
        {VaultImportStatus::unmatched, Label::summaryUnmatched},
        {VaultImportStatus::duplicate, Label::summaryDuplicate},
        {VaultImportStatus::invalid, Label::summaryInvalid},
    };
    for (const auto &[status, label] : counted) {
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("vaultImportSummaryChip"));
        chip->setProperty("morvaneRole", QStringLiteral("card"));
        chip->setFrameShape(QFrame::StyledPanel);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(10, 4, 10, 4);
        chipRow->addWidget(
            importPlainText(text(label) + QStringLiteral(": ") + QString::number(m_preview->count(status)),
                            textStyleOf(13, QFont::DemiBold), false));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    return card;
}

// Shows one row of the table with its status, the service's explanation and the values found. It
// only reads the row and keeps no reference to it, so the card stays valid when the preview is
// replaced.
QWidget *VaultImportPage::buildRowCard(const VaultImportRow &row)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("vaultImportRowCard"));
    // All the cards share one object name; the row's number tells them apart.
    card->setProperty("rowNumber", row.rowNumber);
    auto *outer = new QHBoxLayout(card);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(12);
    // The same test that importCodes counts with, so the number in the confirmation equals the
    // number of cards with a check mark.
    const bool importable = row.canImport();
    outer->addWidget(iconLabel(importable ? QStringLiteral("check_circle") : QStringLiteral("close"),
                               importable ? theme.primary : theme.hintText, 24),
                     0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *head = new QHBoxLayout;
    // An untitled seventh row reads "Riga 7 · Senza titolo" in Italian.
    const QString title = row.title.isEmpty() ? text(Label::untitled) : row.title;
    head->addWidget(importPlainText(text(Label::row) + QLatin1Char(' ') + QString::number(row.rowNumber)
                                        + QStringLiteral(" · ") + title,
                                    textStyleOf(15, QFont::Bold)),
                    1);
    // There is no range check here: a status added to the enum needs its entry in kChips, or this
    // reads past the end of the table.
    const Chip &chipOf = kChips[static_cast<int>(row.status)];
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("vaultImportStatusChip"));
    chip->setProperty("morvaneRole", QStringLiteral("card"));
    chip->setFrameShape(QFrame::StyledPanel);
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 2, 8, 2);
    chipRow->addWidget(iconLabel(QString::fromLatin1(chipOf.icon), theme.onSurface, 16));
    chipRow->addWidget(importPlainText(text(chipOf.label), textStyleOf(12, QFont::DemiBold), false));
    head->addWidget(chip, 0, Qt::AlignTop);
    texts->addLayout(head);
    // The service's explanations are Italian; the whole ones have their rows in the literal table.
    texts->addWidget(importPlainText(translateUiLiteral(row.message), textStyleOf(13, QFont::Normal, theme.hintText)));
    // Adds one "label: value" line below the previous one, so the order of the calls is the order
    // on the card.
    const auto info = [&](Label label, const QString &value) {
        texts->addWidget(importPlainText(text(label) + QStringLiteral(": ") + value, textStyleOf(13, QFont::Normal)));
    };
    // A dash marks a customer or system that was not matched, so the line stays and the gap is
    // visible.
    info(Label::customer, row.customer ? row.customer->displayName() : QStringLiteral("—"));
    info(Label::system, row.system ? row.system->name() : QStringLiteral("—"));
    info(Label::type, row.credentialType);
    // The code goes through the service's mask before it is shown, so this card does not put the
    // raw value on screen.
    info(Label::code, VaultImportService::mask(row.value));
    // Unlike customer and system, a missing user name leaves its line out altogether.
    if (row.username)
        info(Label::user, *row.username);
    outer->addLayout(texts, 1);
    return card;
}

// Picks a file and prepares its preview, with the progress page shown for the whole time. A
// cancelled pick keeps the preview that was there; a failure keeps it too and shows the error
// above it.
QCoro::Task<> VaultImportPage::pickFile()
{
    // Both flags are tested, because a new preview must not arrive while another pick is open or
    // while rows are being written.
    if (m_reading || m_importing)
        co_return;
    // Becomes false once the page is gone. After each wait it must be tested before any member is
    // touched, also in the catch block, since the failure may arrive after the page was closed.
    const auto self = m_scope.self(this);
    // Set before the first wait, so that a second call made while the file dialog is open returns
    // at once.
    m_reading = true;
    m_error.reset();
    rebuild();
    try {
        auto picking = m_files->pickFile();
        std::optional<ImportTable> table = co_await std::move(picking);
        if (!self)
            co_return;
        // No table means that the user closed the dialog without choosing; that is not an error.
        if (table) {
            // The page's customer and system go along with the table. Either may be empty, as when
            // the page is opened for the whole company.
            auto preparing = m_service->prepare(m_company.id(), m_customer, m_system, std::move(*table));
            VaultImportPreview preview = co_await std::move(preparing);
            if (!self)
                co_return;
            // Stored only when the preparation has succeeded, so a file that cannot be read does
            // not cost the user the preview already on screen.
            m_preview = std::move(preview);
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = failureMessage(error);
    }
    // Reached after success, cancel and failure alike. The flag has to be cleared before rebuild,
    // which would otherwise stay on the progress page.
    m_reading = false;
    rebuild();
}

// Writes the ready rows after a confirmation and shows the result. With at least one code written
// the page closes and hands true to its opener; with none, or after a failure, it stays open with
// its preview so that the user can try again or pick another file.
QCoro::Task<> VaultImportPage::importCodes()
{
    if (!m_preview || m_importing)
        co_return;
    const auto self = m_scope.self(this);
    // Counted before asking, as the number goes into the question. With nothing to write the user
    // gets a message and no dialog.
    int ready = 0;
    for (const VaultImportRow &row : std::as_const(m_preview->rows))
        ready += row.canImport() ? 1 : 0;
    if (ready == 0) {
        showMessage(text(Label::nothingToImport));
        co_return;
    }
    ConfirmQuestion question;
    question.objectName = QStringLiteral("vaultImportConfirm");
    question.title = text(Label::confirmTitle);
    // Puts the count where the text has "%1": with 12 ready rows the Italian question begins
    // "Verranno importati 12 codici tecnici cifrati."
    question.text = text(Label::confirmText).arg(ready);
    question.cancelLabel = text(Label::cancel);
    question.actionLabel = text(Label::confirm);
    // The labels already come from the page's own table in the current language.
    question.labelsAsWritten = true;
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    // The page is tested first: it may have been closed while the question was open. A refusal
    // leaves everything as it was, since no state has changed yet.
    if (!self || !confirmed)
        co_return;
    // Set only after the confirmation. The rebuild then disables both buttons and puts a spinner
    // beside the import button.
    m_importing = true;
    rebuild();
    try {
        // The service gets all the rows, not just the ready ones, and its result tells how many
        // were imported, skipped or failed.
        auto importing = m_service->importRows(m_company.id(), m_preview->rows);
        const VaultImportResult result = co_await std::move(importing);
        if (!self)
            co_return;
        // Three lines of counts, then the first error messages. With 3 imported, 2 skipped and 7
        // errors the last count says 7, while only the first 5 messages follow, as kShownErrors
        // sets.
        QString body = text(Label::resultImported) + QStringLiteral(": ") + QString::number(result.imported)
                       + QLatin1Char('\n') + text(Label::resultSkipped) + QStringLiteral(": ")
                       + QString::number(result.skipped) + QLatin1Char('\n') + text(Label::resultErrors)
                       + QStringLiteral(": ") + QString::number(result.errors.size());
        if (!result.errors.isEmpty())
            body += QStringLiteral("\n\n") + result.errors.mid(0, kShownErrors).join(QLatin1Char('\n'));
        auto *dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("vaultImportResult"));
        auto *column = new QVBoxLayout(dialog);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(12);
        column->addWidget(importPlainText(text(Label::resultTitle), textStyleOf(18, QFont::DemiBold)));
        Text *message = importPlainText(body, textStyleOf(14, QFont::Normal));
        message->setObjectName(QStringLiteral("vaultImportResultText"));
        column->addWidget(message);
        QPushButton *ok =
            dialogButton(QStringLiteral("OK"), QStringLiteral("vaultImportResultOk"), QStringLiteral("text"), dialog);
        connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        column->addWidget(ok, 0, Qt::AlignRight);
        // Waits until the user has closed the result, so the page does not leave before the counts
        // were read.
        auto showing = showInWindowDialog(dialog);
        co_await std::move(showing);
        if (!self)
            co_return;
        // A single written code is enough to close the page, even if other rows failed. With none
        // written the code goes on to the end of the method and the page becomes usable again.
        if (result.imported > 0) {
            m_importing = false;
            if (Navigator *navigator = Navigator::of(this))
                navigator->pop(QVariant(true));
            co_return;
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A failed import is shown as a passing message and not stored in m_error, whose card
        // tells of a file that cannot be imported.
        showMessage(text(Label::failure) + QStringLiteral(": ") + failureMessage(error));
    }
    if (!self)
        co_return;
    // Gives the buttons back after a failure or an import that wrote nothing; the preview is still
    // the same.
    m_importing = false;
    rebuild();
}
