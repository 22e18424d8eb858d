#include "l10n/translate_ui_literal.h"

#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "utils/app_exception.h"
#include "utils/server_failure_text.h"

#include <QFile>
#include <QHash>
#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

struct PrefixRow
{
    QStringView it;
    QStringView en;
    QStringView fr;
    QStringView de;
};

// Stored order matters only for readers; the longest matching row wins.
constexpr std::array<PrefixRow, 47> kPrefixRows{{
    {u"Il server ha rifiutato la richiesta: ", u"The server refused the request: ", u"Le serveur a refusé la requête : ",
     u"Der Server hat die Anfrage abgelehnt: "},
    {u"Errore caricamento ", u"Error loading ", u"Erreur de chargement ", u"Fehler beim Laden "},
    {u"Errore salvataggio ", u"Error saving ", u"Erreur d’enregistrement ", u"Fehler beim Speichern "},
    {u"Errore eliminazione ", u"Error deleting ", u"Erreur de suppression ", u"Fehler beim Löschen "},
    {u"Errore download: ", u"Download error: ", u"Erreur de téléchargement : ", u"Download-Fehler: "},
    {u"Errore stampa: ", u"Print error: ", u"Erreur d’impression : ", u"Druckfehler: "},
    {u"Aggiornamento non riuscito: ", u"Update failed: ", u"Échec de la mise à jour : ", u"Update fehlgeschlagen: "},
    {u"Aggiornamento Morvane ", u"Morvane update ", u"Mise à jour Morvane ", u"Morvane-Update "},
    {u"Pagina ", u"Page ", u"Page ", u"Seite "},
    {u"Aggiunti ", u"Added ", u"Ajoutés ", u"Hinzugefügt: "},
    {u"Selezionati: ", u"Selected: ", u"Sélectionnés : ", u"Ausgewählt: "},
    {u"Senza cliente: ", u"Without customer: ", u"Sans client : ", u"Ohne Kunde: "},
    {u"Duplicati ignorati: ", u"Duplicates ignored: ", u"Doublons ignorés : ", u"Duplikate ignoriert: "},
    {u"Installata: ", u"Installed: ", u"Installée : ", u"Installiert: "},
    {u"Modulo ", u"Module ", u"Module ", u"Modul "},
    {u"Errore: ", u"Error: ", u"Erreur : ", u"Fehler: "},
    {u"Errore ", u"Error ", u"Erreur ", u"Fehler "},
    {u"Impossibile ", u"Unable to ", u"Impossible de ", u"Nicht möglich: "},
    {u"Nessun ", u"No ", u"Aucun ", u"Kein "},
    {u"Nessuna ", u"No ", u"Aucune ", u"Keine "},
    {u"Nuovo ", u"New ", u"Nouveau ", u"Neuer "},
    {u"Nuova ", u"New ", u"Nouvelle ", u"Neue "},
    {u"Modifica ", u"Edit ", u"Modifier ", u"Bearbeiten: "},
    {u"Elimina ", u"Delete ", u"Supprimer ", u"Löschen: "},
    {u"Impossibile aggiornare la password: ", u"Unable to update the password: ",
     u"Impossible de mettre à jour le mot de passe : ", u"Passwort kann nicht aktualisiert werden: "},
    {u"Impossibile uscire: ", u"Unable to sign out: ", u"Impossible de se déconnecter : ", u"Abmelden nicht möglich: "},
    {u"Impossibile cancellare: ", u"Unable to delete: ", u"Impossible de supprimer : ", u"Löschen nicht möglich: "},
    {u"Impossibile creare la richiesta: ", u"Unable to create the request: ", u"Impossible de créer la demande : ",
     u"Anfrage kann nicht erstellt werden: "},
    {u"Impossibile revocare l’accesso: ", u"Unable to revoke access: ", u"Impossible de révoquer l’accès : ",
     u"Zugriff kann nicht widerrufen werden: "},
    {u"Servizio assistenza non disponibile: ", u"Support service unavailable: ", u"Service d’assistance indisponible : ",
     u"Supportdienst nicht verfügbar: "},
    {u"Errore eliminazione cliente: ", u"Error deleting customer: ", u"Erreur lors de la suppression du client : ",
     u"Fehler beim Löschen des Kunden: "},
    {u"Errore caricamento dati:", u"Error loading data:", u"Erreur de chargement des données :",
     u"Fehler beim Laden der Daten:"},
    {u"Errore salvataggio impianto: ", u"Error saving system: ", u"Erreur d’enregistrement de l’installation : ",
     u"Fehler beim Speichern der Anlage: "},
    {u"Errore caricamento impianti: ", u"Error loading systems: ", u"Erreur de chargement des installations : ",
     u"Fehler beim Laden der Anlagen: "},
    {u"Errore apertura impianto: ", u"Error opening system: ", u"Erreur d’ouverture de l’installation : ",
     u"Fehler beim Öffnen der Anlage: "},
    {u"Errore caricamento azienda: ", u"Error loading company: ", u"Erreur de chargement de l’entreprise : ",
     u"Fehler beim Laden des Unternehmens: "},
    {u"Errore caricamento logo: ", u"Error loading logo: ", u"Erreur de chargement du logo : ",
     u"Fehler beim Laden des Logos: "},
    {u"Errore caricamento clienti: ", u"Error loading customers: ", u"Erreur de chargement des clients : ",
     u"Fehler beim Laden der Kunden: "},
    {u"Errore eliminazione clienti: ", u"Error deleting customers: ", u"Erreur de suppression des clients : ",
     u"Fehler beim Löschen der Kunden: "},
    {u"Errore salvataggio cliente: ", u"Error saving customer: ", u"Erreur d’enregistrement du client : ",
     u"Fehler beim Speichern des Kunden: "},
    {u"Errore caricamento controlli:", u"Error loading checks:", u"Erreur de chargement des contrôles :",
     u"Fehler beim Laden der Prüfungen:"},
    {u"Errore generazione rapportino: ", u"Error generating report: ", u"Erreur de génération du rapport : ",
     u"Fehler beim Erstellen des Berichts: "},
    {u"Errore avvio intervento: ", u"Error starting intervention: ", u"Erreur de démarrage de l’intervention : ",
     u"Fehler beim Starten des Einsatzes: "},
    {u"Errore aggiornamento profilo: ", u"Error updating profile: ", u"Erreur de mise à jour du profil : ",
     u"Fehler beim Aktualisieren des Profils: "},
    {u"Errore cambio password: ", u"Error changing password: ", u"Erreur de changement du mot de passe : ",
     u"Fehler beim Ändern des Passworts: "},
    {u"Registrazione Passkey non riuscita: ", u"Passkey registration failed: ",
     u"Échec de l’enregistrement de la Passkey : ", u"Passkey-Registrierung fehlgeschlagen: "},
    {u"Accesso Passkey non riuscito: ", u"Passkey sign-in failed: ", u"Échec de la connexion Passkey : ",
     u"Passkey-Anmeldung fehlgeschlagen: "},
}};

// Each row's Italian text and where its translations (en, fr, de) start in the table's text:
// only the one a lookup asks for is decoded, so that reading the table at start-up builds one
// string a row instead of four.
using ExactRows = QHash<QString, qsizetype>;

// Reads the built-in table: a JSON array of rows, each an array of four strings (it, en, fr, de).
// A reader for exactly that form, straight into the table: building a JSON document first and
// converting every value out of it cost several times more, and the sign-in page needs the table
// for its first frame.
class LiteralTableReader
{
public:
    explicit LiteralTableReader(QByteArrayView json, qsizetype from = 0)
        : m_begin(json.begin()), m_at(json.begin() + from), m_end(json.end())
    {
    }

    // Empty when the text is not of that form.
    std::optional<ExactRows> read()
    {
        ExactRows rows;
        rows.reserve(2048);
        if (!take('['))
            return std::nullopt;
        if (take(']'))
            return finish(std::move(rows));
        do {
            QString italian;
            if (!take('[') || !string(italian))
                return std::nullopt;
            const qsizetype translations = m_at - m_begin;
            for (int i = 0; i < 3; ++i) {
                if (!take(',') || !skipString())
                    return std::nullopt;
            }
            if (!take(']'))
                return std::nullopt;
            rows.insert(std::move(italian), translations);
        } while (take(','));
        if (!take(']'))
            return std::nullopt;
        return finish(std::move(rows));
    }

    // The translation in `column` (0 en, 1 fr, 2 de) of the row whose translations start here.
    std::optional<QString> translation(int column)
    {
        for (int i = 0; i < column; ++i) {
            if (!take(',') || !skipString())
                return std::nullopt;
        }
        QString text;
        if (!take(',') || !string(text))
            return std::nullopt;
        return text;
    }

private:
    std::optional<ExactRows> finish(ExactRows rows)
    {
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return rows;
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char wanted)
    {
        skipSpace();
        if (m_at == m_end || *m_at != wanted)
            return false;
        ++m_at;
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool unit(char16_t &out)
    {
        if (m_end - m_at < 4)
            return false;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(*m_at++);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        out = char16_t(value);
        return true;
    }

    // A JSON string; the runs between escapes are decoded from UTF-8 whole.
    bool string(QString &out)
    {
        if (!take('"'))
            return false;
        const char *run = m_at;
        while (m_at != m_end && *m_at != '"') {
            if (uchar(*m_at) < 0x20)
                return false;
            if (*m_at != '\\') {
                ++m_at;
                continue;
            }
            out += QString::fromUtf8(run, m_at - run);
            if (++m_at == m_end)
                return false;
            switch (*m_at++) {
            case '"': out += u'"'; break;
            case '\\': out += u'\\'; break;
            case '/': out += u'/'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            case 'u': {
                char16_t code = 0;
                if (!unit(code))
                    return false;
                out += QChar(code);
                break;
            }
            default:
                return false;
            }
            run = m_at;
        }
        if (m_at == m_end)
            return false;
        out += QString::fromUtf8(run, m_at - run);
        ++m_at;
        return true;
    }

    // Past a JSON string without building it: it ends at the first quote not escaped. Only the
    // Italian texts are checked whole when the table is read; a translation is checked when a
    // lookup reads it, and one that is not well formed leaves the Italian text shown.
    bool skipString()
    {
        if (!take('"'))
            return false;
        const char *const start = m_at;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(m_at, '"', m_end - m_at));
            if (!quote)
                return false;
            const char *escapes = quote;
            while (escapes != start && escapes[-1] == '\\')
                --escapes;
            m_at = quote + 1;
            if ((quote - escapes) % 2 == 0)
                return true;
        }
    }

    const char *m_begin;
    const char *m_at;
    const char *m_end;
};

// The exact rows ship as a resource compiled into the library; they are read
// once, on first use, and never change afterwards.
struct ExactTable
{
    QByteArray json;
    ExactRows rows;
};

const ExactTable &exactTable()
{
    static const ExactTable table = [] {
        QFile file(QStringLiteral(":/l10n/ui_literals.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("The built-in literal table is missing from the application library.");
        const QByteArray json = file.readAll();
        std::optional<ExactRows> rows = LiteralTableReader(json).read();
        if (!rows)
            qFatal("The built-in literal table is not an array of rows of four strings.");
        return ExactTable{json, std::move(*rows)};
    }();
    return table;
}

int exactColumn(const QString &languageCode)
{
    if (languageCode == u"en")
        return 0;
    if (languageCode == u"fr")
        return 1;
    if (languageCode == u"de")
        return 2;
    return -1;
}

QStringView prefixReplacement(const PrefixRow &row, const QString &languageCode)
{
    if (languageCode == u"fr")
        return row.fr;
    if (languageCode == u"de")
        return row.de;
    return row.en;
}

std::optional<QString> exactRow(const QString &text, const QString &languageCode)
{
    const int column = exactColumn(languageCode);
    if (column < 0)
        return std::nullopt;
    const ExactTable &table = exactTable();
    const auto it = table.rows.constFind(text);
    if (it == table.rows.cend())
        return std::nullopt;
    // Checked whole when the table was read.
    std::optional<QString> translation = LiteralTableReader(table.json, *it).translation(column);
    if (!translation || translation->isEmpty())
        return std::nullopt;
    return translation;
}

// A prefix row stands before data: after a colon anything may follow ("Errore: " + a server's
// message); after a plain word only data such as a number or a name does ("Pagina 2"), never the
// rest of an Italian sentence, which would show half translated ("New anagrafica cliente").
bool leadsData(QStringView prefix, const QString &text)
{
    if (prefix.trimmed().endsWith(u':'))
        return true;
    const QStringView rest = QStringView(text).mid(prefix.size());
    return rest.isEmpty() || !rest.front().isLower();
}

// The kinds our failures name before their message (errorText): the message after them is one of
// our own texts and is translated by its row; the kind is shown as it is.
constexpr std::array<QStringView, 3> kFailureKinds{u"Exception: ", u"FormatException: ", u"Bad state: "};

QString currentLanguage()
{
    const AppLocaleController *controller = AppLocaleScope::current();
    return controller ? controller->languageCode() : QStringLiteral("it");
}

} // namespace

QString translateUiLiteral(const QString &text, const QString &languageCode)
{
    if (const qsizetype mark = text.indexOf(kMeaningMark); mark >= 0) {
        if (languageCode != u"it")
            if (const std::optional<QString> exact = exactRow(text, languageCode))
                return *exact;
        return translateUiLiteral(text.left(mark), languageCode);
    }
    if (languageCode == u"it" || text.trimmed().isEmpty())
        return text;

    if (const std::optional<QString> exact = exactRow(text, languageCode))
        return *exact;

    const PrefixRow *best = nullptr;
    for (const PrefixRow &row : kPrefixRows) {
        if (text.startsWith(row.it) && (!best || row.it.size() > best->it.size()) && leadsData(row.it, text))
            best = &row;
    }
    if (best) {
        const QStringView replacement = prefixReplacement(*best, languageCode);
        QString result;
        result.reserve(replacement.size() + text.size() - best->it.size());
        result.append(replacement).append(QStringView(text).mid(best->it.size()));
        return result;
    }
    return text;
}

QString withMeaning(const QString &literal, const QString &meaning)
{
    return literal + kMeaningMark + meaning;
}

bool hasUiLiteralRow(const QString &literal)
{
    if (exactTable().rows.contains(literal))
        return true;
    return std::any_of(kPrefixRows.cbegin(), kPrefixRows.cend(), [&](const PrefixRow &row) { return row.it == literal; });
}

QString translateUiLiteral(const QString &text)
{
    return translateUiLiteral(text, currentLanguage());
}

QString translateUiPrefix(const QString &literal, const QString &data)
{
    return translateUiLiteral(literal) + translateFailureText(data, currentLanguage());
}

QString translateErrorMessage(const QString &message)
{
    const QString language = currentLanguage();
    const QString failure = translateFailureText(message, language);
    if (failure != message)
        return failure;
    return exactRow(message, language).value_or(message);
}

QString failureMessage(const std::exception &error)
{
    return translateErrorMessage(errorMessage(error));
}

QString translateFailureText(const QString &text, const QString &languageCode)
{
    if (languageCode == u"it")
        return text;
    for (QStringView kind : kFailureKinds) {
        if (!text.startsWith(kind))
            continue;
        const QString message = text.mid(kind.size());
        const QString server = translateServerFailure(message, languageCode);
        return kind.toString() + (server != message ? server : exactRow(message, languageCode).value_or(message));
    }
    return translateServerFailure(text, languageCode);
}

QString translateServerFailure(const QString &text, const QString &languageCode)
{
    using namespace ServerFailureText;
    if (languageCode == u"it")
        return text;
    for (QStringView sentence : {kUnreachable, kTimedOut, kServerError, kRefused}) {
        if (text == sentence)
            return exactRow(text, languageCode).value_or(text);
    }
    if (text.startsWith(kRefusedBecause)) {
        // Only our own lead-in is translated; the server's reason stays as it gave it.
        const QString lead = kRefusedBecause.toString();
        return translateUiLiteral(lead, languageCode) + text.mid(lead.size());
    }
    return text;
}

QLocale uiLocale()
{
    const AppLocaleController *controller = AppLocaleScope::current();
    return controller ? controller->locale() : QLocale(QLocale::Italian, QLocale::Italy);
}
