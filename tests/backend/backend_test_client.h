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

// The password the tests give the accounts they create.
inline const QString kTestPassword = QStringLiteral("Password-1");

// The first column of an administration query's first row, or an empty text.
QString firstValue(const QJsonArray &rows);

// The backend gives company data only to a session whose device the company approved.
// `Approved`: the sign-in registers the member's device, approved the real way (a company's
// first administrator device by the backend's rule, any other by that administrator's session).
// `None`: a session without a device.
enum class SignInDevice
{
    Approved,
    None,
};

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
    // With a device, one per company the user is an active member of; the same user in the same
    // company always has the same device.
    QJsonObject signIn(const QString &email, const QString &password, SignInDevice device = SignInDevice::Approved);
    QJsonArray sql(const QString &statement, const QStringList &params = {});
    // app_device_command as the token's session; the answer and its status.
    HttpReply deviceCommand(const QString &token, const QString &action, const QJsonObject &input);
    // A fresh credential of the form the application's devices send.
    static QString newDeviceCredential();

private:
    struct Approver
    {
        QString email;
        QString password;
        QString token; // signed in when first needed
    };

    void registerDevices(const QJsonObject &session, const QString &password);

    QNetworkAccessManager m_network;
    QString m_url;
    QString m_anonKey;
    QString m_serviceKey;
    QString m_pgConninfo;
    QString m_relayUrl;
    // For every client of the process, as a test's several clients sign in the same members.
    static QMap<QString, QString> &devices();    // credential by company id + "/" + user id
    static QMap<QString, Approver> &approvers(); // by company id: an administrator with an approved device
};

// The claims of a JWT, read without checking the signature.
QJsonObject jwtClaims(const QString &token);
