// FilesAhead: the received files of one load, read and parsed by worker threads ahead of the
// reader and handed to it one by one in their order, so that the reading and the parsing of
// the files after it go on while the reader applies one to the tree.
//
// A DASTA file comes as its steps (DastaParser), a line-format file as its bytes
// (readLineFormatAhead): what the reader then does with them does not depend on which thread
// read them or when. What is held ahead is bounded in files and in bytes. With fewer than
// two files no thread is started; next() reads the file itself.
//
// The reader and the workers share one lock. A side that finds nothing to do sleeps until
// there is a batch of work for it, not a single file: a wake-up is a switch of threads,
// which costs more than a small file's parse.
#pragma once

#include "viewer/dastasteps.h"
#include "viewer/lineformatfile.h"

#include <QByteArray>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace Viewer {

class FilesAhead {
public:
    enum class Kind : unsigned char { Dasta, LineFormat };

    struct Entry {
        QByteArray encodedName; // a path as the file system has it
        Kind kind;
    };

    struct File {
        QByteArray encodedName;
        Kind kind = Kind::Dasta;
        DastaSteps dasta;      // of a DASTA file
        LineFormatBytes lines; // of a line-format file
        // What went wrong beyond the file's own faults (memory): thrown by next().
        std::exception_ptr failure;
    };

    // Starts reading `files` in their order.
    explicit FilesAhead(std::vector<Entry> files);
    // Stops the workers: the files not yet handed over are never applied.
    ~FilesAhead();
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;

    // The next file, read; null after the last. Valid until the next call, which gives its
    // place back to the workers. Waits while the workers have not read it yet.
    [[nodiscard]] const File* next();

private:
    struct Slot {
        File file;
        bool ready = false;    // read, not yet given back
        std::size_t bytes = 0; // what its file holds
    };

    // Under the lock: whether the waiting reader may go on; whether a worker may take the
    // next file while leaving `freePlaces` places.
    [[nodiscard]] bool readerMayGo() const;
    [[nodiscard]] bool workerMayTake(std::size_t freePlaces) const;
    void work(std::stop_token stop);
    void read(const Entry& entry, File& into, DastaParser& parser) const;

    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots; // file i in slot i % size
    std::size_t m_batch;       // files or places that wake a sleeping side
    std::mutex m_mutex;
    std::condition_variable_any m_fileRead; // the reader sleeps here
    std::condition_variable_any m_slotFree; // the workers sleep here
    std::size_t m_nextToRead = 0;           // the next file a worker takes
    std::size_t m_handedOver = 0;           // files handed to the reader
    std::size_t m_givenBack = 0;            // files the reader is done with
    std::size_t m_bytesAhead = 0;           // held by files read and not given back
    std::size_t m_reading = 0;              // workers reading a file
    bool m_readerWaiting = false;
    std::size_t m_workersWaiting = 0;
    std::unique_ptr<DastaParser> m_ownParser; // without workers
    // Last: stopped and joined before the rest goes.
    std::vector<std::jthread> m_workers;
};

} // namespace Viewer
