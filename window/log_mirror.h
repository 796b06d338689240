// A copy of the message log on a stream such as standard output, where a
// user without a window looks (a terminal, journalctl).
//
// It is given the log's text exactly as it enters the log, line breaks
// (CR LF) in front of each message included, and writes the log's lines one
// each, ending in "\n" and flushed, so each line is out as soon as it is
// written. The line still being written to is put out once the
// user-interface thread is back in its loop: by then the texts that continue
// a line (the launcher appends to the load handler's line) have arrived in
// the same turn, and the copy's lines are the window's.
#pragma once

#include <QObject>
#include <QString>
#include <cstdio>

class LogMirror : public QObject {
    Q_OBJECT
  public:
    // out stays open for as long as the mirror lives; it is not closed.
    explicit LogMirror(std::FILE* out, QObject* parent = nullptr);
    // Puts out the line still open.
    ~LogMirror() override;
    LogMirror(const LogMirror&) = delete;
    LogMirror& operator=(const LogMirror&) = delete;

    // Text as it enters the log.
    void add(const QString& text);
    // Puts out the line still open, if anything of it is not out yet.
    void flush();

  private:
    void writeLine();

    std::FILE* out_;
    // The open line: what is not out yet, and whether it holds anything that
    // is not (an empty line that a line break began counts).
    QString line_;
    bool unwritten_ = false;
    bool flushQueued_ = false;
    // After a failed write (a closed pipe) the copy stops; the log goes on.
    bool broken_ = false;
};
