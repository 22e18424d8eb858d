#pragma once

#include "models/company/company.h"

#include <QToolButton>

#include <functional>

// The shield that opens the company's password safe: the product's logo as an
// icon of `size` pixels with a tap area of at least 48 by 48. Without an action
// a press pushes the safe of `company` onto the nearest navigator.
class SafeShieldButton final : public QToolButton
{
    Q_OBJECT

public:
    SafeShieldButton(Company company, int size = 28, std::function<void()> action = {}, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }
    QSize sizeHint() const override;

private:
    void press();

    Company m_company;
    int m_size;
    std::function<void()> m_action;
};
