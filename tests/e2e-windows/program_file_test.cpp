// The program file as Windows shows it: the version resource that Explorer's
// Properties, the installed-apps list and Task Manager read, with the
// project's one version. Reads build-windows/quorvel.exe, beside this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quorvel_version.h"

namespace {

std::wstring besideThisTest(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

class ProgramFile : public ::testing::Test {
  protected:
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource in quorvel.exe";
        info.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    }

    // A value of the US English, Unicode string table; empty when missing.
    std::string text(const wchar_t* name) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT len = 0;
        if (!::VerQueryValueW(info.data(), path.c_str(), &value, &len) || len == 0) return {};
        return utf8(static_cast<const wchar_t*>(value));
    }

    const std::wstring exe = besideThisTest(L"quorvel.exe");
    std::vector<unsigned char> info;
};

TEST_F(ProgramFile, VersionResourceCarriesTheProjectsVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // "1.0" is 1.0.0.0; "1.2.3" is 1.2.3.0.
    unsigned parts[4] = {0, 0, 0, 0};
    std::sscanf(QUORVEL_VERSION, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (DWORD ms : {fixed->dwFileVersionMS, fixed->dwProductVersionMS}) {
        EXPECT_EQ(HIWORD(ms), parts[0]);
        EXPECT_EQ(LOWORD(ms), parts[1]);
    }
    for (DWORD ls : {fixed->dwFileVersionLS, fixed->dwProductVersionLS}) {
        EXPECT_EQ(HIWORD(ls), parts[2]);
        EXPECT_EQ(LOWORD(ls), parts[3]);
    }

    EXPECT_EQ(text(L"ProductVersion"), QUORVEL_VERSION);
    EXPECT_EQ(text(L"FileVersion"), QUORVEL_VERSION);
    EXPECT_EQ(text(L"ProductName"), "Quorvel");
    EXPECT_EQ(text(L"OriginalFilename"), "quorvel.exe");
    EXPECT_FALSE(text(L"CompanyName").empty());
    EXPECT_EQ(text(L"FileDescription").rfind("Quorvel", 0), 0u)
        << "Task Manager shows it as the name";
    EXPECT_EQ(text(L"LegalCopyright").rfind("Copyright \xc2\xa9 ", 0), 0u)
        << text(L"LegalCopyright");

    // What Explorer's Properties show, in the test's output.
    for (const wchar_t* name :
         {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription", L"CompanyName",
          L"LegalCopyright", L"OriginalFilename"})
        std::printf("%-18s %s\n", utf8(name).c_str(), text(name).c_str());
}

}  // namespace
