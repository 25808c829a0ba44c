#pragma once
// Small helpers for tests of the programs' own files.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <string_view>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace k6::test {

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// UTF-16 little-endian bytes of the text, without a byte-order mark.
inline QByteArray le(std::u16string_view s)
{
    QByteArray out;
    for (char16_t c : s)
        out.append(char(c & 0xFF)).append(char(c >> 8));
    return out;
}
inline const QByteArray kBom("\xFF\xFE", 2);
inline QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}
inline QString t(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

#ifndef Q_OS_WIN
// Makes every file write past `bytes` fail for this process, whatever the user's rights (the
// tests run as root, so a read-only folder would not do).
class FileSizeLimit {
public:
    static constexpr bool kWorks = true;
    static constexpr const char* kMissing = "";
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};
#else
// Windows has no per-process limit on file sizes: tests check kWorks and skip what needs it.
class FileSizeLimit {
public:
    static constexpr bool kWorks = false;
    static constexpr const char* kMissing = "no per-process file size limit on Windows";
    explicit FileSizeLimit(long long) { }
};
#endif

} // namespace k6::test
