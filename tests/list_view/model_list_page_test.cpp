/*
 * Tests ModelListPage through a small page whose backend is a list of JSON objects in memory. The
 * test owns that list and the page holds a pointer to it: a read turns the objects into models, a
 * confirmed deletion removes objects, and the test edits the list directly before a reload. Data
 * rows name a model type and a search, and the slots pass them to template bodies that run the
 * same checks for WorkOrder and RentalContract. Loads and dialogs finish through the event loop,
 * so the checks that follow them wait.
 */
#include "models/common/models_of.h"
#include "models/company/company.h"
#include "models/contracts/rental_contract.h"
#include "models/work_orders/work_order.h"
#include "runner/test_entry.h"
#include "services/session/session_context.h"
#include "widgets/lists/model_list_page.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const Company kModelListCompany(QStringLiteral("c1"), QStringLiteral("Impianti Rossi"), QStringLiteral("owner"));

// The rows a page reads: the ids in read order (newest first), titled so that a search can tell them apart.
QList<QJsonObject> storedRows()
{
    // Two titles share a word and the third does not, so a search can find two rows, one row or
    // none.
    return {
        {{"id", "r3"}, {"title", "Citofono"}},
        {{"id", "r2"}, {"title", "Allarme centrale"}},
        {{"id", "r1"}, {"title", "Allarme porta"}},
    };
}

// A list page over one model type that reads `store` and deletes the selected ids from it.
template <typename Row>
class StorePage final : public ModelListPage<Row>
{
public:
    // The store is borrowed, not copied: it must outlive the page, and later changes to it are
    // seen by the next read.
    explicit StorePage(QList<QJsonObject> *store)
        : ModelListPage<Row>(SessionContext(kModelListCompany, std::nullopt), setup(),
                             [](const Row &row) {
                                 const QString title = row.title().value_or(QString());
                                 return CardListModel::searchKey({title});
                             })
        , m_store(store)
    {
        // Started in the body, when m_store is set and this class's overrides are in place; during
        // the base constructor neither would be.
        this->start();
    }

    QStringList ids() const
    {
        QStringList ids;
        for (const Row &row : this->rows())
            ids.append(row.id());
        return ids;
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const Row &row : this->filteredRows())
            ids.append(row.id());
        return ids;
    }
    int removals() const { return m_removals; }

    // The base class asks the question and calls the lambda with the selected ids. The second text
    // follows the number of rows, hence its leading space: two selected rows give "Confermi la
    // cancellazione di 2 righe selezionate?".
    QCoro::Task<> deleteSelected() override
    {
        QList<QJsonObject> *store = m_store;
        int *removals = &m_removals;
        auto removing = this->deleteSelectedRows(
            QStringLiteral("deleteStoreRowsDialog"), QStringLiteral(" righe selezionate?"),
            [store, removals](QStringList ids) -> QCoro::Task<QString> {
                // Counts calls, not rows, so a test can tell one call for two rows from two calls,
                // and a declined question from a confirmed one.
                ++*removals;
                const qsizetype before = store->size();
                store->removeIf([&ids](const QJsonObject &row) { return ids.contains(row.value("id").toString()); });
                // The number comes from the sizes before and after: 3 rows with r2 and r1 removed
                // give "2 righe cancellate.". An id no longer in the store is not counted.
                co_return QString::number(before - store->size()) + QStringLiteral(" righe cancellate.");
            });
        co_await std::move(removing);
    }

protected:
    QCoro::Task<ListPage::Apply> read(std::optional<MemberPermission>) override
    {
        // The models are built from the store at each read, so a changed store shows in the list
        // only after another load.
        co_return this->rowsApplied(modelsOf<Row>(*m_store));
    }

    ListCard::Content describe(int row) override
    {
        ListCard::Content content;
        // The index counts in all the rows read, not in the filtered ones; a row without a title
        // gets an empty one.
        content.title = this->rows().at(row).title().value_or(QString());
        return content;
    }

    bool selectable() const override { return true; }

private:
    // Static because it runs while the base class is still being constructed, before this object's
    // members exist.
    static ListPage::Setup setup()
    {
        ListPage::Setup setup;
        setup.title = QStringLiteral("Attrezzi");
        setup.searchPlaceholder = QStringLiteral("Cerca");
        setup.emptyText = QStringLiteral("Nessun elemento presente.");
        return setup;
    }

    QList<QJsonObject> *m_store;
    int m_removals = 0;
};

// Returns a shown page whose first read has ended. The check macros leave by a plain return, which
// a function with a result does not allow, so each sits in its own lambda; a failed wait is
// recorded, yet the page is still returned.
template <typename Row>
std::unique_ptr<StorePage<Row>> openStorePage(QList<QJsonObject> *store)
{
    auto page = std::make_unique<StorePage<Row>>(store);
    page->resize(700, 500);
    page->show();
    [&] { QVERIFY(QTest::qWaitForWindowExposed(page.get())); }();
    [&] { QTRY_VERIFY(!page->isLoading()); }();
    return page;
}

// Returns null when no modal dialog appears in time, so the caller checks the result before using
// it.
QDialog *waitForQuestion()
{
    QDialog *dialog = nullptr;
    [&] { QTRY_VERIFY((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))); }();
    return dialog;
}

} // namespace

// The list page over a model type: the rows read become the list's in their order with their
// search keys, the selection lives through a search and a reload, and the selected rows are deleted
// whether the search shows them or not. Each case runs over two model types.
class ModelListPageTest final : public QObject
{
    Q_OBJECT

private:
    // The bodies are templates and moc does not take templates as slots, so the plain slots below
    // choose the model type and call them.
    template <typename Row>
    void searchAndSelection(const QString &search, const QStringList &shown);
    template <typename Row>
    void deletion(const QString &search, bool confirmed);

private slots:
    void searchAndSelectionOverModels_data();
    void searchAndSelectionOverModels();
    void deletionOverModels_data();
    void deletionOverModels();
};

void ModelListPageTest::searchAndSelectionOverModels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    for (const QString &model : QStringList{"work orders", "rental contracts"}) {
        // newRow takes its name as a const char *, to which a QByteArray converts and a QString
        // does not.
        const QByteArray name = model.toUtf8();
        QTest::newRow(name + ", no search") << model << "" << QStringList{"r3", "r2", "r1"};
        QTest::newRow(name + ", read order kept") << model << "ALLARME" << QStringList{"r2", "r1"};
        QTest::newRow(name + ", the selected row hidden") << model << "citofono" << QStringList{"r3"};
        QTest::newRow(name + ", nothing found") << model << "sirena" << QStringList{};
    }
}

void ModelListPageTest::searchAndSelectionOverModels()
{
    QFETCH(QString, model);
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    if (model == QLatin1String("work orders"))
        searchAndSelection<WorkOrder>(search, shown);
    else
        searchAndSelection<RentalContract>(search, shown);
}

template <typename Row>
void ModelListPageTest::searchAndSelection(const QString &search, const QStringList &shown)
{
    // Declared before the page, so it is destroyed after the page that points to it.
    QList<QJsonObject> store = storedRows();
    std::unique_ptr<StorePage<Row>> page = openStorePage<Row>(&store);
    QCOMPARE(page->ids(), (QStringList{"r3", "r2", "r1"}));
    page->toggleSelected(QStringLiteral("r1"));
    page->toggleSearch();
    page->searchField()->setText(search);
    QCOMPARE(page->shownIds(), shown);
    // The list's own rule, without a page, finds the same rows.
    QStringList found;
    for (const Row &row : StorePage<Row>::rowsFound(modelsOf<Row>(store), search, [](const Row &row) {
             const QString title = row.title().value_or(QString());
             return CardListModel::searchKey({title});
         }))
        found.append(row.id());
    QCOMPARE(found, shown);
    // r1 stays selected even when the search hides it, as "citofono" and "sirena" do.
    QCOMPARE(page->selection(), QSet<QString>{"r1"});

    // A reload keeps the search and the selection of a row still there; a row gone takes it along.
    store.prepend(QJsonObject{{"id", "r4"}, {"title", "Allarme giardino"}});
    page->load();
    QTRY_COMPARE(page->ids(), (QStringList{"r4", "r3", "r2", "r1"}));
    QCOMPARE(page->selection(), QSet<QString>{"r1"});
    // The new title contains "Allarme", so r4 shows with no search or with "ALLARME" and stays
    // hidden under the other two.
    QCOMPARE(page->shownIds().contains(QStringLiteral("r4")), search.isEmpty() || search == QLatin1String("ALLARME"));
    // r4 went in at the front, so the last object is still r1, the selected one.
    store.removeLast();
    page->load();
    QTRY_COMPARE(page->ids(), (QStringList{"r4", "r3", "r2"}));
    QVERIFY(page->selection().isEmpty());
}

void ModelListPageTest::deletionOverModels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("confirmed");
    for (const QString &model : QStringList{"work orders", "rental contracts"}) {
        const QByteArray name = model.toUtf8();
        QTest::newRow(name + ", shown rows deleted") << model << "" << true;
        QTest::newRow(name + ", rows hidden by the search deleted") << model << "citofono" << true;
        QTest::newRow(name + ", declined") << model << "" << false;
    }
}

void ModelListPageTest::deletionOverModels()
{
    QFETCH(QString, model);
    QFETCH(QString, search);
    QFETCH(bool, confirmed);
    if (model == QLatin1String("work orders"))
        deletion<WorkOrder>(search, confirmed);
    else
        deletion<RentalContract>(search, confirmed);
}

template <typename Row>
void ModelListPageTest::deletion(const QString &search, bool confirmed)
{
    QList<QJsonObject> store = storedRows();
    std::unique_ptr<StorePage<Row>> page = openStorePage<Row>(&store);
    page->toggleSelected(QStringLiteral("r2"));
    page->toggleSelected(QStringLiteral("r1"));
    page->toggleSearch();
    page->searchField()->setText(search);

    // The task is not awaited here: it starts at the call and gives control back while the
    // question is open, so the test can go on to click a button.
    page->deleteSelected();
    QDialog *question = waitForQuestion();
    QVERIFY(question);
    QCOMPARE(question->objectName(), QStringLiteral("deleteStoreRowsDialog"));
    const QList<Text *> texts = question->findChildren<Text *>();
    QVERIFY(std::any_of(texts.begin(), texts.end(), [](const Text *text) {
        return text->text() == QLatin1String("Confermi la cancellazione di 2 righe selezionate?");
    }));
    question->findChild<QPushButton *>(confirmed ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"))
        ->click();
    // Declining must leave everything as it was: no deletion call, the same rows and both ids
    // still selected, ready for another try.
    if (!confirmed) {
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(page->removals(), 0);
        QCOMPARE(page->ids(), (QStringList{"r3", "r2", "r1"}));
        QCOMPARE(page->selection(), (QSet<QString>{"r2", "r1"}));
        return;
    }
    // The list is read again once the call answered, with nothing selected.
    QTRY_COMPARE(page->ids(), QStringList{"r3"});
    // One call removed both rows, and with "citofono" neither was on show when it ran.
    QCOMPARE(page->removals(), 1);
    QCOMPARE(store.size(), 1);
    QVERIFY(page->selection().isEmpty());
}

MORVANE_TEST_MAIN(ModelListPageTest)
#include "model_list_page_test.moc"
