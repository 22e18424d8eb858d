#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/materials/material_request_dialog.h"
#include "pages/materials/material_requests_page.h"
#include "pages/notifications/notification_settings_page.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "theme/morvane_theme.h"
#include "utils/uuid_v4.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Passes everything on, keeping the bodies sent to the material-requests function; can turn the
// function's next answer into a failure that says the request was stored, and refuse the customers.
class MaterialsGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    QList<QByteArray> functionBodies;
    int storedFailures = 0; // how many function answers to turn into {"error", "saved": true}
    int plainFailures = 0;  // how many to turn into a failure with an empty JSON object
    bool hangUpFunction = false;
    bool refuseCustomers = false;
    int functionHoldMs = 0; // the function's answers held back, to watch a send under way

protected:
    void observe(const QByteArray &, const QByteArray &target, const QByteArray &body) override
    {
        if (target.startsWith("/functions/v1/material-requests"))
            functionBodies.append(body);
    }

    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        if (hangUpFunction && target.startsWith("/functions/v1/material-requests"))
            return Answer::closed();
        if (refuseCustomers && target.startsWith("/rest/v1/customers"))
            return Answer{500, "application/json", "{\"message\":\"down\"}", {}};
        return std::nullopt;
    }

    int holdMs(const QByteArray &target) override
    {
        return target.startsWith("/functions/v1/material-requests") ? functionHoldMs : 0;
    }

    void rework(const QByteArray &target, Answer &answer) override
    {
        if (storedFailures > 0 && target.startsWith("/functions/v1/material-requests")) {
            --storedFailures;
            answer.status = 502;
            answer.contentType = "application/json";
            answer.body = "{\"error\":\"Email non confermata.\",\"saved\":true}";
        } else if (plainFailures > 0 && target.startsWith("/functions/v1/material-requests")) {
            --plainFailures;
            answer.status = 500;
            answer.contentType = "application/json";
            answer.body = "{}";
        }
    }
};

} // namespace

// The material request dialog and page as widgets on the offscreen platform, against the local
// backend through a gateway that can play the answers the backend rarely gives.
class MaterialRequestPagesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<MaterialsGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    void signIn(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    }

    QString addCustomer(const QString &companyId, const QString &companyName, bool active = true)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, active)"
                                 " values ($1::uuid, 'company', $2, $3::boolean) returning id::text as id"),
                  {companyId, companyName, active ? QStringLiteral("true") : QStringLiteral("false")})
            .first()
            .value("id")
            .toString();
    }

    // A stored request as the function leaves it; `items` JSON text.
    QString addRequest(const QString &companyId, const TestMember &by, const QString &items,
                       const QString &status = QStringLiteral("open"), const QString &email = QStringLiteral("sent"),
                       const QString &customerId = {}, const QString &snapshot = {}, const QString &notes = {},
                       const QString &createdAt = QStringLiteral("2025-03-05T13:07:09Z"))
    {
        const QString id = newUuidV4();
        m_backend->sql(QStringLiteral("insert into public.material_requests (id, company_id, requested_by, requester_name,"
                                      " items, status, email_status, customer_id, customer_name_snapshot, notes, created_at)"
                                      " values ($1::uuid, $2::uuid, $3::uuid, $4, $5::jsonb, $6, $7, nullif($8, '')::uuid,"
                                      " nullif($9, ''), $10, $11::timestamptz)"),
                       {id, companyId, by.user.id, by.role + QStringLiteral(" Rossi"), items, status, email, customerId,
                        snapshot, notes, createdAt});
        return id;
    }

    QJsonObject row(const QString &id)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select row_to_json(r)::text as row from public.material_requests r where id = $1::uuid"),
            {id});
        return rows.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(rows[0].value("row").toString().toUtf8()).object();
    }

    void openWindow()
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 900);
        m_window->show();
    }

    MaterialRequestDialog *openDialog(const TestCompany &company, std::optional<MaterialRequest> stored = std::nullopt)
    {
        openWindow();
        auto *dialog = new MaterialRequestDialog(Company(company.id, company.name, QStringLiteral("technician")),
                                                 std::move(stored), m_window.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }

    MaterialRequestsPage *openPage(const TestCompany &company, const TestMember &member)
    {
        signIn(member);
        openWindow();
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("materials"),
                                                           Company(company.id, company.name, member.role));
        auto *page = qobject_cast<MaterialRequestsPage *>(made); // what the sidebar and push notices open
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000); }();
        return page;
    }

    QStringList buttonsOf(MaterialRequestsPage *page, const QString &id)
    {
        page->setExpanded(id, true);
        QStringList names;
        QWidget *card = page->card(id);
        if (!card)
            return {QStringLiteral("<no card>")};
        for (const QPushButton *button : card->findChildren<QPushButton *>())
            names.append(button->text());
        return names;
    }

    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

private slots:
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<MaterialsGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup()
    {
        m_window.reset();
        m_gateway->storedFailures = 0;
        m_gateway->plainFailures = 0;
        m_gateway->hangUpFunction = false;
        m_gateway->refuseCustomers = false;
        m_gateway->functionHoldMs = 0;
        m_gateway->functionBodies.clear();
    }

    void validation_data()
    {
        QTest::addColumn<QString>("material");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("description");
        QTest::addColumn<double>("expected"); // 0: refused
        QTest::newRow("comma decimal") << "Cavo" << "2,5" << "schermato" << 2.5;
        QTest::newRow("upper bound") << "Cavo" << "100000" << "schermato" << 100000.0;
        QTest::newRow("blanks and exponent") << "Cavo" << " 1e2 " << "schermato" << 100.0;
        QTest::newRow("zero") << "Cavo" << "0" << "schermato" << 0.0;
        QTest::newRow("negative") << "Cavo" << "-1" << "schermato" << 0.0;
        QTest::newRow("over the bound") << "Cavo" << "100001" << "schermato" << 0.0;
        QTest::newRow("text") << "Cavo" << "due" << "schermato" << 0.0;
        QTest::newRow("empty quantity") << "Cavo" << "" << "schermato" << 0.0;
        QTest::newRow("not a number") << "Cavo" << "nan" << "schermato" << 0.0;
        QTest::newRow("empty material") << "  " << "1" << "schermato" << 0.0;
        QTest::newRow("empty description") << "Cavo" << "1" << " " << 0.0;
    }

    void validation()
    {
        QFETCH(QString, material);
        QFETCH(QString, quantity);
        QFETCH(QString, description);
        QFETCH(double, expected);
        const auto items = MaterialRequestDialog::itemsOf({{QStringLiteral("Sirena"), QStringLiteral("1"),
                                                            QStringLiteral("ok")},
                                                           {material, quantity, description}});
        if (expected == 0) {
            QVERIFY(!items);
            return;
        }
        QVERIFY(items);
        QCOMPARE(items->at(1).quantity, expected);
        QCOMPARE(items->at(1).material, material.trimmed());
    }

    // A refused row sends nothing and says why; one row has no remove button; 30 rows no add button.
    void rowsAndLimits()
    {
        const TestCompany company = m_backend->createCompany();
        signIn(company.technician);
        MaterialRequestDialog *dialog = openDialog(company);
        QCOMPARE(dialog->rowCount(), 1);
        QCOMPARE(dialog->quantityField(0)->text(), QStringLiteral("1"));
        QVERIFY(!dialog->removeButton(0)->isVisibleTo(dialog));
        dialog->materialField(0)->setText(QStringLiteral("Sirena"));
        awaitTask(dialog->send());
        QCOMPARE(dialog->errorMessage().value_or(QString()),
                 QStringLiteral("Completa descrizione e quantità positiva di ogni materiale."));
        QVERIFY(m_gateway->functionBodies.isEmpty());
        QVERIFY(!dialog->isSaving());

        while (dialog->addButton()->isVisibleTo(dialog))
            dialog->addButton()->click();
        QCOMPARE(dialog->rowCount(), MaterialRequestDialog::kMaxRows);
        QVERIFY(dialog->removeButton(0)->isVisibleTo(dialog));
        QCOMPARE(dialog->materialField(0)->maxLength(), 200);
        QCOMPARE(dialog->descriptionField(29)->maxLength(), 500);
        dialog->removeButton(0)->click();
        QCOMPARE(dialog->rowCount(), 29);
        QVERIFY(dialog->addButton()->isVisibleTo(dialog));
        QCOMPARE(dialog->materialField(0)->text(), QString()); // the first row went, not the last
        dialog->notesField()->setPlainText(QString(4100, QLatin1Char('n')));
        QCOMPARE(dialog->notesField()->toPlainText().size(), 4000);
    }

    // The function stores the request but says the mail is unconfirmed: the dialog freezes, the
    // next send is "retry" with the same id and body, and the backend keeps one row.
    void storedAnswerTurnsTheNextSendIntoRetry()
    {
        const TestCompany company = m_backend->createCompany();
        signIn(company.technician);
        MaterialRequestDialog *dialog = openDialog(company);
        const QPointer<MaterialRequestDialog> alive(dialog);
        dialog->materialField(0)->setText(QStringLiteral(" Cavo "));
        dialog->quantityField(0)->setText(QStringLiteral("2,5"));
        dialog->descriptionField(0)->setText(QStringLiteral("schermato"));
        dialog->notesField()->setPlainText(QStringLiteral("  per lunedì  "));
        m_gateway->storedFailures = 1;
        awaitTask(dialog->send());
        QVERIFY(alive);
        QVERIFY(dialog->isStored());
        QCOMPARE(dialog->errorMessage().value_or(QString()), QStringLiteral("Email non confermata."));
        QCOMPARE(dialog->sendButton()->text(), QStringLiteral("Riprova invio"));
        QCOMPARE(dialog->closeButton()->text(), QStringLiteral("Chiudi"));
        QVERIFY(!dialog->materialField(0)->isEnabled());
        QVERIFY(!dialog->customerBox()->isEnabled());
        QVERIFY(!dialog->addButton()->isEnabled());

        awaitTask(dialog->send());
        QTRY_VERIFY(!alive); // confirmed: closed
        QCOMPARE(m_gateway->functionBodies.size(), 2);
        const QByteArray first = m_gateway->functionBodies.at(0);
        const QByteArray second = m_gateway->functionBodies.at(1);
        QVERIFY2(first.startsWith("{\"id\":\""), first.constData());
        QVERIFY(first.contains(",\"action\":\"submit\",\"items\":[{\"material\":\"Cavo\",\"description\":\"schermato\",\"quantity\":2.5}],\"notes\":\"per lunedì\",\"customer_id\":null}"));
        QCOMPARE(QByteArray(second).replace("\"action\":\"retry\"", "\"action\":\"submit\""), first);
        QVERIFY(second.contains("\"action\":\"retry\""));
        const QString id = QJsonDocument::fromJson(first).object().value("id").toString();
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.material_requests where company_id = $1::uuid"),
                           {company.id})
                     .first()
                     .value("n")
                     .toInt(),
                 1);
        QCOMPARE(row(id).value("email_status").toString(), QStringLiteral("sent"));
    }

    // No answer, then a refusal without "saved": the dialog stays editable, says why, and every
    // send remains a "submit" of the same id.
    void failuresWithoutStoredKeepSubmit()
    {
        const TestCompany company = m_backend->createCompany();
        signIn(company.technician);
        MaterialRequestDialog *dialog = openDialog(company);
        const QPointer<MaterialRequestDialog> alive(dialog);
        dialog->materialField(0)->setText(QStringLiteral("Cavo"));
        dialog->descriptionField(0)->setText(QStringLiteral("schermato"));
        m_gateway->hangUpFunction = true;
        awaitTask(dialog->send());
        QCOMPARE(dialog->errorMessage().value_or(QString()),
                 QStringLiteral("Invio non confermato. Riprova: la stessa richiesta non verrà duplicata."));
        QVERIFY(!dialog->isStored());
        QVERIFY(dialog->materialField(0)->isEnabled());
        QCOMPARE(dialog->sendButton()->text(), QStringLiteral("Invia richiesta"));
        m_gateway->hangUpFunction = false;

        m_gateway->plainFailures = 1;
        awaitTask(dialog->send());
        QCOMPARE(dialog->errorMessage().value_or(QString()), QStringLiteral("Invio non riuscito. Riprova."));
        QVERIFY(!dialog->isStored());
        QCOMPARE(dialog->closeButton()->text(), QStringLiteral("Annulla"));

        // While the send runs: nothing closes the dialog, nothing can be changed or sent again.
        const QString id = dialog->requestId();
        m_gateway->functionHoldMs = 300;
        auto sending = dialog->send();
        QVERIFY(dialog->isSaving());
        QCOMPARE(dialog->sendButton()->text(), QStringLiteral("Salvataggio…"));
        QVERIFY(!dialog->sendButton()->isEnabled());
        QVERIFY(!dialog->closeButton()->isEnabled());
        QVERIFY(!dialog->materialField(0)->isEnabled());
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->reject();
        QVERIFY(alive && dialog->isVisible());
        awaitTask(std::move(sending));
        QTRY_VERIFY(!alive);
        // The network layer may send a request again once after a dropped connection: at least three.
        QVERIFY(m_gateway->functionBodies.size() >= 3);
        for (const QByteArray &body : std::as_const(m_gateway->functionBodies)) {
            const QJsonObject sent = QJsonDocument::fromJson(body).object();
            QCOMPARE(sent.value("action").toString(), QStringLiteral("submit"));
            QCOMPARE(sent.value("id").toString(), id);
        }
        // The refused send was stored by the backend before its answer was replaced: still one row.
        QCOMPARE(row(id).value("company_id").toString(), company.id);
    }

    // The customer list may fail: the dialog says so and still sends without customer. A change of
    // a request whose customer is no longer active keeps it, by its stored name.
    void customersOfTheDialog()
    {
        const TestCompany company = m_backend->createCompany();
        signIn(company.technician);
        const QString active = addCustomer(company.id, QStringLiteral("Rossi Srl"));
        const QString retired = addCustomer(company.id, QStringLiteral("Vecchia Spa"), false);

        m_gateway->refuseCustomers = true;
        MaterialRequestDialog *dialog = openDialog(company);
        const QPointer<MaterialRequestDialog> alive(dialog);
        QTRY_VERIFY(dialog->customerListMessage().has_value());
        QCOMPARE(*dialog->customerListMessage(),
                 QStringLiteral("Elenco clienti non disponibile. Puoi inviare una richiesta senza cliente."));
        QCOMPARE(dialog->customerBox()->count(), 1);
        dialog->materialField(0)->setText(QStringLiteral("Cavo"));
        dialog->descriptionField(0)->setText(QStringLiteral("schermato"));
        awaitTask(dialog->send());
        QTRY_VERIFY(!alive);
        m_gateway->refuseCustomers = false;

        const QString id = addRequest(company.id, company.technician,
                                      QStringLiteral("[{\"description\":\"solo descrizione\",\"quantity\":3}]"),
                                      QStringLiteral("open"), QStringLiteral("sent"), retired,
                                      QStringLiteral("Vecchia Spa (2024)"), QStringLiteral("note"));
        MaterialRequestDialog *change = openDialog(company, MaterialRequest::fromMap(row(id)));
        QTRY_COMPARE(change->customerBox()->count(), 3); // none, the stored one, the one active customer
        QCOMPARE(change->customerBox()->currentText(), QStringLiteral("Vecchia Spa (2024)"));
        QCOMPARE(change->customerBox()->itemText(2), QStringLiteral("Rossi Srl"));
        QCOMPARE(change->materialField(0)->text(), QStringLiteral("solo descrizione"));
        QCOMPARE(change->quantityField(0)->text(), QStringLiteral("3"));
        QCOMPARE(change->sendButton()->text(), QStringLiteral("Salva modifiche"));
        QCOMPARE(change->requestId(), id);
        const QPointer<MaterialRequestDialog> changeAlive(change);
        awaitTask(change->send());
        QTRY_VERIFY(!changeAlive);
        const QJsonObject sent = QJsonDocument::fromJson(m_gateway->functionBodies.last()).object();
        QCOMPARE(sent.value("action").toString(), QStringLiteral("update"));
        QCOMPARE(sent.value("customer_id").toString(), retired);
        QCOMPARE(sent.value("previous_notes").toString(), QStringLiteral("note"));
        QCOMPARE(sent.value("previous_items").toArray().first().toObject().value("description").toString(),
                 QStringLiteral("solo descrizione"));
        QCOMPARE(row(id).value("items").toArray().first().toObject().value("material").toString(),
                 QStringLiteral("solo descrizione"));
        Q_UNUSED(active);
    }

    // What each member is offered on each card, and what the cards read.
    void cardsFollowRoleAndState()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customer = addCustomer(company.id, QStringLiteral("Rossi Srl"));
        const QString byAdmin = addRequest(company.id, company.admin,
                                           QStringLiteral("[{\"material\":\"Sirena\",\"description\":\"da esterno\",\"quantity\":2},"
                                                          "{\"description\":\"cavo\",\"quantity\":1.5}]"),
                                           QStringLiteral("open"), QStringLiteral("sent"), customer,
                                           QStringLiteral("Rossi Srl"), QStringLiteral("Urgente"));
        const QString byTechnician = addRequest(company.id, company.technician,
                                                QStringLiteral("[{\"material\":\"A\",\"description\":\"x\",\"quantity\":1}]"),
                                                QStringLiteral("open"), QStringLiteral("failed"));
        const QString completed = addRequest(company.id, company.technician,
                                             QStringLiteral("[{\"material\":\"B\",\"description\":\"y\",\"quantity\":1}]"),
                                             QStringLiteral("completed"), QStringLiteral("failed"));

        MaterialRequestsPage *technician = openPage(company, company.technician);
        QVERIFY(technician);
        QCOMPARE(technician->rows().size(), 3);
        QCOMPARE(buttonsOf(technician, byAdmin), QStringList());
        QCOMPARE(buttonsOf(technician, byTechnician), (QStringList{"Modifica", "Riprova invio"}));
        QCOMPARE(buttonsOf(technician, completed), QStringList{"Riprova invio"});
        QStringList labels;
        for (const UnifiedSectionActions::Entry &entry : technician->toolbar()->entries())
            labels.append(entry.label);
        QVERIFY(labels.contains(QStringLiteral("Aggiorna")));
        QVERIFY(!labels.contains(QStringLiteral("Impostazioni email")));

        // Card texts: title, the three lines, the items and the notes line only where there are notes.
        QWidget *card = technician->card(byAdmin);
        QCOMPARE(card->findChild<Text *>("materialRequestTitle")->text(), QStringLiteral("Sirena × 2 · cavo × 1.5"));
        QCOMPARE(card->findChild<Text *>("materialRequestLine1")->text(), QStringLiteral("da esterno · cavo"));
        QCOMPARE(card->findChild<Text *>("materialRequestLine2")->text(),
                 QStringLiteral("Richiesto da admin Rossi · Cliente: Rossi Srl"));
        const QString when = QDateTime::fromString(QStringLiteral("2025-03-05T13:07:09Z"), Qt::ISODate)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(card->findChild<Text *>("materialRequestLine3")->text(),
                 when + QStringLiteral(" · Aperta · Email iniziale inviata"));
        QCOMPARE(card->findChildren<Text *>("materialItemDescription").size(), 1); // none under the one without material
        QCOMPARE(card->findChild<Text *>("materialRequestNotes")->text(), QStringLiteral("Urgente"));
        QWidget *plain = technician->card(completed);
        QCOMPARE(plain->findChild<Text *>("materialRequestLine2")->text(), QStringLiteral("Richiesto da technician Rossi"));
        QCOMPARE(plain->findChild<Text *>("materialRequestLine3")->text().section(QStringLiteral(" · "), 1),
                 QStringLiteral("Completata · Email iniziale non confermata"));
        QVERIFY(!plain->findChild<Text *>("materialRequestNotes"));

        // A technician who calls "complete" anyway is refused by the function, shown in a snack bar.
        awaitTask(technician->action(byTechnician, QStringLiteral("complete")));
        QTRY_VERIFY(!snack().isEmpty());
        QCOMPARE(row(byTechnician).value("status").toString(), QStringLiteral("open"));
        QVERIFY(technician->busy().isEmpty());

        MaterialRequestsPage *admin = openPage(company, company.admin);
        QCOMPARE(buttonsOf(admin, byTechnician), (QStringList{"Modifica", "Riprova invio", "Segna completata"}));
        QCOMPARE(buttonsOf(admin, completed), QStringList{"Riprova invio"});
        labels.clear();
        for (const UnifiedSectionActions::Entry &entry : admin->toolbar()->entries())
            labels.append(entry.label);
        QVERIFY(labels.contains(QStringLiteral("Impostazioni email")));
        awaitTask(admin->action(byTechnician, QStringLiteral("complete")));
        QCOMPARE(row(byTechnician).value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(buttonsOf(admin, byTechnician), QStringList{"Riprova invio"}); // read again after the action
        awaitTask(admin->action(byTechnician, QStringLiteral("retry")));
        QCOMPARE(row(byTechnician).value("email_status").toString(), QStringLiteral("sent"));
        QCOMPARE(buttonsOf(admin, byTechnician), QStringList());

        admin->openEmailSettings(); // completes when the settings page is left
        QTRY_VERIFY(m_window->findChild<NotificationSettingsPage *>());
    }

    // A running action blocks its own buttons and a second press; other requests stay usable.
    void actionBlocksItsRequest()
    {
        const TestCompany company = m_backend->createCompany();
        const QString first = addRequest(company.id, company.technician,
                                         QStringLiteral("[{\"material\":\"A\",\"description\":\"x\",\"quantity\":1}]"),
                                         QStringLiteral("open"), QStringLiteral("failed"));
        const QString second = addRequest(company.id, company.technician,
                                          QStringLiteral("[{\"material\":\"B\",\"description\":\"y\",\"quantity\":1}]"),
                                          QStringLiteral("open"), QStringLiteral("failed"));
        MaterialRequestsPage *page = openPage(company, company.owner);
        // A press on a card's heading opens it; a second one closes it again.
        QTest::mouseClick(page->card(first)->findChild<QWidget *>("materialRequestTitle"), Qt::LeftButton);
        QTRY_VERIFY(page->card(first) && !page->card(first)->findChildren<QPushButton *>().isEmpty());
        QTest::mouseClick(page->card(first)->findChild<QWidget *>("materialRequestLine2"), Qt::LeftButton);
        QTRY_VERIFY(page->card(first) && page->card(first)->findChildren<QPushButton *>().isEmpty());
        page->setExpanded(first, true);
        page->setExpanded(second, true);
        const int before = m_gateway->functionBodies.size();
        page->action(first, QStringLiteral("retry"));
        page->action(first, QStringLiteral("retry"));
        QVERIFY(page->busy().contains(first));
        for (const QPushButton *button : page->card(first)->findChildren<QPushButton *>())
            QVERIFY(!button->isEnabled());
        for (const QPushButton *button : page->card(second)->findChildren<QPushButton *>())
            QVERIFY(button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(page->busy().isEmpty(), 10000);
        QCOMPARE(m_gateway->functionBodies.size() - before, 1);
        QCOMPARE(row(first).value("email_status").toString(), QStringLiteral("sent"));
    }

    // Only the newest 200; an empty company reads the empty message; a dialog closed with
    // "Annulla" reloads the list.
    void listLimitsAndReloads()
    {
        const TestCompany company = m_backend->createCompany();
        MaterialRequestsPage *empty = openPage(company, company.technician);
        QCOMPARE(empty->findChild<Text *>("materialRequestsMessage")->text(),
                 QStringLiteral("Nessuna richiesta materiale. Usa “Nuova richiesta” per inviarne una alla segreteria."));

        m_backend->sql(QStringLiteral("insert into public.material_requests (id, company_id, requester_name, items,"
                                      " created_at) select gen_random_uuid(), $1::uuid, 'R' || n,"
                                      " jsonb_build_array(jsonb_build_object('material', 'M' || n, 'description', 'd',"
                                      " 'quantity', 1)), timestamptz '2025-01-01' + n * interval '1 hour'"
                                      " from generate_series(1, 205) as n"),
                       {company.id});
        int opened = 0;
        empty->setDialogOpener([&](Company, std::optional<MaterialRequest>, QWidget *) -> QCoro::Task<> {
            ++opened; // as "Annulla": nothing sent
            co_return;
        });
        awaitTask(empty->newRequest(std::nullopt));
        QCOMPARE(opened, 1);
        QCOMPARE(empty->rows().size(), 200);
        QCOMPARE(empty->rows().first().requesterName, QStringLiteral("R205"));
        QCOMPARE(empty->rows().last().requesterName, QStringLiteral("R6"));
    }
};

MORVANE_TEST_MAIN(MaterialRequestPagesTest)
#include "material_request_pages_test.moc"
