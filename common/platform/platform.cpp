#include "common/platform/platform.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMetaObject>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVariant>
#include <QWindow>

#ifdef Q_OS_WIN
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>
#else
#include <csignal>
#include <sys/socket.h>
#endif

namespace k6::platform {

void ignoreFileSizeLimitSignal()
{
#ifndef Q_OS_WIN
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

QString applicationDataFolder()
{
#ifdef Q_OS_WIN
    QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return QDir::cleanPath(appData);
#endif
    QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (generic.isEmpty())
        return QString();
    generic = QDir::cleanPath(generic);
    // An account that never had a desktop session has no data folder yet; the freedesktop
    // rules say to make it (owner only) rather than go without.
    if (!QFileInfo(generic).isDir() && QDir().mkpath(generic))
        QFile::setPermissions(generic, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return generic;
}

quint64 freeDiskBytes(const QString& path)
{
    QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return 0;
    qint64 avail = info.bytesAvailable();
    qint64 free = info.bytesFree();
    if (avail < 0 || free < 0)
        return 0;
    return static_cast<quint64>(std::min(avail, free));
}

#ifndef Q_OS_WIN
namespace {

// Qt writes the record's Path= in raw bytes; the freedesktop format (and every other reader
// of the trash: file managers, gio, trash-cli) wants it percent-encoded. The record of what
// was just trashed is written again with the path encoded. A value that is not the raw path
// of what was trashed (a Qt that already encodes it) is left alone.
void encodeTrashRecordPath(const QString& original, const QString& inTrash)
{
    const QFileInfo item(inTrash);
    const QString files = item.path();
    if (QFileInfo(files).fileName() != QLatin1String("files"))
        return;
    const QString record
        = QDir(QFileInfo(files).path())
              .filePath(QStringLiteral("info/") + item.fileName() + QStringLiteral(".trashinfo"));
    const std::optional<QByteArray> bytes = readRegularFile(record, 65536);
    if (!bytes)
        return;
    const QByteArray raw = QFile::encodeName(QDir::cleanPath(original));
    QList<QByteArray> lines = bytes->split('\n');
    bool changed = false;
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const QByteArray value = line.mid(5);
        if (value.isEmpty() || !(value == raw || raw.endsWith('/' + value)))
            return;
        const QByteArray encoded = value.toPercentEncoding("/");
        if (encoded == value)
            return;
        line = "Path=" + encoded;
        changed = true;
        break;
    }
    if (changed)
        writeFileAtomically(record, lines.join('\n'));
}

} // namespace
#endif

bool moveToTrash(const QString& path)
{
#ifndef Q_OS_WIN
    // Qt's last resort is the home trash; when even that cannot be made, it moves the entry
    // into "files" under the current directory. Without a home trash nothing is moved.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    const QString trash = QDir(data).filePath(QStringLiteral("Trash"));
    if (QDir(data).mkdir(QStringLiteral("Trash")))
        QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QFileInfo(trash).isDir())
        return false;
    const QString original = QFileInfo(path).absoluteFilePath();
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    encodeTrashRecordPath(original, inTrash);
    return true;
#else
    return QFile::moveToTrash(path);
#endif
}

bool shutdownSend(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
#ifdef Q_OS_WIN
    return ::shutdown(static_cast<SOCKET>(socketDescriptor), SD_SEND) == 0;
#else
    return ::shutdown(static_cast<int>(socketDescriptor), SHUT_WR) == 0;
#endif
}

int receiveBufferSize(qintptr socketDescriptor, int fallback)
{
    if (socketDescriptor < 0)
        return fallback;
    int size = 0;
#ifdef Q_OS_WIN
    int len = sizeof(size);
    if (::getsockopt(static_cast<SOCKET>(socketDescriptor), SOL_SOCKET, SO_RCVBUF,
            reinterpret_cast<char*>(&size), &len)
        != 0)
        return fallback;
#else
    socklen_t len = sizeof(size);
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_RCVBUF, &size, &len) != 0)
        return fallback;
#endif
    return size > 0 ? size : fallback;
}

#ifdef Q_OS_WIN
namespace {

// Conversion and sentence modes of the input context.
constexpr DWORD kConversionNativeFullRoman = 25; // native | full shape | roman
constexpr DWORD kSentencePhrasePredict = 8;
constexpr DWORD kConversionAlphanumeric = 0;
constexpr DWORD kSentenceNone = 0;

// GetProcAddress's generic function pointer, as the function it is; the detour through
// void(*)() is the conversion compilers accept between function pointer types.
template <typename F> F procAddress(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// imm32 is looked up at run time: a machine without it simply has no input method to switch.
struct ImmFunctions {
    using GetContext = void*(WINAPI*)(HWND);
    using SetConversionStatus = BOOL(WINAPI*)(void*, DWORD, DWORD);
    using ReleaseContext = BOOL(WINAPI*)(HWND, void*);
    GetContext getContext = nullptr;
    SetConversionStatus setConversionStatus = nullptr;
    ReleaseContext releaseContext = nullptr;

    static const ImmFunctions& get()
    {
        static const ImmFunctions f = [] {
            ImmFunctions r;
            if (HMODULE imm = ::LoadLibraryW(L"imm32.dll")) {
                r.getContext = procAddress<GetContext>(imm, "ImmGetContext");
                r.setConversionStatus
                    = procAddress<SetConversionStatus>(imm, "ImmSetConversionStatus");
                r.releaseContext = procAddress<ReleaseContext>(imm, "ImmReleaseContext");
            }
            return r;
        }();
        return f;
    }
    bool available() const { return getContext && setConversionStatus && releaseContext; }
};

void setWindowConversion(bool fullWidth)
{
    const ImmFunctions& imm = ImmFunctions::get();
    QWindow* window = QGuiApplication::focusWindow();
    if (!imm.available() || !window)
        return;
    const HWND hwnd = reinterpret_cast<HWND>(window->winId());
    void* context = imm.getContext(hwnd);
    if (!context)
        return; // no input method installed or opened for this window
    if (fullWidth)
        imm.setConversionStatus(context, kConversionNativeFullRoman, kSentencePhrasePredict);
    else
        imm.setConversionStatus(context, kConversionAlphanumeric, kSentenceNone);
    imm.releaseContext(hwnd, context);
}

} // namespace
#endif

void setInputMethodMode(QObject* target, bool fullWidth)
{
    if (target && target->metaObject()->indexOfProperty("inputMethodHints") >= 0) {
        // What an input method on a desktop without IMM can be told: Latin, no prediction, for
        // the plain fields; nothing special for the native ones.
        const Qt::InputMethodHints hints = fullWidth
            ? Qt::InputMethodHints(Qt::ImhNone)
            : Qt::InputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
        target->setProperty("inputMethodHints", QVariant::fromValue(hints));
        if (QGuiApplication::focusObject() == target)
            QGuiApplication::inputMethod()->update(Qt::ImHints);
    }
#ifdef Q_OS_WIN
    setWindowConversion(fullWidth);
#endif
}

} // namespace k6::platform
