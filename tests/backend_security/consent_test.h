#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// An account joins another company only by accepting, with a confirmed address: an invitation
// of a registered address adds nobody, and only the invited account answers it.
class ConsentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void invitingARegisteredAddress_addsNobody();
    void answer_data();
    void answer();

private:
    QString resolve(QString text) const;
    QString invite(const QString &email);

    QMap<QString, QString> m_names;  // placeholder -> id or address
    QMap<QString, QString> m_tokens; // principal -> access token
};
