/*
 * Runs sign-in, self-registration and the choice of a company through the client services against
 * a local backend, then checks the outcome both in the returned objects and with direct SQL. One
 * backend is started before the tests and shared by them; the tests that need it make their own
 * users, companies and clients, so rows left by one do not disturb the next. Control runs from the
 * login to the pending registration, then to the company lookup and the audit entry, and the tests
 * cover that chain as a whole and its links alone. The order matters because the later links work
 * under the session the login opened.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "runner/test_entry.h"
#include "services/company/audit_service.h"
#include "services/session/auth_service.h"
#include "services/company/company_service.h"
#include "services/session/onboarding_service.h"
#include "support/await.h"
#include "support/parse_json.h"
#include "support/test_backend.h"

#include <QTest>

#include <memory>
#include <optional>

namespace {

// The password sign-in as the sign-in page runs it: sign in, finish a pending
// self-registration, find the company, write the audit entry.
QCoro::Task<std::optional<Company>> passwordSignIn(BackendClient &client, QString email, QString password)
{
    // All four services are built on the same client, so the session opened by the login is the
    // one the later calls run under. The client is held by reference and must outlive the task,
    // while the e-mail and password are copies kept in the coroutine.
    AuthService auth(client);
    OnboardingService onboarding(client);
    CompanyService companies(client);
    AuditService audit(client);
    // A refused login throws here, which ends the coroutine before anything is finalised, looked
    // up or logged.
    co_await auth.login(email, password);
    // The returned company id is dropped on purpose: the lookup below reads the company anyway,
    // and for a user with nothing pending this step yields nothing and is no error.
    co_await onboarding.finalizePendingSignup();
    std::optional<Company> company = co_await companies.getCurrentCompany();
    // The audit entry is filed under a company id, so a user without a company gets none. The
    // sign-in itself still stands and the caller receives an empty optional.
    if (company)
        co_await audit.log(company->id(), QStringLiteral("session"), QStringLiteral("auth.login"));
    co_return company;
}

// Builds the user metadata of a registration that is still waiting for its company. A user created
// with it owns nothing until finalizePendingSignup or getCurrentCompany runs under that user's
// session.
QJsonObject selfSignupMetadata(const QString &companyName)
{
    QJsonObject metadata;
    metadata.insert(QStringLiteral("onboarding_self_signup"), true);
    metadata.insert(QStringLiteral("first_name"), QStringLiteral("Lia"));
    metadata.insert(QStringLiteral("last_name"), QStringLiteral("Serra"));
    metadata.insert(QStringLiteral("company_name"), companyName);
    // An explicit null keeps the key in the object, the same form registerCompany leaves behind
    // for a blank fiscal value.
    metadata.insert(QStringLiteral("vat_number"), QJsonValue::Null);
    metadata.insert(QStringLiteral("tax_code"), QJsonValue::Null);
    return metadata;
}

} // namespace

// Sign-in, self-registration and the company lookup against the local backend.
class SignInCompanyTest : public QObject
{
    Q_OBJECT

private:
    // Empty until initTestCase has run, then shared by all test functions for the life of the test
    // object.
    std::unique_ptr<TestBackend> m_backend;

    // Inserts the company by SQL, past the services, so it starts with no owner and no members.
    // The values travel as text, hence "true" or "false" with a cast in the statement, and the id
    // comes back from the insert itself.
    QString makeCompany(const QString &name, bool active = true)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.companies (name, active) values ($1, $2::boolean) returning id"),
                  {name, active ? QStringLiteral("true") : QStringLiteral("false")})
            .first()
            .value(QLatin1String("id"))
            .toString();
    }

    // Writes the membership row directly, without an invitation, which lets a test give a user
    // several companies, a chosen role or an inactive membership.
    void addMembership(const QString &companyId, const QString &userId, const QString &role, bool active = true)
    {
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active)"
                                      " values ($1::uuid, $2::uuid, $3, $4::boolean)"),
                       {companyId, userId, role, active ? QStringLiteral("true") : QStringLiteral("false")});
    }

    // Counts owner memberships whether active or not, so a duplicate company left by a repeated
    // registration would show up as 2.
    int companiesOwnedBy(const QString &userId)
    {
        // A count gives one row even when nothing matches, so first() has a row to read. The cast
        // to int matters because toInt() returns 0 for a JSON value that is not a number.
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.company_members"
                                 " where user_id = $1::uuid and role = 'owner'"),
                  {userId})
            .first()
            .value(QLatin1String("n"))
            .toInt();
    }

    // Counts the user's login entries over all companies, so an entry filed under the wrong
    // company would be counted too.
    int loginEntries(const QString &userId)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.audit_events"
                                 " where actor_user_id = $1::uuid and event_type = 'auth.login'"),
                  {userId})
            .first()
            .value(QLatin1String("n"))
            .toInt();
    }

private slots:
    void initTestCase()
    {
        // An exception from the backend's start is turned into a failure with its message. Qt Test
        // then runs none of the test functions, which would otherwise use an empty m_backend.
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // The e-mail is trimmed; the password goes exactly as typed, blanks included.
    void login_sendsTrimmedEmailAndTypedPassword_data()
    {
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("emailAround"); // wrapped around the e-mail
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("e-mail with blanks around") << "Segreta-123" << "  " << "Segreta-123" << true;
        // Trimming would turn this password into an empty one, so the row passes only if the
        // blanks reach the backend.
        QTest::newRow("password of blanks only") << "        " << "" << "        " << true;
        QTest::newRow("trailing blank is part of it") << "Segreta-123 " << "" << "Segreta-123 " << true;
        // The typed text differs from the stored password by one leading blank. Trimming it would
        // make the sign-in succeed, so the refusal shows that it is sent untouched.
        QTest::newRow("a password is never trimmed") << "Segreta-123" << "" << " Segreta-123 " << false;
    }

    // Handles accepted and refused rows in one body: a login that returns must belong to an
    // accepted row, and one that throws must belong to a refused row.
    void login_sendsTrimmedEmailAndTypedPassword()
    {
        QFETCH(QString, storedPassword);
        QFETCH(QString, emailAround);
        QFETCH(QString, typedPassword);
        QFETCH(bool, accepted);
        const TestUser user = m_backend->createUser({}, storedPassword);
        auto client = m_backend->newClient();
        AuthService auth(*client);
        try {
            // The blanks go on both sides of the address: with "  " as emailAround, two blanks
            // stand before it and two after it.
            awaitTask(auth.login(emailAround + user.email + emailAround, typedPassword));
            QVERIFY(accepted);
            QVERIFY(client->currentSession());
            QCOMPARE(client->currentUser()->id, user.id);
        } catch (const AuthException &error) {
            QVERIFY2(!accepted, qPrintable(error.message()));
            // Text and code are compared exactly, so rewording the message shown to the user also
            // means changing this line.
            QCOMPARE(error.message(), QStringLiteral("Email o password non corretti."));
            QCOMPARE(error.code(), QStringLiteral("invalid_credentials"));
            QVERIFY(!client->currentSession());
        }
    }

    // Signs in a technician of a fresh company through the whole chain and reads back what was
    // logged, then repeats it for a user without any company.
    void passwordSignIn_writesOneLoginEntryForMembersOnly()
    {
        const TestCompany company = m_backend->createCompany();
        auto client = m_backend->newClient();
        const std::optional<Company> found =
            awaitTask(passwordSignIn(*client, company.technician.user.email, company.technician.user.password));
        QVERIFY(found);
        QCOMPARE(found->id(), company.id);
        QCOMPARE(found->role(), QStringLiteral("technician"));
        // The query filters by user but not by event type, so the single row expected below also
        // shows that the sign-in logged nothing else. The metadata is cast to text to compare an
        // empty object as "{}".
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select company_id::text, entity_type, entity_id, entity_label, actor_email,"
                           " metadata::text as metadata from public.audit_events where actor_user_id = $1::uuid"),
            {company.technician.user.id});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QLatin1String("company_id")).toString(), company.id);
        QCOMPARE(rows[0].value(QLatin1String("entity_type")).toString(), QStringLiteral("session"));
        // The sign-in passes only a company, an entity type and an event name to the log, so the
        // entity's id and label have to stay null.
        QVERIFY(rows[0].value(QLatin1String("entity_id")).isNull());
        QVERIFY(rows[0].value(QLatin1String("entity_label")).isNull());
        QCOMPARE(rows[0].value(QLatin1String("actor_email")).toString(), company.technician.user.email);
        QCOMPARE(rows[0].value(QLatin1String("metadata")).toString(), QStringLiteral("{}"));

        // Without a company: signed in, no entry, no error.
        const TestUser loner = m_backend->createUser();
        auto lonerClient = m_backend->newClient();
        QVERIFY(!awaitTask(passwordSignIn(*lonerClient, loner.email, loner.password)));
        QVERIFY(lonerClient->currentSession());
        QCOMPARE(loginEntries(loner.id), 0);
    }

    // Feeds the registration deliberately untidy input and follows it into the stored user, the
    // new company and a later sign-in from another client.
    void registerCompany_withSession_createsTheCompanyAtOnce()
    {
        const QString email = TestBackend::uniqueEmail(QStringLiteral("Reg"));
        const QString companyName = TestBackend::uniqueName(QStringLiteral("Impianti"));
        auto client = m_backend->newClient();
        OnboardingService onboarding(*client);
        // Blanks surround the names, the e-mail is also in capitals, the tax code carries
        // separators and the last value is blank. Expected are trimmed names, a lower-case e-mail,
        // RSSMRA80A01H501U as tax code and null as VAT number; only the password keeps its blanks.
        const CompanyRegistrationResult result = awaitTask(onboarding.registerCompany(
            QStringLiteral("  ") + companyName + QStringLiteral(" "), QStringLiteral(" ") + email.toUpper() + QStringLiteral(" "),
            QStringLiteral(" Lia "), QStringLiteral(" Serra"), QStringLiteral("  pass word  "),
            QStringLiteral(" rss-mra.80a01 h501u "), QStringLiteral("  ")));
        // The local backend confirms sign-ups at once, so a session opens.
        QVERIFY(!result.emailConfirmationRequired());

        // Searches by the lower-case address although capitals were typed, so finding one user
        // shows that the registration changed the case before storing it.
        const QList<QJsonObject> users = m_backend->sql(
            QStringLiteral("select id::text, email, raw_user_meta_data::text as meta from auth.users where email = $1"),
            {email.toLower()});
        QCOMPARE(users.size(), 1);
        const QJsonObject meta = parseObject(users[0].value(QLatin1String("meta")).toString());
        QCOMPARE(meta.value(QLatin1String("onboarding_self_signup")), QJsonValue(true));
        QCOMPARE(meta.value(QLatin1String("first_name")).toString(), QStringLiteral("Lia"));
        QCOMPARE(meta.value(QLatin1String("last_name")).toString(), QStringLiteral("Serra"));
        QCOMPARE(meta.value(QLatin1String("company_name")).toString(), companyName);
        QCOMPARE(meta.value(QLatin1String("tax_code")).toString(), QStringLiteral("RSSMRA80A01H501U"));
        // A blank VAT number must be present as null, neither left out nor stored as empty text.
        QVERIFY(meta.contains(QLatin1String("vat_number")));
        QVERIFY(meta.value(QLatin1String("vat_number")).isNull());

        const QString userId = users[0].value(QLatin1String("id")).toString();
        // No login comes before this lookup: it works under the session that registerCompany
        // opened on the same client.
        CompanyService companies(*client);
        const std::optional<Company> company = awaitTask(companies.getCurrentCompany());
        QVERIFY(company);
        QCOMPARE(company->name(), companyName);
        QCOMPARE(company->role(), QStringLiteral("owner"));
        QCOMPARE(companiesOwnedBy(userId), 1);

        // The password was kept with its blanks: a later sign-in needs them.
        auto later = m_backend->newClient();
        QCOMPARE(awaitTask(passwordSignIn(*later, email, QStringLiteral("  pass word  ")))->id(), company->id());
        // The mark is still in the user's metadata after the registration, and the sign-in above
        // ran the finalising step again. The count staying at 1 shows that repeating it makes no
        // second company.
        QCOMPARE(companiesOwnedBy(userId), 1);
        // Only the later sign-in counts here; the registration opened a session without writing a
        // login entry.
        QCOMPARE(loginEntries(userId), 1);
    }

    // A user who confirmed the e-mail before any session: the company comes at the first sign-in.
    void firstSignIn_finalisesOnceEvenWhenRacing()
    {
        const QString companyName = TestBackend::uniqueName(QStringLiteral("Sicurezza"));
        const TestUser user = m_backend->createUser({}, {}, selfSignupMetadata(companyName));
        auto first = m_backend->newClient();
        auto second = m_backend->newClient();
        // Two clients hold separate sessions of the same user, as two devices would, while the
        // company does not exist yet.
        m_backend->signIn(*first, user.email, user.password);
        m_backend->signIn(*second, user.email, user.password);
        OnboardingService a(*first);
        OnboardingService b(*second);
        // Both tasks are created before either is awaited. QCoro tasks start running when called,
        // so the two requests can overlap; awaiting the first before creating the second would
        // test a plain repeat instead.
        auto taskA = a.finalizePendingSignup();
        auto taskB = b.finalizePendingSignup();
        const std::optional<QString> idA = awaitTask(std::move(taskA));
        const std::optional<QString> idB = awaitTask(std::move(taskB));
        QVERIFY(idA);
        // The call that comes second must return the company made by the first, rather than an
        // error, an empty result or another id.
        QCOMPARE(idB, idA);
        QCOMPARE(companiesOwnedBy(user.id), 1);

        // A third pass, now through the full sign-in, must find the same company and leave the
        // owner count at 1.
        const std::optional<Company> company = awaitTask(passwordSignIn(*first, user.email, user.password));
        QVERIFY(company);
        QCOMPARE(company->id(), *idA);
        QCOMPARE(company->name(), companyName);
        QCOMPARE(companiesOwnedBy(user.id), 1);
        // The member's names come from the registration metadata, while the e-mail is that of the
        // account, which the metadata does not contain.
        const QList<QJsonObject> member = m_backend->sql(
            QStringLiteral("select first_name, last_name, email from public.company_members where user_id = $1::uuid"),
            {user.id});
        QCOMPARE(member.size(), 1);
        QCOMPARE(member[0].value(QLatin1String("first_name")).toString(), QStringLiteral("Lia"));
        QCOMPARE(member[0].value(QLatin1String("email")).toString(), user.email);
    }

    // The company lookup itself finalises a pending registration when no membership exists.
    void getCurrentCompany_finalisesPendingRegistration()
    {
        const QString companyName = TestBackend::uniqueName(QStringLiteral("Allarmi"));
        const TestUser user = m_backend->createUser({}, {}, selfSignupMetadata(companyName));
        auto client = m_backend->newClient();
        // Companies made in the database have no owner to approve a device; choosing the company
        // happens before the device gate anyway.
        m_backend->signIn(*client, user.email, user.password, TestDevice::None);
        // finalizePendingSignup is not called anywhere in this test, so the company found can only
        // come from the lookup's own finalising.
        CompanyService companies(*client);
        const std::optional<Company> company = awaitTask(companies.getCurrentCompany());
        QVERIFY(company);
        QCOMPARE(company->name(), companyName);
    }

    // The registration never joins an existing company, even one of the same name.
    void finalize_neverJoinsAnExistingCompany()
    {
        // The pending registration carries exactly the name of a company that already has members,
        // the case in which a search by name would put a stranger among them.
        const TestCompany existing = m_backend->createCompany();
        const TestUser user = m_backend->createUser({}, {}, selfSignupMetadata(existing.name));
        auto client = m_backend->newClient();
        m_backend->signIn(*client, user.email, user.password);
        OnboardingService onboarding(*client);
        const std::optional<QString> id = awaitTask(onboarding.finalizePendingSignup());
        QVERIFY(id);
        QVERIFY(*id != existing.id);
        // A different id alone would not rule out an extra membership in the existing company, so
        // the table is checked as well, inactive rows included.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.company_members"
                                          " where company_id = $1::uuid and user_id = $2::uuid"),
                           {existing.id, user.id})
                     .first()
                     .value(QLatin1String("n"))
                     .toInt(),
                 0);
    }

    // Only the boolean true marks a pending registration.
    void finalize_ignoresUsersWithoutTheMark_data()
    {
        QTest::addColumn<QJsonValue>("mark"); // undefined: key absent
        QTest::newRow("no mark") << QJsonValue(QJsonValue::Undefined);
        // Text reading "true" would pass a check that only asks whether the value is present or
        // converts it loosely.
        QTest::newRow("mark as text") << QJsonValue(QStringLiteral("true"));
        QTest::newRow("mark false") << QJsonValue(false);
    }

    void finalize_ignoresUsersWithoutTheMark()
    {
        // The helper's valid mark is taken out first and the row's value put in its place.
        // Everything else stays a complete registration, so the mark alone decides the outcome.
        QFETCH(QJsonValue, mark);
        QJsonObject metadata = selfSignupMetadata(TestBackend::uniqueName(QStringLiteral("Nessuna")));
        metadata.remove(QStringLiteral("onboarding_self_signup"));
        if (!mark.isUndefined())
            metadata.insert(QStringLiteral("onboarding_self_signup"), mark);
        const TestUser user = m_backend->createUser({}, {}, metadata);
        auto client = m_backend->newClient();
        m_backend->signIn(*client, user.email, user.password);
        OnboardingService onboarding(*client);
        QCOMPARE(awaitTask(onboarding.finalizePendingSignup()), std::nullopt);
        CompanyService companies(*client);
        // The lookup finalises pending registrations on its own, so it has to ignore the wrong
        // mark too; the owner count below confirms that neither call made a company.
        QCOMPARE(awaitTask(companies.getCurrentCompany()), std::nullopt);
        QCOMPARE(companiesOwnedBy(user.id), 0);
    }

    // Without a session both calls return an empty result instead of throwing, so callers need not
    // check for a session first.
    void finalize_withoutSessionDoesNothing()
    {
        auto client = m_backend->newClient();
        OnboardingService onboarding(*client);
        QCOMPARE(awaitTask(onboarding.finalizePendingSignup()), std::nullopt);
        CompanyService companies(*client);
        QCOMPARE(awaitTask(companies.getCurrentCompany()), std::nullopt);
    }

    // The membership with the greatest company id decides, even when its company is inactive.
    void getCurrentCompany_picksGreatestCompanyId_data()
    {
        QTest::addColumn<bool>("greatestCompanyActive");
        QTest::addColumn<bool>("greatestMembershipActive");
        QTest::addColumn<QString>("expected"); // "greatest", "smallest" or "none"
        QTest::newRow("both active") << true << true << "greatest";
        // The membership is chosen first and its company examined afterwards. With active
        // memberships in companies 1 and 2 and company 2 inactive, the result is nothing, not
        // company 1.
        QTest::newRow("greatest company inactive") << false << true << "none";
        // An inactive membership drops out before the choice, so here the smaller company is
        // found.
        QTest::newRow("greatest membership inactive") << true << false << "smallest";
    }

    void getCurrentCompany_picksGreatestCompanyId()
    {
        QFETCH(bool, greatestCompanyActive);
        QFETCH(bool, greatestMembershipActive);
        QFETCH(QString, expected);
        QString one = makeCompany(TestBackend::uniqueName(QStringLiteral("Uno")));
        QString two = makeCompany(TestBackend::uniqueName(QStringLiteral("Due")));
        // The ids are known only after the inserts, so they are sorted here. Comparing them as
        // text gives the same order as the database, since UUIDs are written in hexadecimal digits
        // of fixed width.
        const QString greatest = std::max(one, two);
        const QString smallest = std::min(one, two);
        if (!greatestCompanyActive)
            m_backend->sql(QStringLiteral("update public.companies set active = false where id = $1::uuid"), {greatest});
        const TestUser user = m_backend->createUser();
        // The two memberships get different roles, so the role checked at the end tells which row
        // was read.
        addMembership(smallest, user.id, QStringLiteral("office"));
        addMembership(greatest, user.id, QStringLiteral("admin"), greatestMembershipActive);
        auto client = m_backend->newClient();
        // Companies made in the database have no owner to approve a device; choosing the company
        // happens before the device gate anyway.
        m_backend->signIn(*client, user.email, user.password, TestDevice::None);
        CompanyService companies(*client);
        const std::optional<Company> company = awaitTask(companies.getCurrentCompany());
        if (expected == QLatin1String("none")) {
            QCOMPARE(company, std::nullopt);
            return;
        }
        QVERIFY(company);
        QCOMPARE(company->id(), expected == QLatin1String("greatest") ? greatest : smallest);
        QCOMPARE(company->role(), expected == QLatin1String("greatest") ? QStringLiteral("admin") : QStringLiteral("office"));
    }

    void normalizeFiscalValue_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::newRow("separators inside and around") << " ab.c-d e " << "ABCDE";
        // Input that holds nothing but separators must give no value at all, not an empty string.
        QTest::newRow("only separators") << " .- . " << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("tabs and runs") << "it\t123..45--6" << "IT123456";
    }

    void normalizeFiscalValue()
    {
        // The function is static and works on the text alone, so neither a client nor the backend
        // takes part.
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const std::optional<QString> value = OnboardingService::normalizeFiscalValue(input);
        // value_or turns a missing value into an empty string, which hides the difference between
        // no value and an empty one; the has_value() comparison after it tells them apart.
        QCOMPARE(value.value_or(QString()), expected);
        QCOMPARE(value.has_value(), !expected.isEmpty());
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output is included at the end, where
// the class is already complete.
MORVANE_TEST_GUILESS_MAIN(SignInCompanyTest)
#include "sign_in_company_test.moc"
