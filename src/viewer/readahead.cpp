#include "viewer/readahead.h"

#include <algorithm>
#include <utility>

namespace Viewer {

namespace {

// Files held ahead of the reader: enough that the workers rarely wait for it, few enough that
// the load's memory stays that of a handful of files.
constexpr std::size_t filesAhead = 16;

// A side that has to wait is woken only when this much is there for it: the reader when this
// many files are read ahead of it, a worker when this many places are free. Each wake-up is a
// switch of threads, which costs more than a small file's parse. At most half the places, so
// that the reader and the workers never wait for each other at once.
constexpr std::size_t wakeBatch = 4;

// Beyond this many cores the reader, which applies the files one by one, cannot keep up.
constexpr unsigned maxWorkers = 4;

// A longer line-format file is read by the reader itself, in pieces, rather than held ahead.
constexpr qsizetype maxLineFormatAhead = qsizetype(1) << 20;

std::size_t workersFor(std::size_t files)
{
    // A single file gains nothing from a thread, and would pay for starting it.
    if (files < 2)
        return 0;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min({std::size_t(std::min(cores, maxWorkers)), files});
}

} // namespace

ReadAhead::ReadAhead(std::vector<Entry> files)
    : m_entries(std::move(files)),
      m_slots(std::min(filesAhead, std::max<std::size_t>(1, m_entries.size()))),
      m_wakeBatch(std::max<std::size_t>(1, std::min(wakeBatch, m_slots.size() / 2)))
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

ReadAhead::~ReadAhead()
{
    // All at once; the destructors then join them.
    for (std::jthread& worker : m_workers)
        worker.request_stop();
}

const ReadAhead::File* ReadAhead::next()
{
    std::unique_lock lock(m_mutex);
    if (m_givenBack < m_handedOver) {
        m_slots[m_givenBack % m_slots.size()].ready = false;
        ++m_givenBack;
        if (m_workersWaiting > 0 && workersMayGo(m_wakeBatch))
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

bool ReadAhead::readerMayGo() const
{
    const std::size_t wanted = std::min(m_wakeBatch, m_entries.size() - m_handedOver);
    for (std::size_t i = 0; i < wanted; ++i) {
        if (!m_slots[(m_handedOver + i) % m_slots.size()].ready)
            return false;
    }
    return true;
}

bool ReadAhead::workersMayGo(std::size_t freeSlots) const
{
    return m_nextToRead == m_entries.size() ||
           m_nextToRead + freeSlots <= m_givenBack + m_slots.size();
}

void ReadAhead::work(std::stop_token stop)
{
    DastaParser parser; // libxml2's parsers are not shared between threads
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!workersMayGo(1)) {
            ++m_workersWaiting;
            const bool go =
                m_slotFree.wait(lock, stop, [this] { return workersMayGo(m_wakeBatch); });
            --m_workersWaiting;
            if (!go)
                return;
        }
        if (m_nextToRead == m_entries.size())
            return;
        const std::size_t index = m_nextToRead++;
        Slot& slot = m_slots[index % m_slots.size()];
        lock.unlock();
        read(m_entries[index], slot.file, parser);
        lock.lock();
        slot.ready = true;
        if (m_readerWaiting && readerMayGo())
            m_fileRead.notify_one();
    }
}

void ReadAhead::read(const Entry& entry, File& into, DastaParser& parser) const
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
