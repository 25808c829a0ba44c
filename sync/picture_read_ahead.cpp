/*
 * Reads a list of files on worker threads, checks and hashes each one, and hands the outcomes to a
 * single taker in list order. Workers claim the next index under m_mutex, read with the lock
 * released and leave the outcome in that index's slot of m_read. take() waits on m_done for its
 * slot, empties it and gives its bytes back to the budget, which wakes workers waiting on m_room.
 * Without workers, take() does the reading itself.
 */
#include "sync/picture_read_ahead.h"

#include "common/core/regular_file.h"
#include "sync/file_checks.h"

#include <QCryptographicHash>
#include <QThread>

#ifdef K6_HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

#include <algorithm>

namespace k6::sync {

QByteArray sha256Of(const QByteArray& bytes)
{
#ifdef K6_HAVE_LIBCRYPTO
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()),
            reinterpret_cast<unsigned char*>(out.data()), &length, EVP_sha256(), nullptr)
            == 1
        && length == 32)
        return out;
#endif
    // Also reached when EVP_Digest fails or reports another length, so the caller gets a hash
    // either way.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

PictureReadAhead::PictureReadAhead(
    std::vector<File> files, qint64 limit, int threads, qint64 aheadBytes)
    : m_files(std::move(files))
    , m_limit(limit)
    , m_aheadBytes(aheadBytes)
    , m_read(m_files.size())
{
    for (int i = 0; i < threads; ++i) {
        m_workers.emplace_back(QThread::create([this] { work(); }));
        m_workers.back()->start();
    }
}

PictureReadAhead::~PictureReadAhead()
{
    {
        // Set under the lock: a worker between testing its condition and falling asleep would
        // otherwise miss the wake-up, and the wait below would not end.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    for (const auto& t : m_workers)
        t->wait();
}

// 31 files give 0; from 32 on, 8 cores give 4, and 2 cores or 1 give 1.
int PictureReadAhead::threadsFor(size_t n)
{
    // Starting threads costs more than reading a handful of small files.
    constexpr size_t kFewFiles = 32;
    if (n < kFewFiles)
        return 0;
    // One core stays for the sender; more than four readers gain nothing on a page cache.
    return std::clamp(QThread::idealThreadCount() - 1, 1, 4);
}

PictureReadAhead::Picture PictureReadAhead::read(const QString& path) const
{
    Picture p;
    // One byte past the limit tells a file that is over it from one exactly at it.
    p.bytes = readRegularFile(path, m_limit + 1);
    if (!p.bytes)
        return p;
    p.problem = p.bytes->size() > m_limit
        ? QStringLiteral("is too large for a picture (over %1 bytes)").arg(m_limit)
        : jpegProblem(*p.bytes);
    if (p.problem.isEmpty())
        p.sha256 = sha256Of(*p.bytes);
    return p;
}

void PictureReadAhead::work()
{
    for (;;) {
        size_t i;
        {
            std::unique_lock lock(m_mutex);
            // A file larger than the bound still goes when it is the next one to be taken.
            m_room.wait(lock, [&] {
                // With a bound of 10 and two files of 6, the second waits (6 + 6 > 10) until the
                // first is taken. Without m_next == m_taken, a file of 20 would leave worker and
                // taker waiting for each other.
                return m_stop || m_next >= m_files.size() || m_next == m_taken
                    || m_ahead + m_files[m_next].size <= m_aheadBytes;
            });
            if (m_stop || m_next >= m_files.size())
                return;
            i = m_next++;
            // The listed size is counted, not the bytes read, so that take() subtracts exactly the
            // same amount even if the file has changed since.
            m_ahead += m_files[i].size;
        }
        Picture p = read(m_files[i].path);
        {
            std::lock_guard lock(m_mutex);
            m_read[i] = std::move(p);
        }
        m_done.notify_all();
    }
}

PictureReadAhead::Picture PictureReadAhead::take(size_t i)
{
    if (m_workers.empty())
        return read(m_files[i].path);
    Picture p;
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_read[i].has_value(); });
        p = std::move(*m_read[i]);
        // Frees the slot; a second take of the same index would wait forever.
        m_read[i].reset();
        m_ahead -= m_files[i].size;
        m_taken = i + 1;
    }
    m_room.notify_all();
    return p;
}

} // namespace k6::sync
