#include "platform/tlssessions_openssl.h"

#include <map>
#include <mutex>

namespace Platform::TlsSessions {

namespace {

struct Cache {
    std::mutex mutex;
    SSL_CTX* context = nullptr; // whose sessions these are; not owned
    std::map<QByteArray, SSL_SESSION*> sessions;

    void clear()
    {
        for (auto& [peer, session] : sessions)
            SSL_SESSION_free(session);
        sessions.clear();
    }
};

Cache& cache()
{
    static Cache* kept = new Cache; // kept for the process's life, like the context
    return *kept;
}

// The peer a connection's sessions are kept under.
int peerIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL hands over each session a connection gets: at the end of a TLS 1.2 handshake,
// and for each ticket a TLS 1.3 server sends after it. Returning 1 takes the reference.
int keepNewSession(SSL* ssl, SSL_SESSION* session)
{
    const auto* peer = static_cast<const QByteArray*>(SSL_get_ex_data(ssl, peerIndex()));
    if (!peer || SSL_get_verify_result(ssl) != X509_V_OK || !SSL_SESSION_is_resumable(session))
        return 0;
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    if (SSL_get_SSL_CTX(ssl) != c.context)
        return 0;
    SSL_SESSION*& kept = c.sessions[*peer];
    if (kept)
        SSL_SESSION_free(kept);
    kept = session;
    return 1;
}

} // namespace

void keepSessionsOf(SSL_CTX* context)
{
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, keepNewSession);
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    c.clear();
    c.context = context;
}

void resumeFor(SSL* ssl, const QByteArray& peer)
{
    SSL_set_ex_data(ssl, peerIndex(), const_cast<QByteArray*>(&peer));
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    const auto found = c.sessions.find(peer);
    if (found == c.sessions.end() || SSL_get_SSL_CTX(ssl) != c.context)
        return;
    // Kept, not taken: a server that gives no new ticket on a resumed connection (Postfix)
    // still resumes the next one, and one that refuses a ticket used before makes a full
    // handshake, whose ticket replaces it. No early data is ever sent, so a ticket used
    // twice can replay nothing. The connection gets a copy: OpenSSL may mark the session
    // of a connection as not to be resumed as it ends (seen with Postfix), which must not
    // spoil the kept one.
    SSL_SESSION* copy = SSL_SESSION_dup(found->second);
    if (copy && SSL_SESSION_is_resumable(copy))
        SSL_set_session(ssl, copy);
    SSL_SESSION_free(copy);
}

} // namespace Platform::TlsSessions
