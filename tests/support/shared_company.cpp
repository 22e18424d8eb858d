/*
 * Caches one test company and replaces it when the running test function's name changes.
 */
#include "support/shared_company.h"

#include <QTest>

const TestCompany &SharedCompany::forThisFunction(TestBackend &backend)
{
    const QByteArray function(QTest::currentTestFunction());
    if (!m_company || function != m_function) {
        // Destroys the old company before the next is created.
        m_company.reset();
        m_company.emplace(backend.createCompany());
        m_function = function;
    }
    return *m_company;
}
