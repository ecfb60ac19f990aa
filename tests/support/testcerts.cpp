#include "tests/support/testcerts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace TestSupport {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long day = 24 * 60 * 60;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("Test certificates: ") + what + " failed");
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "EC key generation");
    return key;
}

void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(extension != nullptr, value);
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    check(added == 1, "X509_add_ext");
}

struct Issuer {
    X509* cert;
    EVP_PKEY* key;
};

// A certificate for `key`, signed by `issuer` or, without one, by itself. Validity in
// seconds from now.
Cert makeCert(const char* commonName, EVP_PKEY* key, const Issuer* issuer, bool isCa,
              const char* subjectAltName, long validFrom, long validUntil)
{
    Cert cert(X509_new(), X509_free);
    check(cert != nullptr, "X509_new");
    X509* x = cert.get();
    check(X509_set_version(x, X509_VERSION_3) == 1, "X509_set_version");

    // Random serials: a client may cache certificates by issuer and serial.
    BIGNUM* serial = BN_new();
    check(serial && BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x));
    BN_free(serial);

    X509_gmtime_adj(X509_getm_notBefore(x), validFrom);
    X509_gmtime_adj(X509_getm_notAfter(x), validUntil);
    check(X509_set_pubkey(x, key) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Lumo Mail tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer->cert : x, x, nullptr, nullptr, 0);
    addExtension(x, &ctx, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(x, &ctx, NID_key_usage,
                 isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(x, &ctx, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!isCa)
        addExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    if (subjectAltName)
        addExtension(x, &ctx, NID_subject_alt_name, subjectAltName);

    check(X509_sign(x, issuer ? issuer->key : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

using File = std::unique_ptr<BIO, decltype(&BIO_free)>;

File openForWriting(const QString& path)
{
    File file(BIO_new_file(QFile::encodeName(path).constData(), "w"), BIO_free);
    check(file != nullptr, "opening a certificate file");
    return file;
}

void writeCert(const QString& path, X509* cert)
{
    File file = openForWriting(path);
    check(PEM_write_bio_X509(file.get(), cert) == 1, "PEM_write_bio_X509");
}

ServerIdentity writeIdentity(const QDir& dir, const QString& name, X509* cert, EVP_PKEY* key)
{
    ServerIdentity identity{dir.filePath(name + QStringLiteral(".pem")),
                            dir.filePath(name + QStringLiteral(".key"))};
    writeCert(identity.certFile, cert);
    File file = openForWriting(identity.keyFile);
    check(PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
    return identity;
}

} // namespace

TestCertificates makeTestCertificates(const QString& directory)
{
    const QDir dir(directory);
    TestCertificates result;

    const Key caKey = newKey();
    const Cert ca =
        makeCert("Lumo Mail test CA", caKey.get(), nullptr, true, nullptr, -day, 3650 * day);
    result.caFile = dir.filePath(QStringLiteral("ca.pem"));
    writeCert(result.caFile, ca.get());
    const Issuer byCa{ca.get(), caKey.get()};
    const char* localhostNames = "DNS:localhost,IP:127.0.0.1";

    const Key key = newKey();
    result.localhost = writeIdentity(
        dir, QStringLiteral("localhost"),
        makeCert("localhost", key.get(), &byCa, false, localhostNames, -day, 365 * day).get(),
        key.get());
    result.wrongName = writeIdentity(
        dir, QStringLiteral("wrong-name"),
        makeCert("wrong.example", key.get(), &byCa, false, "DNS:wrong.example", -day, 365 * day)
            .get(),
        key.get());
    result.untrusted = writeIdentity(
        dir, QStringLiteral("untrusted"),
        makeCert("localhost", key.get(), nullptr, false, localhostNames, -day, 365 * day).get(),
        key.get());
    result.expired = writeIdentity(
        dir, QStringLiteral("expired"),
        makeCert("localhost", key.get(), &byCa, false, localhostNames, -30 * day, -day).get(),
        key.get());
    return result;
}

const TestCertificates& testCertificates()
{
    static QTemporaryDir dir;
    static const TestCertificates certificates = [] {
        if (!dir.isValid())
            throw std::runtime_error("Test certificates: no temporary directory");
        return makeTestCertificates(dir.path());
    }();
    return certificates;
}

} // namespace TestSupport
