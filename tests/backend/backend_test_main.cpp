/*
 * Runs the three test classes one after another in a single process, so the client's static device
 * and approver maps carry over, and exits with 1 if any test failed.
 */
#include "auth_api_test.h"
#include "company_policy_test.h"
#include "storage_functions_test.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        AuthApiTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        CompanyPolicyTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        StorageFunctionsTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
