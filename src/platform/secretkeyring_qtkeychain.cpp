#include "platform/reasontexts.h"
#include "platform/secretkeyring.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace Platform {

namespace {

using Status = SecretKeyring::Status;
using Result = SecretKeyring::Result;

// The bus daemon answers its own questions at once; this only guards against a stuck bus.
constexpr int busReplyTimeoutMs = 5000;

// The D-Bus names of the keyrings QtKeychain speaks to: the Secret Service (GNOME Keyring,
// KeePassXC, newer KWallet) and KWallet's own interface.
const char* const keyringServiceNames[] = {"org.freedesktop.secrets", "org.kde.kwalletd6",
                                           "org.kde.kwalletd5"};
constexpr char secretService[] = "org.freedesktop.secrets";
constexpr char secretServicePath[] = "/org/freedesktop/secrets";

QDBusMessage callBus(const QDBusConnection& bus, const QString& service, const QString& path,
                     const QString& interface, const QString& method,
                     const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, busReplyTimeoutMs);
}

QStringList busNames(const QDBusConnection& bus, const QString& method)
{
    const QDBusMessage reply = callBus(bus, QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toStringList();
}

// Why no keyring runs in this session; an empty text when one does. A service that the bus
// can start on demand counts as running.
QString keyringAbsence()
{
    if (!QCoreApplication::instance())
        return reasonSentence(Reason::NoApplicationObject);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return reasonSentence(Reason::NoSessionBus).arg(bus.lastError().message());
    const QStringList names = busNames(bus, QStringLiteral("ListNames")) +
                              busNames(bus, QStringLiteral("ListActivatableNames"));
    for (const char* service : keyringServiceNames) {
        if (names.contains(QLatin1String(service)))
            return {};
    }
    return reasonSentence(Reason::NoKeyringService);
}

// Whether the Secret Service's default collection, where new entries go, is locked. Over
// the Secret Service a locked entry reads as missing once its unlock prompt is dismissed
// or cannot be shown (no display): this tells the two apart.
bool defaultCollectionLocked()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage alias =
        callBus(bus, QLatin1String(secretService), QLatin1String(secretServicePath),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"),
                {QStringLiteral("default")});
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
        return false;
    const QString collection = alias.arguments().constFirst().value<QDBusObjectPath>().path();
    if (collection.isEmpty() || collection == QLatin1String("/"))
        return false;
    const QDBusMessage locked =
        callBus(bus, QLatin1String(secretService), collection,
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        return false;
    return locked.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Runs the job to its end or to the timeout. A job that outlives the wait is left to
// finish (and delete itself) on its own: its callbacks still point at it.
Result runJob(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(true);
    // Never the plain-text file QtKeychain can fall back to.
    job->setInsecureFallback(false);
    std::optional<Result> outcome;
    QEventLoop loop;
    // Tied to `loop`: after a timeout the connection ends with it.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        Result result{Status::Done, {}, {}};
        switch (finished->error()) {
        case QKeychain::NoError:
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                result.data = read->binaryData();
            break;
        case QKeychain::EntryNotFound:
            result.status = Status::NotFound;
            break;
        default:
            result.status = Status::Failed;
            result.error = reasonSentence(Reason::KeyringFailed).arg(finished->errorString());
            break;
        }
        outcome = std::move(result);
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    // User input waits meanwhile: a command given now would run inside this wait.
    if (!outcome)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome) {
        return {Status::Failed,
                {},
                reasonSentence(Reason::KeyringNoAnswer)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count())};
    }
    return *outcome;
}

Result lockedKeyring()
{
    return {Status::Failed, {}, reasonSentence(Reason::KeyringLocked)};
}

} // namespace

SecretKeyring::SecretKeyring(QString service, std::chrono::milliseconds replyTimeout)
    : m_service(std::move(service)), m_replyTimeout(replyTimeout)
{}

bool SecretKeyring::present() const
{
    if (!m_absence)
        m_absence = keyringAbsence();
    return m_absence->isEmpty();
}

SecretKeyring::Result SecretKeyring::read(const QString& name) const
{
    if (!present())
        return {Status::NoKeyring, {}, *m_absence};
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(name);
    Result result = runJob(job, m_replyTimeout);
    if (result.status == Status::NotFound && defaultCollectionLocked())
        return lockedKeyring();
    return result;
}

SecretKeyring::Result SecretKeyring::write(const QString& name, const QByteArray& data) const
{
    if (!present())
        return {Status::NoKeyring, {}, *m_absence};
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(name);
    job->setBinaryData(data);
    Result result = runJob(job, m_replyTimeout);
    if (result.status == Status::Failed && defaultCollectionLocked())
        return lockedKeyring();
    return result;
}

} // namespace Platform
