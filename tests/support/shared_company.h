#pragma once

#include "support/test_backend.h"

#include <QByteArray>

#include <optional>

// One company for every row of a data-driven test function whose rows only read, or are
// refused before they write: made on the function's first row and made anew when the next
// function asks, so no two functions share rows.
class SharedCompany final
{
public:
    const TestCompany &forThisFunction(TestBackend &backend);

private:
    QByteArray m_function;
    std::optional<TestCompany> m_company;
};
