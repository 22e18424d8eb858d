#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "support/await.h"
#include "support/role_permissions.h"
#include "utils/app_exception.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_page.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <memory>

namespace {

// Opens one waiting read.
class Gate final : public QObject
{
    Q_OBJECT

signals:
    void opened();
};

const Company kCompany(QStringLiteral("c1"), QStringLiteral("Impianti Rossi"), QStringLiteral("owner"));

// A list page of names whose reads answer only when the test opens them, in any order. An answer
// is the names joined by commas, or "!" and the failure's text.
class ToolsPage final : public ListPage
{
public:
    ToolsPage(const SessionContext &context, QStringList answers, RightsReader readRights = {})
        : ListPage(context, setupFor(std::move(readRights)))
        , m_answers(std::move(answers))
    {
        start();
    }

    // Shows `page` above this one and reads again once it went.
    QCoro::Task<> openAbove(QWidget *page) { return pushThenReload(page); }
    int reads() const { return int(m_gates.size()); }
    // Reads that got their answer, applied or not.
    int answered() const { return m_answered; }
    // Answers `read` and waits until the page took the answer (applied or dropped).
    void answer(int read)
    {
        const int before = m_answered;
        emit m_gates.at(read)->opened();
        [&] { QTRY_COMPARE(m_answered, before + 1); }();
        QCoreApplication::processEvents(); // the page lands what the read handed back
    }
    const QStringList &names() const { return m_names; }
    QStringList shownTitles() const
    {
        QStringList titles;
        for (ListCard *card : list()->visibleCards())
            titles.append(m_names.at(card->row()));
        return titles;
    }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission>) override
    {
        const QString answer = m_answers.value(m_gates.size());
        auto gate = std::make_shared<Gate>();
        m_gates.append(gate);
        co_await qCoro(gate.get(), &Gate::opened);
        ++m_answered;
        if (answer.startsWith(u'!'))
            throw AppException(answer.mid(1));
        const QStringList names = answer.isEmpty() ? QStringList() : answer.split(u',');
        co_return [this, names] {
            m_names = names;
            listModel().setRows(names, names, names);
        };
    }

    ListCard::Content describe(int row) override
    {
        ListCard::Content content;
        content.title = m_names.at(row);
        return content;
    }

    bool selectable() const override { return true; }

private:
    static Setup setupFor(RightsReader readRights)
    {
        Setup setup;
        setup.title = QStringLiteral("Attrezzi");
        setup.searchPlaceholder = QStringLiteral("Cerca");
        setup.emptyText = QStringLiteral("Nessun elemento presente.");
        setup.searchEmptyText = QStringLiteral("Nessun risultato.");
        setup.failurePrefix = QStringLiteral("Errore caricamento attrezzi: ");
        setup.readRights = std::move(readRights);
        setup.names.list.card.check = QStringLiteral("toolSelect");
        return setup;
    }

    QStringList m_answers;
    QList<std::shared_ptr<Gate>> m_gates;
    int m_answered = 0;
    QStringList m_names;
};

} // namespace

// The list-page frame as a widget: what each load's outcome shows, that only the latest load
// lands, what lives through reloads, and where the rights come from.
class ListPageTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ToolsPage> open(QStringList answers, ListPage::RightsReader readRights = {},
                                    std::optional<MemberPermission> rights = std::nullopt)
    {
        auto page = std::make_unique<ToolsPage>(SessionContext(kCompany, std::move(rights)), std::move(answers),
                                                std::move(readRights));
        page->resize(700, 500);
        page->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(page.get())); }();
        return page;
    }

    static QString state(ToolsPage *page)
    {
        if (page->isLoading())
            return QStringLiteral("loading");
        if (page->errorView()->isVisible())
            return QStringLiteral("error: ") + page->errorView()->messageText()->text();
        if (page->list()->state() == CardListView::State::Empty)
            return QStringLiteral("empty: ") + page->list()->findChild<Text *>(QStringLiteral("cardListEmpty"))->text();
        return QStringLiteral("list: ") + page->shownTitles().join(u',');
    }

private slots:
    void loadOutcomes_data();
    void loadOutcomes();
    void retryReadsAgain();
    void searchAndSelectionLiveThroughReloads();
    void rightsComeFromTheContext_data();
    void rightsComeFromTheContext();
    void takenOffItsNavigator_data();
    void takenOffItsNavigator();
};

void ListPageTest::loadOutcomes_data()
{
    QTest::addColumn<QStringList>("answers");   // by read: the first at start, the others by load()
    QTest::addColumn<QList<int>>("answerOrder"); // the order the reads answer in
    QTest::addColumn<QString>("expected");
    const QString failure = errorMessage(AppException(QStringLiteral("Rete assente")));
    QTest::newRow("rows") << QStringList{"pinza,cacciavite"} << QList<int>{0} << "list: cacciavite,pinza";
    QTest::newRow("nothing read") << QStringList{""} << QList<int>{0} << "empty: Nessun elemento presente.";
    QTest::newRow("failure") << QStringList{"!Rete assente"} << QList<int>{0} << "error: " + failure;
    QTest::newRow("a late older read is dropped") << QStringList{"vecchio", "nuovo"} << QList<int>{1, 0}
                                                  << "list: nuovo";
    QTest::newRow("a late older failure is dropped") << QStringList{"!Rete assente", "nuovo"} << QList<int>{1, 0}
                                                     << "list: nuovo";
}

void ListPageTest::loadOutcomes()
{
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, answerOrder);
    QFETCH(QString, expected);
    std::unique_ptr<ToolsPage> page = open(answers);
    QCOMPARE(state(page.get()), QStringLiteral("loading"));
    for (int i = 1; i < answers.size(); ++i)
        page->load();
    QCOMPARE(page->reads(), answers.size());
    for (int read : answerOrder)
        page->answer(read);
    QCOMPARE(state(page.get()), expected);
}

// A failed reload shows the failure with "Riprova" and keeps what was read; "Riprova" reads again.
void ListPageTest::retryReadsAgain()
{
    std::unique_ptr<ToolsPage> page = open({"pinza", "!Rete assente", "pinza,pila"});
    page->answer(0);
    page->toggleSelected(QStringLiteral("pinza"));
    page->load();
    page->answer(1);
    QVERIFY(page->errorView()->isVisible());
    QVERIFY(!page->list()->isVisible());
    QCOMPARE(page->names(), QStringList{"pinza"});
    QCOMPARE(page->selection(), QSet<QString>{"pinza"});
    QTest::mouseClick(page->errorView()->retryButton(), Qt::LeftButton);
    QCOMPARE(page->reads(), 3);
    QCOMPARE(state(page.get()), QStringLiteral("loading"));
    page->answer(2);
    QCOMPARE(state(page.get()), QStringLiteral("list: pila,pinza"));
    QVERIFY(!page->error());
    QCOMPARE(page->selection(), QSet<QString>{"pinza"});
}

void ListPageTest::searchAndSelectionLiveThroughReloads()
{
    std::unique_ptr<ToolsPage> page = open({"pinza,pila,martello", "pinza,pila,martello,piccone", "martello"});
    page->answer(0);
    page->toggleSearch();
    QVERIFY(page->searchField()->isVisible());
    QTest::keyClicks(page->searchField(), QStringLiteral("PI"));
    QCOMPARE(state(page.get()), QStringLiteral("list: pila,pinza"));
    for (ListCard *card : page->list()->visibleCards())
        if (page->names().at(card->row()) == QLatin1String("pinza"))
            card->check()->click();
    QCOMPARE(page->selection(), QSet<QString>{"pinza"});

    // A reload keeps the search typed and the selection of rows still there.
    page->load();
    page->answer(1);
    QCOMPARE(state(page.get()), QStringLiteral("list: piccone,pila,pinza"));
    QCOMPARE(page->selection(), QSet<QString>{"pinza"});
    for (ListCard *card : page->list()->visibleCards())
        QCOMPARE(card->check()->isChecked(), page->names().at(card->row()) == QLatin1String("pinza"));

    // A row gone takes its selection along; a search finding nothing says so.
    page->load();
    page->answer(2);
    QVERIFY(page->selection().isEmpty());
    QCOMPARE(state(page.get()), QStringLiteral("empty: Nessun risultato."));
    // Closing the search empties it.
    page->toggleSearch();
    QVERIFY(page->searchField()->text().isEmpty());
    QCOMPARE(state(page.get()), QStringLiteral("list: martello"));
}

void ListPageTest::rightsComeFromTheContext_data()
{
    QTest::addColumn<bool>("contextHasRights");
    QTest::addColumn<int>("rightsReads"); // after two loads
    QTest::newRow("the context's rights: nothing read") << true << 0;
    QTest::newRow("a context without rights: read at each load") << false << 2;
}

void ListPageTest::rightsComeFromTheContext()
{
    QFETCH(bool, contextHasRights);
    QFETCH(int, rightsReads);
    const MemberPermission rights = rolePermission(kCompany.id(), kCompany.role(), QStringLiteral("u1"));
    int asked = 0;
    ListPage::RightsReader reader = [&asked, rights](Company company) -> QCoro::Task<MemberPermission> {
        ++asked;
        if (company.id() != kCompany.id())
            throw AppException(QStringLiteral("altra azienda"));
        co_return rights;
    };
    std::unique_ptr<ToolsPage> page =
        open({"pinza", "pinza"}, reader, contextHasRights ? std::optional(rights) : std::nullopt);
    page->answer(0);
    page->load();
    page->answer(1);
    QCOMPARE(asked, rightsReads);
    QCOMPARE(page->company(), kCompany);
    QVERIFY(page->permission() && page->permission()->canEditCustomers() == rights.canEditCustomers());
}

void ListPageTest::takenOffItsNavigator_data()
{
    QTest::addColumn<bool>("home"); // the way home (a sign-out goes it too), else back
    QTest::addColumn<int>("reads");
    QTest::addColumn<bool>("failureSaid");
    QTest::newRow("back to the list: read again, its failure said") << false << 2 << true;
    QTest::newRow("home past the list: nothing read, nothing said") << true << 1 << false;
}

// A page pushed above a list makes the list read again once it goes; a list taken off its
// navigator with it reads nothing more, so a sign-out leaves no "not signed in" failure behind.
void ListPageTest::takenOffItsNavigator()
{
    QFETCH(bool, home);
    QFETCH(int, reads);
    QFETCH(bool, failureSaid);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    auto *host = new MessageHost(&window);
    navigator->setFirstPage(new QWidget);
    QPointer<ToolsPage> page = new ToolsPage(SessionContext(kCompany, std::nullopt), {"pinza", "!Utente non connesso"});
    navigator->push(page);
    window.resize(700, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    page->answer(0);
    // What the list had read when the page above it had gone and the list's own reading ended.
    auto opening = [](QPointer<ToolsPage> list) -> QCoro::Task<int> {
        auto above = list->openAbove(new QWidget);
        co_await std::move(above);
        co_return list ? list->reads() : -1;
    }(page);
    QCOMPARE(navigator->depth(), 3);
    if (home) {
        navigator->goHome();
    } else {
        navigator->goBack();
        QTRY_COMPARE(page->reads(), 2);
        page->answer(1);
    }
    QCOMPARE(awaitTask(std::move(opening)), reads);
    QCOMPARE(host->visibleTexts().join(QString()).contains(QStringLiteral("Utente non connesso")), failureSaid);
}

MORVANE_TEST_MAIN(ListPageTest)
#include "list_page_test.moc"
