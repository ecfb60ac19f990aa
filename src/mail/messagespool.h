// Where a message is held while it comes in and while it is taken apart: in memory while it
// stays small, so that a small message costs no file of its own, and in a temporary file in
// the import directory from the moment it grows past its memory limit, so that a large
// message fills the disk the files go to rather than memory.
#pragma once

#include <QIODevice>
#include <QString>
#include <QTemporaryFile>
#include <memory>

namespace Mail {

// Messages up to this size are held in memory.
inline constexpr qint64 SpoolMemoryLimit = 1024 * 1024;

class MessageSpool : public QIODevice {
public:
    // `directory` ends with "/". A write past `memoryLimit` moves the message into a file
    // there; when that file cannot be made, the write fails (errorString() says why). Where
    // no memory file can be had, the file is made at once, and MailError of kind
    // FileUnwritable thrown when it cannot.
    explicit MessageSpool(QString directory, qint64 memoryLimit = SpoolMemoryLimit);
    ~MessageSpool() override;
    MessageSpool(const MessageSpool&) = delete;
    MessageSpool& operator=(const MessageSpool&) = delete;

    // Once the message is written whole: a descriptor that reads it, open while the spool
    // is; -1 when it cannot be read back.
    [[nodiscard]] int readBack();
    [[nodiscard]] bool inMemory() const { return !m_file; }
    [[nodiscard]] qint64 size() const override { return m_written; }
    [[nodiscard]] bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    // Moves what memory holds into a new temporary file; false when it cannot.
    bool spill();

    QString m_directory;
    qint64 m_memoryLimit;
    int m_memory = -1; // an anonymous file in memory
    qint64 m_written = 0;
    std::unique_ptr<QTemporaryFile> m_file;
    int m_fileReader = -1;
};

} // namespace Mail
