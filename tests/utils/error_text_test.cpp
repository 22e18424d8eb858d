#include "runner/test_entry.h"
#include "utils/app_exception.h"

#include <QTest>

#include <memory>
#include <stdexcept>

Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

class ErrorTextTest : public QObject
{
    Q_OBJECT

private slots:
    void textForm_data()
    {
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own failure") << std::shared_ptr<std::exception>(new AppException("Cliente non trovato."))
                                     << "Exception: Cliente non trovato.";
        QTest::newRow("format failure") << std::shared_ptr<std::exception>(new FormatException("File non valido."))
                                        << "FormatException: File non valido.";
        QTest::newRow("state failure") << std::shared_ptr<std::exception>(new StateException("Risposta inattesa."))
                                       << "Bad state: Risposta inattesa.";
        QTest::newRow("accented text survives") << std::shared_ptr<std::exception>(new AppException("Città già presente."))
                                                << "Exception: Città già presente.";
        QTest::newRow("foreign failure") << std::shared_ptr<std::exception>(new std::runtime_error("socket closed"))
                                         << "socket closed";
    }

    void textForm()
    {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(QString, expected);
        QCOMPARE(errorText(*error), expected);
    }

    void caughtAsBase_keepsItsKind()
    {
        try {
            throw FormatException(QStringLiteral("Riga 3: data non valida."));
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Riga 3: data non valida."));
            QCOMPARE(errorText(error), QStringLiteral("FormatException: Riga 3: data non valida."));
        }
    }
};

MORVANE_TEST_GUILESS_MAIN(ErrorTextTest)
#include "error_text_test.moc"
