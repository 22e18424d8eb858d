#pragma once

#include "screen/task_scope.h"
#include "widgets/section/mobile_section_menu.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class LoadingPage;

// Runs a call of the self-ticketing pages (a read a dialog needs first, a change of an account);
// a failure is said in a snack bar while `page` lives. Answers whether the call ended well and
// the page is still there.
QCoro::Task<bool> runSayingFailure(QPointer<QWidget> page, std::function<QCoro::Task<>()> call);

// The toolbar menu of a self-ticketing page: no print, language or home entry, and "Aggiorna",
// active when `refreshEnabled`, reading `page` (its handle from its task scope) again.
MobileSectionMenu selfTicketingMenu(TaskScope::Self<LoadingPage> page, const QString &companyName, const QString &documentTitle,
                                    bool refreshEnabled);
