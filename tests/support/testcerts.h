// Certificates for TLS tests, made with OpenSSL in the test process: no files to keep in
// the repository and none that expire.
#pragma once

#include <QString>

namespace TestSupport {

// PEM files a server presents.
struct ServerIdentity {
    QString certFile;
    QString keyFile;
};

struct TestCertificates {
    QString caFile;           // the test CA, for TlsOptions::caFile
    ServerIdentity localhost; // "localhost", SAN DNS:localhost and IP:127.0.0.1, from the CA
    ServerIdentity wrongName; // "wrong.example" only, from the CA
    ServerIdentity untrusted; // "localhost" like above, but self-signed
    ServerIdentity expired;   // "localhost" from the CA, no longer valid
};

// Writes all of them into `dir` (which must exist). Throws std::runtime_error.
[[nodiscard]] TestCertificates makeTestCertificates(const QString& dir);

// One set for the whole test process, in a temporary directory made on first use.
[[nodiscard]] const TestCertificates& testCertificates();

} // namespace TestSupport
