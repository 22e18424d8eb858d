#pragma once

#include "models/documents/app_document.h"
#include "screen/task_scope.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class DocumentService;
class QWidget;

// Photographs paper page after page through the platform camera, asking after each page whether
// another one follows (`anotherPageQuestion`), and makes one PDF of the pages in taking order.
// Nothing when no page was taken or `page` (the page's handle from its task scope) closed meanwhile; camera and PDF failures are thrown.
QCoro::Task<std::optional<PendingDocumentFile>> captureMultiPageScan(TaskScope::Self<QWidget> page,
                                                                    std::shared_ptr<DocumentService> service,
                                                                    QString anotherPageQuestion);
