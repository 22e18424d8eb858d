/*
 * Feeds rows of devices to the dashboard model's two counters and compares how many wait for a
 * decision. The data slot lists states and flags as short strings; the test slot turns them into
 * JSON rows, parses these with the records' own fromMap and counts the result, so parsing and
 * counting are checked together.
 */
#include "models/devices/app_device_record.h"
#include "models/devices/vault_device_record.h"
#include "pages/home/dashboard_model.h"
#include "runner/test_entry.h"

#include <QJsonObject>
#include <QTest>

class DashboardModelTest final : public QObject
{
    Q_OBJECT

private slots:
    void pendingCountsFromRows_data();
    void pendingCountsFromRows();
};

// Rows as the procedures answer them: app devices by their state ("-": none given), vault
// devices as "approved revoked" flags ("10": approved, not revoked).
void DashboardModelTest::pendingCountsFromRows_data()
{
    QTest::addColumn<QStringList>("appStates");
    QTest::addColumn<int>("appPending");
    QTest::addColumn<QStringList>("vaultFlags");
    QTest::addColumn<int>("vaultPending");
    QTest::newRow("none") << QStringList{} << 0 << QStringList{} << 0;
    QTest::newRow("only decided") << QStringList{"approved", "denied", "revoked"} << 0 << QStringList{"10", "11"} << 0;
    // Of the four vault rows the two "00" wait; "10" is approved and "01" revoked, which leaves 2.
    QTest::newRow("mixed") << QStringList{"pending", "approved", "pending", "revoked"} << 2
                           << QStringList{"00", "10", "00", "01"} << 2;
    // A state other than exactly "pending" waits for nobody; a revoked vault device never waits,
    // approved or not.
    QTest::newRow("near misses") << QStringList{"Pending", "-", " pending"} << 0 << QStringList{"01"} << 0;
}

void DashboardModelTest::pendingCountsFromRows()
{
    QFETCH(QStringList, appStates);
    QFETCH(int, appPending);
    QFETCH(QStringList, vaultFlags);
    QFETCH(int, vaultPending);
    QList<AppDeviceRecord> devices;
    for (const QString &state : appStates) {
        QJsonObject row{{QStringLiteral("id"), QStringLiteral("d")}};
        // For "-" the key is left out altogether, so the record is parsed from a row without a
        // state, which is not the same input as an empty one.
        if (state != QLatin1String("-"))
            row.insert(QStringLiteral("state"), state);
        devices.append(AppDeviceRecord::fromMap(row));
    }
    QList<VaultDeviceRecord> vault;
    // Each flag string needs two characters, as both positions are read without a length check.
    for (const QString &flags : vaultFlags)
        vault.append(VaultDeviceRecord::fromMap({{QStringLiteral("id"), QStringLiteral("v")},
                                                 {QStringLiteral("user_id"), QStringLiteral("u")},
                                                 {QStringLiteral("device_name"), QStringLiteral("PC")},
                                                 {QStringLiteral("public_key"), QStringLiteral("k")},
                                                 {QStringLiteral("approved"), flags.at(0) == u'1'},
                                                 {QStringLiteral("revoked"), flags.at(1) == u'1'}}));
    QCOMPARE(DashboardModel::pendingDevicesOf(devices), appPending);
    QCOMPARE(DashboardModel::pendingVaultDevicesOf(vault), vaultPending);
}

// The counters are called on the class, without a page or a widget, so a main without a GUI is
// enough.
MORVANE_TEST_GUILESS_MAIN(DashboardModelTest)
#include "dashboard_model_test.moc"
