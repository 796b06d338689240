#include "window/message_log.h"

#include <utility>

#include "window/display_text.h"
#include "window/window_texts.h"

MessageLog::MessageLog() = default;
MessageLog::~MessageLog() = default;

void MessageLog::enter(const std::u16string& text) {
    if (mirror_) mirror_->add(text);
    for (const auto& copy : further_) copy->add(text);
    appendPending(text);
}

void MessageLog::enterMessage(const std::u16string& msg) {
    if (mirror_) mirror_->addMessage(msg);
    for (const auto& copy : further_) copy->addMessage(msg);
    appendPending(u"\r\n" + msg);
}

void MessageLog::appendPending(const std::u16string& text) {
    pending_ += text;
    // A loop that stays busy for long must not pile up text the box would
    // drop anyway: keep the newest part, from a line's start. Cut only when
    // it has grown to twice the box's bound, so the copy is rare.
    if (pending_.size() > 2 * kMaxChars) {
        std::size_t from = pending_.find(u"\r\n", pending_.size() - kKeepChars);
        if (from == std::u16string::npos) from = pending_.size() - kKeepChars;
        pending_.erase(0, from);
        pendingCut_ = true;
    }
}

void MessageLog::flushInto(LogBox& box) {
    if (mirror_) mirror_->flush();
    for (const auto& copy : further_) copy->flush();
    if (pending_.empty()) return;
    if (pendingCut_) {
        // Lines between the box and what is left of the pending text are
        // gone, so the box's older lines go too: no gap in the middle.
        box.replaceAll(display_text::fromAscii(window_texts::kOlderLinesDropped));
        pendingCut_ = false;
    }
    box.append(pending_);
    pending_.clear();
    trim(box);
    box.showEnd();
}

void MessageLog::trim(LogBox& box) {
    const std::size_t chars = box.characters();
    // Lines are counted only where there could be too many.
    if (chars <= kMaxChars && chars / box.lineBreakLength() <= kMaxLines) return;
    const std::size_t lines = box.lines();
    if (lines <= kMaxLines && chars <= kMaxChars) return;

    // The start of the first line kept: the newest kKeepLines lines, fewer
    // if they hold more than kKeepChars; never the first line, unless it is
    // the only one (pasted in, say): then the character bound cuts it.
    std::size_t keep = lines > 1 ? box.lineStart(lines > kKeepLines ? lines - kKeepLines : 1) : 0;
    if (chars > kKeepChars && keep < chars - kKeepChars) {
        // A line cut in two would show half a message: start at the first
        // line that starts at or after the cut.
        const std::size_t from = chars - kKeepChars;
        keep = box.lineStartFrom(from).value_or(from);
    }
    box.replaceFront(keep, display_text::fromAscii(window_texts::kOlderLinesDropped));
}

void MessageLog::copyTo(LogMirror::Write write, const std::u16string& shown) {
    if (mirror_) return;
    mirror_ = std::make_unique<LogMirror>(std::move(write));
    mirror_->add(shown + pending_);
}

void MessageLog::alsoCopyTo(LogMirror::Write write, const std::u16string& shown) {
    further_.push_back(std::make_unique<LogMirror>(std::move(write)));
    further_.back()->add(shown + pending_);
}
