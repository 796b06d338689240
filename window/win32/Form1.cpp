#include "window/win32/Form1.h"

// After windows.h (Form1.h), whose types they use.
#include <commctrl.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlwapi.h>
// After objidl.h: GDI+ takes IStream from it.
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/AppContainer.h"
#include "platform/output.h"
#include "window/display_text.h"
#include "window/single_copy.h"
#include "window/win32/copy_claim.h"
#include "window/win32/dpi.h"
#include "window/win32/resource_ids.h"
#include "window/win32/wide_text.h"
#include "window/window_texts.h"

namespace tables = window_tables;
namespace texts = window_texts;
using display_text::fromAscii;
using win32_text::windowText;

namespace {

const wchar_t kWindowClass[] = L"Form1";
const wchar_t kPanelClass[] = L"QuorvelPanel";

// Messages of our own: the tray icon's mouse events, putting collected log
// text into the log once the loop is back, and a new count of the browser's
// processes (in wParam) from the counting thread.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kFlushLogMessage = WM_APP + 2;
constexpr UINT kChromeCountMessage = WM_APP + 3;

// Keeps the service tick going while a loop of the system's own (moving the
// window, a menu) holds the thread and run() cannot wait on its handles.
constexpr UINT_PTR kModalTickTimer = 2;
constexpr UINT kModalTickMs = 10;
// Puts collected log text into the log when the last insertion was recent.
constexpr UINT_PTR kFlushLogTimer = 3;
constexpr DWORD kLogFlushMs = 50;

// How long a balloon is asked to stay up; Windows keeps it for its own
// minimum whatever is asked.
constexpr UINT kBalloonMs = 5000;

// The design's font: Microsoft Sans Serif at 8.25 points, with a cell of
// 6 x 13 pixels at 96 DPI. Tahoma is the closest where it is missing (Wine
// has Tahoma).
const wchar_t* const kFontFaces[] = {L"Microsoft Sans Serif", L"Tahoma"};
constexpr double kFontPoints = 8.25;
constexpr double kDesignCellWidth = 6.0;
constexpr double kDesignCellHeight = 13.0;

Form1* gWindow = nullptr;

std::wstring wide(const char* text) {
    return win32_text::fromBytes(text);
}

std::wstring wide(const std::u16string& text) {
    return win32_text::wide(text);
}

void copyBounded(wchar_t* to, std::size_t size, const std::wstring& from) {
    ::lstrcpynW(to, from.c_str(), static_cast<int>(size));
}

HFONT createFont(const wchar_t* face, double points, bool bold, int dpi) {
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    copyBounded(lf.lfFaceName, LF_FACESIZE, face);
    return ::CreateFontIndirectW(&lf);
}

// The face a font really got, after the system's substitutions.
std::wstring faceOf(HFONT font) {
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return face;
}

SIZE measureText(HWND w, HFONT font, const std::wstring& text) {
    HDC dc = ::GetDC(w);
    HGDIOBJ old = ::SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    const std::wstring shown = text.empty() ? std::wstring(L" ") : text;
    ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &r,
                DT_CALCRECT | DT_NOPREFIX | DT_LEFT);
    ::SelectObject(dc, old);
    ::ReleaseDC(w, dc);
    SIZE s{r.right - r.left, r.bottom - r.top};
    if (text.empty()) s.cx = 0;
    return s;
}

}  // namespace

// --- construction ------------------------------------------------------------

Form1::Form1(HINSTANCE instance) : myInstance(instance) {
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    ::InitCommonControlsEx(&common);

    myControlBrush = ::GetSysColorBrush(COLOR_BTNFACE);
    myIconLarge = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(QUORVEL_ICON),
                                                  IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                  ::GetSystemMetrics(SM_CYICON), 0));
    myIconSmall = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(QUORVEL_ICON),
                                                  IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON), 0));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hIcon = myIconLarge;
    wc.hIconSm = myIconSmall;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    ::RegisterClassExW(&wc);
    wc.lpfnWndProc = panelProc;
    wc.hIcon = nullptr;
    wc.hIconSm = nullptr;
    wc.lpszClassName = kPanelClass;
    ::RegisterClassExW(&wc);

    gWindow = this;
    // A constructor that throws runs no destructor: what was made so far is
    // released here, and the one-window pointer never outlives the window.
    try {
        create(instance);
    } catch (...) {
        release();
        throw;
    }
}

void Form1::create(HINSTANCE instance) {
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    myWindow = ::CreateWindowExW(0, kWindowClass, wide(tables::kWindow.title).c_str(), style,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance,
                                 nullptr);
    if (myWindow == nullptr) {
        char why[96];
        std::snprintf(why, sizeof why, "the window could not be created (error %lu)",
                      ::GetLastError());
        throw std::runtime_error(why);
    }

    // Explorer restarts (after a crash, an update, a user's restart of it)
    // lose every notification-area icon; only this message tells. A program
    // started elevated (from the installer's last page) gets it only when it
    // lets it through.
    myTaskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (myTaskbarCreated != 0)
        ::ChangeWindowMessageFilterEx(myWindow, myTaskbarCreated, MSGFLT_ALLOW, nullptr);

    myDpi = win32_dpi::of(myWindow);
    sizeForDpi(myDpi, nullptr);
    buildFromTables();
    loadLauncherImage();
    // Inside the screen it opened on, whatever its size.
    keepInWorkArea();

    myToolTip = wide(texts::kTrayTitle);
    // Attached only now, after every initial state: ticking "Automatic mode"
    // while building must not run its handler.
    myHandlersAttached = true;
    // A count that changed reaches the watcher on this thread, as a message
    // (the watcher's clock runs on the counting thread); the counting thread
    // ends before the window goes (WM_DESTROY), so nothing is posted to a
    // handle that may name another window by then.
    HWND to = myWindow;
    startChromeCount(
        [to](int32_t n) { ::PostMessageW(to, kChromeCountMessage, static_cast<WPARAM>(n), 0); });
    ticks().attach(myTickLoop);

    Form1Instance::setTheInstance(this);
    // myChromeInstances (999) and myChromeLocation ("") start in the launcher.
}

Form1::~Form1() {
    release();
}

void Form1::release() {
    // Released without being closed: no loop is left to end.
    myReleasing = true;
    stopChromeCount();
    if (myWindow != nullptr) ::DestroyWindow(myWindow);
    if (Form1Instance::theInstance() == this) Form1Instance::setTheInstance(nullptr);
    if (gWindow == this) gWindow = nullptr;
    ticks().stop();
    myTickLoop.stop();
    for (auto& [hwnd, brush] : myStatusBrushes) ::DeleteObject(brush);
    for (HFONT f : {myFont, myCaptionFont, myOldFonts[0], myOldFonts[1]})
        if (f != nullptr) ::DeleteObject(f);
    for (HICON i : {myIconLarge, myIconSmall, myLauncherImage})
        if (i != nullptr) ::DestroyIcon(i);
    myStatusBrushes.clear();
    myFont = myCaptionFont = myOldFonts[0] = myOldFonts[1] = nullptr;
    myIconLarge = myIconSmall = myLauncherImage = nullptr;
    ::UnregisterClassW(kPanelClass, myInstance);
    ::UnregisterClassW(kWindowClass, myInstance);
}

void Form1::createFonts(int dpi) {
    // The fonts in use stay until the controls have the new ones.
    myFont = nullptr;
    myCaptionFont = nullptr;
    for (const wchar_t* face : kFontFaces) {
        HFONT f = createFont(face, kFontPoints, false, dpi);
        if (f != nullptr && ::lstrcmpiW(faceOf(f).c_str(), face) == 0) {
            myFont = f;
            break;
        }
        if (f != nullptr) ::DeleteObject(f);
    }
    if (myFont == nullptr) {
        // Whatever the system gives for the first face.
        myFont = createFont(kFontFaces[0], kFontPoints, false, dpi);
    }
    // The launcher's caption has a font of its own in the table.
    for (const tables::Region& region : tables::kRegions)
        for (const tables::Control& row : region)
            if (row.font != nullptr && myCaptionFont == nullptr) {
                const std::wstring face = wide(row.font->family);
                myCaptionFont = createFont(face.c_str(), row.font->points, row.font->bold, dpi);
            }
    // The cell of the font in use: the average width of the 52 Latin
    // letters and the line height, against the design's 6 x 13. The DPI is
    // in the font's pixel size already.
    HDC dc = ::GetDC(myWindow);
    HGDIOBJ old = ::SelectObject(dc, myFont);
    const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, letters, 52, &extent);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(myWindow, dc);
    mySx = std::max(0.5, (extent.cx / 52.0) / kDesignCellWidth);
    mySy = std::max(0.5, tm.tmHeight / kDesignCellHeight);
}

void Form1::sizeForDpi(int dpi, const RECT* suggested) {
    HFONT oldFont = myFont;
    HFONT oldCaption = myCaptionFont;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(myWindow, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(myWindow, GWL_EXSTYLE));
    RECT at{};
    if (suggested != nullptr)
        at = *suggested;
    else
        ::GetWindowRect(myWindow, &at);
    const RECT work = win32_dpi::workAreaNear(at);
    const LONG workWidth = work.right - work.left;
    const LONG workHeight = work.bottom - work.top;
    // The design's client area, scaled to the font at the screen's DPI; on
    // a screen too small for that, the fonts and with them everything else
    // are made as much smaller as it takes to fit its work area.
    myFontDpi = dpi;
    RECT outer{};
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A try that did not fit leaves fonts no control has yet.
        if (attempt > 0)
            for (HFONT f : {myFont, myCaptionFont})
                if (f != nullptr) ::DeleteObject(f);
        createFonts(myFontDpi);
        outer =
            win32_dpi::outerFor(static_cast<int>(std::lround(tables::kWindow.clientWidth * mySx)),
                                static_cast<int>(std::lround(tables::kWindow.clientHeight * mySy)),
                                style, exStyle, dpi);
        const LONG width = outer.right - outer.left;
        const LONG height = outer.bottom - outer.top;
        if (workWidth <= 0 || workHeight <= 0 || (width <= workWidth && height <= workHeight))
            break;
        const double fit = std::min(double(workWidth) / width, double(workHeight) / height);
        const int smaller = static_cast<int>(std::floor(myFontDpi * fit));
        if (smaller >= myFontDpi || smaller < win32_dpi::kDesignDpi / 2) break;
        myFontDpi = smaller;
    }
    myDpi = dpi;
    // The frame cannot be dragged: this is the window's one size.
    ::SetWindowPos(myWindow, nullptr, at.left, at.top, outer.right - outer.left,
                   outer.bottom - outer.top,
                   (suggested != nullptr ? 0u : UINT{SWP_NOMOVE}) | SWP_NOZORDER | SWP_NOACTIVATE);
    myOldFonts[0] = oldFont;
    myOldFonts[1] = oldCaption;
}

void Form1::dpiChanged(int dpi, const RECT& suggested) {
    sizeForDpi(dpi, &suggested);
    // Every control again, with the new fonts, at the new scale.
    for (const tables::Region& region : tables::kRegions)
        for (const tables::Control& row : region) {
            HWND w = myControls.at(row.name);
            HFONT font = row.font != nullptr ? myCaptionFont : myFont;
            ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            placeControl(row, w);
        }
    for (HFONT& old : myOldFonts) {
        if (old != nullptr) ::DeleteObject(old);
        old = nullptr;
    }
    loadLauncherImage();
    keepInWorkArea();
    ::InvalidateRect(myWindow, nullptr, TRUE);
}

void Form1::keepInWorkArea() {
    RECT r{};
    ::GetWindowRect(myWindow, &r);
    const RECT work = win32_dpi::workAreaNear(r);
    const LONG width = r.right - r.left, height = r.bottom - r.top;
    LONG left = std::max(work.left, std::min(r.left, work.right - width));
    LONG top = std::max(work.top, std::min(r.top, work.bottom - height));
    if (left != r.left || top != r.top)
        ::SetWindowPos(myWindow, nullptr, left, top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form1::buildFromTables() {
    // Front to back, each control placed behind the one made before it; the
    // window's region comes first, so each panel exists before its own.
    for (const tables::Region& region : tables::kRegions) {
        HWND parent = std::strcmp(region.parent, tables::kWindow.name) == 0
                          ? myWindow
                          : myControls.at(region.parent);
        HWND previous = HWND_TOP;
        for (const tables::Control& row : region) {
            HWND w = createControl(row, parent);
            if (w == nullptr)
                throw std::runtime_error(std::string("could not create control ") + row.name);
            placeControl(row, w);
            ::SetWindowPos(w, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = w;
            myControls[row.name] = w;
        }
    }

    // Keyboard order, as the tables give it.
    for (const tables::Control* row : tables::tabOrder(tables::kWindow.name))
        myTabOrder.push_back(myControls.at(row->name));

    bindControls();
    // The basic view at start: what its panel covers is hidden.
    applyView();
}

HWND Form1::createControl(const tables::Control& row, HWND parent) {
    using tables::Kind;
    const std::wstring text = wide(row.text);
    const wchar_t* cls = L"STATIC";
    std::wstring shown = text;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    switch (row.kind) {
        case Kind::label:
            // No prefix characters: a label may show a path or other outside
            // text, whose "&" must stay as it is.
            style |= SS_LEFT | SS_NOPREFIX;
            break;
        case Kind::linkLabel:
            cls = WC_LINK;
            shown = L"<a>" + text + L"</a>";
            style |= WS_TABSTOP;
            break;
        case Kind::button:
            cls = L"BUTTON";
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            if (row.image != nullptr) style |= BS_ICON;
            break;
        case Kind::checkBox:
            cls = L"BUTTON";
            style |= WS_TABSTOP | BS_AUTOCHECKBOX;
            break;
        case Kind::textBox:
            cls = L"EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case Kind::multiLineTextBox:
            cls = L"EDIT";
            // A vertical scroll bar only, so long lines wrap.
            style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case Kind::panel:
            cls = kPanelClass;
            shown.clear();
            style |= WS_CLIPCHILDREN;
            if (row.border) style |= WS_BORDER;
            break;
    }
    HWND w = ::CreateWindowExW(exStyle, cls, shown.c_str(), style, 0, 0, 10, 10, parent, nullptr,
                               myInstance, nullptr);
    if (w == nullptr) return nullptr;
    HFONT font = row.font != nullptr ? myCaptionFont : myFont;
    ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (row.kind == Kind::checkBox && row.state == tables::State::checked)
        ::SendMessageW(w, BM_SETCHECK, BST_CHECKED, 0);
    if (row.kind == Kind::multiLineTextBox) {
        // The log is bounded by trimLog, not by the control's default limit
        // of 32 KB.
        ::SendMessageW(w, EM_SETLIMITTEXT, 0, 0);
    }
    if (row.state == tables::State::disabled) ::EnableWindow(w, FALSE);
    return w;
}

void Form1::placeControl(const tables::Control& row, HWND w) {
    // Edges are scaled rather than sizes, so controls that touch or line up
    // in the design still do after rounding.
    const int left = static_cast<int>(std::lround(row.rect.x * mySx));
    const int top = static_cast<int>(std::lround(row.rect.y * mySy));
    int width = static_cast<int>(std::lround((row.rect.x + row.rect.width) * mySx)) - left;
    int height = static_cast<int>(std::lround((row.rect.y + row.rect.height) * mySy)) - top;
    if (row.size == tables::Size::autoSize) {
        HFONT font = row.font != nullptr ? myCaptionFont : myFont;
        // The text it shows now (a status label's changes); a link's without
        // its markup.
        const SIZE text = measureText(
            w, font, row.kind == tables::Kind::linkLabel ? wide(row.text) : windowText(w));
        width = text.cx + 1;
        height = text.cy;
        if (row.kind == tables::Kind::checkBox) {
            // The box, a gap, the text.
            width = text.cx + static_cast<int>(std::lround(19 * mySx));
            height = std::max(height, static_cast<int>(std::lround(row.rect.height * mySy)));
        }
    } else if (row.kind == tables::Kind::textBox) {
        // A single-line box takes the design width and the height its font needs.
        TEXTMETRICW tm{};
        HDC dc = ::GetDC(w);
        HGDIOBJ old = ::SelectObject(dc, myFont);
        ::GetTextMetricsW(dc, &tm);
        ::SelectObject(dc, old);
        ::ReleaseDC(w, dc);
        height = std::max(height, static_cast<int>(tm.tmHeight) + 7);
    }
    ::MoveWindow(w, left, top, width, height, FALSE);
}

HWND Form1::control(const char* name) const {
    const auto found = myControls.find(name);
    return found != myControls.end() ? found->second : nullptr;
}

void Form1::bindControls() {
    struct Field {
        HWND& field;
        const char* name;
    };
    const Field fields[] = {
        {advancedButton, "advancedButton"},
        {chromeLocationLabel, "chromeLocationLabel"},
        {control_hide_panel, "control_hide_panel"},
        {automatic_check_box, "automatic_check_box"},
        {log_traffic_check_box, "log_traffic_check_box"},
        {status_label, "status_label"},
        {textBox1, "textBox1"},
        {close_server_button, "close_server_button"},
        {listen_button, "listen_button"},
        {messageArea, "messageArea"},
        {panel1, "panel1"},
        {server_port_textbox, "server_port_textbox"},
        {tuioStatusLabel, "tuioStatusLabel"},
        {disconnect_button, "disconnect_button"},
        {connect_button, "connect_button"},
        {tuio_port_textbox, "tuio_port_textbox"},
        {linkLabel1, "linkLabel1"},
        {troubleshooting_link_label, "troubleshooting_link_label"},
        {basic_mode_tuio_status, "basic_mode_tuio_status"},
        {basic_mode_websock_status, "basic_mode_websock_status"},
        {chromeLaunchButton, "chromeLaunchButton"},
    };
    for (const Field& f : fields) {
        f.field = control(f.name);
        // A field whose row is missing is a fault of the tables.
        if (f.field == nullptr) throw std::logic_error(std::string("no control: ") + f.name);
    }
    for (HWND label :
         {status_label, basic_mode_websock_status, tuioStatusLabel, basic_mode_tuio_status})
        myStatusColors[label] = CLR_INVALID;
    ::SetWindowSubclass(textBox1, forceSendProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

// The launcher's picture is a PNG with alpha; GDI+ turns it into an icon,
// which the button draws centred with its transparency. It is 48 pixels at
// 96 DPI and as many more as the fonts' DPI asks: at 96 the 48-pixel source
// as it is, above that the 192-pixel one scaled down, never one scaled up.
void Form1::loadLauncherImage() {
    const int size = std::max(16, static_cast<int>(std::lround(48.0 * myFontDpi / 96.0)));
    const bool exact = size == 48;
    HRSRC found = ::FindResourceW(
        myInstance, MAKEINTRESOURCEW(exact ? QUORVEL_LAUNCHER_IMAGE : QUORVEL_LAUNCHER_IMAGE_LARGE),
        reinterpret_cast<LPCWSTR>(RT_RCDATA));
    if (found == nullptr) return;
    HGLOBAL loaded = ::LoadResource(myInstance, found);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    const DWORD bytesSize = ::SizeofResource(myInstance, found);
    if (bytes == nullptr || bytesSize == 0) return;

    using namespace Gdiplus::DllExports;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return;
    HICON icon = nullptr;
    IStream* stream = ::SHCreateMemStream(static_cast<const BYTE*>(bytes), bytesSize);
    if (stream != nullptr) {
        Gdiplus::GpBitmap* source = nullptr;
        if (GdipCreateBitmapFromStream(stream, &source) == Gdiplus::Ok) {
            Gdiplus::GpBitmap* sized = nullptr;
            Gdiplus::GpGraphics* g = nullptr;
            if (exact) {
                GdipCreateHICONFromBitmap(source, &icon);
            } else if (GdipCreateBitmapFromScan0(size, size, 0, PixelFormat32bppARGB, nullptr,
                                                 &sized) == Gdiplus::Ok &&
                       GdipGetImageGraphicsContext(sized, &g) == Gdiplus::Ok) {
                GdipSetInterpolationMode(g, Gdiplus::InterpolationModeHighQualityBicubic);
                GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHighQuality);
                if (GdipDrawImageRectI(g, source, 0, 0, size, size) == Gdiplus::Ok)
                    GdipCreateHICONFromBitmap(sized, &icon);
            }
            if (g != nullptr) GdipDeleteGraphics(g);
            if (sized != nullptr) GdipDisposeImage(sized);
            GdipDisposeImage(source);
        }
        stream->Release();
    }
    Gdiplus::GdiplusShutdown(token);
    if (icon == nullptr) return;
    ::SendMessageW(chromeLaunchButton, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    if (myLauncherImage != nullptr) ::DestroyIcon(myLauncherImage);
    myLauncherImage = icon;
    myLauncherImageSize = size;
}

// --- lifecycle and the loop ----------------------------------------------------

void Form1::show(int showCommand) {
    // The load handler runs once, just before the window first appears.
    loadOnce();
    ::ShowWindow(myWindow, showCommand);
    ::UpdateWindow(myWindow);
}

bool Form1::runPending() {
    // The tick's handles first, then the window's messages: a busy stream of
    // touch frames cannot hold back the messages, nor they the frames.
    myTickLoop.serviceEvents();
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            myClosed = true;
            return false;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB &&
            (msg.hwnd == myWindow || ::IsChild(myWindow, msg.hwnd))) {
            moveFocus(::GetKeyState(VK_SHIFT) >= 0);
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return !myClosed;
}

int Form1::run() {
    while (!myClosed) {
        HANDLE handles[TickLoop::kMaxHandles];
        TickSchedule::Wake wakes[TickLoop::kMaxHandles];
        const DWORD count = myTickLoop.handles(handles, wakes);
        // Sleeps until a message, the wake-up, a socket or timer1 is due; a
        // tick due at once does not wait for timer1 to say so.
        ::MsgWaitForMultipleObjectsEx(count, handles, myTickLoop.timeout(), QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
        if (!runPending()) break;
    }
    return 0;
}

// --- the window's messages ---------------------------------------------------

LRESULT CALLBACK Form1::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window's messages go to the one Form1; those that come while
    // CreateWindowExW has not yet returned name its handle first.
    if (gWindow != nullptr &&
        (gWindow->myWindow == hwnd || (gWindow->myWindow == nullptr && !gWindow->myClosed))) {
        if (gWindow->myWindow == nullptr) gWindow->myWindow = hwnd;
        return gWindow->handleMessage(message, wParam, lParam);
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// A panel hands what its controls tell their parent on to the window.
LRESULT CALLBACK Form1::panelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
            return ::SendMessageW(::GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
        default:
            return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK Form1::forceSendProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR data) {
    Form1* self = reinterpret_cast<Form1*>(data);
    switch (message) {
        case WM_KEYDOWN:
            if (self->forceSendKeyDown(wParam)) return 0;
            break;
        case WM_CHAR:
            // The character of Enter is suppressed too: no beep, nothing typed.
            if (wParam == L'\r' || wParam == L'\n') return 0;
            break;
        case WM_KEYUP:
            if (self->forceSendKeyUp(wParam)) return 0;
            break;
        default:
            break;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT Form1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A registered message has no fixed number to switch on.
    if (message == myTaskbarCreated && myTaskbarCreated != 0) {
        notificationAreaCreated();
        return 0;
    }
    if (message == CopyClaim::showMessage() && message != 0) {
        bringToFront();
        return CopyClaim::kShown;
    }
    switch (message) {
        case WM_COMMAND:
            if (lParam != 0) {
                onCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            } else if (HIWORD(wParam) == 0 && LOWORD(wParam) >= kTrayMenuFirstId &&
                       LOWORD(wParam) < kTrayMenuFirstId + tray_menu::kItemCount) {
                trayCommand(tray_menu::kItems[LOWORD(wParam) - kTrayMenuFirstId].command);
            } else if (HIWORD(wParam) == 0 && LOWORD(wParam) == kOpenLogFolderId) {
                openLogFolder();
            }
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code == NM_CLICK || header->code == NM_RETURN)
                onLinkClicked(header->hwndFrom);
            return 0;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            HWND from = reinterpret_cast<HWND>(lParam);
            const auto colour = myStatusColors.find(from);
            if (colour != myStatusColors.end() && colour->second != CLR_INVALID) {
                ::SetBkColor(dc, colour->second);
                return reinterpret_cast<LRESULT>(myStatusBrushes.at(from));
            }
            ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(myControlBrush);
        }
        case WM_TIMER:
            if (wParam == kFlushLogTimer) {
                ::KillTimer(myWindow, kFlushLogTimer);
                myFlushPosted = false;
                flushLog();
            } else if (wParam == kModalTickTimer) {
                // A system loop holds the thread: what run() would wait for
                // is looked at here.
                myTickLoop.serviceEvents();
            }
            return 0;
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
            if (myModalLoops++ == 0) ::SetTimer(myWindow, kModalTickTimer, kModalTickMs, nullptr);
            return ::DefWindowProcW(myWindow, message, wParam, lParam);
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            if (myModalLoops > 0 && --myModalLoops == 0) ::KillTimer(myWindow, kModalTickTimer);
            return ::DefWindowProcW(myWindow, message, wParam, lParam);
        case WM_DPICHANGED:
            dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case kChromeCountMessage:
            chromeCounted(static_cast<int32_t>(wParam));
            return 0;
        case WM_SIZE:
            appResize(wParam);
            return 0;
        case kTrayMessage:
            switch (LOWORD(lParam)) {
                case WM_LBUTTONDBLCLK:
                case WM_RBUTTONDBLCLK:
                case WM_MBUTTONDBLCLK:
                // A click shows the window as the menu's Show does.
                case WM_LBUTTONUP:
                    trayIconClicked();
                    break;
                case WM_RBUTTONUP:
                    showTrayMenu();
                    break;
                default:
                    break;
            }
            return 0;
        case kFlushLogMessage:
            myFlushPosted = false;
            flushLog();
            return 0;
        case WM_DESTROY:
            // The counting thread first: it posts to this handle.
            stopChromeCount();
            showTrayIcon(false);
            ::KillTimer(myWindow, kModalTickTimer);
            ::KillTimer(myWindow, kFlushLogTimer);
            ticks().stop();
            myTickLoop.stop();
            myWindow = nullptr;
            myClosed = true;
            if (!myReleasing) ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(myWindow, message, wParam, lParam);
    }
}

void Form1::onCommand(HWND from, WORD code) {
    if (!myHandlersAttached) return;
    if (code != BN_CLICKED) return;
    if (from == advancedButton) {
        advancedButton_Click();
    } else if (from == automatic_check_box) {
        autoModeCheckChange(::SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED);
    } else if (from == log_traffic_check_box) {
        logTUIOTraffic(::SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED);
    } else if (from == close_server_button) {
        closeServerButtonClick();
    } else if (from == listen_button) {
        listenButtonClick();
    } else if (from == disconnect_button) {
        discoTuioButtonClick();
    } else if (from == connect_button) {
        connect_to_tuio_button_click();
    } else if (from == chromeLaunchButton) {
        launcher.chromeLaunchButton_Click();
    }
}

void Form1::onLinkClicked(HWND from) {
    if (!myHandlersAttached) return;
    if (from == linkLabel1)
        launcher.linkLabel1_LinkClicked();
    else if (from == troubleshooting_link_label)
        launcher.troubleshooting_link_label_LinkClicked();
}

void Form1::moveFocus(bool forward) {
    if (myTabOrder.empty()) return;
    HWND focus = ::GetFocus();
    std::size_t at = myTabOrder.size();
    for (std::size_t i = 0; i < myTabOrder.size(); ++i)
        if (myTabOrder[i] == focus) at = i;
    const std::size_t n = myTabOrder.size();
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t i = at == n ? (forward ? step - 1 : n - step)
                                      : (forward ? (at + step) % n : (at + n - step % n) % n);
        HWND w = myTabOrder[i];
        if (::IsWindowVisible(w) && ::IsWindowEnabled(w)) {
            ::SetFocus(w);
            if (w == textBox1 || w == server_port_textbox || w == tuio_port_textbox)
                ::SendMessageW(w, EM_SETSEL, 0, -1);
            return;
        }
    }
}

// --- the message log -----------------------------------------------------------

namespace {

// The log's box as the message log fills and trims it: an edit control whose
// lines end in CR LF. Its text is read once, when lines are first counted.
class EditLog : public LogBox {
  public:
    explicit EditLog(HWND box) : box_(box) {}
    std::size_t characters() override {
        return static_cast<std::size_t>(::GetWindowTextLengthW(box_));
    }
    std::size_t lineBreakLength() override { return 2; }
    std::size_t lines() override {
        std::size_t n = 1;
        for (std::size_t at = text().find(L"\r\n"); at != std::wstring::npos;
             at = text_.find(L"\r\n", at + 2))
            ++n;
        return n;
    }
    std::size_t lineStart(std::size_t n) override {
        std::size_t at = 0;
        for (std::size_t line = 0; line < n; ++line) {
            at = text().find(L"\r\n", at);
            if (at == std::wstring::npos) return text_.size();
            at += 2;
        }
        return at;
    }
    std::optional<std::size_t> lineStartFrom(std::size_t at) override {
        if (at >= 2 && text().compare(at - 2, 2, L"\r\n") == 0) return at;
        const std::size_t next = text().find(L"\r\n", at);
        if (next == std::wstring::npos) return std::nullopt;
        return next + 2;
    }
    void replaceAll(const std::u16string& text) override {
        ::SetWindowTextW(box_, wide(text).c_str());
        read_ = false;
    }
    void append(const std::u16string& text) override {
        const LRESULT end = ::GetWindowTextLengthW(box_);
        ::SendMessageW(box_, EM_SETSEL, end, end);
        ::SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide(text).c_str()));
        read_ = false;
    }
    void replaceFront(std::size_t end, const std::u16string& line) override {
        const std::wstring top = wide(line) + L"\r\n";
        ::SendMessageW(box_, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(box_, EM_SETSEL, 0, static_cast<LPARAM>(end));
        ::SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(top.c_str()));
        ::SendMessageW(box_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(box_, nullptr, TRUE);
        read_ = false;
    }
    void showEnd() override {
        const LRESULT end = ::GetWindowTextLengthW(box_);
        ::SendMessageW(box_, EM_SETSEL, end, end);
        ::SendMessageW(box_, EM_SCROLLCARET, 0, 0);
    }

  private:
    const std::wstring& text() {
        if (!read_) text_ = windowText(box_);
        read_ = true;
        return text_;
    }
    HWND box_;
    std::wstring text_;
    bool read_ = false;
};

}  // namespace

bool Form1::askForLogFlush() {
    if (myFlushPosted) return true;
    if (myWindow == nullptr) return false;
    // A large log makes each insertion cost milliseconds (the control lays
    // out its text again), so insertions come at most every kLogFlushMs: a
    // busy traffic log then takes a bounded share of the thread.
    const DWORD since = ::GetTickCount() - myLastFlush;
    if (since >= kLogFlushMs)
        myFlushPosted = ::PostMessageW(myWindow, kFlushLogMessage, 0, 0) != FALSE;
    else
        myFlushPosted = ::SetTimer(myWindow, kFlushLogTimer, kLogFlushMs - since, nullptr) != 0;
    return myFlushPosted;
}

void Form1::flushLog() {
    if (messageArea == nullptr) return;
    EditLog box(messageArea);
    const bool inserting = !messageLog().pending().empty();
    flushLogInto(box);
    if (inserting) myLastFlush = ::GetTickCount();
}

std::u16string Form1::logBoxText() {
    return win32_text::u16(windowText(messageArea));
}

std::wstring Form1::logText() const {
    return windowText(messageArea) + wide(messageLog().pending());
}

void Form1::mirrorLogTo(HANDLE out) {
    copyLogTo([out](const std::string& line) { return platform::output::writeFully(out, line); });
}

// --- status labels, buttons, boxes and panels ----------------------------------

HWND Form1::controlNamed(const char* name) const {
    HWND w = control(name);
    if (w == nullptr) throw std::logic_error(std::string("no control: ") + name);
    return w;
}

void Form1::showLabelText(const char* label, const std::u16string& text) {
    setAutoText(controlNamed(label), wide(text));
}

void Form1::setControlText(const char* name, const std::u16string& text) {
    ::SetWindowTextW(controlNamed(name), wide(text).c_str());
}

std::string Form1::boxText(const char* box) {
    return win32_text::toUtf8(windowText(controlNamed(box)));
}

void Form1::enableControl(const char* name, bool enabled) {
    ::EnableWindow(controlNamed(name), enabled);
}

bool Form1::isChecked(const char* checkBox) {
    return ::SendMessageW(controlNamed(checkBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Form1::setChecked(const char* checkBox, bool checked) {
    ::SendMessageW(controlNamed(checkBox), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Form1::panelShown(const char* panel) {
    return (::GetWindowLongW(controlNamed(panel), GWL_STYLE) & WS_VISIBLE) != 0;
}

void Form1::showPanel(const char* panel, bool shown) {
    ::ShowWindow(controlNamed(panel), shown ? SW_SHOW : SW_HIDE);
}

void Form1::showControl(const char* name, bool shown) {
    HWND w = controlNamed(name);
    // Hidden with the keyboard focus, the control would still take keys:
    // the focus moves on first.
    if (!shown && (::GetFocus() == w || ::IsChild(w, ::GetFocus()))) moveFocus(true);
    ::ShowWindow(w, shown ? SW_SHOWNA : SW_HIDE);
}

void Form1::setAutoText(HWND w, const std::wstring& text) {
    // An auto-sized label keeps its corner and takes the size of its text.
    ::SetWindowTextW(w, text.c_str());
    const SIZE s = measureText(w, myFont, text);
    ::SetWindowPos(w, nullptr, 0, 0, s.cx + 1, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(w, nullptr, TRUE);
}

void Form1::paintLabel(const char* name, const StatusColour& colour) {
    // "Control" is the system's control colour, what the labels show at start.
    const COLORREF rgb =
        colour.control ? ::GetSysColor(COLOR_BTNFACE) : RGB(colour.r, colour.g, colour.b);
    HWND label = controlNamed(name);
    auto brush = myStatusBrushes.find(label);
    if (brush != myStatusBrushes.end()) ::DeleteObject(brush->second);
    myStatusBrushes[label] = ::CreateSolidBrush(rgb);
    myStatusColors[label] = rgb;
    ::InvalidateRect(label, nullptr, TRUE);
}

COLORREF Form1::statusColor(const char* name) const {
    const auto found = myStatusColors.find(control(name));
    if (found == myStatusColors.end()) return CLR_INVALID;
    return found->second != CLR_INVALID ? found->second : ::GetSysColor(COLOR_BTNFACE);
}

bool Form1::showTrayIcon(bool shown) {
    if (shown == myTrayIconShown) return true;
    if (myWindow == nullptr) return false;
    myTray = NOTIFYICONDATAW{};
    myTray.cbSize = sizeof myTray;
    myTray.hWnd = myWindow;
    myTray.uID = kTrayIconId;
    if (!shown) {
        ::Shell_NotifyIconW(NIM_DELETE, &myTray);
        myTrayIconShown = false;
        return true;
    }
    myTray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    myTray.uCallbackMessage = kTrayMessage;
    myTray.hIcon = myIconSmall;
    copyBounded(myTray.szTip, std::size(myTray.szTip), myToolTip);
    myTrayIconShown = ::Shell_NotifyIconW(NIM_ADD, &myTray) != FALSE;
    return myTrayIconShown;
}

void Form1::notificationAreaCreated() {
    if (!myTrayIconShown) return;
    // Removed first: Windows also sends the message when the icons were
    // kept (a change of the screen's scaling), and adding an icon that is
    // still there fails.
    ::Shell_NotifyIconW(NIM_DELETE, &myTray);
    myTrayIconShown = false;
    if (showTrayIcon(true)) return;
    // No notification area any more: the window hidden in it would have no
    // way back, so it becomes an ordinary minimised window.
    if (myWindow != nullptr && !::IsWindowVisible(myWindow))
        ::ShowWindow(myWindow, SW_SHOWMINNOACTIVE);
}

void Form1::showBalloon(const std::u16string& title, const std::u16string& text) {
    if (!myTrayIconShown) return;
    myTray.uFlags = NIF_INFO;
    copyBounded(myTray.szInfoTitle, std::size(myTray.szInfoTitle), wide(title));
    copyBounded(myTray.szInfo, std::size(myTray.szInfo), wide(text));
    myTray.uTimeout = kBalloonMs;
    myTray.dwInfoFlags = NIIF_NONE;
    ::Shell_NotifyIconW(NIM_MODIFY, &myTray);
}

void Form1::setTrayToolTip(const std::u16string& text) {
    myToolTip = wide(text);
    if (myTrayIconShown) {
        myTray.uFlags = NIF_TIP;
        copyBounded(myTray.szTip, std::size(myTray.szTip), myToolTip);
        ::Shell_NotifyIconW(NIM_MODIFY, &myTray);
    }
}

bool Form1::windowMinimised() {
    return myWindow != nullptr && ::IsIconic(myWindow);
}

bool Form1::showTrayIcon() {
    return showTrayIcon(true);
}

void Form1::appResize(WPARAM sizeType) {
    if (sizeType == SIZE_MINIMIZED) {
        // Hidden, the window leaves the taskbar: only the icon brings it
        // back. Where the desktop has no notification area the icon cannot
        // appear, and the window stays an ordinary minimised window.
        if (!::IsWindowVisible(myWindow) || !showTrayIcon(true)) return;
        ::ShowWindow(myWindow, SW_HIDE);
        showBalloon(fromAscii(texts::kTrayTitle), fromAscii(texts::kRunningInBackground));
    } else if (sizeType == SIZE_RESTORED) {
        showTrayIcon(false);
    }
}

void Form1::trayIconClicked() {
    ::ShowWindow(myWindow, SW_SHOW);
    // Back to normal; the WM_SIZE this gives hides the icon again.
    ::ShowWindow(myWindow, SW_RESTORE);
    ::SetForegroundWindow(myWindow);
}

void Form1::showTrayMenu() {
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return;
    for (std::size_t i = 0; i < tray_menu::kItemCount; ++i) {
        const tray_menu::Item& item = tray_menu::kItems[i];
        UINT flags = MF_STRING;
        if (item.command == tray_menu::Command::launchChrome &&
            !::IsWindowEnabled(chromeLaunchButton))
            flags |= MF_GRAYED;
        ::AppendMenuW(menu, flags, kTrayMenuFirstId + i, wide(item.text).c_str());
    }
    // With a log file, the folder that holds it is one click away.
    if (!logFilePath().empty())
        ::AppendMenuW(menu, MF_STRING, kOpenLogFolderId, wide(tray_menu::kOpenLogFolder).c_str());
    POINT at{};
    ::GetCursorPos(&at);
    // In front first, or the menu would not close when the user clicks
    // elsewhere; the item chosen comes back as WM_COMMAND.
    ::SetForegroundWindow(myWindow);
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, myWindow, nullptr);
    ::PostMessageW(myWindow, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
}

void Form1::trayCommand(tray_menu::Command command) {
    switch (command) {
        case tray_menu::Command::show:
            trayIconClicked();
            break;
        case tray_menu::Command::launchChrome:
            if (::IsWindowEnabled(chromeLaunchButton)) launcher.chromeLaunchButton_Click();
            break;
        case tray_menu::Command::exit:
            // As the close box does.
            ::PostMessageW(myWindow, WM_CLOSE, 0, 0);
            break;
    }
}

void Form1::bringToFront() {
    msgTxt(single_copy::kBroughtToFront);
    trayIconClicked();
}

// --- the force-send box ---------------------------------------------------------

bool Form1::forceSendKeyDown(WPARAM key) {
    // Enter is consumed: the box inserts nothing for it.
    return key == VK_RETURN;
}

bool Form1::forceSendKeyUp(WPARAM key) {
    if (key != VK_RETURN) return false;
    // A held key repeats its press only; it is released once.
    forceSendEnterReleased();
    return true;
}
