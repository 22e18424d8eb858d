// No text of a decrypted entry is left in memory the program gave back: every block freed
// through operator delete while an entry is opened, read and dropped is searched for the
// entry's texts. This binary replaces the global operator new and delete to see those blocks.

#include "reserved_crypto_service.h"
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "safe_labels.h"
#include "safe_text.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

using namespace morvane::safe;

namespace {

// The texts looked for; plain bytes, so a copy anywhere would show them as they are.
constexpr std::string_view kSecrets[] = {"Wq9-title-secret-Kx", "Wq9-user-secret-Kx", "Wq9-password-secret-Kx",
                                         "Wq9-notes-secret-Kx"};

std::atomic<bool> g_watching{false};
std::atomic<int> g_leftovers{0};

// Each block carries its size in front, so operator delete knows what to search.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void checkFreed(const unsigned char *bytes, std::size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    for (const auto secret : kSecrets) {
        if (size < secret.size())
            continue;
        for (std::size_t at = 0; at + secret.size() <= size; ++at)
            if (bytes[at] == static_cast<unsigned char>(secret[0])
                && std::memcmp(bytes + at, secret.data(), secret.size()) == 0) {
                g_leftovers.fetch_add(1);
                return;
            }
    }
}

const std::string kScope = "mvsafe1:0f3c1a2b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const std::string kCompany = "company-1";
const std::string kRecord = "record-1";
const std::array<std::uint8_t, 32> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// A payload over any plaintext, sealed as entries are.
Json sealed(const std::string &plaintext)
{
    const std::string associatedData =
        compactJson(Json::array({kEntryLabel, 1, kScope, kCompany, kRecord, 1, "company", nullptr}));
    const std::array<std::uint8_t, 12> nonce{};
    const auto box = crypto::aesGcmSeal(kKey, nonce, bytesOf(plaintext), bytesOf(associatedData));
    return Json{{"version", 1},
                {"key_version", 1},
                {"ciphertext", encodeBase64(box.ciphertext)},
                {"nonce", encodeBase64(nonce)},
                {"mac", encodeBase64(box.tag)}};
}

std::string object(std::string_view title, std::string_view notes)
{
    return std::string(R"({"title":")") + std::string(title) + R"(","username":")" + std::string(kSecrets[1])
        + R"(","password":")" + std::string(kSecrets[2]) + R"(","notes":")" + std::string(notes) + "\"}";
}

} // namespace

void *operator new(std::size_t size)
{
    auto *block = static_cast<unsigned char *>(std::malloc(size + kHeader));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void operator delete(void *pointer) noexcept
{
    if (!pointer)
        return;
    auto *block = static_cast<unsigned char *>(pointer) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    checkFreed(static_cast<unsigned char *>(pointer), size);
    std::free(block);
}

void operator delete(void *pointer, std::size_t) noexcept { operator delete(pointer); }

class SafeWipeTest : public QObject
{
    Q_OBJECT

private slots:
    void openedEntriesLeaveNoTextInFreedMemory_data();
    void openedEntriesLeaveNoTextInFreedMemory();
    void refusedAreaReadLeavesNoTextInFreedMemory();
};

void SafeWipeTest::openedEntriesLeaveNoTextInFreedMemory_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<bool>("opens");
    const std::string title(kSecrets[0]);
    const std::string notes(kSecrets[3]);
    // The layout the service writes, read in place; with escapes, decoded in place.
    QTest::newRow("written layout") << QByteArray::fromStdString(object(title, notes)) << true;
    QTest::newRow("escapes") << QByteArray::fromStdString(object(title + "\\n\\u00e9", notes + "\\t")) << true;
    // Another layout goes through the general path.
    QTest::newRow("other layout") << QByteArray::fromStdString(" " + object(title, notes)) << true;
    // Refused after the texts were read: the buffer holding them is dropped on the error path.
    QTest::newRow("refused at the end") << QByteArray::fromStdString(object(title, notes) + "x") << false;
    QTest::newRow("refused escape") << QByteArray::fromStdString(object(title, notes + "\\q")) << false;
}

void SafeWipeTest::openedEntriesLeaveNoTextInFreedMemory()
{
    QFETCH(QByteArray, plaintext);
    QFETCH(bool, opens);
    const Json payload = sealed(plaintext.toStdString());
    g_leftovers = 0;
    bool opened = false;
    bool readBack = false;
    g_watching = true;
    try {
        const ReservedContent content =
            ReservedCryptoService().decrypt(kScope, kCompany, payload, kKey, std::nullopt, kRecord);
        opened = true;
        // Copies die too: what a caller holds is wiped as well.
        const ReservedContent copy = content;
        readBack = copy.password() == kSecrets[2] && content.title().starts_with(kSecrets[0]);
    } catch (const FormatError &) {
    }
    g_watching = false;
    QCOMPARE(opened, opens);
    QCOMPARE(readBack, opens);
    QCOMPARE(g_leftovers.load(), 0);
}

void SafeWipeTest::refusedAreaReadLeavesNoTextInFreedMemory()
{
    // Two entries open, the third is refused: the two already opened are dropped, wiped.
    const std::string title(kSecrets[0]);
    const std::string notes(kSecrets[3]);
    const Json good = sealed(object(title, notes));
    const Json bad = sealed(object(title, notes) + "x");
    const std::array<ReservedCryptoService::StoredEntry, 3> entries = {
        ReservedCryptoService::StoredEntry{&good, kRecord}, ReservedCryptoService::StoredEntry{&good, kRecord},
        ReservedCryptoService::StoredEntry{&bad, kRecord}};
    g_leftovers = 0;
    bool refused = false;
    g_watching = true;
    try {
        ReservedCryptoService().decryptArea(kScope, kCompany, entries, kKey, std::nullopt);
    } catch (const FormatError &) {
        refused = true;
    }
    g_watching = false;
    QVERIFY(refused);
    QCOMPARE(g_leftovers.load(), 0);
}

QTEST_APPLESS_MAIN(SafeWipeTest)
#include "safe_wipe_test.moc"
