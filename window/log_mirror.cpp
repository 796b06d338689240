#include "window/log_mirror.h"

#include <utility>

#include "window/display_text.h"

LogMirror::LogMirror(Write write) : write_(std::move(write)) {}

LogMirror::~LogMirror() {
    flush();
}

LogMirror::Write LogMirror::to(std::FILE* out) {
    return [out](const std::string& line) {
        return std::fwrite(line.data(), 1, line.size(), out) == line.size() &&
               std::fflush(out) == 0;
    };
}

void LogMirror::add(const std::u16string& text) {
    // A break is CR LF, or a CR or LF alone, as in the window's log.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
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
    if (!broken_ && !write_(display_text::toUtf8(line_) + '\n')) broken_ = true;
    line_.clear();
}
