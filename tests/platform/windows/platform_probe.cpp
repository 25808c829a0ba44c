// Stands in for a companion program or a document's handler: appends where it runs and what
// it was given to the file named by K6_PROBE_OUT, one UTF-8 line each.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* s)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    wchar_t out[32768];
    if (!::GetEnvironmentVariableW(L"K6_PROBE_OUT", out, 32768))
        return 2;
    wchar_t cwd[32768];
    ::GetCurrentDirectoryW(32768, cwd);
    std::string text = "cwd=" + utf8(cwd) + "\n";
    for (int i = 1; i < argc; ++i)
        text += "arg=" + utf8(argv[i]) + "\n";
    text += "end\n";
    // Written beside and renamed, so that a reader never sees half of it.
    const std::wstring part = std::wstring(out) + L".part";
    FILE* f = _wfopen(part.c_str(), L"wb");
    if (!f)
        return 3;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return ::MoveFileExW(part.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
