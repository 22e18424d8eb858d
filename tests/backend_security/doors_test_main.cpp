#include "stand_in_test.h"
#include "token_cache_test.h"
#include "upload_admission_test.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        UploadAdmissionTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        StandInTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TokenCacheTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
