/*
 * Looks up keyed texts in a table compiled into the program. A call to tr() takes the language
 * from the current locale scope and passes it to messageText(), which finds the row by its
 * identifier, turns the language code into a column and builds a QString from that cell. Nothing
 * is cached, so a widget gets the new language simply by calling again after a change. A new
 * language needs a wider array, a text in each row and an entry in languageColumn().
 */
#include "l10n/app_messages.h"

#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"

#include <QHash>

#include <array>

namespace {

// One message in its four languages. The position in `texts` is the only link to a language, so it
// must agree with the numbers in languageColumn(). A row with a fifth text does not compile, but
// one with only three does: the last pointer is then null and German shows an empty text.
struct MessageRow
{
    const char16_t *id;
    std::array<const char16_t *, 4> texts; // it, en, fr, de
};

// The two slogans are our own; the rest is the fixed wording of these screens.
constexpr MessageRow kMessages[] = {
    {u"loginTitle", {u"Accedi al tuo account", u"Sign in to your account", u"Connectez-vous à votre compte", u"Bei Ihrem Konto anmelden"}},
    {u"loginSubtitle", {u"Sicurezza, controllo e informazioni sempre con te", u"Security, control and information always with you",
                        u"Sécurité, contrôle et informations toujours avec vous", u"Sicherheit, Kontrolle und Informationen immer dabei"}},
    {u"email", {u"Email", u"Email", u"E-mail", u"E-Mail"}},
    {u"password", {u"Password", u"Password", u"Mot de passe", u"Passwort"}},
    {u"signIn", {u"Accedi", u"Sign in", u"Se connecter", u"Anmelden"}},
    {u"or", {u"OPPURE", u"OR", u"OU", u"ODER"}},
    {u"createCompany", {u"Crea account azienda", u"Create company account", u"Créer un compte entreprise", u"Firmenkonto erstellen"}},
    {u"currentServer", {u"Server attuale", u"Current server", u"Serveur actuel", u"Aktueller Server"}},
    {u"smartSolutions", {u"SOLUZIONI INTELLIGENTI PER LA SICUREZZA", u"SMART SECURITY SOLUTIONS",
                         u"SOLUTIONS DE SÉCURITÉ INTELLIGENTES", u"INTELLIGENTE SICHERHEITSLÖSUNGEN"}},
    {u"technology", {u"TECNOLOGIA", u"TECHNOLOGY", u"TECHNOLOGIE", u"TECHNOLOGIE"}},
    {u"people", {u"PERSONE", u"PEOPLE", u"PERSONNES", u"MENSCHEN"}},
    {u"value", {u"VALORE", u"VALUE", u"VALEUR", u"WERT"}},
    {u"tomorrow", {u"PROTEGGIAMO IL VOSTRO DOMANI", u"PROTECTING YOUR TOMORROW", u"NOUS PROTÉGEONS VOTRE AVENIR",
                   u"WIR SCHÜTZEN IHR MORGEN"}},
    {u"missingCredentials", {u"Inserisci email e password", u"Enter email and password",
                             u"Saisissez votre e-mail et votre mot de passe", u"E-Mail und Passwort eingeben"}},
    {u"loginError", {u"Errore durante l’accesso", u"Error while signing in", u"Erreur lors de la connexion", u"Fehler bei der Anmeldung"}},
    {u"dashboardTagline", {u"Impianti, clienti e interventi sotto controllo", u"Systems, customers and service calls under control",
                           u"Installations, clients et interventions sous contrôle", u"Anlagen, Kunden und Einsätze im Griff"}},
    {u"home", {u"Home", u"Home", u"Accueil", u"Start"}},
    {u"modules", {u"Moduli", u"Modules", u"Modules", u"Module"}},
    {u"customers", {u"Clienti", u"Customers", u"Clients", u"Kunden"}},
    {u"systems", {u"Impianti", u"Systems", u"Installations", u"Anlagen"}},
    {u"vault", {u"Autorizzazioni", u"Authorizations", u"Autorisations", u"Berechtigungen"}},
    {u"interventions", {u"Interventi", u"Interventions", u"Interventions", u"Einsätze"}},
    {u"documents", {u"Documenti", u"Documents", u"Documents", u"Dokumente"}},
    {u"technicians", {u"Utenti", u"Users", u"Utilisateurs", u"Benutzer"}},
    {u"log", {u"Log", u"Log", u"Journal", u"Protokoll"}},
    {u"logout", {u"Esci", u"Sign out", u"Déconnexion", u"Abmelden"}},
    {u"import", {u"Importa", u"Import", u"Importer", u"Importieren"}},
    {u"importCustomers", {u"Importa clienti", u"Import customers", u"Importer les clients", u"Kunden importieren"}},
    {u"importSystems", {u"Importa impianti", u"Import systems", u"Importer les installations", u"Anlagen importieren"}},
    {u"securityPeopleValue", {u"", u"", u"", u""}},
    {u"customersSubtitle", {u"Apri anagrafica clienti", u"Open customer records", u"Ouvrir les fiches clients", u"Kundenstammdaten öffnen"}},
    {u"interventionsSubtitle", {u"Agenda e attività operative", u"Schedule and operational activities",
                                u"Agenda et activités opérationnelles", u"Terminplan und operative Tätigkeiten"}},
    {u"documentsSubtitle", {u"Clienti e manualistica", u"Customers and manuals", u"Clients et documentation", u"Kunden und Dokumentation"}},
    {u"tagCustomers", {u"LE PERSONE AL CENTRO", u"PEOPLE AT THE CENTER", u"LES PERSONNES AU CENTRE", u"MENSCHEN IM MITTELPUNKT"}},
    {u"tagSystems", {u"TECNOLOGIA CHE PROTEGGE", u"TECHNOLOGY THAT PROTECTS", u"LA TECHNOLOGIE QUI PROTÈGE", u"TECHNOLOGIE, DIE SCHÜTZT"}},
    {u"tagVault", {u"INFORMAZIONI SEMPRE AL SICURO", u"INFORMATION ALWAYS SECURE", u"INFORMATIONS TOUJOURS PROTÉGÉES",
                   u"INFORMATIONEN IMMER GESCHÜTZT"}},
    {u"tagInterventions", {u"PIÙ EFFICIENZA OGNI GIORNO", u"MORE EFFICIENCY EVERY DAY", u"PLUS D’EFFICACITÉ CHAQUE JOUR",
                           u"JEDEN TAG EFFIZIENTER"}},
    {u"tagDocuments", {u"TUTTO A PORTATA DI MANO", u"EVERYTHING WITHIN REACH", u"TOUT À PORTÉE DE MAIN", u"ALLES GRIFFBEREIT"}},
    {u"tagTechnicians", {u"UTENTI E PERMESSI", u"USERS AND PERMISSIONS", u"UTILISATEURS ET AUTORISATIONS",
                         u"BENUTZER UND BERECHTIGUNGEN"}},
};

// Gives the index into MessageRow::texts, or -1 for a code without a column. The match is exact,
// so "de" gives 3 but "DE" and "de_DE" give -1. The hash is built once, on the first call.
int languageColumn(const QString &languageCode)
{
    static const QHash<QString, int> columns{
        {QStringLiteral("it"), 0}, {QStringLiteral("en"), 1}, {QStringLiteral("fr"), 2}, {QStringLiteral("de"), 3}};
    return columns.value(languageCode, -1);
}

// Walks the table from the top and stops at the first match, so a second row with the same
// identifier would never be shown. The view over row.id compares the characters without building a
// string for each row. The pointer returned stays valid for the whole run, because the table is
// static.
const MessageRow *findMessage(const QString &id)
{
    for (const MessageRow &row : kMessages) {
        if (id == QStringView(row.id))
            return &row;
    }
    return nullptr;
}

} // namespace

QString messageText(const QString &id, const QString &languageCode)
{
    const MessageRow *row = findMessage(id);
    if (!row)
        return id;
    // The -1 of an unknown code must not reach the array, so it becomes column 1, English. For
    // "signIn", "de" gives column 3 and "Anmelden", while "es" gives -1, then column 1 and "Sign
    // in".
    const int column = languageColumn(languageCode);
    return QString::fromUtf16(row->texts[column >= 0 ? column : 1]);
}

// The caller is not used: the language is the same for the whole process, and nothing is
// registered for later changes. Without a scope the text is English, whereas shownLanguage()
// answers Italian in that case, so a page using both would mix languages when no scope exists.
QString tr(const QObject *, const QString &id)
{
    const AppLocaleController *controller = AppLocaleScope::current();
    return messageText(id, controller ? controller->languageCode() : QStringLiteral("en"));
}
