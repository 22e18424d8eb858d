#pragma once

#include <QObject>

// No request may crash or stall the server: nesting, body size however sent, slow clients,
// oversized free JSON; a refused row's secrets reach neither the answer nor the database log.
class HostileInputTest : public QObject
{
    Q_OBJECT

private slots:
    void deepJsonIsRefused_data();
    void deepJsonIsRefused();
    void chunkedBodiesMeetTheSizeLimit_data();
    void chunkedBodiesMeetTheSizeLimit();
    void tricklingClientsLeaveHealthAnswering();
    void notHttpIsAnsweredAtOnce();
    void aKeptConnectionTakesWhatFollows_data();
    void aKeptConnectionTakesWhatFollows();
    void oversizedMetadataIsRefused_data();
    void oversizedMetadataIsRefused();
    void aRefusedBodyLeavesItsAnswerReadable();
    void aRefusedRowStaysOutOfAnswerAndLog_data();
    void aRefusedRowStaysOutOfAnswerAndLog();
};
