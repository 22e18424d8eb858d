/*
 * Checks the text a user sees when something fails, from the exception to the message on screen.
 * errorText puts the kind of failure before our own messages, failureMessage gives the message
 * alone, and translateUiPrefix joins either to a prefix in the current language. The table tests
 * call these functions directly with one failure per row. The dialog test goes the whole way: a
 * form's save throws, the shared form frame catches it, and the text is read from the message
 * host.
 */
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/translate_ui_literal.h"
#include "runner/test_entry.h"
#include "screen/form_dialog.h"
#include "screen/message_host.h"
#include "utils/app_exception.h"
#include "utils/server_failure_text.h"
#include "utils/shown_failure.h"

#include <QTest>

#include <memory>
#include <QCoroTask>
#include <stdexcept>

// Test table columns carry their values by registered type, so this has to stand before the first
// addColumn or QFETCH of such a pointer.
Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

namespace {

// A form whose save fails with the given failure, shown as the dialog's own rules ask.
class FailingFormDialog final : public FormDialog
{
public:
    FailingFormDialog(std::shared_ptr<std::exception> failure, bool withKind) : m_failure(std::move(failure))
    {
        // Chooses between "Errore: Exception: ..." and "Errore: ..." for the same failure.
        setFailureWithKind(withKind);
    }

    // Throws a new exception of the same kind inside the save, because throwing through the base
    // pointer would lose the kind. runSave is given the prefix and turns the exception into the
    // message shown.
    QCoro::Task<bool> save()
    {
        // The lambda captures this copy of the pointer and so holds its own share of the failure.
        const std::shared_ptr<std::exception> failure = m_failure;
        return runSave([failure]() -> QCoro::Task<> {
            // FormatException derives from AppException, so it is asked for first; the other way
            // round a format failure would be thrown as its base and lose its kind.
            if (const auto *own = dynamic_cast<const FormatException *>(failure.get()))
                throw FormatException(own->message());
            if (const auto *own = dynamic_cast<const AppException *>(failure.get()))
                throw AppException(own->message());
            throw std::runtime_error(failure->what());
            // Not reached, but it makes the lambda a coroutine: the exceptions above then come out
            // of the awaited task and not out of the call that creates it.
            co_return;
        }, QStringLiteral("Errore: "));
    }

private:
    std::shared_ptr<std::exception> m_failure;
};

std::shared_ptr<std::exception> own(const char *message)
{
    return std::make_shared<AppException>(QString::fromUtf8(message));
}

} // namespace

class ErrorTextTest : public QObject
{
    Q_OBJECT

private slots:
    void textForm_data()
    {
        // Each row streams its failure as a pointer to std::exception, since a value's type has to
        // match the type of its column exactly.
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
        // A failure that is not ours gets no kind before it; its own text is the whole result.
        QTest::newRow("foreign failure") << std::shared_ptr<std::exception>(new std::runtime_error("socket closed"))
                                         << "socket closed";
    }

    void textForm()
    {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(QString, expected);
        QCOMPARE(errorText(*error), expected);
    }

    // How each area shows a failure after its prefix: the shell's, session's and team's pages and the
    // intervention dialog's save name its kind ("Exception: "), every other area shows the message
    // alone; our own messages follow the language either way, other texts stay as they came.
    void failureTextsPerArea_data()
    {
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<bool>("withKind");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // One failure serves four rows, so the differences between them come from the form and the
        // language alone.
        const auto vault = own("Vault non autorizzato su questo dispositivo.");
        QTest::newRow("systems: the message alone") << vault << false << "it"
                                                    << "Errore: Vault non autorizzato su questo dispositivo.";
        QTest::newRow("systems in German: the message translated") << vault << false << "de"
                                                                   << "Fehler: Tresor auf diesem Gerät nicht autorisiert.";
        QTest::newRow("team: the kind first") << vault << true << "it"
                                              << "Errore: Exception: Vault non autorizzato su questo dispositivo.";
        QTest::newRow("team in English: the kind, the message translated")
            << vault << true << "en" << "Error: Exception: Vault not authorised on this device.";
        const auto format = std::shared_ptr<std::exception>(new FormatException(QStringLiteral("File non valido.")));
        QTest::newRow("documents: a format failure's message alone") << format << false << "it" << "Errore: File non valido.";
        QTest::newRow("account: a format failure's kind") << format << true << "it"
                                                          << "Errore: FormatException: File non valido.";
        // ShownFailure reads the same in both forms: no "Exception: " appears even when the kind
        // is asked for, and the message still follows the language.
        const auto server = std::shared_ptr<std::exception>(new ShownFailure(ServerFailureText::kTimedOut.toString()));
        QTest::newRow("a server failure reads alike, in the language") << server << false << "en"
                                                                       << "Error: The server did not answer in time. Try again.";
        QTest::newRow("a server failure after the kind form") << server << true << "en"
                                                              << "Error: The server did not answer in time. Try again.";
        // In German the prefix becomes "Fehler: " while the library's own words stay as they are.
        const auto library = std::shared_ptr<std::exception>(new std::runtime_error("socket closed"));
        QTest::newRow("a library's text, alone") << library << false << "de" << "Fehler: socket closed";
        QTest::newRow("a library's text, kind form") << library << true << "de" << "Fehler: socket closed";
    }

    void failureTextsPerArea()
    {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(bool, withKind);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // The language has to be in force before any text is made. The scope points to the
        // controller and is declared after it, so it is gone before the controller is.
        AppLocaleController locale(language);
        AppLocaleScope scope(&locale);
        // Both parts are translated here: with "de", the prefix "Errore: " and an Italian message
        // of ours come back as one German text.
        QCOMPARE(translateUiPrefix(QStringLiteral("Errore: "), withKind ? errorText(*error) : failureMessage(*error)),
                 expected);
    }

    // The shared form frame says a failed save in its dialog's form.
    void formDialogSaysTheFailureInItsForm_data()
    {
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<bool>("withKind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a customer's dialog") << own("Cliente non valido.") << false << "Errore: Cliente non valido.";
        QTest::newRow("the intervention dialog") << own("Cliente non valido.") << true
                                                 << "Errore: Exception: Cliente non valido.";
        QTest::newRow("a format failure") << std::shared_ptr<std::exception>(new FormatException(QStringLiteral("Data non valida.")))
                                          << false << "Errore: Data non valida.";
    }

    void formDialogSaysTheFailureInItsForm()
    {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(bool, withKind);
        QFETCH(QString, expected);
        FailingFormDialog dialog(error, withKind);
        // Created before the save, so that the message has a place to appear in.
        auto *messages = new MessageHost(&dialog);
        dialog.resize(420, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The task is kept but not awaited. The comparison below runs the event loop and looks
        // again until the message is there or the time is up.
        QCoro::Task<bool> saving = dialog.save();
        // Comparing the whole list also rules out a second message beside the expected one.
        QTRY_COMPARE(messages->visibleTexts(), QStringList{expected});
    }

    void caughtAsBase_keepsItsKind()
    {
        // Catching by reference keeps the thrown object whole. message() gives the bare text,
        // while errorText still finds the derived kind behind the base reference.
        try {
            throw FormatException(QStringLiteral("Riga 3: data non valida."));
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Riga 3: data non valida."));
            QCOMPARE(errorText(error), QStringLiteral("FormatException: Riga 3: data non valida."));
        }
    }
};

MORVANE_TEST_MAIN(ErrorTextTest)
#include "error_text_test.moc"
