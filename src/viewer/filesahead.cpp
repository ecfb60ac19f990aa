#include "viewer/filesahead.h"

#include <algorithm>
#include <utility>

namespace Viewer {

namespace {

// Files held ahead of the reader, and the bytes they may hold together: a scheduler's time
// slice or two of work, so that the workers go on while the reader waits for its turn on a
// busy machine, and the other way round. A file larger than the bytes is still read once
// nothing else is held.
constexpr std::size_t filesAhead = 128;
constexpr std::size_t bytesAhead = 8 << 20;

// The files read, or the places freed, that wake a sleeping side (at most half the places).
// Neither side sleeps on the other for ever: the reader goes on with what there is once no
// worker is reading, and a worker always takes the next file once nothing is held ahead.
constexpr std::size_t wakeBatch = 16;

// Beyond this many cores the reader, which applies the files one by one, cannot keep up.
constexpr unsigned maxWorkers = 4;

// A longer line-format file is read by the reader itself, in pieces, rather than held ahead:
// the usual one has a few kilobytes.
constexpr qsizetype maxLineFormatAhead = 32 * 1024;

std::size_t workersFor(std::size_t files)
{
    // A single file gains nothing from a thread, and would pay for starting it.
    if (files < 2)
        return 0;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min({std::size_t(std::min(cores, maxWorkers)), files});
}

} // namespace

FilesAhead::FilesAhead(std::vector<Entry> files)
    : m_entries(std::move(files)),
      m_slots(std::min(filesAhead, std::max<std::size_t>(1, m_entries.size()))),
      m_batch(std::max<std::size_t>(1, std::min(wakeBatch, m_slots.size() / 2)))
{
    const std::size_t workers = workersFor(m_entries.size());
    if (workers == 0) {
        m_ownParser = std::make_unique<DastaParser>();
        return;
    }
    DastaParser::prepareForThreads();
    m_workers.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this](std::stop_token stop) { work(std::move(stop)); });
}

FilesAhead::~FilesAhead()
{
    // All at once; the destructors then join them.
    for (std::jthread& worker : m_workers)
        worker.request_stop();
}

const FilesAhead::File* FilesAhead::next()
{
    std::unique_lock lock(m_mutex);
    if (m_givenBack < m_handedOver) {
        Slot& done = m_slots[m_givenBack % m_slots.size()];
        done.ready = false;
        done.file.dasta.clear(); // a large file's steps go now, not when the place is used again
        m_bytesAhead -= done.bytes;
        ++m_givenBack;
        if (m_workersWaiting > 0 && workerMayTake(m_batch))
            m_slotFree.notify_all();
    }
    if (m_handedOver == m_entries.size())
        return nullptr;
    Slot& slot = m_slots[m_handedOver % m_slots.size()];
    if (m_workers.empty()) {
        lock.unlock();
        read(m_entries[m_handedOver], slot.file, *m_ownParser);
    } else if (!slot.ready) {
        m_readerWaiting = true;
        m_fileRead.wait(lock, [this] { return readerMayGo(); });
        m_readerWaiting = false;
    }
    ++m_handedOver;
    if (slot.file.failure)
        std::rethrow_exception(slot.file.failure);
    return &slot.file;
}

bool FilesAhead::readerMayGo() const
{
    // Its next file and a batch after it, or all there will be until it gives places back.
    const std::size_t wanted = std::min(m_batch, m_entries.size() - m_handedOver);
    std::size_t ready = 0;
    while (ready < wanted && m_slots[(m_handedOver + ready) % m_slots.size()].ready)
        ++ready;
    return ready == wanted || (ready > 0 && m_reading == 0);
}

bool FilesAhead::workerMayTake(std::size_t freePlaces) const
{
    if (m_nextToRead == m_entries.size())
        return false;
    // With nothing held ahead the next file is always read, however large.
    if (m_nextToRead == m_givenBack)
        return true;
    return m_nextToRead + freePlaces <= m_givenBack + m_slots.size() && m_bytesAhead < bytesAhead;
}

void FilesAhead::work(std::stop_token stop)
{
    DastaParser parser; // libxml2's parsers are not shared between threads
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested() && m_nextToRead < m_entries.size()) {
        if (!workerMayTake(1)) {
            ++m_workersWaiting;
            m_slotFree.wait(lock, stop, [this] {
                return workerMayTake(m_batch) || m_nextToRead == m_entries.size();
            });
            --m_workersWaiting;
            continue;
        }
        const std::size_t index = m_nextToRead++;
        Slot& slot = m_slots[index % m_slots.size()];
        ++m_reading;
        lock.unlock();
        read(m_entries[index], slot.file, parser);
        const std::size_t bytes = slot.file.kind == Kind::Dasta
                                      ? slot.file.dasta.size()
                                      : std::size_t(slot.file.lines.bytes.size());
        lock.lock();
        slot.ready = true;
        slot.bytes = bytes;
        m_bytesAhead += bytes;
        --m_reading;
        if (m_readerWaiting && readerMayGo())
            m_fileRead.notify_one();
    }
}

void FilesAhead::read(const Entry& entry, File& into, DastaParser& parser) const
{
    into.encodedName = entry.encodedName;
    into.kind = entry.kind;
    into.failure = nullptr;
    try {
        if (entry.kind == Kind::Dasta)
            parser.parseFile(entry.encodedName, into.dasta);
        else
            readLineFormatAhead(entry.encodedName, maxLineFormatAhead, into.lines);
    } catch (...) {
        into.failure = std::current_exception();
    }
}

} // namespace Viewer
