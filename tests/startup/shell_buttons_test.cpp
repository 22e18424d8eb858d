/*
 * Clicks two shell buttons and checks where the Navigator ends up. Neither button is handed the
 * navigator; each is only parented to a page inside it.
 */
#include "pages/safe/safe_page.h"
#include "runner/test_entry.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "widgets/brand/safe_shield_button.h"
#include "widgets/section/home_action_button.h"

#include <QTest>

class ShellButtonsTest final : public QObject
{
    Q_OBJECT

private slots:
    void shieldButton_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::newRow("no action: opens the company's safe") << false;
        QTest::newRow("own action: runs only that") << true;
    }

    void shieldButton()
    {
        QFETCH(bool, withAction);
        Navigator navigator;
        auto *first = new QWidget;
        navigator.setFirstPage(first);
        int actionRuns = 0;
        const Company company(QStringLiteral("c-1"), QStringLiteral("Alfa"), QStringLiteral("admin"));
        // An empty function stands for "no action", and the click then has to open the safe.
        auto *button = new SafeShieldButton(
            company, 28, withAction ? std::function<void()>([&] { ++actionRuns; }) : std::function<void()>(), first);
        QCOMPARE(button->accessibleName(), QStringLiteral("Apri cassaforte"));
        // The hint must reach 48 in both directions although the constructor is given 28.
        QVERIFY(button->sizeHint().width() >= 48 && button->sizeHint().height() >= 48);
        button->click();
        if (withAction) {
            QCOMPARE(actionRuns, 1);
            // Depth 1 is the first page alone: the own action replaces the navigation instead of
            // adding to it.
            QCOMPARE(navigator.depth(), 1);
        } else {
            QCOMPARE(navigator.depth(), 2);
            auto *safe = qobject_cast<SafePage *>(navigator.currentPage());
            QVERIFY(safe);
            QCOMPARE(SectionRegistry::sectionOf(safe), QStringLiteral("safe"));
            QCOMPARE(safe->company(), company);
        }
    }

    void homeButton_popsToTheFirstPage()
    {
        Navigator navigator;
        navigator.setFirstPage(new QWidget);
        navigator.push(new QWidget);
        auto *top = new QWidget;
        navigator.push(top);
        // Home sits on the third page, so one click has to remove two pages, from depth 3 to 1,
        // not just the top one.
        auto *home = new HomeActionButton(top);
        QCOMPARE(navigator.depth(), 3);
        home->click();
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentPage(), navigator.firstPage());
    }
};

MORVANE_TEST_MAIN(ShellButtonsTest)
#include "shell_buttons_test.moc"
