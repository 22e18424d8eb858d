#include "l10n/app_messages.h"
#include "l10n/translate_ui_literal.h"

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
        QTest::newRow("shorter prefix keeps the rest italian") << "Errore caricamento fatture: rete" << "en"
                                                               << "Error loading fatture: rete";
        QTest::newRow("prefix without final blank") << "Errore caricamento dati:rete" << "fr"
                                                    << "Erreur de chargement des données :rete";
        QTest::newRow("sign-out prefix beats the short one en") << "Impossibile uscire: rete assente" << "en"
                                                                << "Unable to sign out: rete assente";
        QTest::newRow("sign-out prefix beats the short one de") << "Impossibile uscire: rete assente" << "de"
                                                                << "Abmelden nicht möglich: rete assente";
        QTest::newRow("short prefix alone") << "Impossibile aprire il file" << "en" << "Unable to aprire il file";
        QTest::newRow("feminine no en") << "Nessuna fattura" << "en" << "No fattura";
        QTest::newRow("feminine no fr") << "Nessuna fattura" << "fr" << "Aucune fattura";
        QTest::newRow("masculine no is not feminine") << "Nessun preventivo" << "fr" << "Aucun preventivo";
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
    // would show Italian, or a mix through a prefix row ("No commessa presente."), in every
    // other language. Literals joined to data with "+" are the prefix rows' business.
    void everyShownLiteralHasARow()
    {
        static const QRegularExpression shown(QStringLiteral(
            "\\b(?:setText|setEmptyText|showSnackBar|Text|setPlaceholderText|setToolTip|addAction|QPushButton|"
            "setWindowTitle|setTitle|translateUiLiteral|translateUiPrefix|setLabelText|QCheckBox|QRadioButton|addTab|"
            "QLabel)\\(\\s*QStringLiteral\\(\"((?:[^\"\\\\]|\\\\.)*)\"\\)\\s*[,)]"));
        static const QRegularExpression identifier(QStringLiteral("^[a-z0-9_.\\-]+$"));
        static const QRegularExpression lowerCase(QStringLiteral("[a-zà-ù]"));
        // Names and addresses that read the same in every language.
        const QSet<QString> untranslated{QStringLiteral("Morvane"), QStringLiteral("Morvane Identify AI"),
                                         QStringLiteral("© OpenStreetMap contributors"),
                                         QStringLiteral("https://morvane.azienda.it")};
        // Pages that show their texts as written, in Italian, in every language: the company chat
        // (as its page in the browser does), the customers' ticket pages, and the estimate request
        // sheet (an internal document for the Italian administration, printed as it is shown).
        const QList<QLatin1String> italianOnly{QLatin1String("/pages/communications/"),
                                               QLatin1String("/widgets/communications/"),
                                               QLatin1String("/pages/tickets/"),
                                               QLatin1String("/pages/site_surveys/site_survey_estimate_request_page.cpp"),
                                               QLatin1String("/pdf/estimate_request_pdf_builder.cpp"),
                                               };
        QStringList missing;
        QDirIterator files(QStringLiteral(MORVANE_SOURCE_DIR "/app"), {QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        int seen = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            if (std::any_of(italianOnly.begin(), italianOnly.end(),
                            [&path](const QLatin1String &folder) { return path.contains(folder); }))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &match : shown.globalMatch(source)) {
                QString literal = match.captured(1);
                literal.replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("\\\""), QStringLiteral("\""));
                if (identifier.match(literal).hasMatch() || !literal.contains(lowerCase) || untranslated.contains(literal))
                    continue;
                ++seen;
                if (!hasUiLiteralRow(literal))
                    missing.append(QFileInfo(file.fileName()).fileName() + QStringLiteral(": ") + literal);
            }
        }
        QVERIFY(seen > 400); // the scan still finds the application's literals
        missing.removeDuplicates();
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

QTEST_GUILESS_MAIN(LiteralTranslationTest)
#include "literal_translation_test.moc"
