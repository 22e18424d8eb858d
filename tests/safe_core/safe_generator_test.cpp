/*
 * Checks what SafePasswordGenerator::generate guarantees: which requests it refuses and with what
 * text, which characters a password may and must hold, and how evenly they are drawn. A slot with
 * a _data twin runs once per row of that table, while the last slot judges many passwords together
 * by statistics. The character sets at the top restate the generator's alphabet on their own, so a
 * change of alphabet there has to be repeated here.
 */
#include "safe_test_support.h"

#include "safe_password_generator.h"

#include "runner/test_entry.h"

#include <QTest>

#include <map>

using namespace morvane::safe;
using safetest::format;
using safetest::outcome;

namespace {

const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";
const std::string kDigits = "0123456789";
// These 22 symbols bring the four sets to 26 + 26 + 10 + 22 = 84 characters, the number the
// uniformity check depends on. Changing a set changes its degrees of freedom, and with them the
// limit it compares against.
const std::string kSymbols = "!@#$%^&*()-_=+[]{}:,.?";
const std::string kLookAlikes = "0O1Il";

bool containsAny(const std::string &text, const std::string &characters)
{
    return text.find_first_of(characters) != std::string::npos;
}

} // namespace

class SafeGeneratorTest : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void chosenKinds_data();
    void chosenKinds();
    void uniformCharacters();
};

void SafeGeneratorTest::refusals_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("anyKind");
    QTest::addColumn<QString>("expected");
    const QString length = format("Scegli una lunghezza tra 8 e 128 caratteri.");
    // Both ends are tried from each side: 7 and 129 are refused while 8 and 128 pass, so the
    // limits themselves belong to the range.
    QTest::newRow("7") << 7 << true << length;
    QTest::newRow("8") << 8 << true << "ok";
    QTest::newRow("128") << 128 << true << "ok";
    QTest::newRow("129") << 129 << true << length;
    QTest::newRow("no kind, valid length") << 16 << false << format("Seleziona almeno un tipo di caratteri.");
    QTest::newRow("no kind, length 7: the length first") << 7 << false << length;
}

void SafeGeneratorTest::refusals()
{
    QFETCH(int, length);
    QFETCH(bool, anyKind);
    QFETCH(QString, expected);
    std::string password;
    // Only digits is set here, so the rows without a kind rely on the other kinds being off by
    // default. password is declared outside the lambda so that its length can still be checked
    // after outcome has turned the call into text.
    QCOMPARE(outcome([&] { password = SafePasswordGenerator().generate({.digits = anyKind, .length = length}); }),
             expected);
    if (expected == "ok")
        QCOMPARE(int(password.size()), length);
}

void SafeGeneratorTest::chosenKinds_data()
{
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<bool>("symbols");
    QTest::addColumn<bool>("noLookAlikes");
    QTest::addColumn<int>("length");
    QTest::newRow("all four at length 8") << true << true << true << true << false << 8;
    QTest::newRow("all four without look-alikes") << true << true << true << true << true << 8;
    // Without 0 and 1 only eight digits remain for 32 places, so characters have to be allowed to
    // repeat.
    QTest::newRow("digits without look-alikes") << false << false << true << false << true << 32;
    QTest::newRow("upper and symbols") << true << false << false << true << false << 12;
    QTest::newRow("lower only without look-alikes") << false << true << false << false << true << 128;
}

void SafeGeneratorTest::chosenKinds()
{
    QFETCH(bool, upper);
    QFETCH(bool, lower);
    QFETCH(bool, digits);
    QFETCH(bool, symbols);
    QFETCH(bool, noLookAlikes);
    QFETCH(int, length);
    std::string allowed;
    // The first entry names std::pair to fix the element type of the list; the bare braces after
    // it could not be deduced alone.
    for (const auto &[chosen, set] :
         {std::pair{upper, kUpper}, {lower, kLower}, {digits, kDigits}, {symbols, kSymbols}}) {
        if (chosen)
            allowed += set;
    }
    // Repetition is what catches a missing kind: with all four kinds, a plain uniform draw of 8
    // characters has no digit with chance (74/84)^8, about 36%, so 300 draws would almost surely
    // show it.
    for (int draw = 0; draw < 300; ++draw) {
        const std::string password = SafePasswordGenerator().generate({.digits = digits,
                                                                        .excludeLookAlikes = noLookAlikes,
                                                                        .length = length,
                                                                        .lowercase = lower,
                                                                        .symbols = symbols,
                                                                        .uppercase = upper});
        QCOMPARE(int(password.size()), length);
        QVERIFY2(password.find_first_not_of(allowed) == std::string::npos, password.c_str());
        // Each flag is compared for equality, so a chosen kind must be present and an unchosen one
        // absent.
        QCOMPARE(containsAny(password, kUpper), upper);
        QCOMPARE(containsAny(password, kLower), lower);
        QCOMPARE(containsAny(password, kDigits), digits);
        QCOMPARE(containsAny(password, kSymbols), symbols);
        if (noLookAlikes)
            QVERIFY2(!containsAny(password, kLookAlikes), password.c_str());
    }
}

void SafeGeneratorTest::uniformCharacters()
{
    // 84 characters: a random byte taken modulo 84 would give the first four a chance of 4/256
    // against 3/256 for the others, a third likelier, which this check sees at once.
    const std::string alphabet = kUpper + kLower + kDigits + kSymbols;
    std::map<char, int> counts;
    int total = 0;
    for (int draw = 0; draw < 1000; ++draw) {
        // At the full length a uniform draw lacks digits, the smallest set, about once in ten
        // million passwords, so redrawing for a missing kind would not visibly skew the counts.
        const std::string password = SafePasswordGenerator().generate(
            {.digits = true, .length = 128, .lowercase = true, .symbols = true, .uppercase = true});
        for (char c : password)
            ++counts[c];
        total += int(password.size());
    }
    // This has to come before the sum below, because counts[c] inserts a zero for a character that
    // never appeared and would hide the gap. The sum in turn covers a foreign character standing
    // in for a missing one: with about 1524 expected, a count of 0 alone adds 1524.
    QCOMPARE(int(counts.size()), int(alphabet.size()));
    const double expected = double(total) / double(alphabet.size());
    double chiSquare = 0;
    for (char c : alphabet)
        chiSquare += (counts[c] - expected) * (counts[c] - expected) / expected;
    // 83 degrees of freedom: above 150 happens by chance less than once in 100,000 runs; the
    // byte-modulo draw above scores about 600.
    QVERIFY2(chiSquare < 150, QByteArray::number(chiSquare).constData());
}

MORVANE_TEST_APPLESS_MAIN(SafeGeneratorTest)
#include "safe_generator_test.moc"
