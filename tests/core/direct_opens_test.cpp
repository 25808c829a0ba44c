// Files that we did not just write are read through the one reader of common/core
// (regular_file): a FIFO, a link or a device under our folders then never blocks or misleads a
// program. This scan of the sources fails when a file is opened directly anywhere else than
// at the places of direct_opens_allowlist.txt, and when a place of that list opens nothing
// any more (so the list only shrinks).
#include "support/file_helpers.h"
#include "support/source_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace k6 {
namespace {

struct DirectOpen {
    QString file; // relative to the scanned root, with '/'
    int line = 0;
    QString text;
};

struct Allowlist {
    std::set<QString> files;
    QStringList folders; // each ends with '/'
};

// One entry per line: a file, or a folder ending with '/'; '#' starts a comment.
Allowlist parseAllowlist(const QByteArray& bytes)
{
    Allowlist list;
    for (const QByteArray& raw : bytes.split('\n')) {
        QString line = QString::fromUtf8(raw);
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.endsWith(QLatin1Char('/')))
            list.folders << line;
        else
            list.files.insert(line);
    }
    return list;
}

// The ways a program opens a file by itself. A QFile that is only handed to the one reader
// (`QFile file; openRegularForReading(file, path)`) has no name of its own and is not one.
const std::vector<QRegularExpression>& openPatterns()
{
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> p;
        for (const char* re :
            {
                R"((?<![\w:>])QFile\s+\w+\s*[({])", // QFile f(path)
                R"((?<![\w:>])QFile\s*\()", // QFile(path), new QFile(path)
                R"(<QFile>\s*\()", // make_unique<QFile>(path)
                R"(\.setFileName\s*\()",
                R"(\b(std::)?(basic_)?[io]?fstream\b)",
                R"(\b_?w?fopen(_s)?\s*\()",
                R"(\bfreopen\s*\()",
                R"((?<![\w.>])::(open|open64|openat|_open|_wopen)\s*\()",
                R"(\bCreateFile[AW2]?\s*\()",
                R"(\bQFile::copy\s*\()",
                R"(\bcopy_file\s*\()",
                R"(\bQ(SaveFile|TemporaryFile|Settings|ImageReader)\b)",
                R"(\bQ(Image|Pixmap)\s*(\w+\s*)?\(\s*[A-Za-z_][\w.]*(\(\))?\s*(,\s*"[^"]*"\s*)?\))",
                R"(\.load\s*\()",
            })
            p.emplace_back(QString::fromLatin1(re));
        return p;
    }();
    return patterns;
}

bool opensDirectly(const QString& line)
{
    const QString t = line.trimmed();
    // Comments and includes name things without opening them; ":/" is one of Qt's resources,
    // built into the program.
    static const QRegularExpression notCode(QStringLiteral(R"(^(//|/\*|\*(\s|/|$)|#))"));
    if (notCode.match(t).hasMatch() || t.contains(QLatin1String("\":/")))
        return false;
    for (const QRegularExpression& re : openPatterns())
        if (re.match(t).hasMatch())
            return true;
    return false;
}

bool isSource(const QString& name)
{
    static const QRegularExpression re(QStringLiteral(R"(\.(cpp|cc|cxx|h|hpp)$)"));
    return re.match(name).hasMatch();
}

// Every direct open in the C++ sources under root, outside the allowed folders; build trees
// (top-level "build*" and dot folders) and node_modules are not sources of ours.
std::vector<DirectOpen> findDirectOpens(const QString& root, const Allowlist& allow)
{
    std::vector<DirectOpen> found;
    const QDir top(root);
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = top.relativeFilePath(path);
        if (!isSource(rel) || rel.startsWith(QLatin1String("build"))
            || rel.startsWith(QLatin1Char('.')) || rel.contains(QLatin1String("node_modules/")))
            continue;
        bool allowedFolder = false;
        for (const QString& folder : allow.folders)
            allowedFolder = allowedFolder || rel.startsWith(folder);
        if (allowedFolder)
            continue;
        const QStringList lines = QString::fromUtf8(test::readAll(path)).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (opensDirectly(lines[i]))
                found.push_back({ rel, int(i + 1), lines[i].trimmed() });
    }
    return found;
}

struct ScanResult {
    QStringList outside; // "file:line: text" of opens at places not on the list
    QStringList stale; // listed files that open nothing
};

ScanResult scan(const QString& root, const Allowlist& allow)
{
    ScanResult r;
    std::set<QString> opening;
    for (const DirectOpen& o : findDirectOpens(root, allow)) {
        opening.insert(o.file);
        if (!allow.files.count(o.file))
            r.outside << QStringLiteral("%1:%2: %3").arg(o.file).arg(o.line).arg(o.text);
    }
    for (const QString& f : allow.files)
        if (!opening.count(f))
            r.stale << f;
    return r;
}

TEST(DirectOpens, OnlyTheListedPlacesOpenFilesThemselves)
{
    ASSERT_FALSE(test::sourceDir().isEmpty());
    const QString listPath
        = test::sourcePath(QStringLiteral("tests/core/direct_opens_allowlist.txt"));
    ASSERT_TRUE(QFile::exists(listPath));
    const ScanResult r = scan(test::sourceDir(), parseAllowlist(test::readAll(listPath)));
    EXPECT_TRUE(r.outside.isEmpty())
        << "read these through common/core/regular_file (readRegularFile, "
           "openRegularForReading), or, for a file we own and write, list it with the reason "
           "in tests/core/direct_opens_allowlist.txt:\n"
        << r.outside.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(r.stale.isEmpty())
        << "these listed files open nothing themselves any more; take them off the list:\n"
        << r.stale.join(QLatin1Char('\n')).toStdString();
}

// The scan itself on a small tree: each way of opening is found where it is not allowed, the
// one reader's way is not, and a listed place that stopped opening is named.
TEST(DirectOpens, TheScanFindsEveryWayOfOpeningAndHonoursTheList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto put = [&](const QString& rel, const QByteArray& text) {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
        ASSERT_TRUE(test::writeRaw(dir.filePath(rel), text));
    };
    const char* const opens[] = {
        "    QFile f(path);",
        "    QFile file { path };",
        "    auto* f = new QFile(path);",
        "    auto f = std::make_unique<QFile>(path);",
        "    file.setFileName(name);",
        "    std::ifstream in(path, std::ios::binary);",
        "    FILE* f = fopen(name, \"rb\");",
        "    FILE* f = _wfopen(name, L\"rb\");",
        "    const int fd = ::open(name.constData(), O_RDONLY);",
        "    HANDLE h = CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);",
        "    QFile::copy(from, to);",
        "    std::filesystem::copy_file(from, to);",
        "    QImageReader reader(path);",
        "    QSettings settings(path, QSettings::IniFormat);",
        "    const QImage picture(path);",
        "    return QImage(info.filePath());",
        "    image.load(path);",
    };
    int n = 0;
    for (const char* line : opens)
        put(QStringLiteral("server/open%1.cpp").arg(n++),
            QByteArray("void f()\n{\n") + line + "\n}\n");
    // What opens nothing: the one reader's holder, static calls, a resource, pictures made in
    // memory, comments and includes.
    put(QStringLiteral("server/quiet.cpp"),
        "#include <QFile>\n#include <fstream>\n"
        "// QFile f(path) would block on a FIFO\n"
        "    QFile file;\n"
        "    if (!openRegularForReading(file, path))\n"
        "    QFile::remove(path);\n"
        "    bool syncFileToDisk(QFile& file);\n"
        "    QImage logo(QStringLiteral(\":/k6/screen/logo.png\"));\n"
        "    QImage canvas(320, 240, QImage::Format_RGB32);\n"
        "    const QImage picture = QImage::fromData(*bytes);\n"
        "    m_log->open(master, true);\n"
        "void OperationLog::open(const QString& masterFolder, bool masterReady)\n");
    // Listed places: a file and a folder.
    put(QStringLiteral("common/core/regular_file.cpp"), "    file.setFileName(path);\n");
    put(QStringLiteral("tests/some_test.cpp"), "    QFile f(path);\n");
    put(QStringLiteral("build/moc_x.cpp"), "    QFile f(path);\n");
    const Allowlist allow = parseAllowlist("# the one reader\n"
                                           "common/core/regular_file.cpp\n"
                                           "server/gone.cpp   # opened once\n"
                                           "tests/\n");

    const ScanResult r = scan(dir.path(), allow);
    QStringList expected;
    for (int i = 0; i < n; ++i)
        expected << QStringLiteral("server/open%1.cpp:3: %2")
                        .arg(i)
                        .arg(QString::fromLatin1(opens[i]).trimmed());
    QStringList outside = r.outside;
    outside.sort();
    expected.sort();
    EXPECT_EQ(outside, expected);
    EXPECT_EQ(r.stale, QStringList { QStringLiteral("server/gone.cpp") });
}

} // namespace
} // namespace k6
