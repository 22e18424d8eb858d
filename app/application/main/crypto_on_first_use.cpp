// The OpenSSL functions data/app.so calls, bound on the first call instead of when the library
// loads: only the password safe, the vault and the chat's file encryption reach them, never the
// sign-in page, and linking libcrypto had the loader bind its thousands of symbols (about 10 M
// instructions, a twentieth of the start) before the first frame. Each definition here is hidden,
// so the library links against these and no longer needs libcrypto, and a program that links
// libcrypto itself (the tests, Qt's TLS backend) still gets OpenSSL's own functions. Built on
// Linux only, outside the unity batches: the pragma must come before any OpenSSL header here.
// The C library's headers first: declared inside the pragma, its own names would turn hidden too.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#pragma GCC visibility push(hidden)
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/opensslv.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#pragma GCC visibility pop

namespace {

#define MORVANE_SONAME_STRING(value) #value
#define MORVANE_SONAME(version) "libcrypto.so." MORVANE_SONAME_STRING(version)

// The library version this build was compiled against; it loads once, on the first call of any of these.
void *cryptoSymbol(const char *name)
{
    static void *const library = dlopen(MORVANE_SONAME(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
    void *symbol = library ? dlsym(library, name) : nullptr;
    if (!symbol) {
        // What a missing libcrypto did before, when data/app.so would not load: no way on without it.
        std::fprintf(stderr, "Morvane: %s not available from %s: %s\n", name, MORVANE_SONAME(OPENSSL_SHLIB_VERSION),
                     dlerror());
        std::abort();
    }
    return symbol;
}

template <typename Function> Function *bound(const char *name)
{
    return reinterpret_cast<Function *>(cryptoSymbol(name));
}

} // namespace

// The declaration comes from the library's header: a definition whose types differ does not compile.
#define MORVANE_CRYPTO(result, name, parameters, arguments)                                                            \
    result name parameters                                                                                             \
    {                                                                                                                  \
        static auto *const real = bound<decltype(name)>(#name);                                                        \
        return real arguments;                                                                                         \
    }

extern "C" {

MORVANE_CRYPTO(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void *ptr), (ctx, type, arg, ptr))
MORVANE_CRYPTO(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * ctx), (ctx))
MORVANE_CRYPTO(EVP_CIPHER_CTX *, EVP_CIPHER_CTX_new, (void), ())
MORVANE_CRYPTO(int, EVP_CIPHER_CTX_reset, (EVP_CIPHER_CTX * ctx), (ctx))
MORVANE_CRYPTO(EVP_CIPHER *, EVP_CIPHER_fetch, (OSSL_LIB_CTX * context, const char *algorithm, const char *properties),
               (context, algorithm, properties))
MORVANE_CRYPTO(void, EVP_CIPHER_free, (EVP_CIPHER * cipher), (cipher))
MORVANE_CRYPTO(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outLength),
               (ctx, out, outLength))
MORVANE_CRYPTO(int, EVP_DecryptInit_ex2,
               (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
                const OSSL_PARAM params[]),
               (ctx, cipher, key, iv, params))
MORVANE_CRYPTO(int, EVP_DecryptUpdate,
               (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outLength, const unsigned char *in, int inLength),
               (ctx, out, outLength, in, inLength))
MORVANE_CRYPTO(int, EVP_Digest,
               (const void *data, size_t count, unsigned char *md, unsigned int *size, const EVP_MD *type,
                ENGINE *impl),
               (data, count, md, size, type, impl))
MORVANE_CRYPTO(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outLength),
               (ctx, out, outLength))
MORVANE_CRYPTO(int, EVP_EncryptInit_ex2,
               (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
                const OSSL_PARAM params[]),
               (ctx, cipher, key, iv, params))
MORVANE_CRYPTO(int, EVP_EncryptUpdate,
               (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outLength, const unsigned char *in, int inLength),
               (ctx, out, outLength, in, inLength))
MORVANE_CRYPTO(void, EVP_KDF_CTX_free, (EVP_KDF_CTX * ctx), (ctx))
MORVANE_CRYPTO(EVP_KDF_CTX *, EVP_KDF_CTX_new, (EVP_KDF * kdf), (kdf))
MORVANE_CRYPTO(int, EVP_KDF_derive,
               (EVP_KDF_CTX * ctx, unsigned char *key, size_t keyLength, const OSSL_PARAM params[]),
               (ctx, key, keyLength, params))
MORVANE_CRYPTO(EVP_KDF *, EVP_KDF_fetch, (OSSL_LIB_CTX * context, const char *algorithm, const char *properties),
               (context, algorithm, properties))
MORVANE_CRYPTO(void, EVP_KDF_free, (EVP_KDF * kdf), (kdf))
MORVANE_CRYPTO(void, EVP_PKEY_CTX_free, (EVP_PKEY_CTX * ctx), (ctx))
MORVANE_CRYPTO(EVP_PKEY_CTX *, EVP_PKEY_CTX_new_from_pkey, (OSSL_LIB_CTX * context, EVP_PKEY *key, const char *query),
               (context, key, query))
MORVANE_CRYPTO(int, EVP_PKEY_derive, (EVP_PKEY_CTX * ctx, unsigned char *key, size_t *keyLength), (ctx, key, keyLength))
MORVANE_CRYPTO(int, EVP_PKEY_derive_init, (EVP_PKEY_CTX * ctx), (ctx))
MORVANE_CRYPTO(int, EVP_PKEY_derive_set_peer, (EVP_PKEY_CTX * ctx, EVP_PKEY *peer), (ctx, peer))
MORVANE_CRYPTO(void, EVP_PKEY_free, (EVP_PKEY * key), (key))
MORVANE_CRYPTO(int, EVP_PKEY_get_raw_public_key, (const EVP_PKEY *key, unsigned char *out, size_t *length),
               (key, out, length))
MORVANE_CRYPTO(EVP_PKEY *, EVP_PKEY_new_raw_private_key,
               (int type, ENGINE *engine, const unsigned char *key, size_t length), (type, engine, key, length))
MORVANE_CRYPTO(EVP_PKEY *, EVP_PKEY_new_raw_public_key,
               (int type, ENGINE *engine, const unsigned char *key, size_t length), (type, engine, key, length))
MORVANE_CRYPTO(const EVP_MD *, EVP_sha256, (void), ())
MORVANE_CRYPTO(void, OPENSSL_cleanse, (void *bytes, size_t length), (bytes, length))
MORVANE_CRYPTO(OSSL_PARAM, OSSL_PARAM_construct_end, (void), ())
MORVANE_CRYPTO(OSSL_PARAM, OSSL_PARAM_construct_octet_string, (const char *key, void *buffer, size_t size),
               (key, buffer, size))
MORVANE_CRYPTO(OSSL_PARAM, OSSL_PARAM_construct_utf8_string, (const char *key, char *buffer, size_t size),
               (key, buffer, size))
MORVANE_CRYPTO(int, PKCS5_PBKDF2_HMAC,
               (const char *password, int passwordLength, const unsigned char *salt, int saltLength, int iterations,
                const EVP_MD *digest, int keyLength, unsigned char *out),
               (password, passwordLength, salt, saltLength, iterations, digest, keyLength, out))
MORVANE_CRYPTO(int, RAND_bytes, (unsigned char *bytes, int count), (bytes, count))

} // extern "C"

#undef MORVANE_CRYPTO
#undef MORVANE_SONAME
#undef MORVANE_SONAME_STRING
