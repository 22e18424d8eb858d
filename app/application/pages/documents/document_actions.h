#pragma once

#include "models/documents/app_document.h"
#include "screen/confirm_dialog.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class DocumentService;
class QWidget;

// What the documents page and the manual library do alike with one stored document or a new
// file; `place` is the page, re-checked after every wait.
namespace document_actions {

// Shows the document in the viewer above `place` and waits until it is closed.
QCoro::Task<> open(QWidget *place, AppDocument document);

// Fetches the file and asks where to save it; a failure shows "Errore download: <error>".
QCoro::Task<> saveCopy(QWidget *place, std::shared_ptr<DocumentService> service, AppDocument document);

// One file from the source sheet's answer: "file" (the open dialog), "camera" (one photo) or
// "scan" (the page loop, asking `scanQuestion` after each page). Nothing when cancelled or for
// any other answer; failures are thrown.
QCoro::Task<std::optional<PendingDocumentFile>> acquireFile(QWidget *place, std::shared_ptr<DocumentService> service,
                                                            QString source, QString scanQuestion);

// "Elimina <what>": the question `text` (stored data inside) with "Annulla" and a bin "Elimina".
ConfirmQuestion deleteQuestion(QString objectName, QString title, QString text, const QWidget *place);

} // namespace document_actions
