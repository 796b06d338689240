// What the command line does to the real window: the start-up settings it
// gives, the log's copy on a stream line for line as the window shows it,
// and the window that loads and works without ever being shown.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <cstdio>

#include "core/AppContainer.h"
#include "websocket/server_log.h"
#include "window/qt/Form1.h"
#include "window_test_support.h"

using wintest::control;
using wintest::logLines;
using wintest::waitUntil;

namespace {

// Everything written to the stream so far, cut into lines at "\n".
QStringList streamLines(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, qsizetype(n));
    std::fseek(f, 0, SEEK_END);
    QStringList lines = QString::fromUtf8(all).split(QLatin1Char('\n'));
    // Each line ends in "\n": nothing may follow the last one.
    EXPECT_EQ(lines.last(), QString()) << "a line without its end";
    lines.removeLast();
    return lines;
}

// Lines as one text, so a failure shows them readably.
std::string text(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

class WindowCommandLine : public testsupport::FreshApplicationState, public testing::Test {
  protected:
    void SetUp() override {
        stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override { std::fclose(stream); }
    std::FILE* stream = nullptr;
};

}  // namespace

TEST_F(WindowCommandLine, AWindowNeverShownLoadsServesInAutomaticModeAndCloses) {
    Form1 window;
    int wsPort = 0;
    wintest::useFreePorts(window, &wsPort);
    window.mirrorLogTo(stream);
    window.loadWithoutShowing();
    window.loadWithoutShowing();  // the load handler runs once
    ASSERT_TRUE(waitUntil([] { return app.server.state() == ServerSocket::listening; }));
    EXPECT_EQ(app.server.localPort(), wsPort);
    EXPECT_FALSE(window.isVisible());
    const QStringList lines = logLines(window);
    EXPECT_EQ(lines.count(QStringLiteral("main form loaded")), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Listening on port %1").arg(wsPort)));
    QCoreApplication::processEvents();  // the line still open
    EXPECT_EQ(text(streamLines(stream)), text(lines));

    // How the program ends headless: a close of the hidden window.
    QSignalSpy closed(&window, &Form1::formClosed);
    window.close();
    EXPECT_EQ(closed.count(), 1);
}
