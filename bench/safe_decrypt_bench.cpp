// Opening an area of 2,000 entries: ReservedCryptoService::decryptArea over payloads of about 300
// bytes of plaintext, against a bare EVP AES-256-GCM loop over the same nonces, ciphertexts,
// tags and associated data, decoded beforehand (one context, the cipher fetched once, the key
// given at every entry). A second pairing holds it against the same loop keyed once, as
// decryptArea is, and a third times decrypt entry by entry. Every side checks what it decrypted.
// Run by hand: bin/safe_decrypt_bench [pairs]
// With --only ours|floor [rounds] one side alone runs that many rounds and prints its time a round, for
// timing the two as whole processes in turn from outside (CPU time holds better than wall time
// on a busy machine); the setup both share is then a small, equal part of each.

#include "paired_timing.h"

#include "reserved_crypto_service.h"
#include "safe_base64.h"
#include "safe_labels.h"

#include <openssl/evp.h>

#include <malloc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace morvane::safe;

namespace {

constexpr int kEntries = 2000;
const std::string kScope = "mvsafe1:0f3c1a2b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const std::string kCompany = "c0a80101-0000-4000-8000-00000000c0de";

struct Decoded
{
    std::vector<std::uint8_t> nonce, ciphertext, tag;
    std::string associatedData;
};

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string only = argc > 2 && std::string(argv[1]) == "--only" ? argv[2] : "";
    const int pairs = !only.empty() ? (argc > 3 ? std::atoi(argv[3]) : 200) : argc > 1 ? std::atoi(argv[1]) : 30;
    // The same area is read hundreds of times: by default glibc hands the 0.6 MB an area's
    // contents free back to the kernel after every round and the next round faults it in again,
    // which in a virtual machine costs more than the decryption itself. An application reads an
    // area when the safe opens, not in a loop, so the rounds keep that memory.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(i * 7 + 1);

    std::vector<std::string> records, titles;
    std::vector<Json> payloads;
    std::vector<Decoded> decoded;
    std::size_t plaintextBytes = 0;
    const ReservedCryptoService service;
    for (int i = 0; i < kEntries; ++i) {
        records.push_back("3f2a" + std::to_string(100000 + i) + "-7c1d-4e5f-9a0b-1c2d3e4f5a6b");
        titles.push_back("Centrale impianto cliente " + std::to_string(i));
        const ReservedContent content(titles.back(), "installatore" + std::to_string(i % 50),
                                      "Pw!" + std::to_string(i * 7919),
                                      std::string(170, 'n') + " note di servizio " + std::to_string(i));
        plaintextBytes += compactJson(content.toJson()).size();
        payloads.push_back(service.encrypt(kScope, kCompany, content, key, 1, std::nullopt, records.back()));
        Decoded d;
        d.nonce = *decodeBase64(payloads.back()["nonce"].get<std::string>());
        d.ciphertext = *decodeBase64(payloads.back()["ciphertext"].get<std::string>());
        d.tag = *decodeBase64(payloads.back()["mac"].get<std::string>());
        d.associatedData =
            compactJson(Json::array({kEntryLabel, 1, kScope, kCompany, records.back(), 1, "company", nullptr}));
        decoded.push_back(std::move(d));
    }
    std::printf("%d payloads, %zu bytes of plaintext on average\n", kEntries, plaintextBytes / kEntries);

    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    std::vector<std::uint8_t> plaintext(70000);

    std::vector<ReservedCryptoService::StoredEntry> stored;
    for (int i = 0; i < kEntries; ++i)
        stored.push_back({&payloads[i], records[i]});

    const auto ours = [&] {
        return bench::timeMs([&] {
            const std::vector<ReservedContent> contents =
                service.decryptArea(kScope, kCompany, stored, key, std::nullopt);
            require(contents.size() == std::size_t(kEntries), "ours: wrong count");
            for (int i = 0; i < kEntries; ++i)
                require(contents[i].title() == titles[i], "ours: wrong title");
        });
    };
    const auto oneByOne = [&] {
        return bench::timeMs([&] {
            for (int i = 0; i < kEntries; ++i) {
                const ReservedContent content =
                    service.decrypt(kScope, kCompany, payloads[i], key, std::nullopt, records[i]);
                require(content.title() == titles[i], "one by one: wrong title");
            }
        });
    };
    const auto bareLoop = [&](bool keyedOnce) {
        return bench::timeMs([&] {
            if (keyedOnce)
                require(EVP_DecryptInit_ex2(context, cipher, key.data(), nullptr, nullptr) == 1, "key");
            for (int i = 0; i < kEntries; ++i) {
                const Decoded &d = decoded[i];
                int length = 0;
                require(keyedOnce ? EVP_DecryptInit_ex2(context, nullptr, nullptr, d.nonce.data(), nullptr) == 1
                                  : EVP_DecryptInit_ex2(context, cipher, key.data(), d.nonce.data(), nullptr) == 1,
                        "init");
                require(EVP_DecryptUpdate(context, nullptr, &length,
                                          reinterpret_cast<const unsigned char *>(d.associatedData.data()),
                                          int(d.associatedData.size()))
                            == 1,
                        "aad");
                require(
                    EVP_DecryptUpdate(context, plaintext.data(), &length, d.ciphertext.data(), int(d.ciphertext.size()))
                        == 1,
                    "update");
                require(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t *>(d.tag.data()))
                            == 1,
                        "tag");
                require(EVP_DecryptFinal_ex(context, plaintext.data() + length, &length) == 1, "floor: not verified");
                require(plaintext[0] == '{', "floor: wrong plaintext");
            }
        });
    };
    const auto floor = [&] { return bareLoop(false); };
    const auto floorKeyedOnce = [&] { return bareLoop(true); };
    if (!only.empty()) {
        require(only == "ours" || only == "floor", "--only takes ours or floor");
        double total = 0;
        for (int round = 0; round < pairs; ++round)
            total += only == "ours" ? ours() : floor();
        std::printf("%s: %d rounds, %.2f ms a round\n", only.c_str(), pairs, total / pairs);
        EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(cipher);
        return 0;
    }
    bench::print(bench::alternate(3, pairs, ours, floor), "ReservedCryptoService::decryptArea x2000",
                 "bare EVP AES-256-GCM x2000, keyed at every entry");
    bench::print(bench::alternate(3, pairs, ours, floorKeyedOnce), "ReservedCryptoService::decryptArea x2000",
                 "bare EVP AES-256-GCM x2000, keyed once");
    bench::print(bench::alternate(3, pairs, oneByOne, floor), "ReservedCryptoService::decrypt x2000, one by one",
                 "bare EVP AES-256-GCM x2000, keyed at every entry");
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    return 0;
}
