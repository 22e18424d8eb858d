#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QStringList>

// A blocking HTTP client for the backend the CTest fixture started, plus the
// test administration calls every backend test needs.
struct HttpReply
{
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // names in lower case

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

class BackendTestClient
{
public:
    BackendTestClient();

    bool isReady() const { return !m_url.isEmpty(); }
    QString url() const { return m_url; }
    QString anonKey() const { return m_anonKey; }
    QString serviceKey() const { return m_serviceKey; }
    QString pgConninfo() const { return m_pgConninfo; }
    QString relayUrl() const { return m_relayUrl; }

    // `token` goes into Authorization; the anon key is always sent as apikey.
    HttpReply send(const QByteArray &method, const QString &path, const QByteArray &body = {}, const QString &token = {},
                   const HeaderList &headers = {});
    // The request target goes on the wire byte for byte: no URL normalisation in between.
    // Without a token the request carries no credentials at all.
    HttpReply sendRaw(const QByteArray &method, const QByteArray &target, const QByteArray &body, const QString &token);
    HttpReply sendJson(const QByteArray &method, const QString &path, const QJsonObject &body, const QString &token = {});

    QString uniqueEmail(const QString &tag) const;
    // Creates a confirmed user and answers its id.
    QString createUser(const QString &email, const QString &password);
    QJsonObject signIn(const QString &email, const QString &password);
    QJsonArray sql(const QString &statement, const QStringList &params = {});

private:
    QNetworkAccessManager m_network;
    QString m_url;
    QString m_anonKey;
    QString m_serviceKey;
    QString m_pgConninfo;
    QString m_relayUrl;
};

// The claims of a JWT, read without checking the signature.
QJsonObject jwtClaims(const QString &token);
