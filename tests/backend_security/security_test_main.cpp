#include "hostile_input_test.h"
#include "least_privilege_test.h"
#include "rights_enforced_test.h"
#include "row_cap_test.h"
#include "storage_limits_test.h"
#include "sessions_test.h"
#include "rate_limits_test.h"
#include "consent_test.h"
#include "device_approval_test.h"
#include "request_form_test.h"
#include "refusal_status_test.h"
#include "address_rules_test.h"


#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        HostileInputTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        LeastPrivilegeTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        RightsEnforcedTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        RowCapTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        StorageLimitsTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        SessionsTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        RateLimitsTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        AddressRulesTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        ConsentTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        DeviceApprovalTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        RequestFormTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        RefusalStatusTest test;
        failures += QTest::qExec(&test, argc, argv);
    }

    return failures == 0 ? 0 : 1;
}
