/*
 * Turns latency samples in microseconds into a PNG of overlaid histograms with dashed marker
 * lines. Samples are first sorted into bins shared by the series, then turned into shares of their
 * own series. The largest share sets the vertical scale, so binning has to finish before the axes
 * are drawn. Two small mappings then convert microseconds and shares to pixels for the axes,
 * curves and markers alike.
 */
#include "bench/plot.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace bench {

namespace {

// Takes the vector by value so that sorting leaves the caller's samples in order. The rank is
// rounded to the nearest index: five samples at q 0.5 give 2.5, cut to index 2, the middle one.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

}  // namespace

// Each call creates its own application object and destroys it on return, so calls must follow one
// another while no other Qt application object exists.
bool plotLatency(const std::string& path, const std::vector<Series>& series,
                 const std::vector<Marker>& markers, const std::string& title) {
    // Text needs a font database, which needs a GUI application; no window
    // is shown, so the offscreen platform serves anywhere.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt keeps references to argc and argv, so these locals are declared before the application
    // and outlive it.
    int argc = 1;
    char name[] = "quorvel-bench";
    char* argv[] = {name, nullptr};
    QGuiApplication gui(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // Qt adopted the user's locale

    const int W = 1000, H = 560, left = 70, right = 20, top = 50, bottom = 60;
    QImage img(W, H, QImage::Format_ARGB32);
    img.fill(QColor(255, 255, 255));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // The x axis reaches past the largest 99.9th percentile, so one stray
    // sample does not squeeze the rest into a corner.
    double xmax = 0;
    for (const Series& s : series) xmax = std::max(xmax, quantile(s.micros, 0.999));
    for (const Marker& m : markers) xmax = std::max(xmax, m.micros * 1.1);
    // The minimum of 10 keeps the bin width and the logarithm below valid when there are no
    // samples.
    xmax = std::max(10.0, xmax * 1.05);
    const int bins = 120;
    const double bw = xmax / bins;
    std::vector<std::vector<double>> share(series.size(), std::vector<double>(bins, 0));
    double ymax = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Samples past the axis end are counted in the last bin, so the shares still cover the
        // whole series.
        for (double v : series[i].micros)
            share[i][std::min(bins - 1, static_cast<int>(v / bw))] += 1;
        for (double& c : share[i]) {
            c = series[i].micros.empty() ? 0 : c / series[i].micros.size();
            ymax = std::max(ymax, c);
        }
    }
    ymax = ymax > 0 ? ymax * 1.1 : 1;
    // With these margins X runs from 70 to 980; Y runs from 500 up to 50, because image rows count
    // downwards.
    auto X = [&](double us) { return left + (W - left - right) * us / xmax; };
    auto Y = [&](double f) { return H - bottom - (H - top - bottom) * f / ymax; };

    p.setPen(QColor(40, 40, 40));
    QFont f = p.font();
    f.setPixelSize(13);
    p.setFont(f);
    p.drawLine(left, H - bottom, W - right, H - bottom);
    p.drawLine(left, top, left, H - bottom);
    // Ticks at a round step in microseconds.
    double step = std::pow(10, std::floor(std::log10(xmax / 5)));
    // For xmax 2200 the step starts at 100, which gives 22 intervals, so it doubles to 200.
    if (xmax / step > 10) step *= 2;
    for (double t = 0; t <= xmax; t += step) {
        p.drawLine(QPointF(X(t), H - bottom), QPointF(X(t), H - bottom + 5));
        p.drawText(QRectF(X(t) - 40, H - bottom + 8, 80, 16), Qt::AlignHCenter,
                   QString::number(t / 1000.0, 'g', 4));
    }
    p.drawText(QRectF(0, H - 28, W, 18), Qt::AlignHCenter,
               "latency, ms (UDP datagram sent to WebSocket frame received)");
    for (int i = 0; i <= 4; ++i) {
        const double v = ymax * i / 4;
        p.drawText(QRectF(0, Y(v) - 8, left - 8, 16), Qt::AlignRight,
                   QString::number(100 * v, 'f', 1) + "%");
    }
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 12, W, 24), Qt::AlignHCenter, QString::fromStdString(title));
    f.setPixelSize(13);
    f.setBold(false);
    p.setFont(f);

    for (std::size_t i = 0; i < series.size(); ++i) {
        QColor c(series[i].rgb >> 16, (series[i].rgb >> 8) & 0xff, series[i].rgb & 0xff);
        QPainterPath path(QPointF(X(0), Y(0)));
        for (int b = 0; b < bins; ++b) {
            path.lineTo(X(b * bw), Y(share[i][b]));
            path.lineTo(X((b + 1) * bw), Y(share[i][b]));
        }
        path.lineTo(X(xmax), Y(0));
        // The translucent fill keeps earlier series visible; full opacity returns for outline and
        // legend.
        c.setAlpha(70);
        p.fillPath(path, c);
        c.setAlpha(255);
        p.setPen(QPen(c, 1.5));
        p.drawPath(path);
        p.fillRect(QRectF(W - 330, top + 10 + 22 * i, 14, 14), c);
        p.setPen(QColor(40, 40, 40));
        p.drawText(QRectF(W - 310, top + 8 + 22 * i, 300, 18), Qt::AlignLeft,
                   QString::fromStdString(series[i].label));
    }
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const Marker& m = markers[i];
        p.setPen(QPen(QColor(m.rgb >> 16, (m.rgb >> 8) & 0xff, m.rgb & 0xff), 1.5, Qt::DashLine));
        p.drawLine(QPointF(X(m.micros), top), QPointF(X(m.micros), H - bottom));
        // Staggered below the legend, so labels of markers close together
        // stay readable; on the line's left where the right has no room.
        const QString label = QString::fromStdString(m.label);
        const double tw = p.fontMetrics().horizontalAdvance(label) + 2;
        const double y = top + 14 + 22 * static_cast<double>(series.size()) + 18 * i;
        // A label 120 wide at X 900 would end at 1024, past 980, so it starts at 776 instead.
        const double x = X(m.micros) + 4 + tw <= W - right ? X(m.micros) + 4 : X(m.micros) - 4 - tw;
        p.drawText(QRectF(x, y, tw, 16), Qt::AlignLeft, label);
    }
    p.end();
    return img.save(QString::fromStdString(path), "PNG");
}

}  // namespace bench
