#include "l10n/app_messages.h"
#include "l10n/translate_ui_literal.h"
#include "runner/test_entry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <algorithm>

class LiteralTranslationTest : public QObject
{
    Q_OBJECT

    // The calls that put a text handed to them on screen, as the start of a pattern for their first argument.
    static QString showingCalls()
    {
        return QStringLiteral("\\b(?:setText|setEmptyText|showSnackBar|Text|setPlaceholderText|setToolTip|QPushButton|"
                              "setWindowTitle|setTitle|translateUiLiteral|translateUiPrefix|setLabelText|QCheckBox|"
                              "QRadioButton|addTab|QLabel|showMessage|setStatus|setError|setAccessibleName|showError)\\(\\s*");
    }

    // Literals that reach a call that shows them through a variable of their own: a local or
    // constant set to a literal (or to a choice between two) and later handed whole to such a call,
    // whatever the variable is named ("const QString line = QStringLiteral(...); setText(line);").
    static QStringList literalsThroughVariables(const QString &source)
    {
        static const QRegularExpression assigned(QStringLiteral(
            "\\b(?:const\\s+)?(?:QString|auto)\\s+(\\w+)\\s*=\\s*(?:[^;]*?\\?\\s*)?QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)"
            "(?:\\s*:\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\))?\\s*;"));
        QStringList literals;
        for (const QRegularExpressionMatch &match : assigned.globalMatch(source)) {
            const QString name = QRegularExpression::escape(match.captured(1));
            // Read up to the next variable of the same name: a later one is another text.
            const QRegularExpression again(QStringLiteral("\\b(?:QString|auto)\\s+") + name + QStringLiteral("\\s*="));
            const QRegularExpressionMatch next = again.match(source, match.capturedEnd());
            const QString scope = source.mid(match.capturedEnd(), next.hasMatch() ? next.capturedStart() - match.capturedEnd() : -1);
            const QRegularExpression use(showingCalls() + name + QStringLiteral("\\s*[,)]"));
            if (!use.match(scope).hasMatch())
                continue;
            for (int group = 2; group <= match.lastCapturedIndex(); ++group)
                if (!match.captured(group).isEmpty())
                    literals.append(match.captured(group));
        }
        return literals;
    }

    // The arguments of the call whose opening parenthesis ends at `from`, split at its top-level
    // commas (string literals read whole); empty when the call does not close.
    static QStringList callArguments(const QString &source, qsizetype from)
    {
        QStringList arguments;
        QString current;
        int depth = 0;
        for (qsizetype at = from; at < source.size(); ++at) {
            const QChar c = source.at(at);
            if (c == u'"') {
                qsizetype end = at + 1;
                while (end < source.size() && (source.at(end) != u'"' || source.at(end - 1) == u'\\'))
                    ++end;
                current += source.mid(at, end - at + 1);
                at = end;
                continue;
            }
            if (c == u'(' || c == u'[' || c == u'{')
                ++depth;
            if (c == u')' || c == u']' || c == u'}') {
                if (depth == 0) {
                    arguments.append(current);
                    return arguments;
                }
                --depth;
            }
            if (c == u',' && depth == 0) {
                arguments.append(current);
                current.clear();
                continue;
            }
            current += c;
        }
        return {};
    }

    // Literals handed to a helper of the file that shows its text parameter ("QLabel *heading(const
    // QString &text) { return new Text(text); }" called as heading(QStringLiteral("..."))).
    static QStringList literalsThroughParameters(const QString &source)
    {
        static const QRegularExpression definition(QStringLiteral("\\n[^\\n;{}]*?\\b(\\w+)\\(([^()]*)\\)\\s*(?:const\\s*)?\\n?\\{"));
        static const QRegularExpression textParameter(QStringLiteral("^(?:const\\s+)?QString\\s*&?\\s*(\\w+)$"));
        static const QRegularExpression literal(QStringLiteral("^\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*$"));
        QStringList literals;
        for (const QRegularExpressionMatch &match : definition.globalMatch(source)) {
            const QString function = match.captured(1);
            const QStringList parameters = match.captured(2).split(u',', Qt::SkipEmptyParts);
            const qsizetype end = source.indexOf(QStringLiteral("\n}\n"), match.capturedEnd());
            const QString body = source.mid(match.capturedEnd(), end < 0 ? -1 : end - match.capturedEnd());
            for (int index = 0; index < parameters.size(); ++index) {
                const QRegularExpressionMatch parameter = textParameter.match(parameters.at(index).trimmed());
                if (!parameter.hasMatch())
                    continue;
                const QRegularExpression shows(showingCalls() + QRegularExpression::escape(parameter.captured(1))
                                               + QStringLiteral("\\s*[,)]"));
                if (!shows.match(body).hasMatch())
                    continue;
                const QRegularExpression call(QStringLiteral("\\b") + QRegularExpression::escape(function) + QStringLiteral("\\("));
                for (const QRegularExpressionMatch &use : call.globalMatch(source)) {
                    const QStringList arguments = callArguments(source, use.capturedEnd());
                    if (index >= arguments.size())
                        continue;
                    const QRegularExpressionMatch given = literal.match(arguments.at(index));
                    if (given.hasMatch() && !given.captured(1).isEmpty())
                        literals.append(given.captured(1));
                }
            }
        }
        return literals;
    }

private slots:
    void translate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");

        QTest::newRow("italian keeps an exact key") << "Annulla" << "it" << "Annulla";
        QTest::newRow("italian keeps a composed message") << "Errore caricamento clienti: x" << "it"
                                                          << "Errore caricamento clienti: x";
        QTest::newRow("empty text") << "" << "en" << "";
        QTest::newRow("blank text keeps its blanks") << "  \t" << "de" << "  \t";

        QTest::newRow("exact en") << "Annulla" << "en" << "Cancel";
        QTest::newRow("exact fr") << "Annulla" << "fr" << "Annuler";
        QTest::newRow("exact de") << "Annulla" << "de" << "Abbrechen";
        QTest::newRow("trailing blank is no exact key") << "Annulla " << "en" << "Annulla ";
        QTest::newRow("leading blank is no exact key") << " Annulla" << "fr" << " Annulla";
        QTest::newRow("exact beats prefix en") << "Nessun cliente" << "en" << "No customers";
        QTest::newRow("exact beats prefix fr") << "Nessun cliente" << "fr" << "Aucun client";
        QTest::newRow("exact beats prefix de") << "Nessun cliente" << "de" << "Keine Kunden";
        QTest::newRow("exact key whose text looks like a prefix") << "Errore caricamento impianti" << "en"
                                                                  << "Error loading systems";
        QTest::newRow("key ending with a blank keeps it") << "Dispositivo registrato. " << "de" << "Gerät registriert. ";
        QTest::newRow("curly apostrophe key") << "Rimuovi dall’azienda" << "en" << "Remove from company";

        QTest::newRow("longest prefix en") << "Errore caricamento clienti: timeout" << "en"
                                           << "Error loading customers: timeout";
        QTest::newRow("longest prefix fr") << "Errore caricamento clienti: timeout" << "fr"
                                           << "Erreur de chargement des clients : timeout";
        QTest::newRow("longest prefix de") << "Errore caricamento clienti: timeout" << "de"
                                           << "Fehler beim Laden der Kunden: timeout";
        QTest::newRow("prefix without final blank") << "Errore caricamento dati:rete" << "fr"
                                                    << "Erreur de chargement des données :rete";
        QTest::newRow("sign-out prefix beats the short one en") << "Impossibile uscire: rete assente" << "en"
                                                                << "Unable to sign out: rete assente";
        QTest::newRow("sign-out prefix beats the short one de") << "Impossibile uscire: rete assente" << "de"
                                                                << "Abmelden nicht möglich: rete assente";
        // A prefix row never translates part of an Italian sentence: without a row of its own the
        // literal stays whole, in Italian; before data (a number, a name) the prefix is translated.
        QTest::newRow("sentence after a longer prefix stays italian") << "Errore caricamento fatture: rete" << "en"
                                                                      << "Errore caricamento fatture: rete";
        QTest::newRow("sentence after a word prefix stays italian") << "Impossibile aprire il file" << "en"
                                                                    << "Impossibile aprire il file";
        QTest::newRow("noun after no stays italian") << "Nessuna fattura" << "fr" << "Nessuna fattura";
        QTest::newRow("new form stays italian") << "Nuova fattura elettronica" << "en" << "Nuova fattura elettronica";
        QTest::newRow("number after a word prefix") << "Pagina 2" << "de" << "Seite 2";
        QTest::newRow("name after a word prefix") << "Modulo Clienti" << "en" << "Module Clienti";
        QTest::newRow("feminine no before a number") << "Nessuna 3" << "fr" << "Aucune 3";
        QTest::newRow("masculine no is not feminine") << "Nessun 3" << "fr" << "Aucun 3";
        QTest::newRow("prefix is case-sensitive") << "errore caricamento clienti: x" << "en"
                                                  << "errore caricamento clienti: x";
        QTest::newRow("prefix needs its blank") << "Errorecaricamento" << "en" << "Errorecaricamento";
        QTest::newRow("error text itself stays untranslated") << "Errore: Annulla" << "de" << "Fehler: Annulla";

        QTest::newRow("no row stays italian en") << "Fatture emesse" << "en" << "Fatture emesse";
        QTest::newRow("no row stays italian de") << "Fatture emesse" << "de" << "Fatture emesse";

        QTest::newRow("other language: exact stays italian") << "Annulla" << "es" << "Annulla";
        QTest::newRow("other language: english prefix") << "Errore caricamento clienti: x" << "es"
                                                        << "Error loading customers: x";
    }

    void translate()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(translateUiLiteral(text, language), expected);
    }

    // A failure's text as errorText gives it: our own message after its kind is translated by its
    // row, the kind stays; a server's or a library's text stays as it came.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own message en") << "Exception: Cliente non valido." << "en" << "Exception: Invalid customer.";
        QTest::newRow("format failure de") << "FormatException: Il file .xls è danneggiato o non supportato." << "de"
                                           << "FormatException: Die .xls-Datei ist beschädigt oder wird nicht unterstützt.";
        QTest::newRow("italian unchanged") << "Exception: Cliente non valido." << "it" << "Exception: Cliente non valido.";
        QTest::newRow("message without a row") << "Exception: duplicate key value" << "fr"
                                               << "Exception: duplicate key value";
        QTest::newRow("no part of a message") << "Bad state: Nessuna risposta dal relay" << "en"
                                              << "Bad state: Nessuna risposta dal relay";
        QTest::newRow("a library's text") << "socket closed" << "de" << "socket closed";
        QTest::newRow("data that happens to be a literal") << "Annulla" << "en" << "Annulla";
    }

    void failureTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(translateFailureText(text, language), expected);
    }

    // The scan follows a literal through a variable and through a helper's text parameter; a
    // variable of the same name set later, or a parameter the helper never shows, is not followed.
    void scanFollowsTextsThroughVariables()
    {
        const QString source = QStringLiteral(
            "\nvoid Page::build()\n{\n"
            "    const QString line = ready ? QStringLiteral(\"Pronto\") : QStringLiteral(\"In attesa\");\n"
            "    m_status->setText(line);\n"
            "    const QString label = item.title();\n"
            "    m_other->setText(label);\n"
            "    const QString label = QStringLiteral(\"Non mostrato\");\n"
            "    heading(QStringLiteral(\"Utenti attivi\"), QStringLiteral(\"teamHeading\"));\n"
            "    named(QStringLiteral(\"nome interno\"));\n"
            "}\n"
            "\nQLabel *heading(const QString &text, const QString &name)\n{\n"
            "    auto *label = new Text(text);\n    label->setObjectName(name);\n    return label;\n}\n"
            "\nvoid named(const QString &key)\n{\n    m_keys.append(key);\n}\n");
        QCOMPARE(literalsThroughVariables(source), (QStringList{"Pronto", "In attesa"}));
        QCOMPARE(literalsThroughParameters(source), QStringList{"Utenti attivi"});
    }

    // Guards the data file: a lost, doubled or half-filled row would silently
    // show Italian, and a row shadowed by the prefix rules would show a mix.
    void everyExactRowIsComplete()
    {
        QFile file(QStringLiteral(":/l10n/ui_literals.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
        QSet<QString> keys;
        const QStringList languages{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")};
        for (const QJsonValue &value : rows) {
            const QJsonArray row = value.toArray();
            QCOMPARE(row.size(), 4);
            const QString key = row.at(0).toString();
            QVERIFY2(!keys.contains(key), qPrintable(key));
            keys.insert(key);
            for (int column = 0; column < 3; ++column) {
                const QString text = row.at(column + 1).toString();
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
                QVERIFY2(text.endsWith(u' ') == key.endsWith(u' '), qPrintable(key));
                QCOMPARE(translateUiLiteral(key, languages.at(column)), text);
            }
        }
    }

    // Every literal the application hands whole to a call that shows it has a row: a missing row
    // would show Italian in every other language. Besides the calls that put text on screen, the
    // scan reads the helpers and fields that carry it there: our failures' messages (shown through
    // errorText), status and error lines, labels, buttons, and the titles, texts and empty states of
    // question and list setups. Literals joined to data with "+" are the prefix rows' business.
    void everyShownLiteralHasARow()
    {
        static const QRegularExpression shown(QStringLiteral(
            "\\b(?:setText|setEmptyText|showSnackBar|Text|setPlaceholderText|setToolTip|addAction|QPushButton|"
            "setWindowTitle|setTitle|translateUiLiteral|translateUiPrefix|setLabelText|QCheckBox|QRadioButton|addTab|"
            "QLabel|AppException|FormatException|StateException|showMessage|setStatus|setError|plain|label|labelled|"
            "plainLabel|addButton|setAccessibleName|errorPanel|showError|askToConfirm|setWhatsThis)"
            "\\(\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*[,)]"));
        static const QRegularExpression field(QStringLiteral(
            "\\.(?:title|text|label|emptyText|failurePrefix|message|confirmLabel|cancelLabel|subtitle|hint|placeholder|"
            "description)\\s*=\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*;"));
        // Texts kept in a member until the page draws them (its error, warning or status line), refusals
        // returned by a check, and both arms of a choice handed to the translation.
        static const QRegularExpression kept(QStringLiteral(
            "\\bm_[A-Za-z]*(?:[Ee]rror|[Ww]arning|[Mm]essage|[Ss]tatus|[Nn]otice)\\s*=\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*;"
            "|\\brefuse\\(\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*\\)"));
        static const QRegularExpression choice(QStringLiteral(
            "\\b(?:translateUiLiteral|showSnackBar|showMessage|Text|setText)\\([^;]*?\\?\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*:\\s*"
            "QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*\\)"));
        // Texts named for what they are before they reach the screen: a constant or a local whose
        // name says it holds a title, a message, an error...
        static const QRegularExpression named(QStringLiteral(
            "(?:\\bconst\\s+QString\\s+(?:\\w+::)?|(?<![.>\\w]))"
            "\\w*(?:[Tt]itle|[Tt]ext|[Ll]abel|[Mm]essage|[Ee]rror|[Ww]arning|[Hh]int|[Aa]ction|[Ss]tatus)\\w*"
            "\\s*=\\s*QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*;"));
        static const QRegularExpression identifier(QStringLiteral("^[a-z0-9_.\\-]+$"));
        static const QRegularExpression objectName(QStringLiteral("^[a-z]+[A-Z][A-Za-z0-9]*$"));
        static const QRegularExpression lowerCase(QStringLiteral("[a-zà-ù]"));
        static const QRegularExpression unicodeEscape(QStringLiteral("\\\\u([0-9A-Fa-f]{4})"));
        // Names and addresses that read the same in every language.
        const QSet<QString> untranslated{QStringLiteral("Morvane"), QStringLiteral("Morvane Identify AI"), QStringLiteral("Identify AI"),
                                         QStringLiteral("© OpenStreetMap contributors"),
                                         QStringLiteral("https://morvane.azienda.it"), QStringLiteral("PoE")};
        // Texts for developers, never a user's: failures of a programming mistake (no scope set, a
        // section action of the wrong kind), a pattern, and the detail of a malformed answer that
        // reaches the user only after a translated lead-in.
        const QSet<QString> developerOnly{
            QStringLiteral("^[0-9A-Fa-f]{12}$"), QStringLiteral("not UTF-8"), QStringLiteral("The answer is not UTF-8"),
            QStringLiteral("values is not an object"), QStringLiteral("values holds a value that is not a bool"),
            QStringLiteral("Nessuna lingua impostata."), QStringLiteral("Nessun tema impostato."),
            QStringLiteral("SectionAction is not a StandardSectionActions"),
            QStringLiteral("SectionAction is not a SectionViewAction"),
            QStringLiteral("SectionAction is not a MobileSectionMenu")};
        // Data, not a text on screen: the zone import template's header line, a stored check's title.
        const QSet<QString> notShown{QStringLiteral("Zona;Descrizione;Tipo;Aree;Note\n"),
                                     QStringLiteral("Controllo tecnico contrattuale")};
        struct ItalianOnly
        {
            QLatin1String path;
            const char *reason;
        };
        // Files and folders whose texts are shown as written, in Italian, in every language.
        const ItalianOnly italianOnly[]{
            {QLatin1String("/pages/communications/"), "the company chat, as its page in the browser shows it"},
            {QLatin1String("/widgets/communications/"), "the company chat's widgets"},
            {QLatin1String("/services/communications/"), "the chat's transfers and sessions: their texts reach only the chat"},
            {QLatin1String("/models/communications/"), "the chat's attachment rules: their texts reach only the chat"},
            {QLatin1String("/pages/tickets/"), "the customers' ticket pages, read by customers in Italian"},
            {QLatin1String("/pages/safe/"), "the password safe: its texts stay Italian in every language"},
            {QLatin1String("/services/safe/safe_import_"), "the safe's import: its texts reach only the safe page"},
            {QLatin1String("/services/safe/safe_recovery_flow.cpp"), "the safe's recovery: its texts reach only the safe page"},
            {QLatin1String("/models/safe/safe_import_"), "the safe's import plan: its texts reach only the safe page"},
            {QLatin1String("/pages/site_surveys/site_survey_estimate_request_page.cpp"),
             "the estimate request sheet: an internal document for the Italian administration, shown as printed"},
            {QLatin1String("/pdf/"), "the documents the application prints: reports and sheets are written in Italian"},
            {QLatin1String("/services/tickets/self_ticketing_service.cpp"),
             "the customers' ticket service: its texts reach only the customers' ticket pages"},
            {QLatin1String("/pages/calendar/calendar_shared_page.cpp"),
             "the shared appointments page: its texts are written for the company's administrators in Italian"},
            {QLatin1String("/pages/calendar/appointment_dialog.cpp"), "the shared appointments page's appointment dialog"},
            {QLatin1String("/pages/calendar/calendar_conflict_dialog.cpp"), "the shared appointments page's conflict dialog"},
            {QLatin1String("/models/calendar/calendar_event_text.cpp"),
             "how the shared appointments page and its conflict dialog write an event"},
            {QLatin1String("/pages/interventions/intervention_material_requests.cpp"),
             "the intervention's material requests panel: its texts stand as written, in Italian"},
            {QLatin1String("/pages/platform/developer_server_management_page.cpp"),
             "the operators' server list: its texts stand as written, in Italian"},
            {QLatin1String("/pages/account/home_layout_page.cpp"),
             "the home layout page: its texts stand as written, in Italian, not through the translation"},
            {QLatin1String("/pages/notifications/device_notifications_page.cpp"),
             "the device notifications page: its texts stand as written, in Italian, in every language"},
            {QLatin1String("/pages/calendar/calendar_connections_page.cpp"),
             "the linked calendars page: its texts are written for the company's administrators in Italian"},
            {QLatin1String("/pages/calendar/dav_connection_dialog.cpp"), "the linked calendars page's CalDAV dialog"},
            {QLatin1String("/pages/calendar/calendar_oauth_dialog.cpp"), "the linked calendars page's OAuth dialog"},
            {QLatin1String("/pages/calendar/calendar_dialog_parts.cpp"), "the parts the calendar's Italian dialogs share"},
            {QLatin1String("/pages/materials/material_request_dialog.cpp"),
             "the material request dialog: its texts are shown as written, not through the translation"},
        };
        QStringList missing;
        QDirIterator files(QStringLiteral(MORVANE_SOURCE_DIR "/app"), {QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        int seen = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            if (std::any_of(std::begin(italianOnly), std::end(italianOnly),
                            [&path](const ItalianOnly &entry) { return path.contains(entry.path); }))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Adjacent literals are one literal to the compiler: a long text split over lines is read whole.
            static const QRegularExpression adjacent(QStringLiteral("(?<!\\\\)\"\\s+\""));
            const QString source = QString::fromUtf8(file.readAll()).remove(adjacent);
            QStringList literals;
            for (const QRegularExpression *shape : {&shown, &field, &kept, &choice, &named})
                for (const QRegularExpressionMatch &match : shape->globalMatch(source))
                    for (int group = 1; group <= match.lastCapturedIndex(); ++group)
                        if (!match.captured(group).isEmpty())
                            literals.append(match.captured(group));
            literals.append(literalsThroughVariables(source));
            literals.append(literalsThroughParameters(source));
            for (QString literal : std::as_const(literals)) {
                literal.replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("\\\""), QStringLiteral("\""));
                for (QRegularExpressionMatch escape = unicodeEscape.match(literal); escape.hasMatch();
                     escape = unicodeEscape.match(literal))
                    literal.replace(escape.capturedStart(), escape.capturedLength(),
                                    QChar(char16_t(escape.captured(1).toUShort(nullptr, 16))));
                if (identifier.match(literal).hasMatch() || objectName.match(literal).hasMatch()
                    || !literal.contains(lowerCase) || untranslated.contains(literal) || developerOnly.contains(literal) || notShown.contains(literal))
                    continue;
                ++seen;
                if (!hasUiLiteralRow(literal))
                    missing.append(QFileInfo(file.fileName()).fileName() + QStringLiteral(": ") + literal);
            }
        }
        QVERIFY(seen > 900); // the scan still finds the application's literals
        missing.removeDuplicates();
        for (const QString &line : std::as_const(missing))
            qWarning().noquote() << "no row:" << line;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    void messages_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("italian") << "loginTitle" << "it" << "Accedi al tuo account";
        QTest::newRow("german") << "loginTitle" << "de" << "Bei Ihrem Konto anmelden";
        QTest::newRow("french") << "missingCredentials" << "fr" << "Saisissez votre e-mail et votre mot de passe";
        QTest::newRow("other language falls back to english") << "signIn" << "es" << "Sign in";
        QTest::newRow("unknown id is returned") << "noSuchMessage" << "de" << "noSuchMessage";
        QTest::newRow("empty message is a message, not a miss") << "securityPeopleValue" << "en" << "";
        QTest::newRow("ids are case-sensitive") << "LoginTitle" << "en" << "LoginTitle";
    }

    void messages()
    {
        QFETCH(QString, id);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(messageText(id, language), expected);
    }
};

MORVANE_TEST_GUILESS_MAIN(LiteralTranslationTest)
#include "literal_translation_test.moc"
