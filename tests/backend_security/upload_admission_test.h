#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class SecurityBackend;

// A file is spooled only for a caller who may write it, and within the caller's quota: the right
// to the path is decided before a byte of the body is read, on a server of the test's own whose
// spool folder shows what was written. Files of the relay count against the same quota.
class UploadAdmissionTest : public QObject
{
    Q_OBJECT

public:
    UploadAdmissionTest();
    ~UploadAdmissionTest() override;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusedBeforeTheBody_data();
    void refusedBeforeTheBody();
    void eachUserHasASpoolQuota();
    void relayFilesCountAgainstTheSameQuota_data();
    void relayFilesCountAgainstTheSameQuota();

private:
    QString resolve(QString text) const;

    std::unique_ptr<SecurityBackend> m_backend;
    QMap<QString, QString> m_names;  // placeholder -> id or path
    QMap<QString, QString> m_tokens; // principal -> access token
};
