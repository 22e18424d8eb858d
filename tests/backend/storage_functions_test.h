/*
 * Declares a Qt Test suite whose slots run in declaration order on one shared bucket;
 * upload_refusesOverwriteUnlessUpsert has to stay ahead of the other uploading tests, since it
 * counts the bucket's objects.
 */
#pragma once

#include <QObject>
#include <QString>

class StorageFunctionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void upload_refusesOverwriteUnlessUpsert();
    void otherCompany_cannotReadOrWriteTheFolder();
    void escapingPaths_areRefused_data();
    void escapingPaths_areRefused();
    void listAndRemove();
    void signedUrl_servesOnlyItsObject();
    void functions_dispatchWithCallerAndServiceConnection();
    void testAdministration_needsTheServiceKey();

private:
    QString objectPath(const QString &name) const;

    QString m_bucket;
    QString m_companyA;
    QString m_tokenA;
    QString m_tokenB;
    QString m_userA;
};
