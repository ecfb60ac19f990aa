#include "mail/readahead.h"

#include "mail/mailerror.h"

namespace Mail {

ReadAhead::ReadAhead(QIODevice& source, qsizetype pieceBytes)
    : m_source(source), m_buffers{QByteArray(pieceBytes, Qt::Uninitialized),
                                  QByteArray(pieceBytes, Qt::Uninitialized)},
      m_thread([this] { readAll(); })
{}

ReadAhead::~ReadAhead()
{
    finish();
}

void ReadAhead::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ReadAhead::readAll()
{
    for (;;) {
        qint64 piece = 0;
        {
            std::unique_lock lock(m_mutex);
            // The buffer of piece n is free once the caller asked for piece n - 1, so that
            // the piece before it is no longer in use.
            m_changed.wait(lock, [this] { return m_stop || m_filled < m_taken + 1; });
            if (m_stop)
                return;
            piece = m_filled;
        }
        QByteArray& buffer = m_buffers[piece % 2];
        qint64 got = -1;
        QString error;
        try {
            got = m_source.read(buffer.data(), buffer.size());
            if (got < 0)
                error = m_source.errorString();
        } catch (const std::exception& failure) {
            error = QString::fromLocal8Bit(failure.what());
        }
        {
            const std::lock_guard lock(m_mutex);
            if (got > 0) {
                m_lengths[piece % 2] = got;
                ++m_filled;
            } else if (got == 0) {
                m_ended = true;
            } else {
                m_failed = true;
                m_error = error;
            }
        }
        m_changed.notify_all();
        if (got <= 0)
            return;
    }
}

QByteArrayView ReadAhead::next()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_failed || m_ended || m_filled > m_taken; });
    if (m_failed) {
        lock.unlock();
        finish();
        // The composed message says in our words which file failed and why.
        throw MailError(MailErrorKind::FileUnreadable, m_error.toStdString());
    }
    if (m_filled == m_taken) { // ended, and everything handed out
        lock.unlock();
        finish();
        return {};
    }
    const qint64 piece = m_taken++;
    lock.unlock();
    // The piece handed out before this one is done with: its buffer is the reader's again.
    m_changed.notify_all();
    return QByteArrayView(m_buffers[piece % 2].constData(), m_lengths[piece % 2]);
}

} // namespace Mail
