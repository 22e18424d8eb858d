/*
 * Each test builds a new company through one shared local backend, acts on material requests as
 * one of its members, and then reads the table rows and delivery records by SQL to see what really
 * happened. SQL makes customers and interventions and forces states such as a failed mail, while
 * requests themselves go through the service, so the backend's own checks run. The helpers at the
 * top block until the awaited task ends, which lets the tests read as plain sequences. The last
 * tests drive the intervention panel, first with a substitute chooser and then with its real
 * dialog, through the global client signed in beforehand.
 */
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "pages/interventions/intervention_material_requests.h"
#include "runner/test_entry.h"
#include "services/materials/material_request_service.h"
#include "utils/app_exception.h"
#include "utils/ordered_json.h"
#include "utils/uuid_v4.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <memory>

// The material-requests function, the link procedure and the intervention's panel against the
// local backend: who may do what, that a known id never makes a second row, and what is offered
// for linking.
class MaterialRequestsTest : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase and used by every test that touches the database. Rows of earlier
    // tests are still there, so tests keep apart by creating their own company and counting by
    // company or request id.
    std::unique_ptr<TestBackend> m_backend;

    // A company with its members and two active customers. Tests use customerA and customerB as
    // the matching and the non-matching customer of an intervention or request.
    struct Fixture
    {
        TestCompany company;
        QString customerA;
        QString customerB;
    };

    // All parameters are bound as text, so the uuid and the boolean are cast inside the statement.
    // The insert must return a row, since first() may not be called on an empty list.
    QString addCustomer(const QString &companyId, const QString &first, const QString &last, bool active = true)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name, active)"
                                 " values ($1::uuid, 'private', $2, $3, $4::boolean) returning id::text as id"),
                  {companyId, first, last, active ? QStringLiteral("true") : QStringLiteral("false")})
            .first()
            .value("id")
            .toString();
    }

    // The names matter: later checks expect the snapshots "Anna Rossi" and "Bruno Verdi", which
    // are first and last name joined by a space.
    Fixture fixture()
    {
        Fixture f{m_backend->createCompany(), {}, {}};
        f.customerA = addCustomer(f.company.id, QStringLiteral("Anna"), QStringLiteral("Rossi"));
        f.customerB = addCustomer(f.company.id, QStringLiteral("Bruno"), QStringLiteral("Verdi"));
        return f;
    }

    // Inserted directly as "scheduled", without passing through any service. The customer given
    // here decides which requests may later be linked to it.
    QString addIntervention(const QString &companyId, const QString &customerId)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status)"
                                 " values ($1::uuid, $2::uuid, 'scheduled') returning id::text as id"),
                  {companyId, customerId})
            .first()
            .value("id")
            .toString();
    }

    // Several checks rely on these values: "Sirena" shows that a stored request was left
    // unchanged, and the dialog test expects "2 × Sirena: da esterno" from them.
    static QList<MaterialRequestItem> oneItem(const QString &material = QStringLiteral("Sirena"))
    {
        return {{material, QStringLiteral("da esterno"), 2}};
    }

    // The service is a local that the running task may still use, so the answer is awaited here
    // rather than returning the task, which would outlive it.
    static MaterialRequestAnswer send(BackendClient &client, const QByteArray &body)
    {
        MaterialRequestService service(client);
        return awaitTask(service.send(body));
    }

    // Sends a new request as `member`; its id.
    static QString submit(const TestCompany &company, const TestMember &member,
                          std::optional<QString> customerId = std::nullopt,
                          const QList<MaterialRequestItem> &items = oneItem())
    {
        // The id is chosen on the client side, so a test can look for the row whether or not the
        // backend accepted the request.
        const QString id = newUuidV4();
        const MaterialRequestAnswer answer =
            send(*member.client, MaterialRequestService::newRequestBody(id, company.id, QStringLiteral("submit"), items,
                                                                       QStringLiteral("Urgente"), customerId));
        // A refusal is only logged and the id is returned all the same. The test then fails at its
        // first check of the row, with this warning as the hint to the cause.
        if (answer.kind != MaterialRequestAnswer::Kind::Success)
            qWarning("submit refused: %s", qPrintable(answer.error.value_or(QStringLiteral("?"))));
        return id;
    }

    // Lets a test read any column by name, without listing columns here. For an unknown id the
    // object is empty and its values are undefined, not null, so a check such as
    // value("intervention_id").isNull() also fails when the row is missing.
    QJsonObject row(const QString &id)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select row_to_json(r)::text as row from public.material_requests r where id = $1::uuid"),
            {id});
        return rows.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(rows[0].value("row").toString().toUtf8()).object();
    }

    // Counts one record per recipient, not per request: a single submit with an owner and an
    // administrator to tell gives 2. All requests of the company are added together, whatever
    // became of each delivery.
    int mails(const QString &companyId)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.notification_deliveries"
                                 " where company_id = $1::uuid and notification_type = 'material_request'"),
                  {companyId})
            .first()
            .value("n")
            .toInt();
    }

    // Looks across all companies, so a second row made under another company with the same id
    // would be counted too.
    int rowCount(const QString &id)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.material_requests where id = $1::uuid"), {id})
            .first()
            .value("n")
            .toInt();
    }

private slots:
    // Qt Test runs this slot before the others and skips them if it fails. Exceptions are turned
    // into a failure with their text, and the global client set up here is the one the panel tests
    // sign in.
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void identifiersAndOrderedBodies()
    {
        QSet<QString> seen;
        // The fixed 4 is the UUID version, and the class [89ab] holds the variant bits, so an id
        // that is merely 36 characters of hex and dashes would not pass.
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        for (int i = 0; i < 200; ++i) {
            const QString id = newUuidV4();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // A set drops duplicates, so a single repeated id among the 200 would leave 199.
        QCOMPARE(seen.size(), 200);
        // Upper case is accepted, but the whole string must be a UUID: the second value begins
        // with a valid one and is refused for the filter text that follows.
        QVERIFY(isUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
        QVERIFY(!isUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e),id.neq.x")));

        // Bodies are compared byte by byte because key order is part of what is tested; a plain
        // QJsonObject would sort the keys and put "action" first. The numbers must come out as 2.5
        // and 100000, not in exponent form. A null QString for the notes becomes an empty string,
        // while a missing customer becomes null.
        QCOMPARE(MaterialRequestService::newRequestBody(
                     QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("submit"),
                     {{QStringLiteral("Cavo \"schermato\""), QStringLiteral("10 m"), 2.5},
                      {QStringLiteral("Sirena"), QStringLiteral("da esterno"), 100000}},
                     QString(), std::nullopt),
                 QByteArray("{\"id\":\"r1\",\"company_id\":\"c1\",\"action\":\"submit\",\"items\":[{\"material\":\"Cavo \\\"schermato\\\"\","
                            "\"description\":\"10 m\",\"quantity\":2.5},{\"material\":\"Sirena\",\"description\":\"da esterno\","
                            "\"quantity\":100000}],\"notes\":\"\",\"customer_id\":null}"));
        // The previous items are a QJsonArray, whose objects keep their keys sorted, so
        // "description" is expected before "quantity" although it is written second here.
        // Undefined previous notes are sent as null and not left out.
        const QJsonArray previous{QJsonObject{{"quantity", 3}, {"description", "vecchio"}}};
        QCOMPARE(MaterialRequestService::updateBody(QStringLiteral("r1"), QStringLiteral("c1"), previous,
                                                    QJsonValue(QJsonValue::Undefined), QStringLiteral("k1"),
                                                    {{QStringLiteral("A"), QStringLiteral("B"), 1}},
                                                    QStringLiteral("n"), QStringLiteral("k2")),
                 QByteArray("{\"id\":\"r1\",\"company_id\":\"c1\",\"action\":\"update\",\"previous_items\":[{\"description\":"
                            "\"vecchio\",\"quantity\":3}],\"previous_notes\":null,\"previous_customer_id\":\"k1\",\"items\":"
                            "[{\"material\":\"A\",\"description\":\"B\",\"quantity\":1}],\"notes\":\"n\",\"customer_id\":\"k2\"}"));
        // Here the company comes before the request id, the reverse of newRequestBody and
        // updateBody. Both are strings, so the compiler won't notice a swap.
        QCOMPARE(MaterialRequestService::actionBody(QStringLiteral("c1"), QStringLiteral("r1"), QStringLiteral("retry")),
                 QByteArray("{\"company_id\":\"c1\",\"id\":\"r1\",\"action\":\"retry\"}"));
    }

    // What a submit stores and mails, and that a known id never makes a second row or a second mail.
    void submitStoresOnceAndMailsTheOffice()
    {
        const Fixture f = fixture();
        // The spaces around the material are there on purpose: the stored item is expected as
        // "Sirena", so the backend must trim it.
        const QString id = submit(f.company, f.company.technician, f.customerA,
                                  {{QStringLiteral(" Sirena "), QStringLiteral(" da esterno "), 2.5}});
        const QJsonObject stored = row(id);
        QCOMPARE(stored.value("status").toString(), QStringLiteral("open"));
        QCOMPARE(stored.value("email_status").toString(), QStringLiteral("sent"));
        QCOMPARE(stored.value("requested_by").toString(), f.company.technician.user.id);
        QVERIFY(!stored.value("requester_name").toString().isEmpty());
        // The customer's name is kept on the request itself, next to the link to the customer.
        QCOMPARE(stored.value("customer_name_snapshot").toString(), QStringLiteral("Anna Rossi"));
        QCOMPARE(stored.value("notes").toString(), QStringLiteral("Urgente"));
        const QJsonObject item = stored.value("items").toArray().first().toObject();
        QCOMPARE(item.value("material").toString(), QStringLiteral("Sirena"));
        QCOMPARE(item.value("quantity").toDouble(), 2.5);
        // No office address stored: the owner and the administrator hear of it.
        QCOMPARE(mails(f.company.id), 2);
        // The two addresses travel as one text parameter in PostgreSQL's array form, {a,b}, and
        // are cast to text[]. The delivery records counted above show what was planned; the outbox
        // shows that a mail went to each address.
        const QList<QJsonObject> outbox = m_backend->sql(
            QStringLiteral("select to_email from local.outbox where kind = 'material_request' and to_email = any($1::text[])"),
            {QStringLiteral("{%1,%2}").arg(f.company.owner.user.email, f.company.admin.user.email)});
        QCOMPARE(outbox.size(), 2);

        // Both actions repeat the known id with other content. They answer with success, yet
        // "Altro" must not replace "Sirena", and the mail count stays at 2 because this request's
        // mail was already sent.
        for (const QString &action : {QStringLiteral("submit"), QStringLiteral("retry")}) {
            const MaterialRequestAnswer again = send(
                *f.company.technician.client,
                MaterialRequestService::newRequestBody(id, f.company.id, action, oneItem(QStringLiteral("Altro")),
                                                       QString(), std::nullopt));
            QCOMPARE(again.kind, MaterialRequestAnswer::Kind::Success);
        }
        QCOMPARE(rowCount(id), 1);
        QCOMPARE(mails(f.company.id), 2);
        QCOMPARE(row(id).value("items").toArray().first().toObject().value("material").toString(),
                 QStringLiteral("Sirena"));

        // The office's own address, once the company names one, replaces the owners and administrators.
        m_backend->sql(QStringLiteral("insert into public.company_notification_settings (company_id,"
                                      " material_requests_email) values ($1::uuid, 'magazzino@example.com')"),
                       {f.company.id});
        // Set by hand because a retry of a request already marked "sent" mails nothing, as the
        // loop above showed.
        m_backend->sql(QStringLiteral("update public.material_requests set email_status = 'failed' where id = $1::uuid"),
                       {id});
        // This retry carries only the ids and the action, with no content, and comes from the
        // owner instead of the requester.
        const MaterialRequestAnswer retried =
            send(*f.company.owner.client,
                 MaterialRequestService::actionBody(f.company.id, id, QStringLiteral("retry")));
        QCOMPARE(retried.kind, MaterialRequestAnswer::Kind::Success);
        QCOMPARE(row(id).value("email_status").toString(), QStringLiteral("sent"));
        // The count isn't limited to one company, so it stays at 1 only as long as nothing else in
        // the same outbox sends a material request to this address.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from local.outbox where to_email ="
                                          " 'magazzino@example.com' and kind = 'material_request'"))
                     .first()
                     .value("n")
                     .toInt(),
                 1);
    }

    // With nobody to mail, the request is still stored: the answer says so ("saved"), and a later
    // retry sends the mail once there is a recipient.
    void unqueuedMailAnswersSaved()
    {
        const Fixture f = fixture();
        // The new company has no notification address of its own, so with its owners and
        // administrators inactive no recipient is left. The technician stays active and can still
        // submit.
        m_backend->sql(QStringLiteral("update public.company_members set active = false"
                                      " where company_id = $1::uuid and role in ('owner', 'admin')"),
                       {f.company.id});
        const QString id = newUuidV4();
        const MaterialRequestAnswer answer =
            send(*f.company.technician.client,
                 MaterialRequestService::newRequestBody(id, f.company.id, QStringLiteral("submit"), oneItem(), QString(),
                                                        std::nullopt));
        // The kind alone doesn't tell whether anything was stored: it is Refused here as it is for
        // bad content. Only the saved flag separates the two, and refusedContent checks the
        // opposite case.
        QCOMPARE(answer.kind, MaterialRequestAnswer::Kind::Refused);
        QVERIFY(answer.saved);
        QVERIFY(answer.error.has_value());
        QCOMPARE(rowCount(id), 1);
        QVERIFY(row(id).value("email_status").toString() != QLatin1String("sent"));
        QCOMPARE(mails(f.company.id), 0);

        m_backend->sql(QStringLiteral("update public.company_members set active = true where company_id = $1::uuid"),
                       {f.company.id});
        // The retry sends the full body under the same id. It must find the stored row instead of
        // adding one, so there is still one row afterwards, now with two mails for the two
        // recipients active again.
        QCOMPARE(send(*f.company.technician.client,
                      MaterialRequestService::newRequestBody(id, f.company.id, QStringLiteral("retry"), oneItem(),
                                                             QString(), std::nullopt))
                     .kind,
                 MaterialRequestAnswer::Kind::Success);
        QCOMPARE(row(id).value("email_status").toString(), QStringLiteral("sent"));
        QCOMPARE(rowCount(id), 1);
        QCOMPARE(mails(f.company.id), 2);
    }

    void refusedContent_data()
    {
        // Items are raw JSON, so that a case can hold a quantity as text or leave a key out
        // altogether.
        QTest::addColumn<QByteArray>("items");
        QTest::newRow("no items") << QByteArray("[]");
        QTest::newRow("zero quantity") << QByteArray("[{\"material\":\"A\",\"description\":\"B\",\"quantity\":0}]");
        QTest::newRow("over 100000") << QByteArray("[{\"material\":\"A\",\"description\":\"B\",\"quantity\":100000.5}]");
        QTest::newRow("quantity as text") << QByteArray("[{\"material\":\"A\",\"description\":\"B\",\"quantity\":\"2\"}]");
        QTest::newRow("blank material") << QByteArray("[{\"material\":\"  \",\"description\":\"B\",\"quantity\":1}]");
        QTest::newRow("no description") << QByteArray("[{\"material\":\"A\",\"quantity\":1}]");
        // The 201 letters are built in code, so the length is exact. The other fields are valid,
        // which leaves the length as the only ground for refusal.
        QTest::newRow("material of 201") << ("[{\"material\":\"" + QByteArray(201, 'm')
                                             + "\",\"description\":\"B\",\"quantity\":1}]");
        QByteArray many = "[";
        // The comma goes before each object but the first, so 31 valid items form a well-formed
        // array and only their number is wrong.
        for (int i = 0; i < 31; ++i)
            many += QByteArray(i ? "," : "") + "{\"material\":\"A\",\"description\":\"B\",\"quantity\":1}";
        QTest::newRow("31 items") << (many + "]");
    }

    // The function checks items as the dialog does; a client that skips the dialog stores nothing.
    void refusedContent()
    {
        QFETCH(QByteArray, items);
        // Qt Test calls this slot once per data row. The static keeps the company made for the
        // first row and reuses it for the others, which is enough because each row checks only its
        // own new request id.
        static std::optional<Fixture> shared;
        if (!shared)
            shared = fixture();
        const QString id = newUuidV4();
        // Written by hand, since the items are raw text. Everything else is a valid submit by an
        // active member, so a refusal can only come from the items.
        const QByteArray body = "{\"id\":\"" + id.toUtf8() + "\",\"company_id\":\"" + shared->company.id.toUtf8()
            + "\",\"action\":\"submit\",\"items\":" + items + ",\"notes\":\"\",\"customer_id\":null}";
        const MaterialRequestAnswer answer = send(*shared->company.technician.client, body);
        QCOMPARE(answer.kind, MaterialRequestAnswer::Kind::Refused);
        QVERIFY(!answer.saved);
        // The refusal must come before anything is written: an unsaved answer and no row under the
        // id.
        QCOMPARE(rowCount(id), 0);
    }

    // "update" by the requester or an administrator while open, and never a mail; "complete" by
    // owners and administrators only; another company's id reads as unknown.
    void updateAndCompleteRights()
    {
        const Fixture f = fixture();
        const QString technicians = submit(f.company, f.company.technician);
        const QString admins = submit(f.company, f.company.admin);
        // Taken after both submits, so any mail caused by the updates below would show as a
        // difference.
        const int mailsBefore = mails(f.company.id);
        // The row is read again right before each call and its values are sent as the previous
        // ones. A refusal therefore comes from rights or status, not from outdated previous
        // values. Each update also moves the request to customer B.
        const auto update = [&](const TestMember &member, const QString &id, const QString &material) {
            const QJsonObject stored = row(id);
            return send(*member.client,
                        MaterialRequestService::updateBody(id, f.company.id, stored.value("items"),
                                                           stored.value("notes"), stored.value("customer_id"),
                                                           oneItem(material), QStringLiteral("nuove note"),
                                                           f.customerB));
        };

        QCOMPARE(update(f.company.technician, technicians, QStringLiteral("Batteria")).kind,
                 MaterialRequestAnswer::Kind::Success);
        QJsonObject changed = row(technicians);
        QCOMPARE(changed.value("items").toArray().first().toObject().value("material").toString(),
                 QStringLiteral("Batteria"));
        // The request was submitted without a customer, so the snapshot must follow the customer
        // set by the update.
        QCOMPARE(changed.value("customer_name_snapshot").toString(), QStringLiteral("Bruno Verdi"));
        QCOMPARE(changed.value("email_status").toString(), QStringLiteral("sent"));
        QCOMPARE(update(f.company.admin, technicians, QStringLiteral("Tastiera")).kind,
                 MaterialRequestAnswer::Kind::Success);
        // The technician may not change the administrator's request, while the administrator could
        // change the technician's just above.
        const MaterialRequestAnswer notTheirs = update(f.company.technician, admins, QStringLiteral("Nulla"));
        QCOMPARE(notTheirs.kind, MaterialRequestAnswer::Kind::Refused);
        QVERIFY(notTheirs.error.has_value());
        QCOMPARE(row(admins).value("items").toArray().first().toObject().value("material").toString(),
                 QStringLiteral("Sirena"));
        QCOMPARE(mails(f.company.id), mailsBefore);

        const MaterialRequestAnswer byTechnician = send(
            *f.company.technician.client,
            MaterialRequestService::actionBody(f.company.id, technicians, QStringLiteral("complete")));
        QCOMPARE(byTechnician.kind, MaterialRequestAnswer::Kind::Refused);
        QCOMPARE(row(technicians).value("status").toString(), QStringLiteral("open"));
        QCOMPARE(send(*f.company.admin.client,
                      MaterialRequestService::actionBody(f.company.id, technicians, QStringLiteral("complete")))
                     .kind,
                 MaterialRequestAnswer::Kind::Success);
        QCOMPARE(row(technicians).value("status").toString(), QStringLiteral("completed"));
        // Completed: no further change of content, even by an administrator.
        QCOMPARE(update(f.company.admin, technicians, QStringLiteral("Dopo")).kind,
                 MaterialRequestAnswer::Kind::Refused);

        // The owner of another company tries the known id under that company, once to complete it
        // and once to submit it again. Within its own company a repeated submit succeeds, as
        // submitStoresOnceAndMailsTheOffice shows; here it must be refused.
        const TestCompany other = m_backend->createCompany();
        for (const QByteArray &body :
             {MaterialRequestService::actionBody(other.id, admins, QStringLiteral("complete")),
              MaterialRequestService::newRequestBody(admins, other.id, QStringLiteral("submit"), oneItem(), QString(),
                                                     std::nullopt)}) {
            QCOMPARE(send(*other.owner.client, body).kind, MaterialRequestAnswer::Kind::Refused);
        }
        // Naming the request's own company from outside it: no membership, no access.
        QCOMPARE(send(*other.owner.client,
                      MaterialRequestService::actionBody(f.company.id, admins, QStringLiteral("complete")))
                     .kind,
                 MaterialRequestAnswer::Kind::Refused);
        QCOMPARE(row(admins).value("status").toString(), QStringLiteral("open"));
        QCOMPARE(row(admins).value("company_id").toString(), f.company.id);

        // The table is read-only to members; only the function writes.
        MaterialRequestService reader(*f.company.technician.client);
        // Two rows means that the technician also sees the administrator's request, and that the
        // completed one is still listed.
        QCOMPARE(awaitTask(reader.getRequests(f.company.id)).size(), 2);
        // Reading from outside the company gives an empty list and no exception, unlike the
        // refused writes.
        QVERIFY(awaitTask(MaterialRequestService(*other.owner.client).getRequests(f.company.id)).isEmpty());
        // A direct write may end with an exception or run without changing a row. Both outcomes
        // are accepted, as long as the request is still open afterwards.
        bool refused = false;
        try {
            auto write = f.company.owner.client->from(QStringLiteral("material_requests"))
                             .update(QJsonObject{{"status", "completed"}})
                             .eq(QStringLiteral("id"), admins)
                             .execute();
            awaitTask(std::move(write));
        } catch (const PostgrestException &) {
            refused = true;
        }
        QVERIFY(refused || row(admins).value("status").toString() == QLatin1String("open"));
        QCOMPARE(row(admins).value("status").toString(), QStringLiteral("open"));
    }

    // Only unlinked requests of the intervention's customer or without customer are linked, by
    // members who edit interventions in that company.
    void linkProcedure()
    {
        const Fixture f = fixture();
        const QString intervention = addIntervention(f.company.id, f.customerA);
        const QString elsewhere = addIntervention(f.company.id, f.customerA);
        const QString withoutCustomer = submit(f.company, f.company.technician);
        const QString ofA = submit(f.company, f.company.technician, f.customerA);
        const QString ofB = submit(f.company, f.company.technician, f.customerB);
        const QString linkedElsewhere = submit(f.company, f.company.technician, f.customerA);
        MaterialRequestService owner(*f.company.owner.client);
        // The customer matches and only the existing link rules this request out, both from the
        // offer and from a second link further down.
        awaitTask(owner.linkRequest(linkedElsewhere, elsewhere));

        MaterialRequestService technician(*f.company.technician.client);
        QSet<QString> offered;
        for (const MaterialRequest &request : awaitTask(technician.getLinkableRequests(f.company.id, f.customerA)))
            offered.insert(request.id);
        // Compared as sets, so the order of the offer doesn't matter. The request of customer B
        // and the one already linked must be absent.
        QCOMPARE(offered, (QSet<QString>{withoutCustomer, ofA}));

        // A customer id followed by filter text must end in FormatException, a different type from
        // the PostgrestException of a refused link. Any other exception isn't caught here.
        bool checkedFirst = false;
        try {
            awaitTask(technician.getLinkableRequests(f.company.id, f.customerA + QStringLiteral(",customer_id.neq.x")));
        } catch (const FormatException &) {
            checkedFirst = true;
        }
        QVERIFY(checkedFirst);

        const TestCompany other = m_backend->createCompany();
        // Only a PostgrestException counts as a refusal. If the call goes through, the link is
        // really made, so an unexpected success also changes what the later checks see.
        const auto refused = [&](BackendClient &client, const QString &request, const QString &target) {
            try {
                awaitTask(MaterialRequestService(client).linkRequest(request, target));
            } catch (const PostgrestException &) {
                return true;
            }
            return false;
        };
        // Each call breaks one rule: the request belongs to customer B and the intervention to
        // customer A; the request is already linked; the caller is not a member of the company.
        QVERIFY(refused(*f.company.technician.client, ofB, intervention));
        QVERIFY(refused(*f.company.technician.client, linkedElsewhere, intervention));
        QVERIFY(refused(*other.owner.client, ofA, intervention));
        // A request of another company, linked from there to an intervention of this one.
        const QString foreign = submit(other, other.owner);
        QVERIFY(refused(*f.company.owner.client, foreign, intervention));
        QVERIFY(row(ofB).value("intervention_id").isNull());
        QVERIFY(row(foreign).value("intervention_id").isNull());

        // This valid link comes after the refused ones, which shows that the technician may link
        // to this intervention and that the earlier refusals had other causes.
        awaitTask(technician.linkRequest(ofA, intervention));
        QCOMPARE(row(ofA).value("intervention_id").toString(), intervention);
        QVERIFY(refused(*f.company.owner.client, ofA, elsewhere)); // linked once only
        QCOMPARE(awaitTask(technician.getLinkedRequests(f.company.id, intervention)).size(), 1);
    }

    void summaryLines_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QString>("summary");
        QTest::newRow("material and description")
            << QByteArray("[{\"material\":\"Sirena\",\"description\":\"da esterno\",\"quantity\":2}]")
            << QStringLiteral("2 × Sirena: da esterno");
        // Without a material the description stands alone, with no colon before it.
        QTest::newRow("no material") << QByteArray("[{\"description\":\"cavo\",\"quantity\":1.5}]")
                                     << QStringLiteral("1.5 × cavo");
        // A quantity stored as text is shown as it is, 100000 is written out in full, and each
        // item gets its own line.
        QTest::newRow("two items, quantity as stored")
            << QByteArray("[{\"material\":\"A\",\"description\":\"x\",\"quantity\":\"3\"},{\"material\":\"B\",\"description\":\"y\",\"quantity\":100000}]")
            << QStringLiteral("3 × A: x\n100000 × B: y");
    }

    void summaryLines()
    {
        QFETCH(QByteArray, items);
        QFETCH(QString, summary);
        // Only the items are given, so fromMap must cope with a request that lacks every other
        // field.
        const QJsonObject request{{"items", QJsonDocument::fromJson(items).array()}};
        QCOMPARE(InterventionMaterialRequests::summary(MaterialRequest::fromMap(request)), summary);
    }

    // The panel offers what the procedure may link, links the choice, copies summaries, and
    // tells a refused link; cancelling leaves it as it was.
    void panel()
    {
        const Fixture f = fixture();
        const QString intervention = addIntervention(f.company.id, f.customerA);
        const QString withoutCustomer = submit(f.company, f.company.technician);
        const QString twoItems = submit(f.company, f.company.technician, f.customerA,
                                        {{QStringLiteral("Sirena"), QStringLiteral("da esterno"), 2},
                                         {QStringLiteral("Cavo"), QStringLiteral("schermato"), 2.5}});
        // Not to be offered; it serves further down as a choice that the procedure refuses.
        const QString ofB = submit(f.company, f.company.technician, f.customerB);
        // The panel is given no client, so the global one must be signed in as the technician
        // before the panel loads or links anything.
        m_backend->signIn(BackendClient::instance(), f.company.technician.user.email,
                          f.company.technician.user.password);

        // Declared before the panel because the copy callback holds a reference to it, and locals
        // are destroyed in reverse order.
        QStringList copied;
        InterventionMaterialRequests panel(f.company.id, intervention, f.customerA,
                                           [&](const QString &text) { copied.append(text); });
        panel.resize(600, 400);
        panel.show();
        awaitTask(panel.load());
        QVERIFY(panel.requests().isEmpty());
        QVERIFY(!panel.message());
        QVERIFY(panel.findChildren<QToolButton *>("copyMaterialRequest").isEmpty());

        // Offered: without customer and of this customer; chosen: the two-item one.
        QSet<QString> offered;
        QString buttonWhileChoosing;
        bool enabledWhileChoosing = true;
        QString choice = twoItems;
        // Stands in for the dialog. It runs while link() waits for a choice, the only moment at
        // which the busy text and the disabled button can be seen. An empty choice returns
        // nothing, as a cancel does; otherwise the returned request carries just its id, so
        // linking may depend on no other field.
        panel.setChooser([&](QList<MaterialRequest> requests, QWidget *) -> QCoro::Task<std::optional<MaterialRequest>> {
            offered.clear();
            for (const MaterialRequest &request : requests)
                offered.insert(request.id);
            buttonWhileChoosing = panel.linkButton()->text();
            enabledWhileChoosing = panel.linkButton()->isEnabled();
            MaterialRequest chosen;
            chosen.id = choice;
            co_return choice.isEmpty() ? std::nullopt : std::optional<MaterialRequest>(chosen);
        });
        awaitTask(panel.link());
        QCOMPARE(offered, (QSet<QString>{withoutCustomer, twoItems}));
        QCOMPARE(buttonWhileChoosing, QStringLiteral("Collegamento…"));
        QVERIFY(!enabledWhileChoosing);
        // The panel's list has grown from 0 to 1 by the time link() ends, with no separate call to
        // load().
        QCOMPARE(panel.requests().size(), 1);
        QVERIFY(!panel.message());
        // Polls with the event loop running, so the button may appear a little after link() has
        // finished.
        QTRY_COMPARE(panel.findChildren<QToolButton *>("copyMaterialRequest").size(), 1);
        panel.findChild<QToolButton *>("copyMaterialRequest")->click();
        // One click copies the whole request, both items, as a single text with a line break
        // between them.
        QCOMPARE(copied, QStringList{QStringLiteral("2 × Sirena: da esterno\n2.5 × Cavo: schermato")});

        // Once linked it is offered no more.
        choice.clear();
        awaitTask(panel.link());
        QCOMPARE(offered, QSet<QString>{withoutCustomer});
        QVERIFY(panel.linkButton()->isEnabled());
        QCOMPARE(panel.linkButton()->text(), QStringLiteral("Collega richiesta materiale"));

        // A choice the procedure refuses (another customer's request): the message, nothing linked.
        choice = ofB;
        awaitTask(panel.link());
        QCOMPARE(panel.message().value_or(QString()),
                 QStringLiteral("Collegamento non riuscito. Verifica permessi e cliente della richiesta."));
        QVERIFY(panel.linkButton()->isEnabled());
        QVERIFY(row(ofB).value("intervention_id").isNull());
        // The request linked earlier stays listed after the failed attempt.
        QCOMPARE(panel.requests().size(), 1);
    }

    // The real link dialog: with nothing to offer it says so; "Annulla" chooses nothing and leaves
    // the button usable; a press on an entry links that request.
    void linkDialog()
    {
        const Fixture f = fixture();
        const QString intervention = addIntervention(f.company.id, f.customerB);
        m_backend->signIn(BackendClient::instance(), f.company.owner.user.email, f.company.owner.user.password);
        QWidget window;
        // The window owns the panel as its child and deletes it. No copy callback is passed, since
        // nothing is copied here.
        auto *panel = new InterventionMaterialRequests(f.company.id, intervention, f.customerB, {}, &window);
        window.resize(700, 500);
        window.show();
        // link() must not be awaited here: it ends only once the dialog is closed, and the test
        // itself has to close it. The call is started and the event loop runs until a modal window
        // appears, for at most 10 seconds; a null result means that none did.
        const auto openDialog = [&]() -> QWidget * {
            panel->link();
            if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000))
                return nullptr;
            return QApplication::activeModalWidget();
        };

        QWidget *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("linkMaterialRequestDialog"));
        // No request has been submitted in this company yet, so the dialog has nothing to list.
        auto *none = dialog->findChild<Text *>("noLinkableRequests");
        QVERIFY(none);
        QCOMPARE(none->text(), QStringLiteral("Nessuna richiesta disponibile per questo cliente."));
        QVERIFY(!panel->linkButton()->isEnabled());
        dialog->findChild<QPushButton *>("cancelLinkMaterialRequest")->click();
        // The button is enabled again only when link() has gone on after the dialog closed, which
        // happens later in the event loop, hence the polling.
        QTRY_VERIFY(panel->linkButton()->isEnabled());
        QCOMPARE(panel->linkButton()->text(), QStringLiteral("Collega richiesta materiale"));
        QVERIFY(!panel->message());

        // It has no customer, so it may be offered for an intervention of customer B. It is
        // submitted only now because the first dialog had to be empty.
        const QString request = submit(f.company, f.company.technician);
        dialog = openDialog();
        QVERIFY(dialog);
        // The entries may arrive after the dialog is already open, so the test waits for the first
        // summary before using it.
        QTRY_VERIFY(!dialog->findChildren<Text *>("materialRequestSummary").isEmpty());
        Text *summary = dialog->findChildren<Text *>("materialRequestSummary").first();
        QCOMPARE(summary->text(), QStringLiteral("2 × Sirena: da esterno"));
        // The click lands on the summary text inside the entry and must still count as choosing
        // that entry.
        QTest::mouseClick(summary, Qt::LeftButton);
        // Waiting for the button comes first because it marks the end of link(); reading the row
        // earlier could find the request not yet linked.
        QTRY_VERIFY(panel->linkButton()->isEnabled());
        QCOMPARE(row(request).value("intervention_id").toString(), intervention);
        QCOMPARE(panel->requests().size(), 1);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included after the
// complete class, or the program won't link.
MORVANE_TEST_MAIN(MaterialRequestsTest)
#include "material_requests_test.moc"
