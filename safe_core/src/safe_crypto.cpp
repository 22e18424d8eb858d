#include "safe_crypto.h"

#include "safe_errors.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace morvane::safe::crypto {

namespace {

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct KdfContextFree
{
    void operator()(EVP_KDF_CTX *context) const { EVP_KDF_CTX_free(context); }
};
struct CipherFree
{
    void operator()(EVP_CIPHER *cipher) const { EVP_CIPHER_free(cipher); }
};
struct KdfFree
{
    void operator()(EVP_KDF *kdf) const { EVP_KDF_free(kdf); }
};

[[noreturn]] void failed()
{
    throw StateError("Operazione crittografica non riuscita.");
}

// Fetched once: an implicit fetch at every call costs more than sealing a small entry.
const EVP_CIPHER *aes256Gcm()
{
    static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    if (!cipher)
        failed();
    return cipher.get();
}

EVP_KDF *hkdf()
{
    static const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        failed();
    return kdf.get();
}

void requireSize(Bytes bytes, std::size_t size, const char *what)
{
    if (bytes.size() != size)
        throw FormatError(what);
}

// OpenSSL takes lengths as int.
int intSize(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT32_MAX))
        throw FormatError("Dati troppo lunghi.");
    return static_cast<int>(size);
}

std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> newCipherContext()
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context)
        failed();
    return context;
}

std::unique_ptr<EVP_PKEY, PkeyFree> privateKey(Bytes key)
{
    requireSize(key, kX25519KeySize, "Chiave non valida.");
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()));
    if (!pkey)
        failed();
    return pkey;
}

void requireOpenSizes(Bytes nonce, Bytes ciphertext, Bytes tag, std::span<std::uint8_t> plaintext)
{
    requireSize(nonce, kGcmNonceSize, "Nonce non valido.");
    requireSize(tag, kGcmTagSize, "Tag non valido.");
    if (plaintext.size() < ciphertext.size())
        throw FormatError("Dati troppo lunghi.");
}

// Decrypts one message in a context already set up with its key and nonce.
void openInitialised(EVP_CIPHER_CTX *context, Bytes ciphertext, Bytes tag, Bytes associatedData,
                     std::span<std::uint8_t> plaintext)
{
    int written = 0;
    if (!associatedData.empty()
        && EVP_DecryptUpdate(context, nullptr, &written, associatedData.data(), intSize(associatedData.size())) != 1)
        failed();
    if (!ciphertext.empty()
        && EVP_DecryptUpdate(context, plaintext.data(), &written, ciphertext.data(), intSize(ciphertext.size())) != 1)
        failed();
    std::array<std::uint8_t, kGcmTagSize> expected{};
    std::copy(tag.begin(), tag.end(), expected.begin());
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(kGcmTagSize), expected.data()) != 1)
        failed();
    if (EVP_DecryptFinal_ex(context, plaintext.data() + ciphertext.size(), &written) != 1) {
        OPENSSL_cleanse(plaintext.data(), ciphertext.size());
        throw AuthenticationFailure();
    }
}

} // namespace

AesGcmSealed aesGcmSeal(Bytes key, Bytes nonce, Bytes plaintext, Bytes associatedData)
{
    requireSize(key, kAesKeySize, "Chiave non valida.");
    requireSize(nonce, kGcmNonceSize, "Nonce non valido.");
    const auto context = newCipherContext();
    AesGcmSealed sealed;
    sealed.ciphertext.resize(plaintext.size());
    int written = 0;
    if (EVP_EncryptInit_ex2(context.get(), aes256Gcm(), key.data(), nonce.data(), nullptr) != 1)
        failed();
    if (!associatedData.empty()
        && EVP_EncryptUpdate(context.get(), nullptr, &written, associatedData.data(), intSize(associatedData.size()))
               != 1)
        failed();
    if (!plaintext.empty()
        && EVP_EncryptUpdate(context.get(), sealed.ciphertext.data(), &written, plaintext.data(),
                             intSize(plaintext.size()))
               != 1)
        failed();
    if (EVP_EncryptFinal_ex(context.get(), sealed.ciphertext.data() + plaintext.size(), &written) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagSize), sealed.tag.data()) != 1)
        failed();
    return sealed;
}

SecureBuffer aesGcmOpen(Bytes key, Bytes nonce, Bytes ciphertext, Bytes tag, Bytes associatedData)
{
    SecureBuffer plaintext(ciphertext.size());
    aesGcmOpen(key, nonce, ciphertext, tag, associatedData, std::span(plaintext.data(), plaintext.size()));
    return plaintext;
}

void aesGcmOpen(Bytes key, Bytes nonce, Bytes ciphertext, Bytes tag, Bytes associatedData,
                std::span<std::uint8_t> plaintext)
{
    requireSize(key, kAesKeySize, "Chiave non valida.");
    requireOpenSizes(nonce, ciphertext, tag, plaintext);
    // One context a thread, reset after every use: the reset wipes the key schedule, and a new
    // context for each small entry cost more than its decryption.
    thread_local const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> shared = newCipherContext();
    EVP_CIPHER_CTX *const context = shared.get();
    struct Reset
    {
        EVP_CIPHER_CTX *context;
        ~Reset() { EVP_CIPHER_CTX_reset(context); }
    } reset{context};
    if (EVP_DecryptInit_ex2(context, aes256Gcm(), key.data(), nonce.data(), nullptr) != 1)
        failed();
    openInitialised(context, ciphertext, tag, associatedData, plaintext);
}

AesGcmOpener::AesGcmOpener(Bytes key)
    : context_(nullptr)
{
    requireSize(key, kAesKeySize, "Chiave non valida.");
    auto context = newCipherContext();
    if (EVP_DecryptInit_ex2(context.get(), aes256Gcm(), key.data(), nullptr, nullptr) != 1)
        failed();
    context_ = context.release();
}

AesGcmOpener::~AesGcmOpener()
{
    // Freeing the context cleanses the key schedule.
    EVP_CIPHER_CTX_free(context_);
}

void AesGcmOpener::open(Bytes nonce, Bytes ciphertext, Bytes tag, Bytes associatedData,
                        std::span<std::uint8_t> plaintext)
{
    requireOpenSizes(nonce, ciphertext, tag, plaintext);
    // The nonce alone restarts the context: the key schedule stays.
    if (EVP_DecryptInit_ex2(context_, nullptr, nullptr, nonce.data(), nullptr) != 1)
        failed();
    openInitialised(context_, ciphertext, tag, associatedData, plaintext);
}

std::array<std::uint8_t, kX25519KeySize> x25519PublicKey(Bytes privateKeyBytes)
{
    const auto pkey = privateKey(privateKeyBytes);
    std::array<std::uint8_t, kX25519KeySize> publicKey{};
    std::size_t length = publicKey.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), publicKey.data(), &length) != 1 || length != publicKey.size())
        failed();
    return publicKey;
}

void x25519Clamp(std::span<std::uint8_t> privateKey)
{
    requireSize(privateKey, kX25519KeySize, "Chiave non valida.");
    privateKey[0] &= 248;
    privateKey[31] &= 127;
    privateKey[31] |= 64;
}

SecureBuffer x25519SharedSecret(Bytes privateKeyBytes, Bytes peerPublicKey)
{
    const auto own = privateKey(privateKeyBytes);
    requireSize(peerPublicKey, kX25519KeySize, "Chiave non valida.");
    const std::unique_ptr<EVP_PKEY, PkeyFree> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
    const std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    if (!peer || !context || EVP_PKEY_derive_init(context.get()) != 1
        || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
        failed();
    SecureBuffer secret(kX25519KeySize);
    std::size_t length = secret.size();
    // OpenSSL 3 refuses an all-zero result itself; the check below holds whatever it does.
    const bool derived = EVP_PKEY_derive(context.get(), secret.data(), &length) == 1 && length == kX25519KeySize;
    if (!derived || std::all_of(secret.data(), secret.data() + secret.size(), [](std::uint8_t b) { return b == 0; }))
        throw FormatError("Chiave pubblica di ordine basso.");
    return secret;
}

bool isCanonicalX25519PublicKey(Bytes publicKey)
{
    if (publicKey.size() != kX25519KeySize || (publicKey[31] & 0x80) != 0)
        return false;
    // 2^255 - 19 in little-endian order is ed ff .. ff 7f: only values from it to 2^255 - 1 are past it.
    if (publicKey[31] != 0x7f || publicKey[0] < 0xed)
        return true;
    return !std::all_of(publicKey.begin() + 1, publicKey.begin() + 31, [](std::uint8_t b) { return b == 0xff; });
}

SecureBuffer hkdfSha256(Bytes inputKey, Bytes salt, Bytes info, std::size_t length)
{
    if (info.size() > kHkdfMaximumInfo)
        throw FormatError("Contesto troppo lungo.");
    const std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(hkdf()));
    if (!context)
        failed();
    char digest[] = "SHA256";
    // OSSL_PARAM wants non-const pointers; nothing is written through them.
    auto octets = [](Bytes bytes) { return const_cast<std::uint8_t *>(bytes.data()); };
    OSSL_PARAM params[5];
    OSSL_PARAM *param = params;
    *param++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(inputKey), inputKey.size());
    if (!salt.empty())
        *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), salt.size());
    *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), info.size());
    *param = OSSL_PARAM_construct_end();
    SecureBuffer output(length);
    if (EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1)
        failed();
    return output;
}

SecureBuffer pbkdf2Sha256(Bytes password, Bytes salt, int iterations, std::size_t length)
{
    SecureBuffer output(length);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(password.data()), static_cast<int>(password.size()),
                          salt.data(), static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(length), output.data())
        != 1)
        failed();
    return output;
}

std::array<std::uint8_t, 32> sha256(Bytes data)
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        failed();
    return digest;
}

std::string keyFingerprint(Bytes publicKey)
{
    static const char digits[] = "0123456789abcdef";
    const auto digest = sha256(publicKey);
    std::string text;
    text.reserve(digest.size() * 3 - 1);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i > 0)
            text.push_back(':');
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0F]);
    }
    return text;
}

void fillRandom(std::span<std::uint8_t> out)
{
    if (out.empty())
        return;
    if (RAND_bytes(out.data(), intSize(out.size())) != 1)
        throw StateError("Generatore casuale non disponibile.");
}

SecureBuffer randomSecret(std::size_t size)
{
    SecureBuffer secret(size);
    fillRandom(std::span<std::uint8_t>(secret.data(), secret.size()));
    return secret;
}

std::string newUuidV4()
{
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace morvane::safe::crypto
