#include "window/win32/log_mirror.h"

#include <utility>

#include "window/win32/wide_text.h"

LogMirror::LogMirror(Write write) : write_(std::move(write)) {}

LogMirror::~LogMirror() {
    flush();
}

void LogMirror::add(const std::wstring& text) {
    // A break is CR LF, or a CR or LF alone, as in the window's log.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            if (unwritten_) writeLine();
            // The break begins a new line, empty so far.
            unwritten_ = true;
        } else {
            line_ += c;
            unwritten_ = true;
        }
    }
}

void LogMirror::flush() {
    if (unwritten_) writeLine();
    unwritten_ = false;
}

void LogMirror::writeLine() {
    if (!broken_ && !write_(win32_text::toUtf8(line_) + '\n')) broken_ = true;
    line_.clear();
}
