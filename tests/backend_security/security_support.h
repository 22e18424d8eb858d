#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class BackendTestClient;

// What the security tests share: companies and members of their own, and reads timed from
// outside a load.

// A fresh id, as the application makes one.
QString newId();

// A new company (no member yet); its id.
QString newCompany(BackendTestClient &client, const QString &name);

struct Member
{
    QString id;
    QString token;
};

// A member of `company` with `role` and, when given, a stored permission row of these rights,
// signed in on an approved device.
Member addMember(BackendTestClient &client, const QString &company, const QString &role, const QString &tag,
                 const QStringList &rights = {});

struct LoadOwner
{
    QString company;
    QString user;
    QString token;
};

// The owner of a new company, signed in on its approved device.
LoadOwner ownerOfNewCompany(BackendTestClient &client, const QString &tag);

struct Timed
{
    int status = 0;
    qint64 milliseconds = 0;
    QByteArray retryAfter;
};

// One GET on a connection of its own that gives up after `limit` ms (a frozen server must fail the
// test, not hang it).
Timed timedGet(const QString &url, const QString &token, const QString &apikey, int limit = 5000);

// The same from `fromAddress` (a loopback address other than the load's own), raw over a socket
// bound to it; a read the server refused or left unanswered has status 0.
Timed timedGetFrom(const QString &url, const QString &path, const QByteArray &fromAddress, const QString &token,
                   const QString &apikey, int limit = 5000);

// Reads timed while a load runs: how many answered 200, and the median of those.
struct ReadFigures
{
    int asked = 0;
    int answered = 0;
    qint64 median = 0;
    QString describe() const;
};
ReadFigures figuresOf(const QList<Timed> &reads);
