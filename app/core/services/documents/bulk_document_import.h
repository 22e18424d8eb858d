#pragma once

#include "services/documents/document_matching.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

class DocumentService;

// What one import run of the bulk page would do with its list.
struct ImportPlan
{
    int selected = 0;
    QList<qsizetype> toStore; // indexes into the list, in order
    int withoutCustomer = 0;  // selected, no customer
    int duplicates = 0;       // selected, with customer, marked duplicate
};

namespace bulk_import {

constexpr std::chrono::milliseconds kTryLimit{90000};
constexpr int kTries = 3;

// Rows already stored by an earlier run are left out: a second run never stores them again.
ImportPlan planImport(const QList<ImportCandidate> &candidates);
// "Nessun documento caricabile: ..." when nothing can be stored.
QString nothingToStoreMessage(const ImportPlan &plan);
// The summary dialog's lines, before its note.
QStringList summaryLines(const ImportPlan &plan);
QString completedMessage(int stored, int errors, const ImportPlan &plan);
QString folderAddedMessage(int added, int unassigned);
// A failure as a row or a message shows it: an application failure's own text, else the readable text.
QString failureText(const std::exception &error);

// Stores one candidate in the customer area: up to three tries of at most 90 s each on the
// platform clock, waiting 2 s and 4 s between them. Every try reuses one document id and cloud
// path, so what an abandoned try stored is found, never stored twice.
QCoro::Task<AppDocument> uploadCandidateWithRetry(DocumentService &service, QString companyId,
                                                  ImportCandidate candidate);

} // namespace bulk_import
