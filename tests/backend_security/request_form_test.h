#pragma once

#include <QObject>

// A request's bytes have one reading: a length that is no plain number ends the connection with
// 400 before its body can pass for a request of its own, an answer after which the connection ends
// never offers to keep it, and a token has one spelling. Every token the server issues fits the
// header line a request carries it in, whatever the account's metadata.
class RequestFormTest : public QObject
{
    Q_OBJECT

private slots:
    void closingAnswersSayTheyClose_data();
    void closingAnswersSayTheyClose();
    void aSignatureHasOneSpelling_data();
    void aSignatureHasOneSpelling();
    void metadataLeavesTokensUsable_data();
    void metadataLeavesTokensUsable();
};
