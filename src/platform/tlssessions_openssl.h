// The TLS sessions of this process's client connections, kept for the next connection to
// the same server, so that a run of many short connections does not pay a full handshake
// (key exchange and certificate chain check) for each.
//
// Sessions are kept per peer: the host name as configured (the name the certificate was
// verified against) and the port. A session is only ever offered to a connection to the
// same peer through the same context, so a resumed connection is one to the host that
// was verified when the session was made, with the trusted roots of then; a context made
// anew (the roots changed) drops every kept session. The newest session of a peer is
// offered until the server gives another. A server that refuses it makes a full
// handshake, verified as always.
#pragma once

#include <QByteArray>
#include <openssl/ssl.h>

namespace Platform::TlsSessions {

// Makes the connections of `context` keep the sessions they get; drops the sessions of
// any context before it.
void keepSessionsOf(SSL_CTX* context);

// Offers the session kept for `peer` to `ssl`, when there is one, and keeps the sessions
// `ssl` gets under `peer`. `peer` must outlive `ssl`.
void resumeFor(SSL* ssl, const QByteArray& peer);

} // namespace Platform::TlsSessions
