#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class IsolatedDatabase;
class SecurityBackend;

// Document files and rows under the members' real rights: who may create, replace or remove a
// bucket object (in a record's folder only who may edit the record), which file a row may name,
// how long a signed link serves which object, what the bucket stores and how it answers, who may
// ask whether a row names a file, and who may reserve a hybrid document's bytes.
class DocumentRulesTest : public QObject
{
    Q_OBJECT

public:
    DocumentRulesTest();
    ~DocumentRulesTest() override;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void request_data();
    void request();
    void signedLinksServeTheObjectTheyWereMadeFor_data();
    void signedLinksServeTheObjectTheyWereMadeFor();
    void storedFilesAreNeverActiveContent();
    void svgLogosAreReadAsDocuments_data();
    void svgLogosAreReadAsDocuments();
    void hybridReservationNeedsTheAuthorOrTheEditRight_data();
    void hybridReservationNeedsTheAuthorOrTheEditRight();
    void unclaimedPathsAreAnsweredOnlyInsideTheCompany_data();
    void unclaimedPathsAreAnsweredOnlyInsideTheCompany();
    void recordPathsFollowTheRecordsEditRight_data();
    void recordPathsFollowTheRecordsEditRight();

private:
    QString resolve(QString text) const;

    QMap<QString, QString> m_names;  // placeholder -> id or path
    QMap<QString, QString> m_tokens; // principal -> access token
    // The record paths' own database and server, made for their first case.
    std::unique_ptr<IsolatedDatabase> m_recordDatabase;
    std::unique_ptr<SecurityBackend> m_recordBackend;
};
