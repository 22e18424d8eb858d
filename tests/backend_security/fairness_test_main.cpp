#include "connection_budget_test.h"
#include "connection_share_test.h"
#include "slow_work_test.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        SlowWorkTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        ConnectionShareTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        ConnectionBudgetTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
