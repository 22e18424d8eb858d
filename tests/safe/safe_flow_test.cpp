/*
 * Runs recovery, import, export, the device list and PIN entry against a local backend, with
 * preferences, clock, file dialogs and secure storage replaced by fakes. The shared fakes are
 * installed on Platform before the first test and removed after the last. A test that needs a safe
 * creates its own company, gets a session from unlocked() and builds its flows on that session by
 * reference, so locking the session is what reaches them. What a flow holds is then read back
 * through its accessors, and what it wrote through the open area or the recorded saves.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/platform.h"
#include "services/safe/safe_authentication_failure.h"
#include "services/safe/safe_devices_flow.h"
#include "services/safe/safe_export_flow.h"
#include "services/safe/safe_import_flow.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_pin_entry.h"
#include "services/safe/safe_recovery_flow.h"
#include "services/safe/safe_session.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"

#include "runner/test_entry.h"
#include "safe/safe_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Six digits, the length the PIN rows below count on: five are incomplete and a seventh is
// dropped.
const QString kFlowPin = QStringLiteral("135790");

} // namespace

// The safe's flows beside its session, on the local backend: what each step accepts and refuses,
// what a flow stopped part way leaves behind, and that every lock wipes what the flows held.
class SafeFlowTest : public QObject
{
    Q_OBJECT

private:
    // Platform is given raw pointers to the first three members, so they have to outlive its use
    // of them. Being declared before the backend, they are also destroyed after it.
    FakePreferences m_preferences;
    FakeClock m_clock;
    FakeFileSelector m_files;
    std::unique_ptr<TestBackend> m_backend;

    // Call it before the session connects. A company without this row comes out in account mode,
    // which the recovery test checks on both of its rows.
    void deviceMode(const TestCompany &company)
    {
        m_backend->sql(
            QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
            {company.id});
    }

    // Connected for `client`'s user; unlocked with the PIN (a new record on an empty storage).
    std::unique_ptr<SafeSession> unlocked(BackendClient &client, const QString &companyId, SecureStorage &storage)
    {
        // The order is fixed: begin() names the company, connect() reaches its backend, and
        // unlock() comes last. The session keeps pointers to the client and the storage, so the
        // caller must keep both alive as long as it.
        auto session = std::make_unique<SafeSession>(SafeSession::Environment{&client, &storage, &m_clock});
        session->begin(companyId);
        awaitTask(session->connect(companyId));
        // QVERIFY expands to a bare return, which a function with a result cannot contain. A
        // failed unlock is therefore just a warning, and the session still goes back to the
        // caller, whose own checks have to notice.
        if (!awaitTask(session->unlock(kFlowPin, std::nullopt, QString())))
            qWarning("the safe did not unlock");
        return session;
    }

    // Picks the first area that has an owner, or nothing if there is none. The area is returned by
    // value, so a test can keep it across a lock and open it again afterwards.
    static std::optional<SafeSpace> personalArea(const SafeSession &session)
    {
        for (const SafeSpace &area : session.areas())
            if (area.ownerId())
                return area;
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        Platform::setClock(&m_clock);
        Platform::setFileSelector(&m_files);
        try {
            // The constructor throws when there is no backend to reach. A skip raised in
            // initTestCase skips the whole class, so a machine without the backend reports no
            // failures.
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QSKIP(qPrintable(QStringLiteral("local backend unavailable: ") + QString::fromUtf8(error.what())));
        }
    }

    void cleanup()
    {
        // Runs after each data row too. The tests assert that no dialog was opened, so calls left
        // over from an earlier row would make them fail.
        m_files.openAnswers.clear();
        m_files.saveAnswers.clear();
        m_files.saved.clear();
        m_files.calls.clear();
        m_files.failSave = false;
    }

    void cleanupTestCase()
    {
        // The fakes are members of this object, so Platform must let go of them before it is
        // destroyed.
        Platform::setFileSelector(nullptr);
        Platform::setClock(nullptr);
        Platform::setPreferences(nullptr);
    }

    void pinEntryAsksANewPinTwice_data()
    {
        // Each entry is typed and then submitted; steps lists what the submits answered, in order,
        // and pin is what take() must give at the end.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("pin");
        QTest::newRow("open with one entry") << QStringList{kFlowPin} << false << "ready" << kFlowPin;
        QTest::newRow("new PIN, equal twice") << QStringList{kFlowPin, kFlowPin} << true << "repeat ready" << kFlowPin;
        // 135790 asks for the repeat, 135791 differs and drops the first choice, so 222222 counts
        // as a new choice and asks for its own repeat.
        QTest::newRow("new PIN, the repeat differs and the choice starts over")
            << QStringList{kFlowPin, QStringLiteral("135791"), QStringLiteral("222222"), QStringLiteral("222222")}
            << true << "repeat mismatch repeat ready" << QStringLiteral("222222");
        QTest::newRow("five digits") << QStringList{QStringLiteral("13579")} << false << "incomplete" << QString();
        // 1357901 is cut after six digits and 1a3b5c7d9e0 loses its letters; both leave 135790, so
        // the two entries match.
        QTest::newRow("a seventh digit and letters are not typed")
            << QStringList{QStringLiteral("1357901"), QStringLiteral("1a3b5c7d9e0")} << true << "repeat ready"
            << kFlowPin;
    }

    void pinEntryAsksANewPinTwice()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, twice);
        QFETCH(QString, steps);
        QFETCH(QString, pin);
        // One object serves the whole row, because the first choice has to survive until its
        // repeat is submitted.
        SafePinEntry entry;
        QStringList seen;
        for (const QString &typed : entries) {
            for (const QChar digit : typed)
                entry.type(digit);
            switch (entry.submit(twice)) {
            case SafePinEntry::Step::Incomplete:
                seen.append(QStringLiteral("incomplete"));
                break;
            case SafePinEntry::Step::Repeat:
                seen.append(QStringLiteral("repeat"));
                break;
            case SafePinEntry::Step::Mismatch:
                seen.append(QStringLiteral("mismatch"));
                break;
            case SafePinEntry::Step::Ready:
                seen.append(QStringLiteral("ready"));
                break;
            }
            // A submit that was accepted or refused as a mismatch must clear the digits, or the
            // next entry would be appended to them. An incomplete one is exempt from this check.
            if (seen.last() != QLatin1String("incomplete"))
                QVERIFY(entry.typed().isEmpty());
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), steps);
        QCOMPARE(entry.take(), pin);
        // The PIN is handed over once: a second take() finds nothing.
        QVERIFY(entry.take().isEmpty());
    }

    void recoveryRefusesAWrongCodeAndKeepsTheRestore_data()
    {
        QTest::addColumn<bool>("account");
        QTest::newRow("device mode: file and code") << false;
        QTest::newRow("account mode: code") << true;
    }

    // Prepared and saved on one installation, restored on an empty one: a wrong code opens
    // nothing and leaves the restore for another try; the right one gives the device back and
    // ends the flow.
    void recoveryRefusesAWrongCodeAndKeepsTheRestore()
    {
        QFETCH(bool, account);
        const TestCompany company = m_backend->createCompany();
        if (!account)
            deviceMode(company);
        // Two storages stand for two installations: this one prepares the recovery, the empty one
        // further down restores it.
        FakeSecureStorage first;
        std::unique_ptr<SafeSession> session = unlocked(*company.owner.client, company.id, first);
        QCOMPARE(session->accountMode(), account);
        // Taken before save(), which locks the session in device mode.
        const QString fingerprint = session->fingerprint();
        SafeRecoveryFlow preparing(*session);
        awaitTask(preparing.prepare());
        QVERIFY(preparing.package());
        // Copied out because a successful save() drops the package, and the restore needs the code
        // later.
        const QString code = QString::fromStdString(preparing.package()->code());
        QVERIFY(!code.isEmpty());
        // Nothing is saved until the code is marked as kept.
        QVERIFY(!awaitTask(preparing.save()));
        // The refusal came before any dialog was opened.
        QVERIFY(m_files.calls.isEmpty());
        preparing.setCodeKept(true);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recupero.json"));
        m_files.saveAnswers = {path};
        QVERIFY(awaitTask(preparing.save()));
        QVERIFY(!preparing.package());
        if (account) {
            QVERIFY(m_files.saved.isEmpty()); // the backend keeps it
        } else {
            QCOMPARE(m_files.saved.size(), 1);
            QCOMPARE(m_files.saved.first().access, FileSelector::Access::OwnerOnly);
            QVERIFY(session->locked()); // the code left memory before the dialog opened
            // The fake selector records the bytes; writing them out here gives the restore a file
            // to open at path.
            writeSafeFile(dir, QStringLiteral("recupero.json"), m_files.saved.first().bytes);
        }

        FakeSecureStorage empty;
        SafeSession restored(SafeSession::Environment{company.owner.client.get(), &empty, &m_clock});
        restored.begin(company.id);
        awaitTask(restored.connect(company.id));
        QCOMPARE(restored.storeExists(), account); // account mode's record is the backend's
        SafeRecoveryFlow restoring(restored);
        // One answer is queued, for beginRestore(). The second restore() gets no other file, so it
        // has to work with what the flow still holds.
        m_files.openAnswers = {{path}};
        QVERIFY(awaitTask(restoring.beginRestore()));
        QVERIFY(restoring.restoring());

        const QString newPin = QStringLiteral("864200");
        // The wrong code has the real one's length, so its length cannot be the reason for the
        // refusal. In device mode the failure is an authentication failure; in account mode the
        // backend refuses and its message comes through.
        try {
            awaitTask(restoring.restore(newPin, QString(code.size(), u'0')));
            QFAIL("a wrong code opened the safe");
        } catch (const SafeAuthenticationFailure &) {
            QVERIFY(!account);
        } catch (const PostgrestException &error) {
            QVERIFY(account);
            QCOMPARE(error.message(), QStringLiteral("safe_recovery_incorrect"));
        }
        QVERIFY(restored.locked());
        QVERIFY(restoring.restoring());

        QVERIFY(awaitTask(restoring.restore(newPin, code)));
        QVERIFY(!restored.locked());
        QVERIFY(!restoring.restoring());
        // Compared in device mode alone, where the restore must bring back the same device; the
        // test makes no such demand of account mode.
        if (!account)
            QCOMPARE(restored.fingerprint(), fingerprint);
        // Started only on a locked safe with a store.
        QVERIFY(!awaitTask(restoring.beginRestore()));
        QVERIFY(!restoring.restoring());
    }

    void importStoppedPartWaySaysWhatItWrote_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("the network goes") << "cut";
        QTest::newRow("the safe locks") << "lock";
        QTest::newRow("the flow is abandoned") << "abandon";
    }

    // Each write is whole: a run stopped after two confirmed writes leaves exactly those two in
    // the area and says so; a failed write keeps the plan, and the next run skips the two.
    void importStoppedPartWaySaysWhatItWrote()
    {
        QFETCH(QString, stop);
        const TestCompany company = m_backend->createCompany();
        // The client talks to the backend through this gateway, so one flag can break its
        // connection in the middle of a run. The company's ready client does not pass through it,
        // hence a second client signed in as the same owner.
        SafeCuttingGateway gateway(m_backend->url());
        BackendClient client(gateway.url(), m_backend->anonKey());
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        FakeSecureStorage storage;
        std::unique_ptr<SafeSession> session = unlocked(client, company.id, storage);
        awaitTask(session->createArea(true));
        const std::optional<SafeSpace> area = personalArea(*session);
        QVERIFY(area);
        QCOMPARE(awaitTask(session->openArea(*area)).opening, SafeSession::Opening::Opened);

        QTemporaryDir dir;
        const QString path = writeSafeFile(dir, QStringLiteral("cinque.tsv"),
                                       "name\tusername\tpassword\nUno\tu1\tp1\nDue\tu2\tp2\nTre\tu3\tp3\n"
                                       "Quattro\tu4\tp4\nCinque\tu5\tp5\n");
        SafeImportFlow flow(*session);
        // The empty list says the area holds nothing yet, so all five rows enter the plan.
        awaitTask(flow.load(SafeImportSource::fromPath(path), {}));
        QVERIFY(flow.plan());
        QCOMPARE(int(flow.plan()->entries.size()), 5);

        bool stopped = false;
        // Called while the run goes on, possibly more than once with the same count; the flag
        // makes the stop happen a single time, after the second confirmed write.
        const auto progress = [&] {
            if (stopped || flow.saved() != 2)
                return;
            stopped = true;
            if (stop == QLatin1String("cut"))
                gateway.cut = true;
            else if (stop == QLatin1String("lock"))
                session->lock();
            else
                flow.abandon();
        };
        const SafeImportFlow::Result result = awaitTask(flow.run(progress));
        // Restored before the reads below, which use the same client and would fail too.
        gateway.cut = false;
        // Without this, a run that never reported two writes would pass for a stopped one.
        QVERIFY(stopped);
        QCOMPARE(result.saved, 2);
        // Locking and abandoning both end as Abandoned with no failure; the cut ends as
        // Interrupted and carries its failure.
        const bool cut = stop == QLatin1String("cut");
        QCOMPARE(result.outcome,
                 cut ? SafeImportFlow::Result::Outcome::Interrupted : SafeImportFlow::Result::Outcome::Abandoned);
        QCOMPARE(bool(result.failure), cut);
        // Only a failed write keeps the file's table for another run.
        QCOMPARE(flow.table().has_value(), cut);
        QCOMPARE(session->locked(), stop == QLatin1String("lock"));

        // The lock took the area's key with it, so the area has to be opened again after the
        // unlock before it can be read.
        if (session->locked()) {
            QVERIFY(awaitTask(session->unlock(kFlowPin, std::nullopt, QString())));
            QCOMPARE(awaitTask(session->openArea(*area)).opening, SafeSession::Opening::Opened);
        }
        QCOMPARE(safeTitles(awaitTask(session->readOpenArea())), (QStringList{QStringLiteral("Due"), QStringLiteral("Uno")}));

        // After a cut the flow still has its plan and can simply run again. Otherwise the file is
        // loaded anew, this time with the area's entries, so that the two already written are
        // recognised.
        if (!cut)
            awaitTask(flow.load(SafeImportSource::fromPath(path), awaitTask(session->readOpenArea())));
        // Both routes must reach the same numbers: of five rows, two are found in the area and
        // three are written, leaving five entries there.
        const SafeImportFlow::Result again = awaitTask(flow.run({}));
        QCOMPARE(again.outcome, SafeImportFlow::Result::Outcome::Completed);
        QCOMPARE(again.saved, 3);
        QCOMPARE(again.duplicates, 2);
        QCOMPARE(safeTitles(again.entries).size(), 5);
        QVERIFY(!flow.table());
    }

    void everyLockWipesTheFlows_data()
    {
        QTest::addColumn<bool>("sessionEnds");
        QTest::newRow("a lock (idle, Home, leaving the page)") << false;
        QTest::newRow("the member's session ends") << true;
    }

    // What the flows hold (the recovery code, the file's table, the area's devices, an armed
    // export) goes with every lock, as the area's key does.
    void everyLockWipesTheFlows()
    {
        QFETCH(bool, sessionEnds);
        const TestCompany company = m_backend->createCompany();
        deviceMode(company);
        FakeSecureStorage storage;
        std::unique_ptr<SafeSession> session = unlocked(*company.owner.client, company.id, storage);
        awaitTask(session->createArea(true));
        const std::optional<SafeSpace> area = personalArea(*session);
        QVERIFY(area);
        QCOMPARE(awaitTask(session->openArea(*area)).opening, SafeSession::Opening::Opened);

        // All four are alive on one session, so a single lock has to reach each of them.
        SafeRecoveryFlow recovery(*session);
        SafeImportFlow importing(*session);
        SafeDevicesFlow devices(*session);
        SafeExportFlow exporting(*session);
        awaitTask(recovery.prepare());
        QTemporaryDir dir;
        awaitTask(importing.load(
            SafeImportSource::fromPath(writeSafeFile(dir, QStringLiteral("uno.csv"), "title,password\nUno,p1\n")), {}));
        awaitTask(devices.show());
        QVERIFY(exporting.arm());
        // Each flow must hold something first, or the checks after the lock would pass on flows
        // that had nothing to wipe.
        QVERIFY(recovery.package() && importing.table() && importing.plan() && devices.rows() && exporting.armed());

        if (sessionEnds)
            session->stop();
        else
            session->lock();
        QVERIFY(!session->areaKey());
        QVERIFY(!recovery.package());
        QVERIFY(!importing.table() && !importing.plan() && importing.mapping().isEmpty());
        QVERIFY(!devices.rows());
        QVERIFY(!exporting.armed());
        // Nothing runs on a locked safe.
        QCOMPARE(awaitTask(exporting.run()), SafeExportFlow::Outcome::Refused);
        QVERIFY(!awaitTask(importing.choose()));
        QVERIFY_THROWS_EXCEPTION(SafeLocked, awaitTask(recovery.prepare()));
        // The import file was passed by path, so even choose() must have refused before opening a
        // dialog.
        QVERIFY(m_files.calls.isEmpty());
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below it; without
// that the meta-object would be undefined at link time.
MORVANE_TEST_MAIN(SafeFlowTest)
#include "safe_flow_test.moc"
