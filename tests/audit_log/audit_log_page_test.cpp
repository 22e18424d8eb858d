/*
 * Opens the activity log page in a real window for a chosen company member and compares the
 * visible texts with four entries placed in the local backend. The entries are written once, with
 * fixed times, while each test that needs the page opens a fresh one through open() and cleanup()
 * throws it away. Search, filter and printing are driven through the page's own toolbar, and the
 * results are read back from the card texts or from the text of the PDF. A few tests skip the
 * window and check the page's static formatting and labels.
 */
#include "models/company/company.h"
#include "pages/team/audit_log_page.h"
#include "l10n/translate_ui_literal.h"
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "services/printing/section_print_service.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "services/session/session_context.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_print_hook.h"
#include "widgets/text/text.h"
#include "widgets/section/unified_section_actions.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// The activity log page on the offscreen platform, reading entries from the local backend.
class AuditLogPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Owns the page through Qt's parent chain. Resetting it deletes the page with all its cards.
    std::unique_ptr<QWidget> m_window;
    std::optional<TestCompany> m_company;
    // Points into m_window and is valid only until cleanup() runs. A test that uses it, also
    // through entry(), has to assign it from open() first.
    AuditLogPage *m_page = nullptr;
    FakePreferences m_preferences;
    FakeClock m_clock;

    AuditLogPage *open(const TestMember &member)
    {
        // The gate finds the current company through the process-wide client.
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        // A window left from an earlier call is destroyed here, and its page with it.
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The page reads its entries with the member's own client, while the gate asks the
        // process-wide one. That is why both have to be signed in as the same member.
        auto *page = new AuditLogPage(SessionContext(Company(m_company->id, m_company->name, member.role), std::nullopt), nullptr, member.client.get());
        layout->addWidget(page);
        m_window->resize(900, 800);
        m_window->show();
        // Loading the entries and deciding on access are separate steps, so both have to finish. A
        // timeout only warns: the test goes on, and its own checks show what is missing.
        if (!QTest::qWaitFor([page] { return !page->isLoading() && page->gate()->status().has_value(); }, 15000))
            qWarning("the page is still loading");
        QTest::qWait(50); // the body's first redraw is queued
        return page;
    }

    // Collects the texts of all visible labels with this object name, in the order findChildren()
    // gives them. Hidden ones are left out, so an empty list can mean either no card or a hidden
    // line. Visibility is asked relative to the window, so whether the window itself is shown does
    // not matter.
    QStringList shown(const QString &name) const
    {
        QStringList texts;
        for (const Text *text : m_window->findChildren<Text *>(name)) {
            if (text->isVisibleTo(m_window.get()))
                texts.append(text->text());
        }
        return texts;
    }

    // Looks the action up by its label at the moment of the call and returns a copy. A missing
    // label aborts the whole run, because there is no entry to return.
    UnifiedSectionActions::Entry entry(const QString &label) const
    {
        for (const UnifiedSectionActions::Entry &e : m_page->toolbar()->entries()) {
            if (e.label == label)
                return e;
        }
        qFatal("no entry %s", qPrintable(label));
    }

    void insertEvent(const QString &type, const QString &entityType, const QString &label, const QString &email,
                     const QString &createdAt)
    {
        // An empty label or e-mail is turned into null by nullif, which is how the entries without
        // them are made. The owner is the acting user in every entry; only the e-mail text
        // differs. The time is given explicitly, so the order does not depend on when the rows are
        // inserted.
        m_backend->sql(QStringLiteral("insert into public.audit_events (company_id, actor_user_id, actor_email, event_type, "
                                      "entity_type, entity_label, created_at) values ($1::uuid, $2::uuid, nullif($3, ''), $4, $5, "
                                      "nullif($6, ''), $7::timestamptz)"),
                       {m_company->id, m_company->owner.user.id, email, type, entityType, label, createdAt});
    }

private slots:
    void initTestCase()
    {
        try {
            Platform::setPreferences(&m_preferences);
            Platform::setClock(&m_clock);
            m_backend = std::make_unique<TestBackend>();
            // The process-wide client must exist before open() can sign a member in on it.
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
            m_company = m_backend->createCompany();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Four entries on four consecutive days, inserted from oldest to newest, so a list that
        // shows the newest first has to reverse the insertion order. The tests count on exactly
        // these: two by capo, one by vice and one with neither label nor e-mail.
        insertEvent(QStringLiteral("auth.login"), QStringLiteral("session"), {}, QStringLiteral("capo@impianti.example"),
                    QStringLiteral("2024-03-05T08:07:00Z"));
        insertEvent(QStringLiteral("user.invite"), QStringLiteral("user"), QStringLiteral("Mario Rossi"),
                    QStringLiteral("vice@impianti.example"), QStringLiteral("2024-03-06T09:00:00Z"));
        insertEvent(QStringLiteral("customer.create"), QStringLiteral("customer"), {}, {}, QStringLiteral("2024-03-07T10:00:00Z"));
        insertEvent(QStringLiteral("vault.reveal"), QStringLiteral("vault_entry"), QStringLiteral("Centrale Villa"),
                    QStringLiteral("capo@impianti.example"), QStringLiteral("2024-03-08T11:30:00Z"));
    }

    void cleanupTestCase()
    {
        Platform::setClock(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Runs after each test function and each data row. The printer is removed because it holds a
    // client and a buffer that belong to one test.
    void cleanup()
    {
        setSectionListPrinter({});
        m_window.reset();
    }

    void list_showsNewestFirstWithLabelsAndDetails()
    {
        m_page = open(m_company->owner);
        QVERIFY2(m_page->gate()->isBodyShown(), qPrintable(QString::number(int(m_page->gate()->status().value_or(MemberAccessStatus::unavailable)))));
        // Three types have an Italian label. customer.create has none and is shown as its raw
        // type.
        QCOMPARE(shown(QStringLiteral("auditCardTitle")),
                 (QStringList{"Credenziale visualizzata", "customer.create", "Utente invitato", "Accesso"}));
        const QString when = AuditLogPage::formatDateTime(QDateTime(QDate(2024, 3, 7), QTime(10, 0), Qt::UTC));
        QCOMPARE(shown(QStringLiteral("auditCardDetail")).at(1), when); // neither label nor e-mail
        QCOMPARE(shown(QStringLiteral("auditCardDetail")).at(2),
                 QStringLiteral("Mario Rossi • vice@impianti.example • ")
                     + AuditLogPage::formatDateTime(QDateTime(QDate(2024, 3, 6), QTime(9, 0), Qt::UTC)));
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("audit-log-page")));

        // With this setting the cards lose their detail line but all four titles stay.
        m_page->setViewRows(1);
        QTRY_VERIFY(shown(QStringLiteral("auditCardDetail")).isEmpty());
        QCOMPARE(shown(QStringLiteral("auditCardTitle")).size(), 4);
    }

    void formatDateTime_padsInLocalTime()
    {
        const QDateTime utc(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
        // The expected text is converted with the machine's own time zone, so the check holds
        // wherever it runs. The next line starts from local time and can therefore name the padded
        // text outright: day 2, month 1, 3:04 gives 02/01/2024 03:04.
        QCOMPARE(AuditLogPage::formatDateTime(utc), utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        QVERIFY(AuditLogPage::formatDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::LocalTime)) == QStringLiteral("02/01/2024 03:04"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("titles");
        // Matches the stored type user.invite regardless of case, while the card shows the Italian
        // title.
        QTest::newRow("part of a raw type, any case") << "INVITE" << QStringList{"Utente invitato"};
        // The word stands in the title "Utente invitato", but the search looks at the stored
        // values and not at their translation, so nothing is found.
        QTest::newRow("word only in a label") << "utente" << QStringList{};
        QTest::newRow("entity label, blanks trimmed") << "  villa " << QStringList{"Credenziale visualizzata"};
        QTest::newRow("entity type") << "customer" << QStringList{"customer.create"};
        // Matches the entries of 8 and 5 March, and the result keeps the newest first.
        QTest::newRow("actor e-mail") << "capo@" << QStringList{"Credenziale visualizzata", "Accesso"};
        QTest::newRow("nothing matches") << "zzz" << QStringList{};
    }

    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, titles);
        m_page = open(m_company->owner);
        m_page->toolbar()->searchButton()->click();
        auto *field = m_window->findChild<QLineEdit *>(QStringLiteral("auditSearchField"));
        QVERIFY(field->isVisible());
        QTRY_COMPARE(m_page->toolbar()->searchButton()->toolTip(), QStringLiteral("Chiudi ricerca"));
        QTest::keyClicks(field, search);
        // Gives a queued redraw time to run before the cards are read.
        QTest::qWait(20);
        QCOMPARE(shown(QStringLiteral("auditCardTitle")), titles);
        // The message appears only when no card is left; otherwise there must be none.
        QCOMPARE(shown(QStringLiteral("auditMessage")),
                 titles.isEmpty() ? QStringList{"Nessun evento registrato."} : QStringList{});

        // Closing the search empties it and shows everything again.
        m_page->toolbar()->searchButton()->click();
        QVERIFY(!field->isVisible());
        QVERIFY(field->text().isEmpty());
        QTest::qWait(20);
        QCOMPARE(shown(QStringLiteral("auditCardTitle")).size(), 4);
    }

    void filter_reloadsFromTheBackend()
    {
        m_page = open(m_company->owner);
        auto *filter = m_window->findChild<QComboBox *>(QStringLiteral("auditEventTypeFilter"));
        QVERIFY(!filter->isVisible());
        QCOMPARE(entry(QStringLiteral("Filtri")).label, QStringLiteral("Filtri"));
        awaitTask(entry(QStringLiteral("Filtri")).onSelected());
        QVERIFY(filter->isVisible());
        QCOMPARE(filter->count(), 16);

        struct Case
        {
            const char *entryLabel;
            QStringList titles;
        };
        // Each case selects an entry other than the one before, because a combo box signals only a
        // change of index. Ending with "Tutti" shows that lifting the filter brings all four
        // entries back.
        const Case cases[]{{"Invito utente", {"Utente invitato"}},
                           {"Logout", {}},
                           {"Tutti", {"Credenziale visualizzata", "customer.create", "Utente invitato", "Accesso"}}};
        for (const Case &c : cases) {
            filter->setCurrentIndex(filter->findText(QString::fromUtf8(c.entryLabel)));
            // Loading must have begun by the time the selection returns. This tells a new read
            // from the backend apart from hiding cards that are already there, and it keeps the
            // wait below from passing too early.
            QVERIFY(m_page->isLoading());
            QTRY_VERIFY_WITH_TIMEOUT(!m_page->isLoading(), 15000);
            QCOMPARE(shown(QStringLiteral("auditCardTitle")), c.titles);
        }
    }

    void print_hasTheSearchedRowsWithRawTypes()
    {
        // Shared between the test and the printer, so the bytes written by the coroutine can be
        // read here afterwards.
        auto pdf = std::make_shared<QByteArray>();
        BackendClient *client = m_company->owner.client.get();
        // Stands in for the real printer and builds the PDF in memory from the job the page hands
        // over. A lambda coroutine reads its captures from the lambda object, so the printer must
        // stay installed until the printing is awaited.
        setSectionListPrinter([pdf, client](SectionListPrintJob job) -> QCoro::Task<> {
            SectionPrintService service(client);
            *pdf = co_await service.buildList(job.companyName, job.documentTitle, job.companyId, job.lines,
                                              std::nullopt, std::nullopt);
        });
        m_page = open(m_company->owner);
        m_page->setSearchOpen(true);
        m_window->findChild<QLineEdit *>(QStringLiteral("auditSearchField"))->setText(QStringLiteral("capo"));
        awaitTask(entry(QStringLiteral("Stampa / Esporta PDF")).onSelected());
        QVERIFY(!pdf->isEmpty());
        // Line breaks and runs of blanks become single blanks, so a row that wraps in the PDF
        // still matches as one text.
        const QString text = pdf_tools::text(*pdf).simplified();
        QVERIFY2(text.contains(QStringLiteral("Registro attività")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("vault.reveal - Centrale Villa - capo@impianti.example")), qPrintable(text));
        // This entry has no label, so its entity type, session, takes that place in the printed
        // row.
        QVERIFY2(text.contains(QStringLiteral("auth.login - session - capo@impianti.example")), qPrintable(text));
        // The entry by vice does not match "capo" and must be missing, so the print follows the
        // open search. The next check shows that the rows carry raw types and not the Italian
        // titles.
        QVERIFY(!text.contains(QStringLiteral("user.invite")));
        QVERIFY(!text.contains(QStringLiteral("Credenziale visualizzata")));
    }

    // The card's title and the filter's entries pass through the translation: each needs its row, or they stay
    // Italian in every other language.
    void labelsAndFilterEntriesHaveRows()
    {
        QStringList missing;
        for (const auto &[entry, type] : AuditLogPage::filterEntries()) {
            if (!hasUiLiteralRow(entry))
                missing.append(entry);
            // An entry without a type has no card title to check. A type whose label is the type
            // itself is skipped too, since it is shown raw and needs no translation.
            if (!type.isEmpty() && AuditLogPage::label(type) != type && !hasUiLiteralRow(AuditLogPage::label(type)))
                missing.append(AuditLogPage::label(type));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    void technician_seesNoBody()
    {
        m_page = open(m_company->technician);
        // The gate must have reached a decision first, so that a body hidden merely because the
        // answer is still pending does not count as a refusal.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->gate()->status().has_value(), 15000);
        QVERIFY(!m_page->gate()->isBodyShown());
        // The backend holds the same rule: a direct read gives the technician nothing.
        AuditService service(*m_company->technician.client);
        QVERIFY(awaitTask(service.getEvents(m_company->id)).isEmpty());
    }
};

MORVANE_TEST_MAIN(AuditLogPageTest)
#include "audit_log_page_test.moc"
