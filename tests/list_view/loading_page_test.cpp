#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "runner/test_entry.h"
#include "screen/loading_page.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <QCoroSignal>

#include <memory>

namespace {

// Opens one waiting read of the page's part.
class PartGate final : public QObject
{
    Q_OBJECT

signals:
    void opened();
};

const Company kWorkshop(QStringLiteral("c1"), QStringLiteral("Impianti Rossi"), QStringLiteral("owner"));

// A page whose main read lands at once and whose part reads answer when the test opens them, in
// any order: an answer is a text, or "!" and the failure's text.
class PartsPage final : public LoadingPage
{
public:
    PartsPage(RightsReader readRights, bool rightsMayFail)
        : LoadingPage(kWorkshop, setupFor(std::move(readRights), rightsMayFail))
    {
        start();
    }

    QCoro::Task<> loadPart(QString answer)
    {
        auto gate = std::make_shared<PartGate>();
        m_gates.append(gate);
        const std::shared_ptr<int> answered = m_answered;
        auto loading = LoadingPage::loadPart(
            m_part,
            [this, gate, answer, answered]() -> QCoro::Task<Apply> {
                co_await qCoro(gate.get(), &PartGate::opened);
                ++*answered;
                if (answer.startsWith(u'!'))
                    throw AppException(answer.mid(1));
                co_return [this, answer] { m_shown = answer; };
            },
            [this] { m_shownLoading = m_part.isLoading(); });
        co_await std::move(loading);
    }
    std::shared_ptr<PartGate> gate(int read) const { return m_gates.at(read); }
    const Part &part() const { return m_part; }
    const QString &shown() const { return m_shown; }
    // What the part's last show saw: the page draws its part again at each start and end.
    bool shownLoading() const { return m_shownLoading; }
    std::shared_ptr<int> answered() const { return m_answered; }
    bool landedMain() const { return m_landedMain; }

protected:
    QWidget *buildBody(QWidget *parent) override { return buildStates(new QLabel(QStringLiteral("pronto")), parent); }
    QCoro::Task<Apply> read(std::optional<MemberPermission>) override
    {
        co_return [this] { m_landedMain = true; };
    }

private:
    static Setup setupFor(RightsReader readRights, bool rightsMayFail)
    {
        Setup setup;
        setup.readRights = std::move(readRights);
        setup.rightsMayFail = rightsMayFail;
        return setup;
    }

    Part m_part;
    QList<std::shared_ptr<PartGate>> m_gates;
    QString m_shown;
    bool m_shownLoading = false;
    std::shared_ptr<int> m_answered = std::make_shared<int>(0);
    bool m_landedMain = false;
};

} // namespace

// The loading frame's rules the detail pages share: only a part's latest load lands, a failure
// is the part's own, a page gone mid-read lands nothing, and rights that may fail do not fail the page.
class LoadingPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void partLoads_data();
    void partLoads();
    void pageGoneMidRead();
    void rightsThatMayFail_data();
    void rightsThatMayFail();
};

void LoadingPageTest::partLoads_data()
{
    // "load X" starts a load answering X ("!" and a failure's text: it fails); "answer N" answers read N.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("error");
    const QString failure = errorMessage(AppException(QStringLiteral("Rete assente")));
    QTest::newRow("landed") << QStringList{"load codici", "answer 0"} << "codici" << "";
    QTest::newRow("failed") << QStringList{"load !Rete assente", "answer 0"} << "" << failure;
    QTest::newRow("a late older read is dropped")
        << QStringList{"load vecchi", "load nuovi", "answer 1", "answer 0"} << "nuovi" << "";
    QTest::newRow("a late older failure is dropped")
        << QStringList{"load !Rete assente", "load nuovi", "answer 1", "answer 0"} << "nuovi" << "";
    QTest::newRow("a failure after a landing keeps what was read")
        << QStringList{"load codici", "answer 0", "load !Rete assente", "answer 1"} << "codici" << failure;
    QTest::newRow("a new load forgets the last failure")
        << QStringList{"load !Rete assente", "answer 0", "load codici", "answer 1"} << "codici" << "";
}

void LoadingPageTest::partLoads()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);
    QFETCH(QString, error);
    PartsPage page({}, false);
    int answers = 0;
    for (const QString &step : steps) {
        const QString argument = step.section(u' ', 1);
        if (step.startsWith(QLatin1String("load "))) {
            page.loadPart(argument);
            QVERIFY(page.part().isLoading());
            QVERIFY(!page.part().error());
            QVERIFY(page.shownLoading());
        } else {
            emit page.gate(argument.toInt())->opened();
            ++answers;
            QTRY_COMPARE(*page.answered(), answers);
        }
    }
    QVERIFY(!page.part().isLoading());
    QVERIFY(!page.shownLoading());
    QCOMPARE(page.shown(), shown);
    QCOMPARE(page.part().error().value_or(QString()), error);
}

// A read that ends after its page went lands nothing (the sanitizer run sees any touch).
void LoadingPageTest::pageGoneMidRead()
{
    auto page = std::make_unique<PartsPage>(LoadingPage::RightsReader(), false);
    page->loadPart(QStringLiteral("codici"));
    const std::shared_ptr<PartGate> gate = page->gate(0);
    const std::shared_ptr<int> answered = page->answered();
    page.reset();
    emit gate->opened();
    QTRY_COMPARE(*answered, 1);
}

void LoadingPageTest::rightsThatMayFail_data()
{
    QTest::addColumn<bool>("mayFail");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("landed");
    QTest::newRow("a failed read of the rights fails the page") << false << true << false;
    QTest::newRow("a page that works without rights lands without them") << true << false << true;
}

void LoadingPageTest::rightsThatMayFail()
{
    QFETCH(bool, mayFail);
    QFETCH(bool, failed);
    QFETCH(bool, landed);
    const auto refusing = [](Company) -> QCoro::Task<MemberPermission> {
        throw AppException(QStringLiteral("Rete assente"));
        co_return MemberPermission::none(QString(), QString());
    };
    PartsPage page(refusing, mayFail);
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(page.error().has_value(), failed);
    QCOMPARE(page.landedMain(), landed);
    QVERIFY(!page.permission());
}

MORVANE_TEST_MAIN(LoadingPageTest)
#include "loading_page_test.moc"
