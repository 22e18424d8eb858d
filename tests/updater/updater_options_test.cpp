#include "updater_options.h"

#include <QTest>

using morvane::updater::parseUpdaterOptions;

class UpdaterOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        const QStringList all{"--installer", "/tmp/a.exe", "--app", "/opt/m/Morvane", "--pid", "42",
                              "--log", "/tmp/l.log", "--inno-log", "/tmp/i.log"};
        QTest::newRow("all five") << all << true;
        QTest::newRow("any order") << (all.mid(6) + all.mid(0, 6)) << true;
        QTest::newRow("missing pid") << (all.mid(0, 4) + all.mid(6)) << false;
        QTest::newRow("value missing at the end") << all.mid(0, 9) << false;
        QTest::newRow("unknown option") << (all + QStringList{"--silent", "1"}) << false;
        QTest::newRow("empty value") << QStringList{"--installer", "", "--app", "a", "--pid", "1", "--log", "l",
                                                    "--inno-log", "i"}
                                     << false;
        QTest::newRow("nothing") << QStringList{} << false;
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        std::vector<std::string> args;
        for (const QString &a : arguments)
            args.push_back(a.toStdString());
        const auto options = parseUpdaterOptions(args);
        QCOMPARE(options.has_value(), accepted);
        if (accepted) {
            QCOMPARE(QString::fromStdString(options->pid), QStringLiteral("42"));
            QCOMPARE(QString::fromStdString(options->innoLog), QStringLiteral("/tmp/i.log"));
        }
    }
};

QTEST_GUILESS_MAIN(UpdaterOptionsTest)
#include "updater_options_test.moc"
