// The Windows side of common/platform, on Windows itself (under Wine in our CI).
#include "common/platform/documents_folder.h"
#include "common/platform/platform.h"
#include "common/platform/process_priority.h"
#include "common/platform/shell_open.h"
#include "common/platform/system_menu.h"
#include "common/platform/trash.h"
#include "support/file_helpers.h"
#include "support/poll.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtEndian>

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which must come first.
#include <imm.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

namespace {

using k6::test::pollUntil;
using k6::test::readAll;

// Brings a path to one spelling, with forward slashes and no "." or ".." steps: "C:\a\..\b"
// becomes "C:/b".
QString cleaned(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// Compares spelling only, ignoring case as Windows file names do. Nothing is looked up on disk, so
// a short 8.3 name and its long form count as different.
bool samePath(const QString& a, const QString& b)
{
    return cleaned(a).compare(cleaned(b), Qt::CaseInsensitive) == 0;
}

// The probe program writes what it saw to this file; the variable is inherited by whatever
// the test starts.
class ProbeOutput {
public:
    // Create this before starting the program: a child gets a copy of the environment as it is at
    // its start, so a variable set later would never reach it.
    ProbeOutput()
    {
        m_path = m_dir.filePath(QStringLiteral("probe.txt"));
        qputenv("K6_PROBE_OUT", QDir::toNativeSeparators(m_path).toUtf8());
    }
    // Keeps programs started by later tests from inheriting a path whose folder goes away with
    // this object.
    ~ProbeOutput() { qunsetenv("K6_PROBE_OUT"); }
    // The probe's last line is "end": the whole of what it saw has arrived.
    bool arrived() const
    {
        // The probe renames its finished file into place, so the file is either absent or whole.
        // The wait is up to a minute, as the program is started by another route and its exit
        // can't be awaited here.
        return pollUntil([&] { return lines().contains(QStringLiteral("end")); }, 60000);
    }
    QStringList lines() const
    {
        // The text ends in a newline; skipping empty parts drops the empty piece after it. A probe
        // started without arguments thus gives exactly two lines, "cwd=…" and "end".
        return QString::fromUtf8(readAll(m_path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QTemporaryDir m_dir;
    QString m_path;
};

// Returns an empty string when the lookup fails. The path is allocated by the shell and has to be
// freed by the caller in either case; CoTaskMemFree accepts null.
QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        out = QString::fromWCharArray(path);
    ::CoTaskMemFree(path);
    return out;
}

TEST(WindowsFolders, ApplicationDataIsAppDataAndDocumentsTheKnownFolder)
{
    const QString appData = qEnvironmentVariable("APPDATA");
    // Two empty paths would compare as equal, so an unset variable has to fail here first.
    ASSERT_FALSE(appData.isEmpty());
    EXPECT_TRUE(samePath(k6::platform::applicationDataFolder(), appData));
    EXPECT_TRUE(
        samePath(k6::platform::applicationDataFolder(), knownFolder(FOLDERID_RoamingAppData)));
    const QString documents = k6::platform::documentsFolder();
    // For the same reason: if both lookups failed, the comparison below would pass.
    ASSERT_FALSE(documents.isEmpty());
    EXPECT_TRUE(samePath(documents, knownFolder(FOLDERID_Documents)));
}

TEST(WindowsPriority, LowersToTheBelowNormalClass)
{
    // The class belongs to the whole process, so the test needs the normal one to begin with and
    // puts it back at the end for the tests that follow.
    ASSERT_EQ(::GetPriorityClass(::GetCurrentProcess()), DWORD(NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(k6::platform::ownPriorityLevel(), 0);
    EXPECT_TRUE(k6::platform::lowerOwnPriority());
    EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), DWORD(BELOW_NORMAL_PRIORITY_CLASS));
    // The level is a distance below normal: 0 for the normal class, 5 for the one beneath it.
    EXPECT_EQ(k6::platform::ownPriorityLevel(), 5);
    ::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

// A companion is the .exe of that name in our own folder, started there without arguments.
TEST(WindowsShell, CompanionIsTheExeInOurFolderStartedThere)
{
    const ProbeOutput probe;
    // Tells a probe that was not built or copied here from a start that failed.
    ASSERT_TRUE(QFileInfo::exists(
        QDir(k6::platform::companionFolder()).filePath(QStringLiteral("k6_platform_probe.exe"))));
    ASSERT_TRUE(k6::platform::startCompanion(QStringLiteral("k6_platform_probe")));
    ASSERT_TRUE(probe.arrived());
    const QStringList lines = probe.lines();
    // An argument would add an "arg=" line, so two lines prove that none was passed.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    // mid(4) cuts off "cwd=".
    EXPECT_TRUE(samePath(lines[0].mid(4), QCoreApplication::applicationDirPath()))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("end"));

    // Only a bare name of an existing companion is accepted: not one with its extension, nor one
    // with folder steps, nor one that has no program.
    EXPECT_FALSE(k6::platform::startCompanion(QStringLiteral("k6_platform_probe.exe")));
    EXPECT_FALSE(k6::platform::startCompanion(QStringLiteral("..\\bin\\k6_platform_probe")));
    EXPECT_FALSE(k6::platform::startCompanion(QStringLiteral("K6_no_such_companion")));
}

// The shell's "open" verb hands a document to the program registered for its kind, as it
// hands help.pdf to the PDF viewer: here the probe, registered for the user alone.
class ShellAssociation : public ::testing::Test {
protected:
    // The association takes two keys: the extension's default value names a document type, and the
    // type's shell\open\command holds the command line. Both are needed for "open" to find the
    // probe.
    static constexpr const wchar_t* kExtKey = L"Software\\Classes\\.k6probe";
    static constexpr const wchar_t* kTypeKey = L"Software\\Classes\\K6Probe.Document";
    void SetUp() override
    {
        const QString probe
            = QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath())
                                           .filePath(QStringLiteral("k6_platform_probe.exe")));
        // The shell puts the document's path in place of %1. The quotes keep each path in one
        // piece: without them "作業 記録.k6probe" would reach the probe as two arguments.
        const std::wstring command = L"\"" + probe.toStdWString() + L"\" \"%1\"";
        // The user's own classes, as a user installs a viewer. Wine's merged view of the classes
        // leaves the user's out, so there the machine's take the association too.
        for (HKEY hive : { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE }) {
            // A hive that can't be written, such as the machine's without the rights for it, is
            // passed over.
            if (!setDefault(hive, kExtKey, L"K6Probe.Document")
                || !setDefault(
                    hive, (std::wstring(kTypeKey) + L"\\shell\\open\\command").c_str(), command))
                continue;
            // Noted before the check below, so that TearDown cleans this hive even if the
            // association doesn't show up and the next one is tried.
            m_hives.push_back(hive);
            HKEY merged = nullptr;
            // HKEY_CLASSES_ROOT is the merged view of both hives. Once the extension is visible
            // there the loop ends, so the machine's classes are left untouched wherever the user's
            // suffice.
            if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L".k6probe", 0, KEY_READ, &merged)
                == ERROR_SUCCESS) {
                ::RegCloseKey(merged);
                break;
            }
        }
        ASSERT_FALSE(m_hives.empty());
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    // googletest calls this even when SetUp failed an assertion, so keys written before the
    // failure are removed as well.
    void TearDown() override
    {
        for (HKEY hive : m_hives) {
            ::RegDeleteTreeW(hive, kExtKey);
            ::RegDeleteTreeW(hive, kTypeKey);
        }
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    // Sets the unnamed default value of a key, creating the key and its parents if they don't
    // exist. True only if the value was written.
    static bool setDefault(HKEY hive, const wchar_t* key, const std::wstring& value)
    {
        HKEY h = nullptr;
        if (::RegCreateKeyExW(hive, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr)
            != ERROR_SUCCESS)
            return false;
        // The size is in bytes and includes the closing NUL: "K6Probe.Document" has 16 characters,
        // so (16 + 1) * 2 = 34.
        const LONG r
            = ::RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                DWORD((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(h);
        return r == ERROR_SUCCESS;
    }
    std::vector<HKEY> m_hives;
};

TEST_F(ShellAssociation, OpenHandsTheDocumentToItsProgram)
{
    const ProbeOutput probe;
    QTemporaryDir dir;
    // The name has a space and non-ASCII characters, so it arrives intact only if quoting and
    // encoding hold all the way to the probe.
    const QString document = QDir(dir.path()).filePath(QStringLiteral("作業 記録.k6probe"));
    ASSERT_TRUE(k6::test::writeRaw(document, "x"));
    ASSERT_TRUE(k6::platform::openInShell(document));
    ASSERT_TRUE(probe.arrived());
    const QStringList lines = probe.lines();
    // The folder, one argument and "end". A path split at its space would give four lines.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(samePath(lines[1].mid(4), document)) << lines[1].toStdString();

    // Nothing is registered for a missing file: the shell refuses and says so.
    EXPECT_FALSE(
        k6::platform::openInShell(QDir(dir.path()).filePath(QStringLiteral("missing.k6probe"))));
}

// A real top-level window of the Windows platform, shown.
class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Other platform plugins, such as offscreen, have no real window handle for the Windows
        // calls in these tests. Skipping in SetUp also skips the test body.
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            GTEST_SKIP() << "needs the windows platform plugin, not "
                         << QGuiApplication::platformName().toStdString();
        widget.resize(320, 200);
        // Owned and deleted by its parent widget.
        edit = new QLineEdit(&widget);
        widget.show();
        // windowHandle() is null until the native window exists, hence the check before
        // isExposed().
        ASSERT_TRUE(pollUntil(
            [&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 20000));
        widget.activateWindow();
        edit->setFocus();
        // The result is deliberately not asserted: the system may refuse to give a window the
        // focus, and the tests then go on without it.
        pollUntil([&] { return QGuiApplication::focusWindow() == widget.windowHandle(); }, 5000);
    }
    HWND hwnd() const { return reinterpret_cast<HWND>(widget.windowHandle()->winId()); }
    QWidget widget;
    QLineEdit* edit = nullptr;
};

TEST_F(ShownWindow, SystemMenuEntryIsAddedAndItsChoiceArrives)
{
    int chosen = 0;
    const QString text = QStringLiteral("バージョン情報(&A)...");
    // Windows uses the low four bits of a system command for itself, so an entry's number has to
    // be a multiple of 16: 0x10 is accepted, and 0x11 is refused further down.
    ASSERT_TRUE(
        k6::platform::addSystemMenuEntry(widget.windowHandle(), 0x10, text, [&] { ++chosen; }));
    // FALSE asks for the window's own copy of the menu, the one an added entry is in. TRUE would
    // reset it to the default menu.
    HMENU menu = ::GetSystemMenu(hwnd(), FALSE);
    ASSERT_NE(menu, nullptr);
    wchar_t buffer[128] = {};
    ASSERT_GT(::GetMenuStringW(menu, 0x10, buffer, 128, MF_BYCOMMAND), 0);
    EXPECT_EQ(QString::fromWCharArray(buffer), text);
    // The last entry is ours, after a separator.
    const int count = ::GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    // Positions count from 0, so the entry is at count - 1 and its separator at count - 2.
    EXPECT_EQ(::GetMenuItemID(menu, count - 1), 0x10u);
    EXPECT_EQ(::GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));

    ::PostMessageW(hwnd(), WM_SYSCOMMAND, 0x10, 0);
    EXPECT_TRUE(pollUntil([&] { return chosen == 1; }));
    // Other system commands are not ours.
    ::PostMessageW(hwnd(), WM_SYSCOMMAND, 0x20, 0);
    // Lets the posted command be delivered first; otherwise the count would still be 1 simply
    // because nothing had arrived.
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, 1);

    // A number with low bits set and a missing window are both refused.
    EXPECT_FALSE(k6::platform::addSystemMenuEntry(widget.windowHandle(), 0x11, text, [] {}));
    EXPECT_FALSE(k6::platform::addSystemMenuEntry(nullptr, 0x20, text, [] {}));
}

TEST_F(ShownWindow, InputMethodGoesFullWidthAndBack)
{
    HIMC context = ::ImmGetContext(hwnd());
    if (!context)
        GTEST_SKIP() << "no input method context on this system";
    ::ImmReleaseContext(hwnd(), context);
    // Reads the window's current conversion and sentence modes. Both start as 0xFFFF, so if the
    // query fails they match no expected value; this matters because the plain alphanumeric and
    // no-sentence modes are 0. Each context obtained is released again.
    const auto status = [&] {
        DWORD conversion = 0xFFFF, sentence = 0xFFFF;
        HIMC c = ::ImmGetContext(hwnd());
        ::ImmGetConversionStatus(c, &conversion, &sentence);
        ::ImmReleaseContext(hwnd(), c);
        return std::pair<DWORD, DWORD>(conversion, sentence);
    };
    k6::platform::setInputMethodMode(edit, true);
    EXPECT_EQ(status(),
        std::make_pair(DWORD(IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE | IME_CMODE_ROMAN),
            DWORD(IME_SMODE_PHRASEPREDICT)));
    // The mode has to show in two places, the system's input context and the Qt hints of the
    // field. Going back to Latin input must change both.
    EXPECT_EQ(edit->inputMethodHints(), Qt::ImhNone);
    k6::platform::setInputMethodMode(edit, false);
    EXPECT_EQ(status(), std::make_pair(DWORD(IME_CMODE_ALPHANUMERIC), DWORD(IME_SMODE_NONE)));
    EXPECT_TRUE(edit->inputMethodHints() & Qt::ImhPreferLatin);
}

// The recycle bin of the drive holding the root, as Windows keeps it: a "$I" record naming
// the original path and the "$R" item beside it, in the folder of the user's SID. Entries from
// under the root go for good; any other entry stays. (Wine's own moveToTrash uses the
// freedesktop trash instead, so the records are made here the way Windows makes them.)
class RecycleBin : public ::testing::Test {
protected:
    // Works out the bin's folder from the drive of the temporary root and the SID of the current
    // user, then creates it if it isn't there.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QString native = QDir::toNativeSeparators(root.path());
        // The bin is found by drive letter, so a root on a network path would not do.
        ASSERT_EQ(native[1], QLatin1Char(':')) << native.toStdString();
        HANDLE token = nullptr;
        ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
        // The first call has no buffer and only reports the size needed; the second fills a buffer
        // of that size.
        DWORD length = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
        std::vector<BYTE> buffer(length);
        ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), length, &length));
        ::CloseHandle(token);
        LPWSTR sid = nullptr;
        // The SID lies inside the buffer, which therefore has to live until the conversion is
        // done. The token itself may already be closed.
        ASSERT_TRUE(
            ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid));
        // The first three characters are the drive, so "C:\Users\…" gives "C:/$Recycle.Bin/"
        // followed by the SID.
        bin = QDir::fromNativeSeparators(native.left(3)) + QStringLiteral("$Recycle.Bin/")
            + QString::fromWCharArray(sid);
        ::LocalFree(sid);
        ASSERT_TRUE(QDir().mkpath(bin));
    }
    // This is the user's actual bin, not a private one, so whatever the test put there and
    // emptyTrashUnder left has to be taken out again. Names already gone do no harm, since
    // removing a missing entry succeeds.
    void TearDown() override
    {
        for (const QString& name : made)
            k6::platform::removeWithoutFollowing(QDir(bin).filePath(name));
    }
    // A layout-2 record (Windows 10) for the original path, and its item.
    void entry(const QString& id, const QString& original, bool folder)
    {
        // The last 8 bytes, the deletion time, stay zero.
        QByteArray record(24, '\0');
        qToLittleEndian<qint64>(2, record.data());
        qToLittleEndian<qint64>(1, record.data() + 8);
        const QString path = QDir::toNativeSeparators(original);
        QByteArray count(4, '\0');
        // Counted in UTF-16 units with the closing NUL included.
        qToLittleEndian<quint32>(quint32(path.size() + 1), count.data());
        record += count;
        // Each unit is written low byte first: "C" becomes 43 00.
        for (QChar c : path)
            record.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        record.append(2, '\0');
        ASSERT_TRUE(k6::test::writeRaw(QDir(bin).filePath(QStringLiteral("$I") + id), record));
        const QString item = QDir(bin).filePath(QStringLiteral("$R") + id);
        // A folder item gets a subfolder with a file, so that its removal has to go down the tree.
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(item + QStringLiteral("/01")));
            ASSERT_TRUE(k6::test::writeRaw(item + QStringLiteral("/01/error_x.jpg"), "jpg"));
        } else {
            ASSERT_TRUE(k6::test::writeRaw(item, "txt"));
        }
        made << QStringLiteral("$I") + id << QStringLiteral("$R") + id;
    }
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    QString bin;
    QStringList made;
};

TEST_F(RecycleBin, EntriesFromUnderTheRootGoAndOthersStay)
{
    // This folder is never created. The records only name paths below it, so the match rests on
    // their text and not on what is on disk.
    const QString dataRoot = QDir(root.path()).filePath(QStringLiteral("ORVEL/TM35K6"));
    entry(QStringLiteral("K6T001"), dataRoot + QStringLiteral("/Image/01/2016"), true);
    entry(QStringLiteral("K6T002.txt"), dataRoot + QStringLiteral("/Task/2016/01/a.txt"), false);
    // The same folder spelt in another case is the same folder on Windows.
    entry(QStringLiteral("K6T003"), dataRoot.toUpper() + QStringLiteral("/Image/02"), true);
    entry(QStringLiteral("K6T004.txt"), QDir(elsewhere.path()).filePath(QStringLiteral("b.txt")),
        false);
    // "TM35K6x" begins with the root's name but is a different folder, so its entry has to stay.
    entry(QStringLiteral("K6T005"), root.path() + QStringLiteral("/ORVEL/TM35K6x/Image"), true);

    // K6T001, K6T002.txt and K6T003. Each record and its item count as one.
    EXPECT_EQ(k6::platform::emptyTrashUnder(dataRoot), 3);
    // Both halves have to go: a leftover "$R" item would still take up space, and a leftover "$I"
    // record would name something that no longer exists.
    for (const char* gone : { "K6T001", "K6T002.txt", "K6T003" }) {
        EXPECT_FALSE(
            QFileInfo::exists(QDir(bin).filePath(QStringLiteral("$I") + QLatin1String(gone))))
            << gone;
        EXPECT_FALSE(
            QFileInfo::exists(QDir(bin).filePath(QStringLiteral("$R") + QLatin1String(gone))))
            << gone;
    }
    for (const char* kept : { "K6T004.txt", "K6T005" }) {
        EXPECT_TRUE(
            QFileInfo::exists(QDir(bin).filePath(QStringLiteral("$I") + QLatin1String(kept))))
            << kept;
        EXPECT_TRUE(
            QFileInfo::exists(QDir(bin).filePath(QStringLiteral("$R") + QLatin1String(kept))))
            << kept;
    }
    // With the matching entries gone, a second call finds nothing, although the two kept entries
    // are still there.
    EXPECT_EQ(k6::platform::emptyTrashUnder(dataRoot), 0);
}

} // namespace
