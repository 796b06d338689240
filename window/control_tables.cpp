/*
 * Keeps the window's controls as constant rows and works out from them the keyboard order and what
 * a shown panel hides. Regions and panels are tied together by name alone: a panel's row in one
 * table leads, through regionOf, to the table of its contents. tabOrder follows these links down
 * from a parent, while coveredBy stays within the one region that holds the panel. Both return
 * pointers into the tables, which live as long as the program, so callers neither free nor copy
 * the rows.
 */
#include "window/control_tables.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "window/window_texts.h"

namespace window_tables {

namespace {

namespace texts = window_texts;

constexpr Kind label = Kind::label, link = Kind::linkLabel, button = Kind::button,
               checkBox = Kind::checkBox, textBox = Kind::textBox,
               multiLine = Kind::multiLineTextBox, panel = Kind::panel;
constexpr Size F = Size::fixed, A = Size::autoSize;
constexpr State normal = State::normal, disabled = State::disabled, checked = State::checked;

// The launcher's caption, the one text not in the default font.
constexpr Font kCaptionFont{"Microsoft Sans Serif", 8.25, true};

// Row order and tab index are independent: the first decides what coveredBy finds, the second what
// tabOrder returns. Moving a row above control_hide_panel would leave it showing with the basic
// view. FormLogic reaches controls by these names, so a renamed row needs the same change there.
const Control kWindowControls[] = {
    {"advancedButton", button, texts::kAdvancedConfiguration, {578, 250, 172, 23}, 10, F, normal},
    {"chromeLocationLabel",
     label,
     "error finding Chrome on your system",
     {20, 247, 174, 13},
     8,
     A,
     normal},
    {"control_hide_panel", panel, nullptr, {12, 8, 738, 236}, 13, F, normal},
    {"automatic_check_box", checkBox, "Automatic mode", {13, 78, 102, 17}, 12, A, checked},
    {"label6", label, "Warning: slow!", {211, 98, 77, 13}, 11, A, normal},
    {"log_traffic_check_box", checkBox, "Exhaustive logging", {185, 78, 115, 17}, 6, A, normal},
    {"status_label", label, "not listening", {54, 43, 63, 13}, 7, A, normal},
    {"label4", label, "Force send to client", {9, 210, 100, 13}, 10, A, normal},
    {"textBox1", textBox, "", {115, 207, 185, 20}, 9, F, normal},
    {"close_server_button", button, "Close Server", {185, 38, 103, 23}, 8, F, disabled},
    {"label3", label, "Status:", {9, 43, 40, 13}, 6, A, normal},
    {"listen_button", button, "Listen", {185, 8, 103, 23}, 5, F, normal},
    {"label2", label, "TUIO Client Connection", {10, 111, 119, 13}, 4, A, normal},
    {"messageArea", multiLine, texts::kInitialLog, {318, 20, 432, 224}, 3, F, normal},
    {"panel1", panel, nullptr, {13, 127, 287, 66}, 2, F, normal, true},
    {"server_port_textbox", textBox, "3334", {118, 10, 46, 20}, 1, F, normal},
    {"label1", label, "Websocket Port", {9, 13, 84, 13}, 0, A, normal},
};

// Tab indexes start again at 0 here, since they are compared within one region only.
const Control kTuioPanelControls[] = {
    {"label5", label, "Status:", {110, 6, 40, 13}, 5, A, normal},
    {"tuioStatusLabel", label, "Not connected", {156, 6, 78, 13}, 4, A, normal},
    {"disconnect_button", button, "Disconnect", {159, 34, 103, 23}, 3, F, normal},
    {"connect_button", button, "Connect", {16, 34, 103, 23}, 2, F, normal},
    {"tuio_port_textbox", textBox, "3333", {43, 3, 55, 20}, 1, F, normal},
    {"tuio_port_label", label, "port", {13, 6, 25, 13}, 0, A, normal},
};

const Control kBasicViewControls[] = {
    {"linkLabel1", link, "online faq", {612, 70, 53, 13}, 11, A, normal},
    {"troubleshooting_link_label", link, "online manual", {612, 27, 72, 13}, 8, A, normal},
    {"label11", label, "Chrome location:", {10, 206, 86, 13}, 7, A, normal},
    {"basic_mode_tuio_status", label, "not connected", {126, 146, 76, 13}, 6, A, normal},
    {"label10", label, "TUIO Client Status", {10, 146, 95, 13}, 5, A, normal},
    {"basic_mode_websock_status", label, "not listening", {126, 123, 63, 13}, 4, A, normal},
    {"label9", label, "WebSocket Status", {10, 123, 97, 13}, 3, A, normal},
    {"label8", label, "Launch Chrome\r\n", {94, 70, 95, 13}, 2, A, normal, false, &kCaptionFont},
    {"label7", label, texts::kCredits, {10, 14, 132, 26}, 1, A, normal},
    // The button shows only its picture.
    {"chromeLaunchButton",
     button,
     "\r\n",
     {13, 50, 75, 55},
     0,
     F,
     normal,
     false,
     nullptr,
     "chromeLaunchButton.Image"},
};

}  // namespace

const WindowSettings kWindow{"Form1", texts::kTitle, 762, 283};

// A new panel with contents needs an entry here under exactly its row's name; without one,
// tabOrder passes over its controls.
const Region kRegions[3] = {
    {"Form1", kWindowControls, std::size(kWindowControls)},
    {"panel1", kTuioPanelControls, std::size(kTuioPanelControls)},
    {"control_hide_panel", kBasicViewControls, std::size(kBasicViewControls)},
};

const Region* regionOf(const char* parent) {
    for (const Region& region : kRegions)
        if (std::strcmp(region.parent, parent) == 0) return &region;
    return nullptr;
}

bool takesFocus(Kind kind) {
    return kind != Kind::label && kind != Kind::panel;
}

namespace {

// Recursive, so a panel must not appear in its own region, directly or through another panel: the
// calls would not end.
void appendTabOrder(const char* parent, std::vector<const Control*>& order) {
    const Region* region = regionOf(parent);
    if (region == nullptr) return;
    std::vector<const Control*> rows;
    for (const Control& row : *region) rows.push_back(&row);
    // Stable, so equal indexes keep their row order: close_server_button and chromeLocationLabel
    // both have 8.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Control* a, const Control* b) { return a->tab < b->tab; });
    for (const Control* row : rows) {
        // From Form1, server_port_textbox (1) comes first, then panel1 (2) puts in
        // tuio_port_textbox, connect_button and disconnect_button, and messageArea (3) follows.
        if (row->kind == Kind::panel)
            appendTabOrder(row->name, order);
        else if (takesFocus(row->kind))
            order.push_back(row);
    }
}

}  // namespace

std::vector<const Control*> tabOrder(const char* parent) {
    std::vector<const Control*> order;
    appendTabOrder(parent, order);
    return order;
}

namespace {

bool meet(const Rect& a, const Rect& b) {
    // Strict comparisons, so rectangles that merely share an edge do not meet. The basic view's
    // panel spans x 12 to 750 and label1 9 to 93: 9 < 750 and 12 < 93, so they overlap across,
    // though label1 sticks out 3 pixels on the left.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

}  // namespace

std::vector<const Control*> coveredBy(const char* panel) {
    std::vector<const Control*> covered;
    for (const Region& region : kRegions) {
        const Control* found = nullptr;
        for (const Control& row : region) {
            // Until the panel's row turns up, rows lie in front of it and are passed over; the
            // panel itself is not added either.
            if (found == nullptr) {
                if (row.kind == Kind::panel && std::strcmp(row.name, panel) == 0) found = &row;
            } else if (meet(row.rect, found->rect)) {
                covered.push_back(&row);
            }
        }
        if (found != nullptr) break;
    }
    return covered;
}

}  // namespace window_tables
