// The Debian package as a technician gets it: built by `k6 package` (the package.build test),
// unpacked with dpkg-deb, its files, control data, desktop entry and icon checked, and the
// unpacked programs started from where the package puts them.
#include "support/poll.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <unistd.h>

using k6::test::pollUntil;

namespace {

const QString kBin = QStringLiteral("opt/k6/bin");

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome run(const QString& program, const QStringList& args,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
    const QString& cwd = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("%1 did not finish").arg(program);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The build folder: the test program lies in its bin/.
QString buildDir()
{
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
}

QString sourceDir()
{
    return qEnvironmentVariable("K6_SOURCE_DIR");
}

QStringList expectedPrograms()
{
    return QString::fromUtf8(K6_EXPECTED_PROGRAMS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool expectHelpPdf()
{
    return K6_EXPECT_HELP_PDF != 0;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

// One line of `dpkg-deb -c`: mode, owner, path and link target.
struct Entry {
    QString mode;
    QString owner;
    QString link;
};

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        const Outcome arch
            = run(QStringLiteral("dpkg"), { QStringLiteral("--print-architecture") });
        ASSERT_EQ(arch.exitCode, 0) << arch.err.toStdString();
        m_arch = arch.out.trimmed();
        m_deb = QDir(buildDir() + QStringLiteral("/package-test"))
                    .filePath(
                        QStringLiteral("k6_%1_%2.deb").arg(QString::fromUtf8(K6_VERSION), m_arch));
        ASSERT_TRUE(QFileInfo::exists(m_deb)) << m_deb.toStdString() << " was not built";
        m_tree = m_root.filePath(QStringLiteral("tree"));
        const Outcome x = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), m_deb, m_tree });
        ASSERT_EQ(x.exitCode, 0) << x.err.toStdString();
    }

    QString inTree(const QString& path) const { return QDir(m_tree).filePath(path); }

    std::map<QString, Entry> listing() const
    {
        std::map<QString, Entry> entries;
        const Outcome c = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-c"), m_deb });
        EXPECT_EQ(c.exitCode, 0) << c.err.toStdString();
        static const QRegularExpression line(
            QStringLiteral("^(\\S+)\\s+(\\S+)\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\./(.*?)(?: -> (.*))?$"));
        for (const QString& l : c.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto m = line.match(l);
            EXPECT_TRUE(m.hasMatch()) << l.toStdString();
            if (m.hasMatch())
                entries[m.captured(3)] = { m.captured(1), m.captured(2), m.captured(4) };
        }
        return entries;
    }

    QString field(const QString& name) const
    {
        return run(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), m_deb, name }).out.trimmed();
    }

    QTemporaryDir m_root;
    QString m_arch;
    QString m_deb;
    QString m_tree;
};

TEST_F(PackageTest, HoldsThePrograms_TheManual_TheLauncher_TheEntryAndTheIconAndNothingElse)
{
    std::map<QString, QString> expected; // path -> mode
    for (const QString& p : expectedPrograms())
        expected[kBin + QLatin1Char('/') + p] = QStringLiteral("-rwxr-xr-x");
    if (expectHelpPdf())
        expected[kBin + QStringLiteral("/help.pdf")] = QStringLiteral("-rw-r--r--");
    expected[QStringLiteral("usr/bin/K6_Server")] = QStringLiteral("lrwxrwxrwx");
    expected[QStringLiteral("usr/share/applications/k6-server.desktop")]
        = QStringLiteral("-rw-r--r--");
    if (expectedPrograms().contains(QStringLiteral("Spaceguard")))
        expected[QStringLiteral("usr/share/applications/k6-spaceguard.desktop")]
            = QStringLiteral("-rw-r--r--");
    for (const char* doc : { "usr/share/doc/k6/copyright", "usr/share/doc/k6/changelog.gz",
             "usr/share/lintian/overrides/k6" })
        expected[QString::fromUtf8(doc)] = QStringLiteral("-rw-r--r--");
    for (int size : { 16, 32, 48 })
        expected[QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/k6-server.png").arg(size)]
            = QStringLiteral("-rw-r--r--");
    if (expectedPrograms().contains(QStringLiteral("k6_plantd"))) {
        for (const char* unit :
            { "k6-plantd.service", "k6-maintenance.service", "k6-maintenance.timer" })
            expected[QStringLiteral("lib/systemd/system/") + QLatin1String(unit)]
                = QStringLiteral("-rw-r--r--");
    }

    // Every folder above the files, except /opt: it belongs to the system, and a package that
    // listed it would have dpkg try to remove it with the package.
    std::set<QString> folders;
    for (const auto& [path, mode] : expected)
        for (QString d = QFileInfo(path).path(); d != QLatin1String("."); d = QFileInfo(d).path())
            folders.insert(d + QLatin1Char('/'));
    folders.erase(QStringLiteral("opt/"));

    std::map<QString, QString> files;
    for (const auto& [path, e] : listing()) {
        EXPECT_EQ(e.owner, QStringLiteral("root/root")) << path.toStdString();
        if (path.isEmpty())
            continue; // the archive's own "./"
        if (path.endsWith(QLatin1Char('/'))) {
            EXPECT_TRUE(folders.count(path)) << "stray folder " << path.toStdString();
            EXPECT_EQ(e.mode, QStringLiteral("drwxr-xr-x")) << path.toStdString();
        } else {
            files[path] = e.mode;
        }
    }
    EXPECT_EQ(files, expected);
}

TEST_F(PackageTest, ControlDataNamesTheVersionAndTheComputedDependenciesAndRunsNoScripts)
{
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral("k6"));
    EXPECT_EQ(field(QStringLiteral("Version")), QString::fromUtf8(K6_VERSION));
    EXPECT_EQ(field(QStringLiteral("Architecture")), m_arch);
    EXPECT_FALSE(field(QStringLiteral("Maintainer")).isEmpty());
    EXPECT_FALSE(field(QStringLiteral("Description")).isEmpty());

    // Names only: the versions come from the libraries the programs were linked against.
    std::set<QString> depends;
    for (const QString& d : field(QStringLiteral("Depends")).split(QLatin1Char(','))) {
        const QString name = d.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            depends.insert(name);
    }
    for (const char* needed :
        { "libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
            "fonts-noto-cjk", "qt6-translations-l10n", "xdg-utils" })
        EXPECT_TRUE(depends.count(QString::fromUtf8(needed))) << "Depends lacks " << needed;
    if (expectedPrograms().contains(QStringLiteral("k6_plantd")))
        for (const char* needed : { "libqt6httpserver6", "libpq5" })
            EXPECT_TRUE(depends.count(QString::fromUtf8(needed))) << "Depends lacks " << needed;
    for (const QString& d : depends)
        EXPECT_FALSE(d.contains(QLatin1String("-dev"))) << d.toStdString();
    if (expectedPrograms().contains(QStringLiteral("k6_sync")))
        EXPECT_TRUE(
            field(QStringLiteral("Recommends")).contains(QLatin1String("postgresql-client")));

    // Installing writes nothing but the package's own files: no maintainer scripts.
    const QString control = m_root.filePath(QStringLiteral("control"));
    ASSERT_EQ(
        run(QStringLiteral("dpkg-deb"), { QStringLiteral("-e"), m_deb, control }).exitCode, 0);
    QStringList parts = QDir(control).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(parts, QStringList({ QStringLiteral("control"), QStringLiteral("md5sums") }));

    // Every file is in the checksum list, so `dpkg --verify` covers the whole installation.
    QFile sums(QDir(control).filePath(QStringLiteral("md5sums")));
    ASSERT_TRUE(sums.open(QIODevice::ReadOnly));
    std::set<QString> summed;
    for (const QByteArray& l : sums.readAll().split('\n'))
        if (!l.isEmpty())
            summed.insert(QString::fromUtf8(l.mid(34)));
    std::set<QString> regular;
    for (const auto& [path, e] : listing())
        if (e.mode.startsWith(QLatin1Char('-')))
            regular.insert(path);
    EXPECT_EQ(summed, regular);
}

TEST_F(PackageTest, ProgramsAreStrippedAndCarryNoPathIntoTheBuildTree)
{
    const QStringList programs = expectedPrograms();
    ASSERT_FALSE(programs.isEmpty());
    for (const QString& p : programs) {
        const QString file = inTree(kBin + QLatin1Char('/') + p);
        const Outcome f = run(QStringLiteral("file"), { QStringLiteral("-b"), file });
        EXPECT_TRUE(f.out.contains(QLatin1String("ELF"))) << f.out.toStdString();
        EXPECT_TRUE(f.out.contains(QLatin1String(", stripped"))) << f.out.toStdString();
        const Outcome d = run(QStringLiteral("readelf"), { QStringLiteral("-d"), file });
        ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
        EXPECT_FALSE(d.out.contains(QLatin1String("RPATH"))) << p.toStdString();
        EXPECT_FALSE(d.out.contains(QLatin1String("RUNPATH"))) << p.toStdString();
    }
}

// Every program parses network and file input: hardened as Debian builds its packages, which
// is what hardening-check looks for: position independent, stack protector, read-only
// relocations bound at start. The checked string and memory functions (_FORTIFY_SOURCE) show
// only where the compiler knows a buffer's size at a call: the programs that cut frames and
// write files (K6_Server, K6_cmd_proc) must link checked variants; a small program whose few
// calls have no known size (Spaceguard's one memmove) links none, which hardening-check
// reports as "only unprotected functions found".
TEST_F(PackageTest, ProgramsAreHardened)
{
    const Outcome libc = run(QStringLiteral("sh"),
        { QStringLiteral("-c"),
            QStringLiteral("readelf -W --dyn-syms \"$(gcc -print-file-name=libc.so.6)\"") });
    ASSERT_EQ(libc.exitCode, 0) << libc.err.toStdString();
    std::set<QString> checkable; // memcpy for __memcpy_chk, ...
    static const QRegularExpression chk(QStringLiteral("\\s__(\\w+)_chk(@\\S*)?$"));
    for (const QString& l : libc.out.split(QLatin1Char('\n'))) {
        const auto m = chk.match(l);
        if (m.hasMatch())
            checkable.insert(m.captured(1));
    }
    ASSERT_GT(checkable.size(), 20u);

    for (const QString& p : expectedPrograms()) {
        SCOPED_TRACE(p.toStdString());
        const QString file = inTree(kBin + QLatin1Char('/') + p);
        const Outcome h = run(QStringLiteral("readelf"),
            { QStringLiteral("-W"), QStringLiteral("--file-header"),
                QStringLiteral("--program-headers"), QStringLiteral("--dynamic"),
                QStringLiteral("--dyn-syms"), file });
        ASSERT_EQ(h.exitCode, 0) << h.err.toStdString();
        EXPECT_TRUE(h.out.contains(QRegularExpression(QStringLiteral("Type:\\s+DYN"))))
            << "not position independent";
        EXPECT_TRUE(h.out.contains(QLatin1String("GNU_RELRO"))) << "no read-only relocations";
        static const QRegularExpression bindNow(
            QStringLiteral("\\(FLAGS\\)\\s+.*BIND_NOW|\\(FLAGS_1\\)\\s+Flags:.*\\bNOW\\b"));
        EXPECT_TRUE(h.out.contains(bindNow)) << "relocations not bound at start";
        static const QRegularExpression undefined(QStringLiteral("\\sUND\\s+([A-Za-z_]\\w*)"));
        std::set<QString> imported;
        for (auto it = undefined.globalMatch(h.out); it.hasNext();)
            imported.insert(it.next().captured(1));
        EXPECT_TRUE(imported.count(QStringLiteral("__stack_chk_fail"))) << "no stack protector";
        bool checked = false;
        QStringList unchecked;
        for (const QString& f : imported) {
            if (f.startsWith(QLatin1String("__")) && f.endsWith(QLatin1String("_chk")))
                checked = true;
            else if (checkable.count(f))
                unchecked.append(f);
        }
        if (p == QLatin1String("K6_Server") || p == QLatin1String("K6_cmd_proc"))
            EXPECT_TRUE(checked) << "not fortified, unchecked: "
                                 << unchecked.join(QLatin1Char(' ')).toStdString();
    }
}

// The licence and the changelog where Debian packages keep them. The changelog is compressed
// as dpkg and lintian expect (gzip -9, no name, no time) and names this version, and its
// author is the package's Maintainer, with an address.
TEST_F(PackageTest, CarriesTheLicenceAndAChangelogOfThisVersion)
{
    const QString maintainer = field(QStringLiteral("Maintainer"));
    static const QRegularExpression address(
        QStringLiteral("^[^<>]+ <[^@<>\\s]+@[^@<>\\s]+\\.[a-z]+>$"));
    EXPECT_TRUE(address.match(maintainer).hasMatch()) << maintainer.toStdString();

    QFile copyright(inTree(QStringLiteral("usr/share/doc/k6/copyright")));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    // Continuation lines joined, so that a phrase may wrap.
    const QString text = QString::fromUtf8(copyright.readAll())
                             .replace(QStringLiteral("\n "), QStringLiteral(" "));
    EXPECT_TRUE(text.startsWith(QLatin1String(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    for (const char* part : { "\nFiles: *\n", "\nLicense: ", "GNU Lesser General Public License",
             "/usr/share/common-licenses/LGPL-3", "SIL Open Font License 1.1", "fonts-noto-cjk",
             "qt6-base" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;

    QFile gz(inTree(QStringLiteral("usr/share/doc/k6/changelog.gz")));
    ASSERT_TRUE(gz.open(QIODevice::ReadOnly));
    const QByteArray head = gz.read(10);
    ASSERT_EQ(head.size(), 10);
    EXPECT_EQ(head.left(3), QByteArray("\x1f\x8b\x08", 3)); // gzip, deflate
    EXPECT_EQ(head[3] & 0x08, 0) << "file name stored";
    EXPECT_EQ(head.mid(4, 4), QByteArray(4, '\0')) << "time stored";
    EXPECT_EQ(head[8], '\x02') << "not the strongest compression";
    const Outcome log = run(QStringLiteral("gzip"), { QStringLiteral("-dc"), gz.fileName() });
    ASSERT_EQ(log.exitCode, 0) << log.err.toStdString();
    const QStringList lines = log.out.split(QLatin1Char('\n'));
    EXPECT_TRUE(
        lines.first().startsWith(QStringLiteral("k6 (%1) ").arg(QString::fromUtf8(K6_VERSION))))
        << lines.first().toStdString();
    QString author;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String(" -- "))) {
            author = l.mid(4).section(QStringLiteral("  "), 0, 0);
            break;
        }
    EXPECT_EQ(author, maintainer);

    // The lintian findings we choose, each with its reason: the programs' folder under /opt,
    // and /opt itself left to the system.
    QFile overrides(inTree(QStringLiteral("usr/share/lintian/overrides/k6")));
    ASSERT_TRUE(overrides.open(QIODevice::ReadOnly));
    QStringList tags;
    bool reason = false;
    for (const QByteArray& l : overrides.readAll().split('\n')) {
        if (l.startsWith('#')) {
            reason = true;
        } else if (!l.trimmed().isEmpty()) {
            tags.append(QString::fromUtf8(l.trimmed()));
            EXPECT_TRUE(reason) << "no reason for " << l.constData();
            reason = false;
        }
    }
    EXPECT_EQ(tags,
        QStringList({ QStringLiteral("k6: dir-or-file-in-opt"),
            QStringLiteral("k6: missing-intermediate-directory [opt/]") }));
}

TEST_F(PackageTest, LauncherOnThePathIsTheServerInTheProgramsFolder)
{
    const QString launcher = inTree(QStringLiteral("usr/bin/K6_Server"));
    ASSERT_TRUE(QFileInfo(launcher).isSymLink());
    char buffer[4096];
    const ssize_t n
        = ::readlink(QFile::encodeName(launcher).constData(), buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    // Absolute, naming the installed server; inside the unpacked tree that is the real program.
    const QString stored = QString::fromUtf8(buffer, int(n));
    EXPECT_EQ(stored, QStringLiteral("/opt/k6/bin/K6_Server"));
    const QFileInfo server(inTree(stored.mid(1)));
    EXPECT_TRUE(server.isFile() && server.isExecutable() && !server.isSymLink());
}

TEST_F(PackageTest, DesktopEntryIsValidAndStartsTheServerWithTheLogoAsIcon)
{
    const QString entry = inTree(QStringLiteral("usr/share/applications/k6-server.desktop"));
    const Outcome v = run(QStringLiteral("desktop-file-validate"), { entry });
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ((v.out + v.err).trimmed(), QString()) << (v.out + v.err).toStdString();

    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<QString, QString> keys;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (const int eq = l.indexOf(QLatin1Char('=')); eq > 0)
            keys[l.left(eq)] = l.mid(eq + 1);
    EXPECT_EQ(keys[QStringLiteral("Type")], QStringLiteral("Application"));
    EXPECT_EQ(keys[QStringLiteral("Terminal")], QStringLiteral("false"));
    // The command is found on PATH through the launcher the package installs.
    const QString command = keys[QStringLiteral("Exec")].section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(command, QStringLiteral("K6_Server"));
    EXPECT_TRUE(QFileInfo(inTree(QStringLiteral("usr/bin/") + command)).isSymLink());
    // The icon is looked up by name in the hicolor theme, whose 48 x 48 size must be there.
    const QString icon = keys[QStringLiteral("Icon")];
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(
        inTree(QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png").arg(icon))));
}

// Spaceguard has a menu entry of its own (the manual tells the operator to start it by hand);
// both entries are valid and have Japanese names.
TEST_F(PackageTest, MenuEntriesHaveJapaneseNamesAndSpaceguardHasOne)
{
    QStringList entries { QStringLiteral("k6-server") };
    if (expectedPrograms().contains(QStringLiteral("Spaceguard")))
        entries.append(QStringLiteral("k6-spaceguard"));
    for (const QString& name : entries) {
        SCOPED_TRACE(name.toStdString());
        const QString entry = inTree(QStringLiteral("usr/share/applications/%1.desktop").arg(name));
        const Outcome v = run(QStringLiteral("desktop-file-validate"), { entry });
        EXPECT_EQ(v.exitCode, 0);
        EXPECT_EQ((v.out + v.err).trimmed(), QString()) << (v.out + v.err).toStdString();
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        std::map<QString, QString> keys;
        for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (const int eq = l.indexOf(QLatin1Char('=')); eq > 0)
                keys[l.left(eq)] = l.mid(eq + 1);
        const QString ja = keys[QStringLiteral("Name[ja]")];
        static const QRegularExpression japanese(
            QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
        EXPECT_TRUE(ja.contains(japanese)) << ja.toStdString();
        EXPECT_TRUE(keys[QStringLiteral("GenericName[ja]")].contains(japanese));
        // Spaceguard has no command on PATH: its entry names the installed program.
        const QString exec = keys[QStringLiteral("Exec")];
        if (name == QLatin1String("k6-spaceguard")) {
            EXPECT_EQ(exec, QStringLiteral("/opt/k6/bin/Spaceguard"));
            const QFileInfo program(inTree(exec.mid(1)));
            EXPECT_TRUE(program.isFile() && program.isExecutable());
            EXPECT_TRUE(
                QFileInfo::exists(inTree(QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png")
                                             .arg(keys[QStringLiteral("Icon")]))));
        }
    }
}

TEST_F(PackageTest, IconsAreTheLogoMarkAtTheSizeTheirFolderNames)
{
    for (int size : { 16, 32, 48 }) {
        SCOPED_TRACE(size);
        const QImage icon(
            inTree(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/k6-server.png").arg(size)));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        // The mark of the logo: white around it, its frame in the logo's blue, "K6" dark.
        auto light = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; };
        EXPECT_TRUE(light(icon.pixel(0, 0)));
        EXPECT_TRUE(light(icon.pixel(size - 1, size - 1)));
        int blue = 0;
        int dark = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb p = icon.pixel(x, y);
                if (qBlue(p) > 180 && qRed(p) < 100)
                    ++blue;
                if (qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80)
                    ++dark;
            }
        EXPECT_GT(blue, size * size / 25);
        EXPECT_GT(dark, size * size / 25);
    }
}

TEST_F(PackageTest, HelpLauncherOpensTheManualBesideItself)
{
    if (!expectedPrograms().contains(QStringLiteral("K6_help_open")) || !expectHelpPdf())
        GTEST_SKIP() << "K6_help_open and help.pdf are not in this tree yet";
    const QString pdf = inTree(kBin + QStringLiteral("/help.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(5), QByteArray("%PDF-"));
    }

    // A stand-in xdg-open first on PATH notes what it was asked to open, and from where.
    QDir stand(m_root.filePath(QStringLiteral("stand-in")));
    ASSERT_TRUE(stand.mkpath(QStringLiteral(".")));
    const QString note = m_root.filePath(QStringLiteral("opened.txt"));
    QFile script(stand.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$PWD\" \"$1\" > \"%1.part\"\n"
                                "mv \"%1.part\" \"%1\"\n")
                     .arg(note)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), stand.path() + QLatin1Char(':') + env.value("PATH"));
    env.insert(QStringLiteral("HOME"), m_root.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Started from elsewhere, as from a shell or a menu: only its own folder can hold the manual.
    const QString elsewhere = m_root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const Outcome r = run(inTree(kBin + QStringLiteral("/K6_help_open")), {}, env, elsewhere);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    ASSERT_TRUE(pollUntil([&] { return QFile::exists(note); }, 20000))
        << "xdg-open was not started";
    QFile f(note);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    QString asked = lines[1];
    if (asked.startsWith(QLatin1String("file:")))
        asked = QUrl(asked).toLocalFile();
    EXPECT_EQ(
        QFileInfo(QDir(lines[0]), asked).canonicalFilePath(), QFileInfo(pdf).canonicalFilePath())
        << "asked to open " << asked.toStdString() << " from " << lines[0].toStdString();
}

// Every path under the folder with what it holds (a link's target, a file's bytes).
std::map<QString, QByteArray> snapshot(const QString& folder, const QString& skip)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        if (rel == skip || rel.startsWith(skip + QLatin1Char('/')))
            continue;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            out[rel] = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            out[rel] = "dir";
        } else {
            QFile f(path);
            out[rel] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
        }
    }
    return out;
}

// A real dpkg installation into a root of its own: the package's files and folders appear and
// nothing else; removing it takes them away again and leaves the user's data as it was.
TEST_F(PackageTest, InstallsAndRemovesCleanlyLeavingTheUsersData)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "dpkg installs only as root";
    const QString root = m_root.filePath(QStringLiteral("root"));
    const QString admin = QStringLiteral("var/lib/dpkg");
    QDir r(root);
    for (const char* d : { "info", "updates", "triggers" })
        ASSERT_TRUE(r.mkpath(admin + QLatin1Char('/') + QString::fromUtf8(d)));
    QFile(r.filePath(admin + QStringLiteral("/status"))).open(QIODevice::WriteOnly);
    const QString userData = QStringLiteral("home/op/.local/share/ORVEL/TM35K6");
    ASSERT_TRUE(r.mkpath(userData + QStringLiteral("/Setting")));
    {
        QFile f(r.filePath(userData + QStringLiteral("/Setting/setting.log")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("50ff01ff02ff05ff00ff01ff00ff"));
    }
    // Folders the system's other packages hold, with something of theirs in them.
    for (const char* other :
        { "opt/other/bin/tool", "usr/bin/true", "usr/share/applications/other.desktop",
            "usr/share/icons/hicolor/48x48/apps/other.png" }) {
        const QString path = r.filePath(QString::fromUtf8(other));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(other);
    }
    const auto before = snapshot(root, admin);

    auto dpkg = [&](const QStringList& args) {
        return run(QStringLiteral("dpkg"),
            QStringList { QStringLiteral("--root=") + root,
                QStringLiteral("--log=") + m_root.filePath(QStringLiteral("dpkg.log")),
                QStringLiteral("--force-depends") }
                + args);
    };
    const Outcome install = dpkg({ QStringLiteral("--install"), m_deb });
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();

    const auto installed = snapshot(root, admin);
    std::map<QString, QByteArray> added;
    for (const auto& [path, bytes] : installed)
        if (!before.count(path))
            added[path] = bytes;
        else
            EXPECT_EQ(bytes, before.at(path)) << "changed " << path.toStdString();
    std::set<QString> listed;
    for (const auto& [path, e] : listing()) {
        const QString p = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
        if (!p.isEmpty() && !before.count(p))
            listed.insert(p);
    }
    std::set<QString> addedPaths;
    for (const auto& [path, bytes] : added)
        addedPaths.insert(path);
    EXPECT_EQ(addedPaths, listed);
    // The installed files are the unpacked ones, byte for byte.
    for (const QString& p : expectedPrograms())
        EXPECT_EQ(added[kBin + QLatin1Char('/') + p], snapshot(inTree(kBin), {})[p]);

    const Outcome purge = dpkg({ QStringLiteral("--purge"), QStringLiteral("k6") });
    ASSERT_EQ(purge.exitCode, 0) << purge.err.toStdString();
    // /opt is the system's, not the package's to remove (dpkg would warn that it is not empty).
    EXPECT_FALSE((purge.out + purge.err).contains(QLatin1String("'/opt'")))
        << (purge.out + purge.err).toStdString();
    EXPECT_EQ(snapshot(root, admin), before);
}

// A packaging step that fails (here the dependency scan) ends `k6 package` with an error and
// leaves neither a package nor a part of one behind.
TEST(PackageCommand, AFailedStepLeavesNoPackageBehind)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir stand(tmp.filePath(QStringLiteral("stand-in")));
    ASSERT_TRUE(stand.mkpath(QStringLiteral(".")));
    QFile failing(stand.filePath(QStringLiteral("dpkg-shlibdeps")));
    ASSERT_TRUE(failing.open(QIODevice::WriteOnly));
    failing.write("#!/bin/sh\necho 'dpkg-shlibdeps: error: no scan today' >&2\nexit 2\n");
    failing.close();
    failing.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), stand.path() + QLatin1Char(':') + env.value("PATH"));
    env.insert(QStringLiteral("K6_BUILD_DIR"), buildDir());
    env.insert(QStringLiteral("K6_SETUP_DONE"), QStringLiteral("1"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    ASSERT_FALSE(sourceDir().isEmpty()) << "K6_SOURCE_DIR names the source tree";
    const Outcome r
        = run(sourceDir() + QStringLiteral("/k6"), { QStringLiteral("package"), out }, env);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QLatin1String("no package written"))) << r.err.toStdString();
    EXPECT_EQ(
        QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(buildDir() + QStringLiteral("-release"))
                  .entryList({ QStringLiteral("cpack.*") }, QDir::AllEntries | QDir::Hidden),
        QStringList());
}

// Setup while another program holds the package system's lock (unattended upgrades, another
// terminal): it says so and waits, then installs, instead of failing half-way. Stand-ins first
// on PATH play dpkg-query (nothing installed) and apt-get (locked twice, then free); nothing
// of the machine's package system is used.
TEST(SetupCommand, WaitsWhileAnotherProgramHoldsThePackageLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "as another user, setup goes through sudo, which resets PATH";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir stand(tmp.filePath(QStringLiteral("stand-in")));
    ASSERT_TRUE(stand.mkpath(QStringLiteral(".")));
    const QString calls = tmp.filePath(QStringLiteral("calls"));
    auto script = [&](const char* name, const QString& body) {
        QFile f(stand.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    script("dpkg-query", QStringLiteral("#!/bin/sh\nexit 1\n"));
    script("apt-get",
        QStringLiteral("#!/bin/sh\n"
                       "n=$(cat '%1.n' 2>/dev/null || echo 0); echo $((n + 1)) > '%1.n'\n"
                       "if [ \"$n\" -lt 2 ]; then\n"
                       "  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by "
                       "process 4242 (apt-get)' >&2\n"
                       "  echo 'E: Unable to acquire the dpkg frontend lock "
                       "(/var/lib/dpkg/lock-frontend), is another process using it?' >&2\n"
                       "  exit 100\n"
                       "fi\n"
                       "echo \"$*\" >> '%1'\n")
            .arg(calls));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), stand.path() + QLatin1Char(':') + env.value("PATH"));
    env.remove(QStringLiteral("K6_SETUP_DONE"));
    ASSERT_FALSE(sourceDir().isEmpty()) << "K6_SOURCE_DIR names the source tree";
    const Outcome r = run(sourceDir() + QStringLiteral("/k6"), { QStringLiteral("setup") }, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QLatin1String("waiting for it to finish")), 1) << r.err.toStdString();
    QFile f(calls);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList made
        = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(made.size(), 2) << made.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(made[0].contains(QLatin1String("update")));
    EXPECT_TRUE(made[1].contains(QLatin1String("install")));
    EXPECT_TRUE(made[1].contains(QLatin1String(" cmake "))) << made[1].toStdString();
}

// The unpacked server comes up without a display: data folders made, the sensor port listening.
TEST_F(PackageTest, ServerStartsOffscreen)
{
    // The user's data folder exists, as a desktop session makes it.
    const QString data = m_root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_root.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const quint16 port = freePort();

    QProcess server;
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(m_root.path());
    server.start(inTree(kBin + QStringLiteral("/K6_Server")),
        { QStringLiteral("--port"), QString::number(port) });
    ASSERT_TRUE(server.waitForStarted());
    auto listening = [&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    };
    EXPECT_TRUE(pollUntil(listening, 20000)) << server.readAllStandardError().toStdString();
    for (const char* folder : { "Image", "Log/Master", "Task/Corporation", "Setting" }) {
        const QString path = data + QStringLiteral("/ORVEL/TM35K6/") + QString::fromUtf8(folder);
        EXPECT_TRUE(pollUntil([&] { return QFileInfo(path).isDir(); }, 10000)) << folder;
    }
    EXPECT_EQ(server.state(), QProcess::Running);
    server.kill();
    server.waitForFinished();
}

// The unpacked server on a display of its own ends when the operator asks: Escape, then はい.
TEST_F(PackageTest, ServerEndsWhenAsked)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool (./k6 setup installs them)";
    // A private X server, so that no other test's window takes the keys.
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-noreset") });
    ASSERT_TRUE(xvfb.waitForStarted());
    QString display;
    ASSERT_TRUE(pollUntil(
        [&] {
            display += QString::fromUtf8(xvfb.readAllStandardOutput());
            return display.endsWith(QLatin1Char('\n'));
        },
        20000));
    display = QLatin1Char(':') + display.trimmed();

    // The user's data folder exists, as a desktop session makes it.
    const QString data = m_root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_root.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("XAUTHORITY"));

    QProcess server;
    server.setProcessEnvironment(env);
    server.start(inTree(kBin + QStringLiteral("/K6_Server")),
        { QStringLiteral("--port"), QString::number(freePort()) });
    ASSERT_TRUE(server.waitForStarted());

    auto xdotool
        = [&](const QStringList& args) { return run(QStringLiteral("xdotool"), args, env); };
    QString window;
    ASSERT_TRUE(pollUntil(
        [&] {
            const Outcome r = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QStringLiteral("^K6_Server$") });
            window = r.out.section(QLatin1Char('\n'), 0, 0).trimmed();
            return r.exitCode == 0 && !window.isEmpty();
        },
        20000))
        << "no K6_Server window";
    // Escape asks "終了しますか？" and Enter answers はい once the box is up (before that it does
    // nothing). The box takes the focus when it opens, so the main window is focused only
    // before an Escape: focusing it again would take the keys away from the box. An Escape
    // that came before the window took keys is lost; when Enter has had no effect for a few
    // seconds, the box is not up and Escape is typed again.
    bool ended = false;
    for (int round = 0; round < 6 && !ended; ++round) {
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
        xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
        for (int i = 0; i < 12 && !ended; ++i) {
            xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
            ended = server.waitForFinished(300);
        }
    }
    if (!ended)
        ended = server.waitForFinished(5000);
    // What the display held, for a failure: each window's name and place, and the focus.
    auto windows = [&] {
        QString text;
        const Outcome all = xdotool({ QStringLiteral("search"), QStringLiteral("--name"), "." });
        for (const QString& w : all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            text += w + QLatin1Char(' ')
                + xdotool({ QStringLiteral("getwindowname"), w }).out.trimmed() + QLatin1Char(' ')
                + xdotool({ QStringLiteral("getwindowgeometry"), w }).out.simplified()
                + QLatin1Char('\n');
        }
        return text + QStringLiteral("focus ")
            + xdotool({ QStringLiteral("getwindowfocus") }).out.trimmed()
            + QStringLiteral(", main window ") + window;
    };
    EXPECT_TRUE(ended) << "K6_Server did not end\n"
                       << (ended ? QString() : windows()).toStdString()
                       << server.readAllStandardError().toStdString();
    if (!ended) {
        server.kill();
        server.waitForFinished();
    }
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // The exit sequence ran to its end: the settings file is written last.
    EXPECT_EQ(QFileInfo(data + QStringLiteral("/ORVEL/TM35K6/Setting/setting.log")).size(), 14);

    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

} // namespace
