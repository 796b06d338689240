// The program files as Windows shows them, quorvel.exe and the TUIO sender
// shipped beside it: the version resource that Explorer's Properties, the
// installed-apps list and Task Manager read, with the project's one version;
// the icon, with the 256-pixel image Explorer, Start and the taskbar take at
// high DPI; the manifest; the README shipped beside them, whose options are
// the ones quorvel.exe --help prints; and the sender's help, which leaves out
// what this build lacks. Reads build-windows/quorvel.exe and
// quorvel-tuio-send.exe, beside this test, and
// build-windows/generated/README.txt.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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

// The shipped programs, each tested alike.
const wchar_t* const kShippedPrograms[] = {L"quorvel.exe", L"quorvel-tuio-send.exe"};

std::string nameOf(const ::testing::TestParamInfo<const wchar_t*>& info) {
    std::string name;
    for (const char c : utf8(info.param))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class ProgramFile : public ::testing::TestWithParam<const wchar_t*> {
  protected:
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource in " << utf8(GetParam());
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

    const std::wstring exe = besideThisTest(GetParam());
    std::vector<unsigned char> info;
};

TEST_P(ProgramFile, VersionResourceCarriesTheProjectsVersion) {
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
    EXPECT_EQ(text(L"OriginalFilename"), utf8(GetParam()));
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

INSTANTIATE_TEST_SUITE_P(Shipped, ProgramFile, ::testing::ValuesIn(kShippedPrograms), nameOf);

// The program's icon (resource 1, window/win32/resource_ids.h): the group
// Explorer picks an image from, and the 256-pixel image, a PNG, that Windows
// draws at that size.
class ProgramIcon : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(ProgramIcon, HoldsTheElevenImagesAndA256PixelPng) {
    const std::wstring exe = besideThisTest(GetParam());
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* dir =
        static_cast<const unsigned char*>(::LockResource(::LoadResource(module, group)));
    ASSERT_NE(dir, nullptr);
    // GRPICONDIR: reserved, type 1, count; then 14 bytes per image: width,
    // height (0 for 256), colours, reserved, planes, bits, bytes, resource id.
    const auto word = [&](std::size_t at) { return dir[at] | (dir[at + 1] << 8); };
    ASSERT_EQ(word(2), 1);
    const int count = word(4);
    std::vector<std::pair<int, int>> images;
    int pngId = -1;
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = dir + 6 + 14 * i;
        const int size = entry[0] == 0 ? 256 : entry[0];
        images.emplace_back(size, entry[6] | (entry[7] << 8));
        if (size == 256) pngId = entry[12] | (entry[13] << 8);
    }
    const std::vector<std::pair<int, int>> expected = {{48, 4},  {32, 4},  {16, 4},  {48, 8},
                                                       {32, 8},  {24, 8},  {16, 8},  {48, 32},
                                                       {32, 32}, {24, 32}, {16, 32}, {256, 32}};
    EXPECT_EQ(images, expected);

    ASSERT_NE(pngId, -1);
    HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(pngId), RT_ICON);
    ASSERT_NE(image, nullptr);
    const auto* png = static_cast<const char*>(::LockResource(::LoadResource(module, image)));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(std::string(png, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Asked for 256 pixels, Windows makes the icon from that image.
    HICON icon = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 256, 256, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 256);
    for (HBITMAP b : {info.hbmColor, info.hbmMask})
        if (b != nullptr) ::DeleteObject(b);
    ::DestroyIcon(icon);
    ::FreeLibrary(module);

    for (const auto& [size, bits] : images)
        std::printf("icon image %3d x %-3d %2d bits\n", size, size, bits);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProgramIcon, ::testing::ValuesIn(kShippedPrograms), nameOf);

// What the program writes to standard output when started with these
// arguments, CR taken out; its exit code in *status.
std::string outputOf(const std::wstring& program, const std::wstring& arguments, DWORD* status) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return {};
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = nullptr;
    std::wstring line = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(write);
    std::string out;
    if (started) {
        char buf[4096];
        DWORD n = 0;
        while (::ReadFile(read, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
        ::WaitForSingleObject(process.hProcess, 30000);
        ::GetExitCodeProcess(process.hProcess, status);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(read);
    std::string plain;
    for (char c : out)
        if (c != '\r') plain += c;
    return plain;
}

// A resource of quorvel.exe, as bytes; empty when it has none.
std::string resourceOf(const std::wstring& file, LPCWSTR type, int id) {
    HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return {};
    std::string bytes;
    if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type)) {
        HGLOBAL loaded = ::LoadResource(module, found);
        const char* data = static_cast<const char*>(loaded ? ::LockResource(loaded) : nullptr);
        if (data != nullptr) bytes.assign(data, ::SizeofResource(module, found));
    }
    ::FreeLibrary(module);
    return bytes;
}

// The manifest Windows reads before the program runs: the common controls
// of version 6, per-monitor (v2) DPI awareness with the older forms after it,
// the systems it is written for, and no elevation.
class ProgramManifest : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(ProgramManifest, AsksForPerMonitorDpiAwarenessTheSupportedSystemsAndNoElevation) {
    const std::string manifest = resourceOf(besideThisTest(GetParam()), RT_MANIFEST, 1);
    ASSERT_FALSE(manifest.empty()) << "no manifest in " << utf8(GetParam());
    for (const char* needed : {
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
             ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>",
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
         })
        EXPECT_NE(manifest.find(needed), std::string::npos) << needed << "\n" << manifest;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProgramManifest, ::testing::ValuesIn(kShippedPrograms), nameOf);

// The launcher's picture at 48 pixels and its larger source, both PNG.
TEST(ProgramResources, HoldTheLauncherPictureAtFortyEightPixelsAndItsLargerSource) {
    for (const auto& [id, size] : {std::pair{2, 48u}, std::pair{3, 192u}}) {
        const std::string png = resourceOf(besideThisTest(L"quorvel.exe"), RT_RCDATA, id);
        ASSERT_GE(png.size(), 24u) << id;
        EXPECT_EQ(png.compare(1, 3, "PNG"), 0) << id;
        const auto be32 = [&png](std::size_t at) {
            return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
                   (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
                   (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
                   unsigned(static_cast<unsigned char>(png[at + 3]));
        };
        EXPECT_EQ(be32(16), size) << id;  // the IHDR's width
        EXPECT_EQ(be32(20), size) << id;
    }
}

TEST(ShippedReadme, ListsTheOptionsAsHelpPrintsThem) {
    DWORD status = 1;
    const std::string help = outputOf(besideThisTest(L"quorvel.exe"), L"--help", &status);
    EXPECT_EQ(status, 0u);
    const std::size_t options = help.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos) << help;
    const std::string listed = help.substr(options + 10);

    std::ifstream in(besideThisTest(L"generated\\README.txt").c_str(), std::ios::binary);
    ASSERT_TRUE(in) << "no generated README.txt";
    std::ostringstream all;
    all << in.rdbuf();
    const std::string raw = all.str();
    // Every line ends in CR LF, as Notepad of every version reads it.
    std::string readme;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n') {
            EXPECT_TRUE(i > 0 && raw[i - 1] == '\r') << "a bare LF at " << i;
        }
        if (raw[i] != '\r') readme += raw[i];
    }
    const std::string intro = "as quorvel.exe --help lists them:\n\n";
    const std::size_t at = readme.find(intro);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(readme.substr(at + intro.size(), listed.size()), listed);
    EXPECT_EQ(readme.find("not read yet"), std::string::npos);
}

// The sender's help names only what this build can do: the record and
// replay options of the Linux build are left out, and one line says where
// they are; the rest is the Linux build's help.
TEST(SenderHelp, LeavesRecordAndReplayOutWithOneLineSayingWhereTheyAre) {
    DWORD status = 1;
    const std::string help = outputOf(besideThisTest(L"quorvel-tuio-send.exe"), L"--help", &status);
    EXPECT_EQ(status, 0u);
    for (const char* kept : {"Usage: quorvel-tuio-send [OPTIONS]", "--script FILE", "--fingers N",
                             "--tuio2", "Script format", "e.g. frame 1:0.5,0.5"})
        EXPECT_NE(help.find(kept), std::string::npos) << kept << "\n" << help;
    for (const char* left : {"--record FILE", "--replay FILE", "--forward", "--speed", "--loop",
                             "--keep-gaps", "--keep-fseq", "--to HOST", "pcapng"})
        EXPECT_EQ(help.find(left), std::string::npos) << left << "\n" << help;
    std::vector<std::string> naming;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        if (line.find("--record") != std::string::npos ||
            line.find("--replay") != std::string::npos)
            naming.push_back(line);
    ASSERT_EQ(naming.size(), 1u) << help;
    EXPECT_NE(naming[0].find("Linux build"), std::string::npos) << naming[0];
}

}  // namespace
