#include "window/log_mirror.h"

LogMirror::LogMirror(std::FILE* out, QObject* parent) : QObject(parent), out_(out) {}

LogMirror::~LogMirror() {
    flush();
}

void LogMirror::add(const QString& text) {
    // A break is CR LF, or a CR or LF alone, as in the window's log.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            if (unwritten_) writeLine();
            // The break begins a new line, empty so far.
            unwritten_ = true;
        } else {
            line_ += c;
            unwritten_ = true;
        }
    }
    if (unwritten_ && !flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(this, &LogMirror::flush, Qt::QueuedConnection);
    }
}

void LogMirror::flush() {
    flushQueued_ = false;
    if (unwritten_) writeLine();
    unwritten_ = false;
}

void LogMirror::writeLine() {
    if (!broken_) {
        const QByteArray bytes = line_.toUtf8() + '\n';
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out_) != size_t(bytes.size()) ||
            std::fflush(out_) != 0)
            broken_ = true;
    }
    line_.clear();
}
