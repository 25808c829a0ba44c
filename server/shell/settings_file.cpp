#include "server/shell/settings_file.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace k6 {

namespace {

// Highest value the file keeps per parameter; judgeLevel is one byte here, so 100 rather than
// the 999 a unit accepts.
constexpr std::array<int, StationParameters::kCount> kMaxStored { 100, 9, 2, 99, 3, 9, 99 };

// Field-by-field reader, fed in pieces so that a file of any size is read in small steps.
class SettingsReader {
public:
    SettingsReader()
        : m_params(StationParameters::bulkDefaults())
    {
    }

    void feed(const char* data, qint64 size)
    {
        for (qint64 k = 0; k < size && !done(); ++k) {
            const auto byte = static_cast<unsigned char>(data[k]);
            if (byte != kSettingsSeparator) {
                m_held = byte;
                continue;
            }
            if (m_held >= 0) {
                // judgeLevel is taken unsigned; the other fields as signed bytes.
                const int value = m_field == 0 ? m_held : static_cast<int8_t>(m_held);
                m_params.set(m_field, value);
            }
            m_held = -1;
            ++m_field;
        }
    }
    // Once every field is ended, further separators and bytes change nothing.
    bool done() const { return m_field >= StationParameters::kCount; }
    const StationParameters& params() const { return m_params; }

private:
    StationParameters m_params;
    int m_field = 0;
    int m_held = -1; // -1 = no value byte since the last separator
};

} // namespace

QByteArray encodeSettings(const StationParameters& params)
{
    QByteArray out;
    out.reserve(kSettingsFileBytes);
    for (int i = 0; i < StationParameters::kCount; ++i) {
        const int value = std::clamp(params.get(i), 0, kMaxStored[i]);
        out.append(static_cast<char>(value));
        out.append(static_cast<char>(kSettingsSeparator));
    }
    return out;
}

StationParameters decodeSettings(const QByteArray& bytes)
{
    SettingsReader reader;
    reader.feed(bytes.constData(), bytes.size());
    return reader.params();
}

StationParameters LoadSettings(bool folderReady, const QString& path)
{
    QFile file;
    if (!folderReady || !openRegularForReading(file, path))
        return StationParameters::bulkDefaults();
    SettingsReader reader;
    char chunk[4096];
    while (!reader.done()) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got <= 0)
            break;
        reader.feed(chunk, got);
    }
    return reader.params();
}

bool SaveSettings(bool folderReady, const QString& path, const StationParameters& params)
{
    if (!folderReady)
        return false;
    return writeFileAtomically(path, encodeSettings(params));
}

} // namespace k6
