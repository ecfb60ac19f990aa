// Ed25519 key pairs made in the test process: the vendor's key of a test, never a file in
// the repository.
#pragma once

#include <QByteArray>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace UpdateTest {

class SigningKey {
public:
    SigningKey(); // a new Ed25519 key pair; throws std::runtime_error
    [[nodiscard]] QByteArray publicKeyPem() const;
    [[nodiscard]] QByteArray sign(QByteArrayView message) const; // 64 bytes

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

// The PEM public key of a P-256 key: a valid key of the wrong kind.
[[nodiscard]] QByteArray ecPublicKeyPem();

} // namespace UpdateTest
