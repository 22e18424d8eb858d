#pragma once

#include "models/documents/app_document.h"
#include "pages/documents/upload_source_sheet.h"
#include "screen/task_scope.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class DocumentService;
class QWidget;

// What the documents page and the manual library do alike with one stored document or a new
// file; `place` is the page's handle from its task scope, re-checked after every wait. Failures are said in a snack bar while
// `place` is shown.
namespace document_actions {

// Shows the document in the viewer above `place` and waits until it is closed.
QCoro::Task<> open(QWidget *place, AppDocument document);

// Fetches the file and asks where to save it; a failure shows "Errore download: <error>".
QCoro::Task<> saveCopy(TaskScope::Self<QWidget> place, std::shared_ptr<DocumentService> service, AppDocument document);

// Asks `text` (stored data inside) with "Annulla" and a bin "Elimina", then removes the document;
// true once it is gone. A failure shows "Errore eliminazione: <error>".
QCoro::Task<bool> removeAfterAsking(TaskScope::Self<QWidget> place, std::shared_ptr<DocumentService> service, AppDocument document,
                                    QString objectName, QString title, QString text);

// The source sheet headed `heading`: `entries`, then the scan and the photo (not on this device).
QCoro::Task<std::optional<QString>> askSource(QWidget *place, QString heading, QList<UploadSourceSheet::Entry> entries);

// One file from the source sheet's answer: "file" (the open dialog), "camera" (one photo) or
// "scan" (the page loop, asking `scanQuestion` after each page). Nothing when cancelled, for any
// other answer, or on a failure, which shows `failurePrefix` and the error.
QCoro::Task<std::optional<PendingDocumentFile>> acquireFile(TaskScope::Self<QWidget> place, std::shared_ptr<DocumentService> service,
                                                            QString source, QString scanQuestion, QString failurePrefix);

} // namespace document_actions
