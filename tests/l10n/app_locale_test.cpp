/*
 * Takes the locale controller, the scope that makes it current and the widgets that draw
 * translated text through language changes, then compares what they hold, show and store. Every
 * test starts with an empty fake preferences store that init hands to Platform and cleanup takes
 * back, so a choice stored by one test does not reach the next. A controller starts from a given
 * code, a scope built on it makes translateUiLiteral answer in its language, and awaitTask runs
 * load or setLocale to the end before anything is compared. The last tests read Qt's own button
 * texts and paint Text into an image to find where its letters land.
 */
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/app_messages.h"
#include "l10n/toolkit_translations.h"
#include "l10n/translate_ui_literal.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// A page that shows a translated tooltip outside Text, the way pages do.
class TooltipPage : public QWidget
{
public:
    // Translates at construction, because LanguageChange reports only a later switch.
    TooltipPage() { retranslate(); }

protected:
    void changeEvent(QEvent *event) override
    {
        // Setting a tooltip sends ToolTipChange, not LanguageChange, so translating here does not
        // call this handler again.
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        QWidget::changeEvent(event);
    }

private:
    // Starts from the Italian literal each time, never from the tooltip on show: a German text
    // would no longer match the table's Italian key.
    void retranslate() { setToolTip(translateUiLiteral(QStringLiteral("Modifica impianto"))); }
};

// The box around the pixels of `image` that are close to pure red.
QRect redInk(const QImage &image)
{
    // A null box united with a pixel becomes that pixel's box; when no pixel matches it stays
    // empty, which the caller checks first.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Red blended into white gives equal green and blue, 255 at no coverage and 0 at full.
            // Below 90 means roughly 65% coverage or more, so the faint edges of letters are left
            // out.
            if (pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

class AppLocaleTest : public QObject
{
    Q_OBJECT

private:
    // Owned here; Platform gets only the raw pointer.
    std::unique_ptr<FakePreferences> m_preferences;

private slots:
    void init()
    {
        m_preferences = std::make_unique<FakePreferences>();
        Platform::setPreferences(m_preferences.get());
    }

    void cleanup()
    {
        // Platform lets go of the store before it is destroyed, so it never holds a dangling
        // pointer.
        Platform::setPreferences(nullptr);
        m_preferences.reset();
    }

    void load_data()
    {
        QTest::addColumn<QString>("stored"); // "-": nothing stored
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first start, french system") << "-" << "fr" << "fr";
        QTest::newRow("first start, italian system") << "-" << "it" << "it";
        QTest::newRow("first start, spanish system") << "-" << "es" << "en";
        QTest::newRow("first start, no system language") << "-" << "" << "en";
        QTest::newRow("saved choice beats the system") << "de" << "fr" << "de";
        QTest::newRow("saved italian on an english system") << "it" << "en" << "it";
        // A stored "es" is taken unfiltered, while the same code from the system in the third row
        // gives "en".
        QTest::newRow("edited preference is kept as it is") << "es" << "fr" << "es";
    }

    void load()
    {
        QFETCH(QString, stored);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        if (stored != u"-")
            m_preferences->setString(AppLocaleController::preferenceKey, stored);
        // Taken after the test's own setString, so that write is not blamed on load.
        const QStringList writesBefore = m_preferences->writeLog();

        AppLocaleController controller(QStringLiteral("en"), [system] { return system; });
        QSignalSpy changed(&controller, &AppLocaleController::changed);
        awaitTask(controller.load());

        QCOMPARE(controller.languageCode(), expected);
        // One signal is expected in every row, even where the language ends as the "en" the
        // controller started with.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_preferences->writeLog(), writesBefore); // loading never stores a choice
    }

    void loadWithoutStore_usesSystemLanguage()
    {
        // Undoes the store that init installed; load must then skip the saved choice and still ask
        // the system.
        Platform::setPreferences(nullptr);
        AppLocaleController controller(QStringLiteral("en"), [] { return QStringLiteral("de"); });
        awaitTask(controller.load());
        QCOMPARE(controller.languageCode(), QStringLiteral("de"));
    }

    void setLocale_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expectedLanguage");
        QTest::addColumn<bool>("expectWrite");
        QTest::newRow("german") << "de" << "de" << true;
        QTest::newRow("italian") << "it" << "it" << true;
        // Choosing the current language counts as a choice: it is written and signalled although
        // nothing on screen differs.
        QTest::newRow("same as current still stores") << "en" << "en" << true;
        QTest::newRow("spanish is ignored") << "es" << "en" << false;
        QTest::newRow("upper case is no code") << "DE" << "en" << false;
        QTest::newRow("empty is ignored") << "" << "en" << false;
    }

    void setLocale()
    {
        QFETCH(QString, code);
        QFETCH(QString, expectedLanguage);
        QFETCH(bool, expectWrite);
        AppLocaleController controller(QStringLiteral("en"));
        QSignalSpy changed(&controller, &AppLocaleController::changed);

        awaitTask(controller.setLocale(code));

        QCOMPARE(controller.languageCode(), expectedLanguage);
        // One flag covers both effects: an accepted code is signalled and stored, a refused one
        // does neither.
        QCOMPARE(changed.count(), expectWrite ? 1 : 0);
        QCOMPARE(m_preferences->getString(AppLocaleController::preferenceKey),
                 expectWrite ? std::optional<QString>(code) : std::nullopt);
    }

    void setLocale_redrawsOpenPages()
    {
        AppLocaleController controller(QStringLiteral("en"));
        // Declared after the controller and before the widgets: locals are destroyed in reverse,
        // so the widgets go first, then the scope, then the controller it points to.
        AppLocaleScope scope(&controller);

        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *cancel = new Text(QStringLiteral("Annulla"));
        // Matched by its beginning: "Errore caricamento clienti: " is translated and the tail
        // "timeout" is carried over in each language.
        auto *failure = new Text(QStringLiteral("Errore caricamento clienti: timeout"));
        layout->addWidget(cancel);
        layout->addWidget(failure);
        TooltipPage tooltipPage;
        Text loose(QStringLiteral("Salva")); // a top-level Text of its own, never shown
        page.show();

        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(failure->text(), QStringLiteral("Error loading customers: timeout"));

        awaitTask(controller.setLocale(QStringLiteral("de")));
        QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(failure->text(), QStringLiteral("Fehler beim Laden der Kunden: timeout"));
        QCOMPARE(tooltipPage.toolTip(), QStringLiteral("Anlage bearbeiten"));
        QCOMPARE(loose.text(), QStringLiteral("Speichern"));
        // The Italian source stays beside the shown text; the later switches to "es" and "it"
        // depend on it.
        QCOMPARE(cancel->literal(), QStringLiteral("Annulla"));
        // The leading :: is needed: inside a QObject class a plain tr would find QObject's own
        // static function.
        QCOMPARE(::tr(cancel, QStringLiteral("signIn")), QStringLiteral("Anmelden"));

        // An unsupported code ends without an exception and leaves the German texts standing.
        awaitTask(controller.setLocale(QStringLiteral("es")));
        QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));

        awaitTask(controller.setLocale(QStringLiteral("it")));
        QCOMPARE(cancel->text(), QStringLiteral("Annulla"));
        QCOMPARE(failure->text(), QStringLiteral("Errore caricamento clienti: timeout"));

        // A new text set while French is shown appears in French at once.
        awaitTask(controller.setLocale(QStringLiteral("fr")));
        cancel->setText(QStringLiteral("Chiudi"));
        QCOMPARE(cancel->text(), QStringLiteral("Fermer"));
    }

    void setLocale_storeFailure_switchesAndReports()
    {
        AppLocaleController controller(QStringLiteral("en"));
        AppLocaleScope scope(&controller);
        Text cancel(QStringLiteral("Annulla"));
        QSignalSpy changed(&controller, &AppLocaleController::changed);
        // Makes the store refuse the write that setLocale is about to attempt.
        m_preferences->failNextWrite = true;

        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(controller.setLocale(QStringLiteral("fr"))));

        // What the controller holds and what the page shows must agree.
        QCOMPARE(controller.languageCode(), QStringLiteral("fr"));
        // A single signal shows that the switch was not rolled back with a second one after the
        // failed write.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(cancel.text(), QStringLiteral("Annuler"));
        QVERIFY(!m_preferences->contains(AppLocaleController::preferenceKey));
    }

    void scopes_nestAndRestore()
    {
        // With no scope alive the literal comes back in Italian, whereas asking for the scope
        // itself throws. This has to run before outerScope exists.
        QCOMPARE(translateUiLiteral(QStringLiteral("Annulla")), QStringLiteral("Annulla"));
        QVERIFY_THROWS_EXCEPTION(StateException, AppLocaleScope::of());
        AppLocaleController outer(QStringLiteral("fr"));
        AppLocaleScope outerScope(&outer);
        {
            AppLocaleController inner(QStringLiteral("de"));
            AppLocaleScope innerScope(&inner);
            QCOMPARE(translateUiLiteral(QStringLiteral("Annulla")), QStringLiteral("Abbrechen"));
        }
        // The closing brace destroyed the inner scope, which makes the outer one current again;
        // comparing addresses proves it is the same controller, not an equal one.
        QCOMPARE(&AppLocaleScope::of(), &outer);
        QCOMPARE(translateUiLiteral(QStringLiteral("Annulla")), QStringLiteral("Annuler"));
    }

    // The toolkit's own buttons and dialogs speak the chosen language: a standard button box shows
    // the language's "Cancel" while that language's translations are installed, and English again after.
    void toolkitTexts_followTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("it") << "it" << "Annulla";
        QTest::newRow("fr") << "fr" << "Annuler";
        QTest::newRow("de") << "de" << "Abbrechen";
    }

    void toolkitTexts_followTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        // Builds a new box on each call, so its text is made under the translators installed at
        // that moment. The '&' that marks the shortcut letter is dropped before comparing.
        const auto cancelText = [] {
            QDialogButtonBox box(QDialogButtonBox::Cancel);
            return box.button(QDialogButtonBox::Cancel)->text().remove(u'&');
        };
        // Comes back null when the translation files are not found. The test owns the translator,
        // and it must stay alive while installed.
        std::unique_ptr<QTranslator> translator = toolkitTranslator(language);
        QVERIFY2(translator, "the system's Qt translations are missing (scripts/setup installs them)");
        QCoreApplication::installTranslator(translator.get());
        QCOMPARE(cancelText(), cancel);
        QCoreApplication::removeTranslator(translator.get());
        QCOMPARE(cancelText(), QStringLiteral("Cancel"));
    }

    void text_linesLandInsideTheBox_data()
    {
        QTest::addColumn<int>("maxLines");
        // Carried as a plain int and turned back into Qt::Alignment when the Text is built.
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<int>("expectedLeft"); // -1: centred
        QTest::newRow("one line, start") << 1 << int(Qt::AlignLeft | Qt::AlignVCenter) << "Annulla" << 0;
        QTest::newRow("one line, centred") << 1 << int(Qt::AlignCenter) << "Annulla" << -1;
        QTest::newRow("two lines, centred") << 2 << int(Qt::AlignCenter) << "Annulla" << -1;
        QTest::newRow("one line, elided") << 1 << int(Qt::AlignLeft | Qt::AlignVCenter)
                                          << "Sessione in scadenza per inattività. Interagisci con Morvane per mantenerla attiva."
                                          << 0;
    }

    void text_linesLandInsideTheBox()
    {
        QFETCH(int, maxLines);
        QFETCH(int, alignment);
        QFETCH(QString, literal);
        QFETCH(int, expectedLeft);
        AppLocaleController controller(QStringLiteral("en"));
        AppLocaleScope scope(&controller);
        // Pure red on the white image lets redInk tell letters from background.
        Text text(literal, TextStyle{16.0, 700, QColor(Qt::red), std::nullopt}, Qt::Alignment(alignment),
                  Text::Overflow::Ellipsis, maxLines);
        // With a width of 200 and no margins, centred ink should have its middle near x = 100 and
        // left-aligned ink should start near 0.
        text.setFixedSize(200, 60);
        text.setContentsMargins(0, 0, 0, 0);
        QImage image(text.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        text.render(&image);

        const QRect ink = redInk(image);
        QVERIFY(!ink.isEmpty());
        // Ink from x = 70 to 131 has its centre at 100 and passes; three pixels either way allow
        // for the uneven space around letters.
        if (expectedLeft < 0)
            QVERIFY2(qAbs(ink.center().x() - 100) <= 3, qPrintable(QString::number(ink.center().x())));
        else
            QVERIFY(ink.left() <= expectedLeft + 2);
        QVERIFY(ink.right() < 200);
        // Eliding affects only the painting: text() still begins with the whole translated
        // sentence.
        QVERIFY(text.text().startsWith(translateUiLiteral(literal, QStringLiteral("en"))));
    }

    void text_keepsItsSettings()
    {
        AppLocaleController controller(QStringLiteral("en"));
        AppLocaleScope scope(&controller);
        // Inside a page with a style sheet of its own, as themed pages have.
        QWidget page;
        // This rule reaches the Text as a child of the page, so the colour check below fails if
        // the page's colour wins over the Text's own.
        page.setStyleSheet(QStringLiteral("QWidget { color: #e2e2e6; }"));
        auto *layout = new QVBoxLayout(&page);
        auto *titleWidget = new Text(QStringLiteral("Salva"), TextStyle{20.0, 700, QColor(0xFF172033u), std::nullopt},
                                     Qt::AlignCenter, Text::Overflow::Ellipsis, 1);
        layout->addWidget(titleWidget);
        page.show();
        Text &title = *titleWidget;
        // The settings are read only after the switch, so a redraw that reset any of them would be
        // caught.
        awaitTask(controller.setLocale(QStringLiteral("de")));
        QCOMPARE(title.text(), QStringLiteral("Speichern"));
        QCOMPARE(title.font().pixelSize(), 20);
        QCOMPARE(title.font().weight(), QFont::Bold);
        QCOMPARE(title.palette().color(QPalette::WindowText), QColor(0xFF172033u));
        QCOMPARE(title.alignment(), Qt::AlignCenter);
        QCOMPARE(title.maxLines(), 1);
        // A limit of one line goes with wrapping turned off.
        QVERIFY(!title.wordWrap());
    }
};

MORVANE_TEST_MAIN(AppLocaleTest)
#include "app_locale_test.moc"
