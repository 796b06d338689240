// The window as it starts: every control's kind, text, place, parent and
// state; the layout at common fonts; the two views; the order of controls
// in depth and for the keyboard; the timers; the first log lines; the icon
// and the launcher picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "window/control_tables.h"
#include "window/qt/Form1.h"
#include "window/qt/autoscale.h"
#include "window/qt/link_label.h"
#include "window_test_support.h"

using wintest::control;

namespace {

enum class Sizing { fixed, autoSize, textBox };

struct ControlRow {
    const char* name;
    window_tables::Kind kind;
    const char* parent;  // object name of the parent widget
    const char* text;    // nullptr: the control has no text of its own
    int x, y, w, h;      // design geometry for a 6 x 13 cell
    Sizing sizing;
    bool enabled;
    int checked;  // -1: not a check box
};

constexpr Sizing F = Sizing::fixed, A = Sizing::autoSize, T = Sizing::textBox;
constexpr window_tables::Kind label = window_tables::Kind::label,
                              link = window_tables::Kind::linkLabel,
                              button = window_tables::Kind::button,
                              checkBox = window_tables::Kind::checkBox,
                              textBox = window_tables::Kind::textBox,
                              multiLine = window_tables::Kind::multiLineTextBox,
                              panel = window_tables::Kind::panel;

// The window's controls, front to back within each parent.
const ControlRow kControls[] = {
    {"advancedButton", button, "Form1", "Advanced Configuration", 578, 250, 172, 23, F, true, -1},
    {"chromeLocationLabel", label, "Form1", "error finding Chrome on your system", 20, 247, 174, 13,
     A, true, -1},
    {"control_hide_panel", panel, "Form1", nullptr, 12, 8, 738, 236, F, true, -1},
    {"automatic_check_box", checkBox, "Form1", "Automatic mode", 13, 78, 102, 17, A, true, 1},
    {"label6", label, "Form1", "Warning: slow!", 211, 98, 77, 13, A, true, -1},
    {"log_traffic_check_box", checkBox, "Form1", "Exhaustive logging", 185, 78, 115, 17, A, true,
     0},
    {"status_label", label, "Form1", "not listening", 54, 43, 63, 13, A, true, -1},
    {"label4", label, "Form1", "Force send to client", 9, 210, 100, 13, A, true, -1},
    {"textBox1", textBox, "Form1", "", 115, 207, 185, 20, T, true, -1},
    {"close_server_button", button, "Form1", "Close Server", 185, 38, 103, 23, F, false, -1},
    {"label3", label, "Form1", "Status:", 9, 43, 40, 13, A, true, -1},
    {"listen_button", button, "Form1", "Listen", 185, 8, 103, 23, F, true, -1},
    {"label2", label, "Form1", "TUIO Client Connection", 10, 111, 119, 13, A, true, -1},
    {"messageArea", multiLine, "Form1", "program initializing...", 318, 20, 432, 224, F, true, -1},
    {"panel1", panel, "Form1", nullptr, 13, 127, 287, 66, F, true, -1},
    {"server_port_textbox", textBox, "Form1", "3334", 118, 10, 46, 20, T, true, -1},
    {"label1", label, "Form1", "Websocket Port", 9, 13, 84, 13, A, true, -1},

    {"label5", label, "panel1", "Status:", 110, 6, 40, 13, A, true, -1},
    {"tuioStatusLabel", label, "panel1", "Not connected", 156, 6, 78, 13, A, true, -1},
    {"disconnect_button", button, "panel1", "Disconnect", 159, 34, 103, 23, F, true, -1},
    {"connect_button", button, "panel1", "Connect", 16, 34, 103, 23, F, true, -1},
    {"tuio_port_textbox", textBox, "panel1", "3333", 43, 3, 55, 20, T, true, -1},
    {"tuio_port_label", label, "panel1", "port", 13, 6, 25, 13, A, true, -1},

    {"linkLabel1", link, "control_hide_panel", "online faq", 612, 70, 53, 13, A, true, -1},
    {"troubleshooting_link_label", link, "control_hide_panel", "online manual", 612, 27, 72, 13, A,
     true, -1},
    {"label11", label, "control_hide_panel", "Chrome location:", 10, 206, 86, 13, A, true, -1},
    {"basic_mode_tuio_status", label, "control_hide_panel", "not connected", 126, 146, 76, 13, A,
     true, -1},
    {"label10", label, "control_hide_panel", "TUIO Client Status", 10, 146, 95, 13, A, true, -1},
    {"basic_mode_websock_status", label, "control_hide_panel", "not listening", 126, 123, 63, 13, A,
     true, -1},
    {"label9", label, "control_hide_panel", "WebSocket Status", 10, 123, 97, 13, A, true, -1},
    {"label8", label, "control_hide_panel", "Launch Chrome\r\n", 94, 70, 95, 13, A, true, -1},
    {"label7", label, "control_hide_panel", nullptr, 10, 14, 132, 26, A, true, -1},
    {"chromeLaunchButton", button, "control_hide_panel", "\r\n", 13, 50, 75, 55, F, true, -1},
};

QString textOf(const QWidget* w) {
    if (auto* link = qobject_cast<const LinkLabel*>(w)) return link->linkText();
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* log = qobject_cast<const QPlainTextEdit*>(w)) return log->toPlainText();
    return QString();
}

std::vector<QWidget*> childWidgets(const QWidget* parent) {
    std::vector<QWidget*> out;
    for (QObject* o : parent->children())
        if (o->isWidgetType()) out.push_back(static_cast<QWidget*>(o));
    return out;
}

std::vector<std::string> names(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> out;
    for (QWidget* w : widgets) out.push_back(w->objectName().toStdString());
    return out;
}

// Whether the widget on top at the centre of `w` is `w` itself (or a part of it).
bool onTopAtCentre(QWidget& window, QWidget* w) {
    const QPoint centre = w->mapTo(&window, w->rect().center());
    QWidget* top = window.childAt(centre);
    return top == w || (top && w->isAncestorOf(top));
}

// The Qt class that stands for each kind of control.
const char* qtClassOf(window_tables::Kind kind) {
    switch (kind) {
        case window_tables::Kind::label:
            return "QLabel";
        case window_tables::Kind::linkLabel:
            return "LinkLabel";
        case window_tables::Kind::button:
            return "QPushButton";
        case window_tables::Kind::checkBox:
            return "QCheckBox";
        case window_tables::Kind::textBox:
            return "QLineEdit";
        case window_tables::Kind::multiLineTextBox:
            return "QPlainTextEdit";
        case window_tables::Kind::panel:
            return "QFrame";
    }
    return "";
}

struct TableRow {
    const char* parent;
    const window_tables::Control* control;
};

// Every row of the control tables, with its parent, region by region.
std::vector<TableRow> tableRows() {
    std::vector<TableRow> rows;
    for (const window_tables::Region& region : window_tables::kRegions)
        for (const window_tables::Control& control : region)
            rows.push_back({region.parent, &control});
    return rows;
}

}  // namespace

// The Qt view builds each control as its table row says: its kind, parent,
// text and state, placed at the row's corner, at the row's size for a fixed
// control (the tables are held to the design below, and the Win32 view
// reads the same tables).
TEST(WindowStart, TheViewLaysOutWhatTheTablesSay) {
    Form1 window;
    const AutoScale scale(window.font());
    for (const TableRow& tableRow : tableRows()) {
        const window_tables::Control& row = *tableRow.control;
        SCOPED_TRACE(row.name);
        auto* w = control<QWidget>(window, row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(qtClassOf(row.kind))) << w->metaObject()->className();
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), tableRow.parent);
        if (row.text) {
            EXPECT_EQ(textOf(w).toStdString(), row.text);
        }
        EXPECT_EQ(w->isEnabled(), row.state != window_tables::State::disabled);
        if (row.kind == window_tables::Kind::checkBox) {
            EXPECT_EQ(static_cast<QCheckBox*>(w)->isChecked(),
                      row.state == window_tables::State::checked);
        }

        // The corner is the table's, scaled to the font; inside the bordered
        // panel it counts from inside the border.
        QPoint corner = scale.point(row.rect.x, row.rect.y);
        if (auto* frame = qobject_cast<QFrame*>(w->parentWidget()))
            corner += QPoint(frame->frameWidth(), frame->frameWidth());
        EXPECT_EQ(w->pos(), corner);
        const QSize size =
            scale.rect(row.rect.x, row.rect.y, row.rect.width, row.rect.height).size();
        if (row.size == window_tables::Size::autoSize) {
            EXPECT_EQ(w->size(), w->sizeHint());
        } else if (row.kind == window_tables::Kind::textBox) {
            EXPECT_EQ(w->width(), size.width());
            EXPECT_GE(w->height(), w->sizeHint().height());
        } else {
            EXPECT_EQ(w->size(), size);
        }
    }
    // The credits: the publisher, then "version 1.0" on a line of its own.
    const QStringList credits =
        control<QLabel>(window, "label7")->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(credits.size(), 2);
    EXPECT_FALSE(credits[0].isEmpty());
    EXPECT_EQ(credits[1], QStringLiteral("version 1.0"));
    EXPECT_TRUE(control<QLabel>(window, "label8")->font().bold());
    EXPECT_FALSE(control<QPushButton>(window, "chromeLaunchButton")->icon().isNull());
    EXPECT_FALSE(control<QPlainTextEdit>(window, "messageArea")->isReadOnly());
}

// The control tables are what every view builds from: each row above is
// there once, under its parent, with its kind, place, size, state and text, and
// each parent's rows run front to back as the list above gives them, with
// nothing more.
TEST(WindowStart, TheControlTablesHoldEveryRowOfTheDesign) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<const window_tables::Region*, const window_tables::Control*>> found;
        for (const window_tables::Region& region : window_tables::kRegions)
            for (const window_tables::Control& control : region)
                if (std::string(control.name) == row.name) found.emplace_back(&region, &control);
        ASSERT_EQ(found.size(), 1u);
        const window_tables::Control& control = *found[0].second;
        EXPECT_STREQ(found[0].first->parent, row.parent);
        EXPECT_EQ(control.kind, row.kind);
        if (row.text) {
            EXPECT_STREQ(control.text, row.text);
        }
        EXPECT_EQ(control.rect.x, row.x);
        EXPECT_EQ(control.rect.y, row.y);
        EXPECT_EQ(control.rect.width, row.w);
        EXPECT_EQ(control.rect.height, row.h);
        EXPECT_EQ(control.size == window_tables::Size::autoSize, row.sizing == Sizing::autoSize);
        EXPECT_EQ(control.state != window_tables::State::disabled, row.enabled);
        if (row.checked >= 0) {
            EXPECT_EQ(control.state == window_tables::State::checked, row.checked == 1);
        }
    }
    for (const window_tables::Region& region : window_tables::kRegions) {
        SCOPED_TRACE(region.parent);
        std::vector<std::string> designed, tabled;
        for (const ControlRow& row : kControls)
            if (std::string(row.parent) == region.parent) designed.push_back(row.name);
        for (const window_tables::Control& control : region) tabled.push_back(control.name);
        EXPECT_EQ(tabled, designed);
    }
    EXPECT_STREQ(window_tables::kWindow.title, "Quorvel - DOZE di ZadIviruv Idavazerir");
}

// What a view needs of the tables to build a window that works: every panel
// has its rows and every region a panel (or the window) to sit on; every
// control, at its design size, lies inside its parent; and no two controls
// of a parent that take the focus (or hold controls that do) share a place
// in the keyboard order.
TEST(WindowStart, TheControlTablesMakeAWholeWindow) {
    using window_tables::Kind;
    struct Parent {
        int width, height;
    };
    std::map<std::string, Parent> parents = {
        {window_tables::kWindow.name,
         {window_tables::kWindow.clientWidth, window_tables::kWindow.clientHeight}}};
    for (const window_tables::Region& region : window_tables::kRegions)
        for (const window_tables::Control& control : region)
            if (control.kind == Kind::panel) {
                EXPECT_NE(window_tables::regionOf(control.name), nullptr) << control.name;
                parents[control.name] = {control.rect.width, control.rect.height};
            }
    for (const window_tables::Region& region : window_tables::kRegions) {
        SCOPED_TRACE(region.parent);
        ASSERT_EQ(parents.count(region.parent), 1u) << "a region on no panel";
        const Parent parent = parents[region.parent];
        std::set<int> tabs;
        for (const window_tables::Control& control : region) {
            SCOPED_TRACE(control.name);
            EXPECT_GE(control.rect.x, 0);
            EXPECT_GE(control.rect.y, 0);
            EXPECT_GT(control.rect.width, 0);
            EXPECT_GT(control.rect.height, 0);
            EXPECT_LE(control.rect.x + control.rect.width, parent.width);
            EXPECT_LE(control.rect.y + control.rect.height, parent.height);
            if (window_tables::takesFocus(control.kind) || control.kind == Kind::panel) {
                EXPECT_TRUE(tabs.insert(control.tab).second) << "tab " << control.tab << " twice";
            }
        }
    }
}

TEST(WindowStart, TitleIconAndFixedOuterSize) {
    Form1 window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvel - DOZE di ZadIviruv Idavazerir"));
    EXPECT_EQ(window.objectName(), QStringLiteral("Form1"));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const QSize size = window.size();
    window.resize(size * 2);
    EXPECT_EQ(window.size(), size);
    window.resize(size / 2);
    EXPECT_EQ(window.size(), size);
}

TEST(WindowStart, ControlsLieFrontToBackAsDesigned) {
    Form1 window;
    // Qt keeps siblings back to front; the tables list them front to back.
    for (const window_tables::Region& region : window_tables::kRegions) {
        const std::string parent = region.parent;
        SCOPED_TRACE(parent);
        std::vector<std::string> expected;
        for (const window_tables::Control& row : region)
            expected.insert(expected.begin(), row.name);
        const QWidget* p = parent == "Form1" ? &window : control<QWidget>(window, region.parent);
        EXPECT_EQ(names(childWidgets(p)), expected);
    }
}

TEST(WindowStart, TabGoesThroughEachParentInItsOrder) {
    Form1 window;
    std::vector<std::string> order;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty())
            order.push_back(w->objectName().toStdString());
    const std::vector<std::string> expected = {"server_port_textbox",
                                               "tuio_port_textbox",
                                               "connect_button",
                                               "disconnect_button",
                                               "messageArea",
                                               "listen_button",
                                               "log_traffic_check_box",
                                               "close_server_button",
                                               "textBox1",
                                               "advancedButton",
                                               "automatic_check_box",
                                               "chromeLaunchButton",
                                               "troubleshooting_link_label",
                                               "linkLabel1"};
    EXPECT_EQ(order, expected);
}

// Each help link is one stop for the keyboard: the first Tab onto it shows
// it has the focus, the next Tab moves on, and Enter or Space follows it.
TEST(WindowStart, EachLinkTakesOneTabShowsItsFocusAndFollowsOnEnterOrSpace) {
    Form1 window;
    wintest::useFreePorts(window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* launch = control<QWidget>(window, "chromeLaunchButton");
    auto* manual = control<LinkLabel>(window, "troubleshooting_link_label");
    auto* faq = control<LinkLabel>(window, "linkLabel1");
    const QImage manualUnfocused = manual->grab().toImage();
    const QImage faqUnfocused = faq->grab().toImage();

    // Enabled whatever browsers run on this machine (the load handler
    // disables it while one does), so it can take the focus.
    window.setLaunchButtonEnabled(true);
    launch->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(launch->hasFocus());
    QTest::keyClick(launch, Qt::Key_Tab);
    ASSERT_TRUE(manual->hasFocus());
    EXPECT_TRUE(manual->grab().toImage() != manualUnfocused) << "no focus shown on the first Tab";
    QTest::keyClick(manual, Qt::Key_Tab);
    ASSERT_TRUE(faq->hasFocus()) << "the second Tab stayed on the link";
    EXPECT_TRUE(faq->grab().toImage() != faqUnfocused);
    EXPECT_TRUE(manual->grab().toImage() == manualUnfocused) << "the focus left, its mark did not";
    QTest::keyClick(faq, Qt::Key_Backtab);
    EXPECT_TRUE(manual->hasFocus()) << "one Shift+Tab back";

    // Following a link of the window would start the browser: a link of its
    // own shows what the keys do.
    QWidget host;
    LinkLabel link(QStringLiteral("online faq"), &host);
    QSignalSpy clicked(&link, &LinkLabel::LinkClicked);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(&link, key);
    EXPECT_EQ(clicked.count(), 3);
    QTest::keyClick(&link, Qt::Key_A);  // any other key follows nothing
    EXPECT_EQ(clicked.count(), 3);
    link.adjustSize();
    host.show();
    QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, link.rect().center());
    EXPECT_EQ(clicked.count(), 4) << "the mouse still follows it";
}

TEST(WindowStart, TimersAndTrayIconBeforeAndAfterLoad) {
    Form1 window;
    auto* timer1 = control<QTimer>(window, "timer1");
    auto* watcher = control<QTimer>(window, "chrome_check_timer");
    auto* icon = window.findChild<QSystemTrayIcon*>(QStringLiteral("theNotifyIcon"));
    ASSERT_TRUE(timer1 && watcher && icon);
    EXPECT_EQ(timer1->interval(), 1);
    EXPECT_EQ(timer1->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(timer1->isActive());
    EXPECT_EQ(watcher->interval(), 1000);
    // The watcher's count keeps that interval on its own thread.
    EXPECT_FALSE(watcher->isActive());
    EXPECT_FALSE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("RARE Rerirudez Idazuvazir"));
    EXPECT_FALSE(icon->icon().isNull());
    // Ticking "Automatic mode" while building ran no handler: nothing logged.
    EXPECT_EQ(wintest::logLines(window), QStringList{QStringLiteral("program initializing...")});

    wintest::useFreePorts(window);
    window.show();
    EXPECT_TRUE(timer1->isActive());
    const QStringList lines = wintest::logLines(window);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("program initializing..."));
    // The launcher's registry texts, when Chrome is not found, continue this line.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("main form loaded"))) << lines[1].toStdString();
}

TEST(WindowStart, ViewsShowTheirControlsAndTheButtonSwitchesTwice) {
    Form1 window;
    wintest::useFreePorts(window);
    window.show();
    auto* panel = control<QFrame>(window, "control_hide_panel");
    auto* button = control<QPushButton>(window, "advancedButton");

    std::vector<QWidget*> configuration, basic;
    for (const TableRow& row : tableRows()) {
        QWidget* w = control<QWidget>(window, row.control->name);
        const std::string parent = row.parent, name = row.control->name;
        if (parent == "control_hide_panel")
            basic.push_back(w);
        else if (name != "control_hide_panel" && name != "advancedButton" &&
                 name != "chromeLocationLabel")
            configuration.push_back(w);
    }
    auto expectView = [&](bool advanced) {
        EXPECT_EQ(panel->isVisible(), !advanced);
        EXPECT_EQ(button->text().toStdString(),
                  advanced ? "Close Configuration" : "Advanced Configuration");
        for (QWidget* w : configuration)
            EXPECT_EQ(onTopAtCentre(window, w), advanced) << w->objectName().toStdString();
        for (QWidget* w : basic)
            EXPECT_EQ(w->isVisible(), !advanced) << w->objectName().toStdString();
        for (const char* always : {"advancedButton", "chromeLocationLabel"})
            EXPECT_TRUE(onTopAtCentre(window, control<QWidget>(window, always))) << always;
    };
    {
        SCOPED_TRACE("at start: basic view");
        expectView(false);
        for (QWidget* w : basic)
            EXPECT_TRUE(onTopAtCentre(window, w)) << w->objectName().toStdString();
    }
    button->click();
    {
        SCOPED_TRACE("after one click: advanced view");
        expectView(true);
    }
    button->click();
    {
        SCOPED_TRACE("after two clicks: basic view again");
        expectView(false);
    }
}

// --- layout at common fonts ----------------------------------------------------

struct FontCase {
    const char* family;
    double points;
};

void PrintTo(const FontCase& c, std::ostream* os) {
    *os << c.family << " " << c.points << "pt";
}

class WindowLayout : public testsupport::FreshApplicationState,
                     public testing::TestWithParam<FontCase> {
  protected:
    void SetUp() override {
        saved_ = QApplication::font();
        QFont font(QString::fromLatin1(GetParam().family));
        font.setPointSizeF(GetParam().points);
        QApplication::setFont(font);
    }
    void TearDown() override { QApplication::setFont(saved_); }

  private:
    QFont saved_;
};

TEST_P(WindowLayout, NothingOverlapsOrIsCutOff) {
    Form1 window;
    auto expectApart = [](const std::vector<QWidget*>& widgets) {
        for (size_t i = 0; i < widgets.size(); ++i)
            for (size_t j = i + 1; j < widgets.size(); ++j)
                EXPECT_FALSE(widgets[i]->geometry().intersects(widgets[j]->geometry()))
                    << widgets[i]->objectName().toStdString() << " overlaps "
                    << widgets[j]->objectName().toStdString();
    };
    for (const TableRow& row : tableRows()) {
        QWidget* w = control<QWidget>(window, row.control->name);
        SCOPED_TRACE(row.control->name);
        QWidget* parent = w->parentWidget();
        const QRect room = qobject_cast<QFrame*>(parent) && parent != &window
                               ? static_cast<QFrame*>(parent)->contentsRect()
                               : parent->rect();
        EXPECT_TRUE(room.contains(w->geometry()))
            << "room " << room.width() << "x" << room.height();
        // Buttons keep their design size: their text must still fit.
        if (qobject_cast<QPushButton*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width());
            EXPECT_GE(w->height(), w->sizeHint().height());
        }
        if (qobject_cast<QLineEdit*>(w)) {
            EXPECT_GE(w->height(), w->sizeHint().height());
        }
    }

    auto* panel = control<QWidget>(window, "control_hide_panel");
    auto* advancedButton = control<QWidget>(window, "advancedButton");
    auto* chromeLocation = control<QWidget>(window, "chromeLocationLabel");
    // Advanced view: every direct child but the hiding panel, and panel1's.
    std::vector<QWidget*> advanced;
    for (QWidget* w : childWidgets(&window))
        if (w != panel) advanced.push_back(w);
    expectApart(advanced);
    expectApart(childWidgets(control<QWidget>(window, "panel1")));
    // Basic view: the panel's controls, and the panel beside what stays visible.
    expectApart(childWidgets(panel));
    expectApart({panel, advancedButton, chromeLocation});
}

INSTANTIATE_TEST_SUITE_P(CommonFonts, WindowLayout,
                         testing::Values(FontCase{"DejaVu Sans", 8}, FontCase{"DejaVu Sans", 9},
                                         FontCase{"DejaVu Sans", 10}, FontCase{"DejaVu Sans", 11},
                                         FontCase{"DejaVu Sans", 12}, FontCase{"DejaVu Serif", 10},
                                         FontCase{"DejaVu Sans", 14}, FontCase{"DejaVu Sans", 16}),
                         [](const testing::TestParamInfo<FontCase>& info) {
                             std::string name = info.param.family;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name + std::to_string(int(info.param.points)) + "pt";
                         });

// --- resources -----------------------------------------------------------------

TEST(WindowResources, IconHoldsTheElevenImagesAnd256PixelsAndTrayUsesTheSameBytes) {
    Form1 window;  // links the resources in
    QFile windowIcon(QStringLiteral(":/Form1/$this.Icon"));
    QFile trayIcon(QStringLiteral(":/Form1/theNotifyIcon.Icon"));
    ASSERT_TRUE(windowIcon.open(QIODevice::ReadOnly));
    ASSERT_TRUE(trayIcon.open(QIODevice::ReadOnly));
    const QByteArray bytes = windowIcon.readAll();
    EXPECT_EQ(bytes, trayIcon.readAll());

    // The icon directory: reserved 0, type 1, count, then 16 bytes per image
    // (width, height, colours, reserved, planes, bits per pixel, ...).
    ASSERT_GE(bytes.size(), 6);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 2), 1);
    const int count = qFromLittleEndian<quint16>(bytes.constData() + 4);
    ASSERT_EQ(count, 12);
    ASSERT_GE(bytes.size(), 6 + 16 * count);
    std::vector<std::pair<int, int>> images;
    for (int i = 0; i < count; ++i) {
        const char* entry = bytes.constData() + 6 + 16 * i;
        // A width of 256 is written as 0.
        const int size = uint8_t(entry[0]) == 0 ? 256 : uint8_t(entry[0]);
        images.emplace_back(size, qFromLittleEndian<quint16>(entry + 6));
        EXPECT_EQ(uint8_t(entry[0]), uint8_t(entry[1]));  // square
    }
    // The usual eleven, then the 256-pixel image Windows takes at high DPI.
    const std::vector<std::pair<int, int>> expected = {{48, 4},  {32, 4},  {16, 4},  {48, 8},
                                                       {32, 8},  {24, 8},  {16, 8},  {48, 32},
                                                       {32, 32}, {24, 32}, {16, 32}, {256, 32}};
    EXPECT_EQ(images, expected);
    // That one is stored as PNG, as Windows wants it.
    const quint32 last = qFromLittleEndian<quint32>(bytes.constData() + 6 + 16 * 11 + 12);
    ASSERT_LT(last, quint32(bytes.size()));
    EXPECT_TRUE(bytes.mid(int(last), 8) == QByteArray("\x89PNG\r\n\x1a\n", 8));

    // Qt reads every image, and the 32-bit ones carry soft alpha edges.
    QImageReader reader(QStringLiteral(":/Form1/$this.Icon"));
    ASSERT_EQ(reader.imageCount(), 12);
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        EXPECT_EQ(image.width(), images[i].first);
        if (images[i].second == 32) {
            bool soft = false;
            for (int y = 0; y < image.height() && !soft; ++y)
                for (int x = 0; x < image.width() && !soft; ++x) {
                    const int a = qAlpha(image.pixel(x, y));
                    soft = a > 0 && a < 255;
                }
            EXPECT_TRUE(soft) << "image " << i;
        }
    }
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (int s : {16, 24, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

TEST(WindowResources, LauncherPictureIsA48PixelPngWithAlpha) {
    Form1 window;
    QImageReader reader(QStringLiteral(":/Form1/chromeLaunchButton.Image"));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // transparent corner
}
