// Revoking a vault device over 5,000 codes and 10 approved devices: revokeAuthorizedDevice (the
// key, the device list, the paged read, every code opened and sealed again, nine envelopes, the
// rotation procedure), against, in the same run, its floor: a bare EVP AES-256-GCM loop that
// opens and seals the same 5,000 values (decoded beforehand, one context), the same paged read
// of the codes, and one SQL update of the 5,000 rows. Each run revokes a device approved for it
// beforehand; both sides check what they did.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   vault_rotation_bench [runs]
#include "paired_timing.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "safe_base64.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_registry_service.h"
#include "services/vault/vault_storage_names.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vault_rotation_bench {

using morvane::safe::SecureBuffer;

namespace {

constexpr int kEntries = 5000;
constexpr int kDevices = 10;

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

struct Computer
{
    TestMember *member;
    std::unique_ptr<FakeSecureStorage> storage = std::make_unique<FakeSecureStorage>();
    QString name() const { return awaitTask(VaultDeviceIdentityService(storage.get()).getDeviceName()); }
};

std::vector<std::uint8_t> decoded(const QJsonValue &value)
{
    return *morvane::safe::decodeBase64(value.toString().toStdString());
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    TestBackend backend;
    TestCompany company = backend.createCompany();
    const QString companyId = company.id;
    Computer owner{&company.owner};
    BackendClient &client = *company.owner.client;
    VaultCompanyKeyService ownerKeys(client, owner.storage.get());
    const SecureBuffer key = awaitTask(ownerKeys.initializeOwnerVault(companyId, owner.name()));
    const QString customer =
        backend
            .sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                " values ($1::uuid, 'company', 'Rossi') returning id::text as v"),
                 {companyId})
            .first()
            .value("v")
            .toString();
    const QString system = backend
                               .sql(QStringLiteral("insert into public.systems (company_id, customer_id, name)"
                                                   " values ($1::uuid, $2::uuid, 'Centrale') returning id::text as v"),
                                    {companyId, customer})
                               .first()
                               .value("v")
                               .toString();
    QJsonArray rows;
    for (int i = 0; i < kEntries; ++i) {
        const VaultEncryptedValue value =
            vault_cipher::sealValue({key.data(), key.size()}, QStringLiteral("Codice installatore %1").arg(i * 7919));
        rows.append(QJsonObject{{"encrypted_value", value.encryptedValue}, {"nonce", value.nonce}, {"mac", value.mac}});
    }
    backend.sql(QStringLiteral("insert into public.vault_entries (company_id, customer_id, system_id, title,"
                               " encrypted_value, nonce, mac, encryption_version)"
                               " select $1::uuid, $2::uuid, $3::uuid, 'Codice', x.encrypted_value, x.nonce, x.mac, 2"
                               " from jsonb_to_recordset($4::jsonb) as x(encrypted_value text, nonce text, mac text)"),
                {companyId, customer, system, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});

    // Nine more approved devices, and one more before each run for it to revoke.
    std::vector<std::unique_ptr<Computer>> computers;
    const auto approveOne = [&] {
        computers.push_back(std::make_unique<Computer>(Computer{&company.admin}));
        VaultDeviceRegistryService registry(*company.admin.client, computers.back()->storage.get());
        const VaultDeviceRecord device = awaitTask(registry.registerCurrentDevice(companyId, computers.back()->name()));
        awaitTask(ownerKeys.authorizeDevice(companyId, device));
        return VaultDeviceRecord::fromMap(
            QJsonDocument::fromJson(
                backend
                    .sql(QStringLiteral("select row_to_json(d)::text as v from public.vault_devices d"
                                        " where id = $1::uuid"),
                         {device.id()})
                    .first()
                    .value("v")
                    .toString()
                    .toUtf8())
                .object());
    };
    for (int i = 1; i < kDevices - 1; ++i)
        approveOne();

    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    std::vector<std::uint8_t> plain(4096), sealed(4096);
    std::array<std::uint8_t, 32> newKey{};
    std::array<std::uint8_t, 12> newNonce{};
    std::array<std::uint8_t, 16> tag{};

    const auto ours = [&] {
        const VaultDeviceRecord device = approveOne();
        const int before = awaitTask(ownerKeys.getServerKeyVersion(companyId));
        const double ms =
            bench::timeMs([&] { awaitTask(ownerKeys.revokeAuthorizedDevice(companyId, device), 120000); });
        require(awaitTask(ownerKeys.getServerKeyVersion(companyId)) == before + 1, "the rotation moved the version");
        return ms;
    };
    const auto floor = [&] {
        const SecureBuffer current = vault_cipher::decodeKey(
            owner.storage->values.value(vault_storage::cachedKey(companyId, company.owner.user.id)), 32, "cache");
        // The same paged read the rotation makes.
        PostgrestBuilder query = client.from("vault_entries")
                                     .select("id,encrypted_value,nonce,mac")
                                     .eq("company_id", companyId)
                                     .eq("encryption_version", 2)
                                     .order("id");
        double ms = 0;
        QList<QJsonObject> read;
        ms += bench::timeMs([&] { read = awaitTask(readPaged(query, 1000), 120000); });
        require(read.size() == kEntries, "the floor read every code");
        std::vector<std::vector<std::uint8_t>> ciphertexts, nonces, tags;
        for (const QJsonObject &row : read) {
            ciphertexts.push_back(decoded(row.value("encrypted_value")));
            nonces.push_back(decoded(row.value("nonce")));
            tags.push_back(decoded(row.value("mac")));
        }
        ms += bench::timeMs([&] {
            for (int i = 0; i < kEntries; ++i) {
                int length = 0, final = 0;
                require(EVP_DecryptInit_ex2(context, cipher, current.data(), nonces[i].data(), nullptr) == 1
                            && EVP_DecryptUpdate(context, plain.data(), &length, ciphertexts[i].data(),
                                                 int(ciphertexts[i].size()))
                                   == 1
                            && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tags[i].data()) == 1
                            && EVP_DecryptFinal_ex(context, plain.data() + length, &final) == 1,
                        "the floor opened a code");
                const int plainLength = length + final;
                require(EVP_EncryptInit_ex2(context, cipher, newKey.data(), newNonce.data(), nullptr) == 1
                            && EVP_EncryptUpdate(context, sealed.data(), &length, plain.data(), plainLength) == 1
                            && EVP_EncryptFinal_ex(context, sealed.data() + length, &final) == 1
                            && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1,
                        "the floor sealed a code");
            }
        });
        ms += bench::timeMs([&] {
            backend.sql(QStringLiteral("update public.vault_entries set encrypted_value = encrypted_value"
                                       " where company_id = $1::uuid and encryption_version = 2"),
                        {companyId});
        });
        return ms;
    };
    std::printf("%d codes, %d approved devices\n", kEntries, kDevices);
    bench::print(bench::alternate(1, runs, ours, floor), "revokeAuthorizedDevice", "EVP loop + read + update");
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    return 0;
}

} // namespace vault_rotation_bench
