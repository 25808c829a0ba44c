#pragma once
// A folder's pictures read, checked and hashed on worker threads ahead of the one that sends
// them: while the database takes one batch, the next is on its way from the disk, so that the
// database never waits for a file. The sender takes them in the list's order; the workers stay
// at most a bound of bytes ahead of it.
#include <QByteArray>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace k6::sync {

// SHA-256 of the bytes (libcrypto's where there is one).
QByteArray sha256Of(const QByteArray& bytes);

class PictureReadAhead {
public:
    struct Picture {
        std::optional<QByteArray> bytes; // nullopt: not a regular file, or it cannot be read
        QString problem; // why the bytes are no picture of ours, or empty
        QByteArray sha256; // of a picture without a problem
    };
    struct File {
        QString path;
        qint64 size = 0; // as listed: what it keeps in memory ahead
    };

    // threads 0: each file is read when it is taken, on the caller's thread.
    PictureReadAhead(std::vector<File> files, qint64 limit, int threads, qint64 aheadBytes);
    // Stops the workers (those reading finish their file) and waits for them.
    ~PictureReadAhead();
    PictureReadAhead(const PictureReadAhead&) = delete;
    PictureReadAhead& operator=(const PictureReadAhead&) = delete;

    size_t size() const { return m_files.size(); }
    // File i's outcome, once read; i counts up from 0, each once.
    Picture take(size_t i);

    // Worker threads for n files on this machine: none for a few, else some of its cores.
    static int threadsFor(size_t n);

private:
    Picture read(const QString& path) const;
    void work();

    std::vector<File> m_files;
    qint64 m_limit;
    qint64 m_aheadBytes;
    std::mutex m_mutex;
    std::condition_variable m_room; // the workers wait for room ahead
    std::condition_variable m_done; // the taker waits for its file
    std::vector<std::optional<Picture>> m_read;
    size_t m_next = 0; // the next file a worker claims
    size_t m_taken = 0; // files taken so far
    qint64 m_ahead = 0; // bytes claimed and not yet taken
    bool m_stop = false;
    // Threads of Qt's, not of the C++ library: they read through Qt's file classes, whose
    // state for a thread Qt did not make was torn down at its end with a crash now and then
    // under Windows.
    std::vector<std::unique_ptr<QThread>> m_workers;
};

} // namespace k6::sync
