// The Secret Service of with-secret-service, as the keyring tests handle it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

namespace TestSupport {

// Locks the login keyring, as a screen lock or the user's "Lock" would. Unlocking again
// takes a prompt, which this session cannot show: a test that locks runs in a keyring of
// its own (the cases named *Locked*, see lumo_add_keyring_test).
inline ::testing::AssertionResult lockKeyring()
{
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock.setArguments({QVariant::fromValue(QList<QDBusObjectPath>{
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))})});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return ::testing::AssertionFailure() << "Lock: " << reply.errorMessage().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace TestSupport
