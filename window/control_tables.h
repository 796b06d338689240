// The window's controls as data: one table per region (the window itself,
// the TUIO panel, the basic view panel), one row per control, front to back.
//
// No toolkit here: the Qt window builds every control from these tables, and
// a window on another toolkit reads the same rows. What a row cannot say (the
// handlers, a toolkit's own settings for a kind) stays with the window that
// builds it.
#pragma once

#include <cstddef>
#include <vector>

namespace window_tables {

enum class Kind {
    label,
    linkLabel,
    button,
    checkBox,
    textBox,           // single line
    multiLineTextBox,  // vertical scroll bar only, so long lines wrap
    panel,             // holds the controls of a region
};

// Pixels for a font whose average character cell is 6 x 13; the window
// scales them by the cell of the font in use.
struct Rect {
    int x, y, width, height;
};

enum class Size {
    fixed,     // the rectangle's size
    autoSize,  // the control sizes itself to its text; the rectangle's size
               // is what it takes with the design font
};

enum class State {
    normal,  // enabled; a check box unchecked
    disabled,
    checked,  // check boxes
};

struct Font {
    const char* family;
    double points;
    bool bold;
};

struct Control {
    const char* name;
    Kind kind;
    const char* text;  // exact initial text; nullptr for a panel
    Rect rect;
    int tab;  // place in the parent's keyboard order; labels take no focus
    Size size;
    State state;
    bool border = false;          // panels: a single-line border
    const Font* font = nullptr;   // nullptr: the default user-interface font
    const char* image = nullptr;  // a button's picture, by resource name
};

// The controls of one parent, front to back: each row lies in front of all
// rows after it.
struct Region {
    const char* parent;  // the window's name, or a panel of the window's region
    const Control* rows;
    std::size_t count;

    const Control* begin() const { return rows; }
    const Control* end() const { return rows + count; }
};

struct WindowSettings {
    const char* name;
    const char* title;
    int clientWidth, clientHeight;  // design pixels, like a Rect
};

extern const WindowSettings kWindow;

// The window's own controls first, so the panels exist before their rows.
extern const Region kRegions[3];

// The region whose parent is `parent`, or nullptr.
const Region* regionOf(const char* parent);
// Whether a control of this kind takes the keyboard focus (labels and
// panels do not).
bool takesFocus(Kind kind);
// The rows that take the focus, in keyboard order: each parent's controls by
// their tab index, a panel's controls where the panel stands.
std::vector<const Control*> tabOrder(const char* parent);

// The basic view's panel, which lies in front of the configuration controls
// while the basic view shows.
constexpr const char* kBasicViewPanel = "control_hide_panel";
// The controls that `panel` covers while it shows: the rows of its parent's
// region behind it (after it, front to back) whose rectangle meets its own,
// wholly or in part. A control the user cannot see must be neither reached
// nor used, and one only partly covered shows as a stray sliver at the
// panel's edge: each is hidden while the panel shows (a panel's controls go
// with it). Empty for a name that is no panel.
std::vector<const Control*> coveredBy(const char* panel);

}  // namespace window_tables
