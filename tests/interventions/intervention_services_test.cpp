#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/company/company.h"
#include "models/interventions/intervention_time.h"
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "services/interventions/intervention_report_service.h"
#include "services/interventions/intervention_service.h"
#include "support/await.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <memory>

namespace {

const QDateTime kPlan = QDateTime::fromString(QStringLiteral("2025-03-05T08:00:00.000Z"), Qt::ISODateWithMs);
const QDateTime kStart = QDateTime::fromString(QStringLiteral("2025-03-05T08:10:00.000Z"), Qt::ISODateWithMs);
const QDateTime kEnd = QDateTime::fromString(QStringLiteral("2025-03-05T09:40:00.000Z"), Qt::ISODateWithMs);
// Stamps a stored row already carries, so a kept one is told from a new one.
const QString kOldTechnicianCompleted = QStringLiteral("2025-01-01T10:00:00.000Z");
const QString kOldValidated = QStringLiteral("2025-01-02T10:00:00.000Z");

// Answers chosen edge functions itself, as a backend the local one never is.
class NoticeGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::Answer;
    using ForwardingGateway::ForwardingGateway;

    QMap<QByteArray, Answer> answers; // by function name

protected:
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            if (method == "POST" && target == "/functions/v1/" + it.key())
                return it.value();
        }
        return std::nullopt;
    }
};

QString messageOrTextOf(QCoro::Task<> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AppException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

QString smallBlankSignaturePng()
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The values a dialog hands over for `record` unchanged, completed or not as a case needs.
InterventionService::UpdateValues valuesOf(const Intervention &record, const QString &status)
{
    InterventionService::UpdateValues values;
    values.status = status;
    values.requestReceivedAt = record.requestReceivedAt();
    values.scheduledAt = record.scheduledAt();
    values.scheduledDurationMinutes = record.scheduledDurationMinutes();
    values.technicianUserId = record.technicianUserId();
    values.description = record.description();
    values.workPerformed = record.workPerformed();
    values.notes = record.notes();
    values.callCost = record.callCost();
    values.materialCost = record.materialCost();
    values.hourlyRate = record.hourlyRate();
    values.workedHours = record.workedHours();
    values.vatRate = record.vatRate();
    values.underWarranty = record.underWarranty();
    values.showCosts = record.showCosts();
    values.signedByName = record.signedByName();
    values.signatureBase64 = record.signatureBase64();
    return values;
}

} // namespace

// The intervention service against the local backend, each test with its own company: what it
// writes, stamps, audits and notifies, what it refuses before writing, and what the backend's
// own rules refuse to a client that goes around it.
class InterventionServicesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<NoticeGateway> m_gateway;

    struct Fixture
    {
        TestCompany company;
        QString customerId;
        QString customerEmail;
        QString systemId;
    };

    Fixture fixture()
    {
        Fixture f{m_backend->createCompany(), {}, TestBackend::uniqueEmail(QStringLiteral("cliente")), {}};
        f.customerId = m_backend
                           ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name,"
                                                " last_name, email) values ($1::uuid, 'private', 'Anna', 'Rossi', $2)"
                                                " returning id::text as id"),
                                 {f.company.id, f.customerEmail})
                           .first()
                           .value("id")
                           .toString();
        f.systemId = m_backend
                         ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name,"
                                              " address, city, province) values ($1::uuid, $2::uuid, 'intrusion',"
                                              " 'Allarme', 'Via Roma 1', 'Torino', 'TO') returning id::text as id"),
                               {f.company.id, f.customerId})
                         .first()
                         .value("id")
                         .toString();
        return f;
    }

    // A stored intervention as the backend's own procedures would leave it; empty texts are null.
    QString addIntervention(const Fixture &f, const QString &status, const QString &technician, bool planned,
                            bool startedAndEnded, const QString &technicianCompletedAt = {},
                            const QString &validatedAt = {}, const QString &validatedBy = {})
    {
        return m_backend
            ->sql(
                QStringLiteral(
                    "insert into public.interventions (company_id, customer_id, system_id, status, technician_user_id,"
                    " request_received_at, scheduled_at, started_at, completed_at, technician_completed_at,"
                    " validated_at, validated_by, description, work_performed, signed_by_name, signature_base64)"
                    " values ($1::uuid, $2::uuid, $3::uuid, $4, nullif($5, '')::uuid, '2025-03-04T08:30:00Z',"
                    " case when $6 = 'true' then '2025-03-05T08:00:00Z'::timestamptz end,"
                    " case when $7 = 'true' then '2025-03-05T08:10:00Z'::timestamptz end,"
                    " case when $7 = 'true' then '2025-03-05T09:40:00Z'::timestamptz end,"
                    " nullif($8, '')::timestamptz, nullif($9, '')::timestamptz, nullif($10, '')::uuid,"
                    " 'Sirena guasta', 'Sostituita la batteria', 'Anna Rossi', $11) returning id::text as id"),
                {f.company.id, f.customerId, f.systemId, status, technician, planned ? "true" : "false",
                 startedAndEnded ? "true" : "false", technicianCompletedAt, validatedAt, validatedBy,
                 smallBlankSignaturePng()})
            .first()
            .value("id")
            .toString();
    }

    Intervention record(InterventionService &service, const Fixture &f, const QString &id)
    {
        for (const Intervention &each : awaitTask(service.getInterventions(f.company.id))) {
            if (each.id() == id)
                return each;
        }
        throw std::runtime_error("intervention not listed");
    }

    // The stored row, every column as text (null stays null).
    QJsonObject row(const QString &id)
    {
        return m_backend
            ->sql(QStringLiteral("select status, technician_user_id::text, created_by::text,"
                                 " to_char(started_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') as started_at,"
                                 " technician_completed_at::text, validated_at::text, validated_by::text,"
                                 " description, notes, call_cost::text, material_cost::text, hourly_rate::text,"
                                 " worked_hours::text, vat_rate::text, under_warranty::text, show_costs::text,"
                                 " signed_by_name, signature_base64, updated_at::text,"
                                 " case when technician_completed_at = $2::timestamptz then 'kept'"
                                 "  when technician_completed_at > now() - interval '5 minutes' then 'new'"
                                 "  when technician_completed_at is null then 'none' else 'changed' end as technician_completed,"
                                 " case when validated_at = $3::timestamptz then 'kept'"
                                 "  when validated_at > now() - interval '5 minutes' then 'new'"
                                 "  when validated_at is null then 'none' else 'changed' end as validated,"
                                 " customer_report_sent_at::text, report_notified_at::text, assignment_notified_at::text"
                                 " from public.interventions where id = $1::uuid"),
                  {id, kOldTechnicianCompleted, kOldValidated})
            .first();
    }

    // How many mails of one kind the company's notices sent.
    int mails(const Fixture &f, const QString &kind)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.notification_deliveries"
                                 " where company_id = $1::uuid and notification_type = $2"),
                  {f.company.id, kind})
            .first()
            .value("n")
            .toInt();
    }

    QList<QJsonObject> auditOf(const Fixture &f, const QString &id)
    {
        return m_backend->sql(QStringLiteral("select event_type, metadata::text as metadata from public.audit_events"
                                             " where company_id = $1::uuid and entity_id = $2 and entity_type = 'intervention'"
                                             " order by created_at, id"),
                              {f.company.id, id});
    }

    std::unique_ptr<BackendClient> throughGateway(const TestMember &member)
    {
        auto client = std::make_unique<BackendClient>(m_gateway->url(), m_backend->anonKey());
        m_backend->signIn(*client, member.user.email, member.user.password);
        return client;
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_gateway = std::make_unique<NoticeGateway>(m_backend->url());
    }

    void init() { m_gateway->answers.clear(); }

    void createsAndLists()
    {
        const Fixture f = fixture();
        InterventionService service(*f.company.admin.client);
        InterventionService::CreateValues values;
        values.companyId = f.company.id;
        values.customerId = f.customerId;
        values.description = QStringLiteral("  Sirena guasta ");
        values.notes = QStringLiteral("   ");
        values.requestReceivedAt = kPlan.addDays(-1);
        values.status = QStringLiteral("scheduled"); // without a plan it waits for one
        values.systemId = f.systemId;
        const QString unassigned = awaitTask(service.createIntervention(values));

        values.scheduledAt = kPlan;
        values.technicianUserId = f.company.technician.user.id;
        values.notes = QStringLiteral(" citofonare ");
        const QString assigned = awaitTask(service.createIntervention(values));

        QJsonObject stored = row(unassigned);
        QCOMPARE(stored.value("status").toString(), QStringLiteral("awaiting_schedule"));
        QCOMPARE(stored.value("description").toString(), QStringLiteral("Sirena guasta"));
        QVERIFY(stored.value("notes").isNull());
        QCOMPARE(stored.value("created_by").toString(), f.company.admin.user.id);
        QCOMPARE(row(assigned).value("status").toString(), QStringLiteral("scheduled"));
        QVERIFY(!row(assigned).value("assignment_notified_at").isNull());
        // Only the intervention with a technician told one.
        QCOMPARE(mails(f, "intervention_assignment"), 1);
        const QList<QJsonObject> audit = auditOf(f, assigned);
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.first().value("event_type").toString(), QStringLiteral("intervention.create"));
        const QJsonObject metadata = QJsonDocument::fromJson(audit.first().value("metadata").toString().toUtf8()).object();
        QCOMPARE(metadata.value("system_id").toString(), f.systemId);
        QCOMPARE(metadata.value("technician_user_id").toString(), f.company.technician.user.id);

        // The list: planned first, with the embedded customer and system.
        const QList<Intervention> list = awaitTask(service.getInterventions(f.company.id));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).id(), assigned);
        QCOMPARE(list.at(1).id(), unassigned);
        QCOMPARE(list.at(0).customerName(), std::optional<QString>("Anna Rossi"));
        QCOMPARE(list.at(0).customerEmail(), std::optional<QString>(f.customerEmail));
        QCOMPARE(list.at(0).systemLocation(), std::optional<QString>("Via Roma 1 • Torino • TO"));
        QCOMPARE(list.at(0).notes(), std::optional<QString>("citofonare"));
        QCOMPARE(*list.at(0).scheduledAt(), kPlan);
        // Filters by customer and system.
        QCOMPARE(awaitTask(service.getInterventions(f.company.id, f.customerId, f.systemId)).size(), 2);
        QCOMPARE(awaitTask(service.getInterventions(f.company.id, std::nullopt, f.customerId)).size(), 0);
    }

    void listsEveryRowInPages()
    {
        const Fixture f = fixture();
        // 1001 unplanned rows and one planned: more than one page, planned first, then by id.
        m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status)"
                                      " select $1::uuid, $2::uuid, 'awaiting_schedule' from generate_series(1, 1001)"),
                       {f.company.id, f.customerId});
        const QString planned = addIntervention(f, QStringLiteral("scheduled"), {}, true, false);
        InterventionService service(*f.company.technician.client);
        const QList<Intervention> list = awaitTask(service.getInterventions(f.company.id));
        QCOMPARE(list.size(), 1002);
        QCOMPARE(list.first().id(), planned);
        QSet<QString> ids;
        for (const Intervention &each : list)
            ids.insert(each.id());
        QCOMPARE(ids.size(), 1002);
        for (qsizetype i = 2; i < list.size(); ++i)
            QVERIFY(list.at(i - 1).id() < list.at(i).id());
    }

    void statusChanges_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("technicianCompleted"); // "new", "kept" or "none"
        QTest::addColumn<QString>("validated");           // "new", "kept" or "none"
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("officeMails");
        QTest::addColumn<int>("customerMails");
        QTest::addColumn<int>("assignmentMails");

        QTest::newRow("planning: awaiting schedule to scheduled")
            << "awaiting_schedule" << "scheduled" << "none" << "none" << "intervention.update" << 0 << 0 << 1;
        QTest::newRow("start: the start stamped") << "scheduled" << "in_progress" << "none" << "none"
                                                  << "intervention.update" << 0 << 0 << 0;
        QTest::newRow("technician completes") << "in_progress" << "awaiting_validation" << "new" << "none"
                                              << "intervention.technician_complete" << 2 << 1 << 0;
        QTest::newRow("awaiting validation saved again") << "awaiting_validation" << "awaiting_validation" << "kept"
                                                         << "none" << "intervention.technician_complete" << 0 << 0 << 0;
        QTest::newRow("office validates") << "awaiting_validation" << "closed" << "kept" << "new"
                                          << "intervention.validate" << 0 << 0 << 0;
        QTest::newRow("closed saved again") << "closed" << "closed" << "kept" << "kept" << "intervention.validate" << 0
                                            << 0 << 0;
        QTest::newRow("straight to closed") << "in_progress" << "closed" << "none" << "new" << "intervention.validate"
                                            << 0 << 0 << 0;
        QTest::newRow("cancelled") << "in_progress" << "cancelled" << "none" << "none" << "intervention.update" << 0 << 0
                                   << 0;
    }

    void statusChanges()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const Fixture f = fixture();
        const bool completed = from == "awaiting_validation" || from == "closed";
        const QString id = addIntervention(f, from, f.company.technician.user.id, from != "awaiting_schedule",
                                           from != "awaiting_schedule" && from != "scheduled",
                                           completed ? kOldTechnicianCompleted : QString(),
                                           from == "closed" ? kOldValidated : QString(),
                                           from == "closed" ? f.company.admin.user.id : QString());
        InterventionService service(*f.company.owner.client);
        const Intervention stored = record(service, f, id);
        InterventionService::UpdateValues values = valuesOf(stored, to);
        if (!values.scheduledAt)
            values.scheduledAt = kPlan;
        if (to == "awaiting_validation" || to == "closed") {
            values.startedAt = kStart;
            values.completedAt = kEnd;
        }
        awaitTask(service.updateIntervention(stored, values));

        const QJsonObject after = row(id);
        QCOMPARE(after.value("status").toString(), to);
        QTEST(after.value("technician_completed").toString(), "technicianCompleted");
        QFETCH(QString, validated);
        QCOMPARE(after.value("validated").toString(), validated);
        // The validator is who closed it; a closed one saved again keeps its validator.
        const QString validator = validated == "new" ? f.company.owner.user.id
                                  : validated == "kept" ? f.company.admin.user.id
                                                        : QString();
        QCOMPARE(after.value("validated_by").toString(), validator);
        if (to == "in_progress")
            QVERIFY(!after.value("started_at").isNull());

        const QList<QJsonObject> audit = auditOf(f, id);
        QCOMPARE(audit.size(), 1);
        QTEST(audit.first().value("event_type").toString(), "event");
        const QJsonObject metadata = QJsonDocument::fromJson(audit.first().value("metadata").toString().toUtf8()).object();
        QCOMPARE(metadata.value("status").toString(), to);
        QCOMPARE(metadata.value("technician_user_id").toString(), f.company.technician.user.id);
        QCOMPARE(metadata.value("under_warranty").toBool(true), false);
        QCOMPARE(metadata.value("show_costs").toBool(false), true);

        QTEST(mails(f, "intervention_report"), "officeMails");
        QTEST(mails(f, "intervention_customer_completion"), "customerMails");
        QTEST(mails(f, "intervention_assignment"), "assignmentMails");
    }

    void failedChecksWriteNothing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<bool>("withEnd");
        QTest::addColumn<bool>("endEqualsStart");
        QTest::addColumn<QString>("workPerformed");
        QTest::addColumn<QString>("message");

        QTest::newRow("start without a plan") << "in_progress" << false << false << false << "lavoro"
                                              << "Per avviare l’intervento inserisci prima data e ora di programmazione.";
        QTest::newRow("completion without an end") << "awaiting_validation" << true << false << false << "lavoro"
                                                   << "Per completare l’intervento inserisci data e ora di inizio e fine.";
        QTest::newRow("end equal to start") << "closed" << true << true << true << "lavoro"
                                            << "L’ora di fine deve essere successiva all’ora di inizio.";
        QTest::newRow("work performed only spaces") << "awaiting_validation" << true << true << false << "   "
                                                    << "Inserisci il lavoro svolto prima di completare.";
    }

    void failedChecksWriteNothing()
    {
        QFETCH(QString, status);
        QFETCH(bool, planned);
        QFETCH(bool, withEnd);
        QFETCH(bool, endEqualsStart);
        QFETCH(QString, workPerformed);
        const Fixture f = fixture();
        const QString id = addIntervention(f, QStringLiteral("awaiting_schedule"), {}, false, false);
        InterventionService service(*f.company.owner.client);
        const Intervention stored = record(service, f, id);
        const QJsonObject before = row(id);
        InterventionService::UpdateValues values = valuesOf(stored, status);
        values.scheduledAt = planned ? std::optional<QDateTime>(kPlan) : std::nullopt;
        values.startedAt = kStart;
        if (withEnd)
            values.completedAt = endEqualsStart ? kStart : kEnd;
        values.workPerformed = workPerformed;
        values.notes = QStringLiteral("non deve arrivare");
        QTEST(messageOrTextOf(service.updateIntervention(stored, values)), "message");
        QCOMPARE(row(id), before);
        QVERIFY(auditOf(f, id).isEmpty());
    }

    void warrantyZeroesTheCharges()
    {
        const Fixture f = fixture();
        const QString id = addIntervention(f, QStringLiteral("in_progress"), {}, true, true);
        InterventionService service(*f.company.owner.client);
        InterventionService::UpdateValues values = valuesOf(record(service, f, id), QStringLiteral("in_progress"));
        values.callCost = 50;
        values.materialCost = 20.456;
        values.hourlyRate = 40;
        values.workedHours = 1.5;
        values.vatRate = 10;
        values.showCosts = true;
        values.underWarranty = true;
        awaitTask(service.updateIntervention(record(service, f, id), values));
        QJsonObject stored = row(id);
        QCOMPARE(stored.value("call_cost").toString(), QStringLiteral("0.00"));
        QCOMPARE(stored.value("material_cost").toString(), QStringLiteral("0.00"));
        QCOMPARE(stored.value("hourly_rate").toString(), QStringLiteral("0.00"));
        QCOMPARE(stored.value("show_costs").toString(), QStringLiteral("false"));
        QCOMPARE(stored.value("worked_hours").toString(), QStringLiteral("1.50"));
        const QJsonObject metadata =
            QJsonDocument::fromJson(auditOf(f, id).first().value("metadata").toString().toUtf8()).object();
        QCOMPARE(metadata.value("show_costs").toBool(true), false);

        // Without warranty the amounts keep two decimals and read back as the dialog showed them.
        values.underWarranty = false;
        awaitTask(service.updateIntervention(record(service, f, id), values));
        const Intervention reread = record(service, f, id);
        QCOMPARE(reread.materialCost(), 20.46);
        QCOMPARE(reread.callCost(), 50.0);
        QCOMPARE(reread.vatRate(), 10.0);
        QVERIFY(reread.showCosts());
    }

    void assignmentNotices_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("notices");
        QTest::newRow("only the planned time") << "plan" << 1;
        QTest::newRow("another technician") << "technician" << 1;
        QTest::newRow("nothing relevant") << "notes" << 0;
        QTest::newRow("technician removed") << "unassign" << 0;
    }

    void assignmentNotices()
    {
        QFETCH(QString, change);
        const Fixture f = fixture();
        const QString id = addIntervention(f, QStringLiteral("scheduled"), f.company.technician.user.id, true, false);
        InterventionService service(*f.company.owner.client);
        const Intervention stored = record(service, f, id);
        InterventionService::UpdateValues values = valuesOf(stored, QStringLiteral("scheduled"));
        if (change == "plan")
            values.scheduledAt = kPlan.addSecs(3600);
        else if (change == "technician")
            values.technicianUserId = f.company.admin.user.id;
        else if (change == "notes")
            values.notes = QStringLiteral("portare la scala");
        else
            values.technicianUserId = std::nullopt;
        awaitTask(service.updateIntervention(stored, values));
        QTEST(mails(f, "intervention_assignment"), "notices");
    }

    void noticeFailuresOnlyLogged()
    {
        const Fixture f = fixture();
        const QString id = addIntervention(f, QStringLiteral("in_progress"), {}, true, true);
        const QString assign = addIntervention(f, QStringLiteral("awaiting_schedule"), {}, false, false);
        auto client = throughGateway(f.company.technician);
        InterventionService service(*client);
        NoticeGateway::Answer skipped;
        skipped.status = 200;
        skipped.contentType = "application/json";
        skipped.body = R"({"status":"skipped"})";
        NoticeGateway::Answer broken;
        broken.status = 500;
        broken.contentType = "text/plain";
        broken.body = "errore interno";
        m_gateway->answers.insert("notify-intervention-report", skipped);
        m_gateway->answers.insert("notify-intervention-customer-completion", broken);
        m_gateway->answers.insert("notify-intervention-assignment", broken);

        QTest::ignoreMessage(QtWarningMsg,
                             "ERRORE NOTIFICA AMMINISTRAZIONE: Notifica amministrazione saltata: motivo sconosciuto.");
        QTest::ignoreMessage(QtWarningMsg, "ERRORE NOTIFICA CLIENTE: Notifica cliente non riuscita (500).");
        InterventionService::UpdateValues values = valuesOf(record(service, f, id), QStringLiteral("awaiting_validation"));
        awaitTask(service.updateIntervention(record(service, f, id), values));
        QCOMPARE(row(id).value("status").toString(), QStringLiteral("awaiting_validation"));

        // A failed assignment notice leaves its own line; the save stands.
        QTest::ignoreMessage(QtWarningMsg, "ERRORE NOTIFICA TECNICO: Notifica tecnico non riuscita (500).");
        InterventionService::UpdateValues planning = valuesOf(record(service, f, assign), QStringLiteral("scheduled"));
        planning.scheduledAt = kPlan;
        planning.technicianUserId = f.company.technician.user.id;
        awaitTask(service.updateIntervention(record(service, f, assign), planning));
        QCOMPARE(row(assign).value("status").toString(), QStringLiteral("scheduled"));
        QCOMPARE(mails(f, "intervention_assignment"), 0);
    }

    void officeNoticeSkippedByTheBackend()
    {
        const Fixture f = fixture();
        m_backend->sql(QStringLiteral("insert into public.company_notification_settings (company_id,"
                                      " notify_administration_report) values ($1::uuid, false)"),
                       {f.company.id});
        const QString id = addIntervention(f, QStringLiteral("in_progress"), {}, true, true);
        InterventionService service(*f.company.technician.client);
        QTest::ignoreMessage(QtWarningMsg, "ERRORE NOTIFICA AMMINISTRAZIONE: Notifica amministrazione saltata:"
                                           " notifiche all’amministrazione disattivate.");
        awaitTask(service.updateIntervention(record(service, f, id),
                                             valuesOf(record(service, f, id), QStringLiteral("awaiting_validation"))));
        QCOMPARE(mails(f, "intervention_report"), 0);
        QCOMPARE(mails(f, "intervention_customer_completion"), 1);
    }

    void technicianCannotGoAroundTheRules()
    {
        const Fixture f = fixture();
        const QString open = addIntervention(f, QStringLiteral("in_progress"), f.company.technician.user.id, true, true);
        const QString closed = addIntervention(f, QStringLiteral("closed"), f.company.technician.user.id, true, true,
                                               kOldTechnicianCompleted, kOldValidated, f.company.admin.user.id);
        BackendClient &client = *f.company.technician.client;
        const auto patch = [&](const QString &id, const QJsonObject &values) {
            return messageOrTextOf([](BackendClient &c, QString target, QJsonObject change) -> QCoro::Task<> {
                auto updating =
                    c.from(QStringLiteral("interventions")).update(change).eq(QStringLiteral("id"), target).execute();
                co_await std::move(updating);
            }(client, id, values));
        };
        const QJsonObject before = row(open);
        QVERIFY(patch(open, QJsonObject{{"status", "closed"}}).contains(QStringLiteral("chiudere un intervento")));
        QVERIFY(patch(open, QJsonObject{{"call_cost", 99}}).contains(QStringLiteral("condizioni economiche")));
        QVERIFY(patch(open, QJsonObject{{"under_warranty", true}}).contains(QStringLiteral("condizioni economiche")));
        QVERIFY(!patch(closed, QJsonObject{{"status", "in_progress"}}).isEmpty());
        QVERIFY(!patch(closed, QJsonObject{{"notes", "ritocco"}}).isEmpty());
        // Stamps and owner fields the backend keeps, whatever the client sends.
        QCOMPARE(patch(open, QJsonObject{{"validated_by", f.company.technician.user.id},
                                         {"customer_report_sent_at", "2025-01-01T00:00:00Z"},
                                         {"created_by", f.company.technician.user.id},
                                         {"notes", "ok"}}),
                 QString());
        QJsonObject after = row(open);
        QCOMPARE(after.value("status"), before.value("status"));
        QCOMPARE(after.value("call_cost"), before.value("call_cost"));
        QVERIFY(after.value("validated_by").isNull());
        QVERIFY(after.value("customer_report_sent_at").isNull());
        QVERIFY(after.value("created_by").isNull());
        QCOMPARE(after.value("notes").toString(), QStringLiteral("ok"));
        QCOMPARE(row(closed).value("status").toString(), QStringLiteral("closed"));

        // An office member with the cost right but not the validation right changes costs, never closes.
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_interventions, can_edit_interventions, can_edit_intervention_costs,"
                                      " can_validate_interventions) values ($1::uuid, $2::uuid, true, true, true, false)"
                                      " on conflict (company_id, user_id) do update set can_view_interventions = true,"
                                      " can_edit_interventions = true, can_edit_intervention_costs = true,"
                                      " can_validate_interventions = false"),
                       {f.company.id, f.company.technician.user.id});
        QCOMPARE(patch(open, QJsonObject{{"call_cost", 99}}), QString());
        QVERIFY(!patch(open, QJsonObject{{"status", "closed"}}).isEmpty());
        // Another company's customer cannot be named.
        const Fixture other = fixture();
        QVERIFY(!patch(open, QJsonObject{{"customer_id", other.customerId}}).isEmpty());
    }

    // The completion rules hold for a client that writes the row itself: each refusal is the
    // database's, with the text the application shows, and changes nothing.
    void backendHoldsTheCompletionRules_data()
    {
        QTest::addColumn<QString>("principal"); // "owner" or "technician"
        QTest::addColumn<bool>("storedWithoutWork"); // a closed row stored before the rule, no work
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status"); // 0: saved
        QTest::addColumn<QString>("message");
        const QString noEnd = QStringLiteral("Per completare l’intervento inserisci data e ora di inizio e fine.");
        const QString order = QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio.");
        const QString work = QStringLiteral("Inserisci il lavoro svolto prima di completare.");
        QTest::newRow("technician hands in a whole row")
            << "technician" << false << R"({"status":"awaiting_validation"})" << 0 << "";
        QTest::newRow("owner closes a whole row") << "owner" << false << R"({"status":"closed"})" << 0 << "";
        QTest::newRow("technician hands in without an end")
            << "technician" << false << R"({"status":"awaiting_validation","completed_at":null})" << 400 << noEnd;
        QTest::newRow("owner closes without a start")
            << "owner" << false << R"({"status":"closed","started_at":null})" << 400 << noEnd;
        QTest::newRow("technician: end equal to start")
            << "technician" << false
            << R"({"status":"awaiting_validation","completed_at":"2025-03-05T08:10:00Z"})" << 400 << order;
        QTest::newRow("owner: end before start")
            << "owner" << false << R"({"status":"closed","completed_at":"2025-03-05T08:09:59Z"})" << 400 << order;
        QTest::newRow("technician: work only blanks")
            << "technician" << false << R"({"status":"awaiting_validation","work_performed":" \n\t "})" << 400
            << work;
        QTest::newRow("owner: work removed") << "owner" << false << R"({"status":"closed","work_performed":null})"
                                             << 400 << work;
        QTest::newRow("technician: still running, nothing required")
            << "technician" << false << R"({"completed_at":null,"work_performed":null})" << 0 << "";
        QTest::newRow("owner: notes on an old closed row") << "owner" << true << R"({"notes":"ritocco"})" << 0 << "";
        QTest::newRow("owner: new end on an old closed row")
            << "owner" << true << R"({"completed_at":"2025-03-05T10:00:00Z"})" << 400 << work;
    }

    void backendHoldsTheCompletionRules()
    {
        QFETCH(QString, principal);
        QFETCH(bool, storedWithoutWork);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Fixture f = fixture();
        const QString id = storedWithoutWork
                               ? addIntervention(f, QStringLiteral("closed"), f.company.technician.user.id, true, true,
                                                 kOldTechnicianCompleted, kOldValidated, f.company.admin.user.id)
                               : addIntervention(f, QStringLiteral("in_progress"), f.company.technician.user.id, true,
                                                 true);
        if (storedWithoutWork)
            m_backend->sql(QStringLiteral("update public.interventions set work_performed = null where id = $1::uuid"),
                           {id});
        const QJsonObject before = row(id);
        BackendClient &client =
            principal == QLatin1String("owner") ? *f.company.owner.client : *f.company.technician.client;
        const QJsonObject values = QJsonDocument::fromJson(change.toUtf8()).object();
        int answered = 0;
        QString said;
        QString shown;
        try {
            awaitTask([](BackendClient &c, QString target, QJsonObject values) -> QCoro::Task<> {
                auto updating = c.from(QStringLiteral("interventions"))
                                    .update(values)
                                    .eq(QStringLiteral("id"), target)
                                    .select(QStringLiteral("id"))
                                    .rows();
                const QList<QJsonObject> touched = co_await std::move(updating);
                if (touched.size() != 1)
                    throw AppException(QStringLiteral("no row changed"));
            }(client, id, values));
        } catch (const BackendException &error) {
            answered = error.status();
            said = error.message();
            shown = errorText(error);
        }
        QCOMPARE(answered, status);
        QCOMPARE(said, message);
        if (status == 0) {
            QVERIFY(row(id) != before);
            return;
        }
        QVERIFY2(shown.contains(message), qPrintable(shown));
        QCOMPARE(row(id), before);
    }

    void staleSaveFails()
    {
        const Fixture f = fixture();
        const QString id = addIntervention(f, QStringLiteral("in_progress"), f.company.technician.user.id, true, true);
        InterventionService first(*f.company.technician.client);
        InterventionService second(*f.company.owner.client);
        const Intervention firstCopy = record(first, f, id);
        const Intervention secondCopy = record(second, f, id);

        InterventionService::UpdateValues signing = valuesOf(firstCopy, QStringLiteral("awaiting_validation"));
        signing.signedByName = QStringLiteral("Mario Verdi");
        signing.signatureBase64 = QStringLiteral("AAAA");
        awaitTask(first.updateIntervention(firstCopy, signing));
        const QJsonObject signedRow = row(id);

        InterventionService::UpdateValues stale = valuesOf(secondCopy, QStringLiteral("closed"));
        stale.signedByName = QStringLiteral("Altro");
        stale.signatureBase64 = QStringLiteral("BBBB");
        QCOMPARE(messageOrTextOf(second.updateIntervention(secondCopy, stale)), InterventionService::kStaleMessage);
        QCOMPARE(row(id), signedRow);
        QCOMPARE(auditOf(f, id).size(), 1);
        QCOMPARE(mails(f, "intervention_report"), 2);
        // Read again, the same save goes through.
        awaitTask(second.updateIntervention(record(second, f, id), stale));
        QCOMPARE(row(id).value("signed_by_name").toString(), QStringLiteral("Altro"));
    }

    void startOnlyFromScheduled()
    {
        const Fixture f = fixture();
        const QString planned = addIntervention(f, QStringLiteral("scheduled"), {}, true, false);
        const QString running = addIntervention(f, QStringLiteral("in_progress"), {}, true, true);
        const QString waiting = addIntervention(f, QStringLiteral("awaiting_schedule"), {}, false, false);
        InterventionService service(*f.company.technician.client);
        const Intervention plannedCopy = record(service, f, planned);

        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        awaitTask(service.startIntervention(plannedCopy));
        QJsonObject started = row(planned);
        QCOMPARE(started.value("status").toString(), QStringLiteral("in_progress"));
        const QDateTime startedAt = QDateTime::fromString(started.value("started_at").toString(), Qt::ISODateWithMs);
        QVERIFY(startedAt >= before && startedAt <= QDateTime::currentDateTimeUtc().addSecs(1));
        const QList<QJsonObject> audit = auditOf(f, planned);
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.first().value("event_type").toString(), QStringLiteral("intervention.start"));
        QCOMPARE(QJsonDocument::fromJson(audit.first().value("metadata").toString().toUtf8()).object().value("started_at").toString(),
                 started.value("started_at").toString());

        for (const QString &id : {running, waiting}) {
            const QJsonObject untouched = row(id);
            awaitTask(service.startIntervention(record(service, f, id)));
            QCOMPARE(row(id), untouched);
            QVERIFY(auditOf(f, id).isEmpty());
        }
        // A copy read while it was planned no longer starts a row that moved on.
        QCOMPARE(messageOrTextOf(service.startIntervention(plannedCopy)), InterventionService::kStaleMessage);
        QCOMPARE(row(planned), started);
        QCOMPARE(auditOf(f, planned).size(), 1);
    }

    void customerReport()
    {
        const Fixture f = fixture();
        const QString closed = addIntervention(f, QStringLiteral("closed"), {}, true, true, kOldTechnicianCompleted,
                                               kOldValidated, f.company.owner.user.id);
        const QString open = addIntervention(f, QStringLiteral("awaiting_validation"), {}, true, true,
                                             kOldTechnicianCompleted);
        InterventionService service(*f.company.admin.client);
        const Company company(f.company.id, f.company.name, QStringLiteral("admin"));
        InterventionReportService reports(*f.company.admin.client);
        const Intervention record = this->record(service, f, closed);
        const QByteArray pdf = awaitTask(reports.buildPdf(company, record, QStringLiteral("Luca Bianchi")));
        QVERIFY(pdf_tools::text(pdf).contains(QStringLiteral("Anna Rossi")));
        const QString base64 = QString::fromLatin1(pdf.toBase64());
        const QString fileName = InterventionService::reportFileName(record.customerName());

        awaitTask(service.sendCustomerReport(fileName, closed, base64));
        QVERIFY(!row(closed).value("customer_report_sent_at").isNull());
        const QList<QJsonObject> sent = m_backend->sql(
            QStringLiteral("select attachment_name, encode(attachment, 'base64') as attachment from local.outbox"
                           " where to_email = $1 and kind = 'intervention_customer_report'"),
            {f.customerEmail});
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("attachment_name").toString(), QStringLiteral("Rapportino_Anna_Rossi.pdf"));
        QCOMPARE(QByteArray::fromBase64(sent.first().value("attachment").toString().toLatin1()), pdf);

        // Only validated ones, only owners and administrators, only a PDF.
        QCOMPARE(messageOrTextOf(service.sendCustomerReport(fileName, open, base64)),
                 QStringLiteral("Il rapportino si invia solo per interventi validati."));
        InterventionService technician(*f.company.technician.client);
        QCOMPARE(messageOrTextOf(technician.sendCustomerReport(fileName, closed, base64)),
                 QStringLiteral("Intervento non trovato."));
        QCOMPARE(messageOrTextOf(
                     service.sendCustomerReport(fileName, closed, QString::fromLatin1(QByteArray("ciao").toBase64()))),
                 QStringLiteral("Rapportino non valido."));
        QCOMPARE(messageOrTextOf(service.sendCustomerReport(QStringLiteral("../x.pdf"), closed, base64)),
                 QStringLiteral("Nome del file non valido."));
    }

    void reportNeedsTheProfile()
    {
        const Fixture f = fixture();
        const Fixture other = fixture();
        const QString id = addIntervention(f, QStringLiteral("in_progress"), {}, true, true);
        InterventionService service(*f.company.owner.client);
        // Another company's profile cannot be read: the report fails instead of printing without it.
        const Company stranger(other.company.id, other.company.name, QStringLiteral("owner"));
        InterventionReportService reports(*f.company.owner.client);
        QVERIFY(!messageOrTextOf([](InterventionReportService &r, Company c, Intervention i) -> QCoro::Task<> {
                     auto building = r.buildPdf(std::move(c), std::move(i), QStringLiteral("Luca"));
                     co_await std::move(building);
                 }(reports, stranger, record(service, f, id)))
                     .isEmpty());
    }
};

MORVANE_TEST_MAIN(InterventionServicesTest)
#include "intervention_services_test.moc"
