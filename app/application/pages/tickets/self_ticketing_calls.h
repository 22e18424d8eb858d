#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

// Runs a call of the self-ticketing pages (a read a dialog needs first, a change of an account);
// a failure is said in a snack bar while `page` lives. Answers whether the call ended well and
// the page is still there.
QCoro::Task<bool> runSayingFailure(QPointer<QWidget> page, std::function<QCoro::Task<>()> call);
