// A copy of the message log on a stream such as standard output, where a
// user without a window looks (a terminal, journalctl, a pipe).
//
// It is given the log's text as it enters the log and writes the log's
// lines one each, ending in "\n", so each line is out as soon as it is
// written. A message (what msgTxt logs) is one entry and stays one line
// here: the control characters it quotes from a peer (a request's line
// breaks, a client frame's mask that holds a line feed, an escape sequence)
// are written escaped, as \r, \n, \t or \xHH, and so are the marks that
// reorder a line or break it when shown (U+202A to U+202E, U+2066 to
// U+2069, U+2028, U+2029), as \uHHHH, so no peer can split an entry or
// forge one in a journal, make one read backwards, nor steer a terminal.
// The window's own log
// keeps them as they came. The
// line still being written to is put out by flush(), which the window calls
// once its loop is back and the log's text goes in: by then the texts that
// continue a line (the launcher appends to the load handler's line) have
// arrived in the same turn, and the copy's lines are the window's.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class LogMirror {
  public:
    // Puts out one line (UTF-8, with its "\n"); false when it could not.
    using Write = std::function<bool(const std::string& line)>;
    explicit LogMirror(Write write);
    // Puts out the line still open.
    ~LogMirror();
    LogMirror(const LogMirror&) = delete;
    LogMirror& operator=(const LogMirror&) = delete;

    // Writes each line to out, flushed at once; out stays open for as long
    // as the mirror lives and is not closed.
    static Write to(std::FILE* out);

    // Text as it enters the log, its line breaks (CR LF, or CR or LF alone)
    // beginning new lines.
    void add(const std::u16string& text);
    // A message: a new line, and the message on it with its control
    // characters escaped.
    void addMessage(const std::u16string& msg);
    // Puts out the line still open, if anything of it is not out yet.
    void flush();
    // Whether add() left a line that only flush() puts out.
    bool waiting() const { return unwritten_; }

  private:
    void writeLine();

    Write write_;
    // The open line: what is not out yet, and whether it holds anything that
    // is not (an empty line that a line break began counts).
    std::u16string line_;
    bool unwritten_ = false;
    // After a failed write (a closed pipe) the copy stops; the log goes on.
    bool broken_ = false;
};
