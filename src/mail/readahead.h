// A message read on a thread of its own while the caller sends what was read before: the
// composing (reading the files, hashing and encoding them) and the TLS writes overlap.
//
// Two buffers take turns: the caller holds one piece while the reading thread fills the
// other, so memory stays bounded and the reading is never more than one piece ahead of
// what went out. The pieces are the source's bytes in order, each as one read() of the
// source gave it, handed over without a copy.
//
// From construction until the end (or the destructor) only the reading thread touches
// the source; once next() gave the end or threw, the thread has ended and the source is
// the caller's again.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Mail {

class ReadAhead {
public:
    ReadAhead(QIODevice& source, qsizetype pieceBytes);
    // Stops the reading thread after the read it is in, and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece, valid until the next call; empty once the whole source was read.
    // Throws MailError of kind FileUnreadable, with the source's errorString(), when a
    // read failed: nothing read after the failure is given.
    [[nodiscard]] QByteArrayView next();

private:
    void readAll();
    void finish();

    QIODevice& m_source;
    QByteArray m_buffers[2];
    qint64 m_lengths[2] = {0, 0};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The buffers are used in turn: the reader fills m_buffers[m_filled % 2] once the caller
    // let go of it; the caller takes m_buffers[m_taken % 2] once it is filled.
    qint64 m_filled = 0; // pieces read
    qint64 m_taken = 0;  // pieces handed out, the last of them still the caller's
    bool m_ended = false;
    bool m_failed = false;
    bool m_stop = false;
    QString m_error;

    std::thread m_thread; // last: started when everything else is set up
};

} // namespace Mail
