#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <optional>

// Stands in for a server outside our backend (another product's health endpoint, a
// relay that never answers): it records each request's head and answers with the
// scripted status and body, or keeps the connection open without a word.
class ScriptedServer final : public QObject
{
    Q_OBJECT

public:
    ScriptedServer();

    QUrl url() const;
    void answer(int status, QByteArray body);
    void stayQuiet() { m_status.reset(); }

    // Request heads received so far ("GET /path HTTP/1.1\r\nheader: value...").
    const QList<QByteArray> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    std::optional<int> m_status;
    QByteArray m_body;
    QList<QByteArray> m_requests;
    QList<QPointer<QTcpSocket>> m_open;
};

// A header's value in a recorded request head, matched without regard to case.
QByteArray headerOf(const QByteArray &requestHead, const QByteArray &name);
