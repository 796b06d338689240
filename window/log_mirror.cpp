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

void LogMirror::addMessage(const std::u16string& msg) {
    if (unwritten_) writeLine();
    unwritten_ = true;
    static const char16_t kHex[] = u"0123456789ABCDEF";
    for (const char16_t c : msg) {
        // The marks that reorder or break a line when shown: a peer could
        // make a line read other than it is (a right-to-left override) or
        // look like two (a line separator) in a terminal or a journal.
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
            c == 0x2029) {
            line_ += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) line_ += kHex[(c >> shift) & 0xF];
            continue;
        }
        // C0, DEL and C1: none is text, and a terminal acts on some of them.
        if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) {
            line_ += c;
            continue;
        }
        if (c == u'\r') {
            line_ += u"\\r";
        } else if (c == u'\n') {
            line_ += u"\\n";
        } else if (c == u'\t') {
            line_ += u"\\t";
        } else {
            line_ += u"\\x";
            line_ += kHex[(c >> 4) & 0xF];
            line_ += kHex[c & 0xF];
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
