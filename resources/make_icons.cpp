// Draws the program's pictures and writes them next to this file:
//   quorvel.ico   the window and tray icon: a blue-green globe with a blue
//                 network plug, eleven images (48, 32, 16 px at 4 bits;
//                 48, 32, 24, 16 px at 8 bits; the same four at 32 bits
//                 with alpha), then a 256 px one at 32 bits, stored as PNG
//                 as Windows wants that size (Explorer, Start and the
//                 taskbar at high DPI take it)
//   launcher.png  48 x 48 picture for the browser launcher button: a generic
//                 browser window with a compass, drawn here
//   launcher-192.png
//                 the same picture drawn at 192 x 192, the source the Windows
//                 window scales down from on a screen of more than 96 DPI
//   hicolor/NxN/quorvel.png
//                 the same icon as PNG files for the desktop's icon theme
//                 (installed with the program), at the .ico's sizes and
//                 larger ones drawn the same way
//
// Build the target quorvel_make_icons and run it with the resources folder
// as its argument. The outputs are committed, so a normal build never runs it.
// Qt writes no multi-image or 4/8-bit .ico files, hence the small writer below.
#include <QtEndian>
#include <QtGui>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// --- drawing -----------------------------------------------------------------

// The 4-bit images have only the 16 standard colours: their globe uses
// shades that map onto cyan, teal and navy instead of greys.
void drawGlobe(QPainter& p, double s, bool sixteenColours) {
    // Globe in the upper left two thirds, so the plug fits in the corner.
    const QRectF globe(s * 0.04, s * 0.04, s * 0.76, s * 0.76);
    QRadialGradient sea(globe.center() - QPointF(globe.width() * 0.2, globe.height() * 0.2),
                        globe.width() * 0.75);
    if (sixteenColours) {
        sea.setColorAt(0.0, QColor(0, 240, 240));
        sea.setColorAt(0.45, QColor(0, 128, 128));
        sea.setColorAt(1.0, QColor(0, 60, 128));
    } else {
        sea.setColorAt(0.0, QColor(120, 230, 210));
        sea.setColorAt(0.55, QColor(20, 160, 150));
        sea.setColorAt(1.0, QColor(10, 90, 120));
    }
    p.setPen(QPen(QColor(8, 70, 100), std::max(1.0, s / 32.0)));
    p.setBrush(sea);
    p.drawEllipse(globe);

    // Meridians and parallels; fewer of them on the small images.
    const int lines = s >= 32 ? 2 : 1;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 250, 240, 200), std::max(1.0, s / 48.0)));
    p.save();
    p.setClipRegion(QRegion(globe.toAlignedRect(), QRegion::Ellipse));
    for (int i = 1; i <= lines; ++i) {
        const double f = double(i) / (lines + 1);
        const double w = globe.width() * f;
        p.drawEllipse(QRectF(globe.center().x() - w / 2, globe.top(), w, globe.height()));
        const double y = globe.height() * f / 2;
        p.drawLine(QPointF(globe.left(), globe.center().y() - y * 1.4),
                   QPointF(globe.right(), globe.center().y() - y * 1.4));
        p.drawLine(QPointF(globe.left(), globe.center().y() + y * 1.4),
                   QPointF(globe.right(), globe.center().y() + y * 1.4));
    }
    p.drawLine(QPointF(globe.center().x(), globe.top()),
               QPointF(globe.center().x(), globe.bottom()));
    p.drawLine(QPointF(globe.left(), globe.center().y()),
               QPointF(globe.right(), globe.center().y()));
    p.restore();
}

void drawPlug(QPainter& p, double s) {
    // An RJ45-style plug in the lower right corner with its cable leaving
    // to the right edge.
    const QRectF body(s * 0.50, s * 0.52, s * 0.40, s * 0.34);
    p.setPen(QPen(QColor(10, 30, 110), std::max(1.0, s / 40.0)));
    p.setBrush(QColor(40, 90, 220));
    p.drawRoundedRect(body, s * 0.05, s * 0.05);
    // Gold contacts at the plug's front (its top edge).
    if (s >= 24) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 60));
        const int pins = s >= 48 ? 5 : 3;
        const double pw = body.width() * 0.7 / (pins * 2 - 1);
        for (int i = 0; i < pins; ++i)
            p.drawRect(QRectF(body.left() + body.width() * 0.15 + i * 2 * pw, body.top() + s * 0.03,
                              pw, body.height() * 0.3));
    }
    // Latch and cable.
    p.setPen(QPen(QColor(10, 30, 110), std::max(1.0, s / 40.0)));
    p.setBrush(QColor(70, 120, 240));
    p.drawRect(QRectF(body.left() + body.width() * 0.3, body.bottom() - s * 0.02,
                      body.width() * 0.4, s * 0.1));
    p.setPen(QPen(QColor(30, 70, 190), std::max(1.5, s / 14.0), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable(QPointF(body.center().x(), body.bottom() + s * 0.07));
    cable.quadTo(QPointF(body.center().x(), s * 0.99), QPointF(s * 0.99, s * 0.96));
    p.drawPath(cable);
}

QImage drawIcon(int size, bool sixteenColours) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawGlobe(p, size, sixteenColours);
    drawPlug(p, size);
    return img;
}

QImage drawLauncher(int size = 48) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in the units of the 48-pixel picture.
    p.scale(size / 48.0, size / 48.0);
    // A browser window: frame, title bar with three dots, white page.
    const QRectF frame(2, 4, 44, 40);
    p.setPen(QPen(QColor(40, 50, 80), 1.5));
    p.setBrush(QColor(70, 80, 110));
    p.drawRoundedRect(frame, 5, 5);
    p.setPen(Qt::NoPen);
    const QColor dots[] = {QColor(240, 90, 80), QColor(245, 190, 60), QColor(90, 200, 100)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        p.drawEllipse(QPointF(8 + i * 6, 9.5), 2, 2);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 14, 38, 27), 2, 2);
    // A compass on the page: ring and a two-coloured needle.
    const QPointF c(24, 27.5);
    p.setPen(QPen(QColor(30, 110, 210), 2.2));
    p.setBrush(QColor(225, 238, 252));
    p.drawEllipse(c, 10.5, 10.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 60, 50));
    p.drawPolygon(
        QPolygonF({c + QPointF(5.5, -5.5), c + QPointF(-1.8, -1.8), c + QPointF(1.8, 1.8)}));
    p.setBrush(QColor(30, 110, 210));
    p.drawPolygon(
        QPolygonF({c + QPointF(-5.5, 5.5), c + QPointF(-1.8, -1.8), c + QPointF(1.8, 1.8)}));
    p.setBrush(Qt::white);
    p.drawEllipse(c, 1.3, 1.3);
    return img;
}

// --- the .ico writer ----------------------------------------------------------

std::vector<QRgb> palette16() {
    // The standard 16-colour palette of 4-bit icons.
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

std::vector<QRgb> palette256() {
    // A 6x6x6 colour cube, then a grey ramp, then the 16 standard colours.
    std::vector<QRgb> pal;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) pal.push_back(qRgb(r * 51, g * 51, b * 51));
    for (int i = 0; pal.size() < 240; ++i) pal.push_back(qRgb(8 + i * 10, 8 + i * 10, 8 + i * 10));
    for (QRgb c : palette16()) pal.push_back(c);
    return pal;
}

int nearest(const std::vector<QRgb>& pal, QRgb c) {
    int best = 0;
    long bestD = -1;
    for (size_t i = 0; i < pal.size(); ++i) {
        const long dr = qRed(pal[i]) - qRed(c), dg = qGreen(pal[i]) - qGreen(c),
                   db = qBlue(pal[i]) - qBlue(c);
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = int(i);
        }
    }
    return best;
}

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// One icon image: BITMAPINFOHEADER, palette, colour rows and the 1-bit
// transparency mask, both bottom-up as the format wants.
QByteArray iconImage(const QImage& argb, int bpp) {
    const int w = argb.width(), h = argb.height();
    const int xorStride = ((w * bpp + 31) / 32) * 4;
    const int andStride = ((w + 31) / 32) * 4;
    const std::vector<QRgb> pal = bpp == 4   ? palette16()
                                  : bpp == 8 ? palette256()
                                             : std::vector<QRgb>{};

    QByteArray out;
    put32(out, 40);
    put32(out, w);
    put32(out, h * 2);  // colour rows plus mask rows
    put16(out, 1);
    put16(out, bpp);
    put32(out, 0);  // BI_RGB
    put32(out, (xorStride + andStride) * h);
    put32(out, 0);
    put32(out, 0);
    put32(out, pal.size());
    put32(out, 0);
    for (QRgb c : pal) {
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append(char(0));
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(xorStride, '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb c = argb.pixel(x, y);
            const bool opaque = qAlpha(c) >= 128;
            if (bpp == 32) {
                row[x * 4 + 0] = char(qBlue(c));
                row[x * 4 + 1] = char(qGreen(c));
                row[x * 4 + 2] = char(qRed(c));
                row[x * 4 + 3] = char(qAlpha(c));
            } else {
                const int idx = opaque ? nearest(pal, c) : 0;
                if (bpp == 8) {
                    row[x] = char(idx);
                } else {
                    row[x / 2] = char(row[x / 2] | (x % 2 == 0 ? idx << 4 : idx));
                }
            }
        }
        out.append(row);
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(andStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(argb.pixel(x, y)) < 128) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return png;
}

QByteArray iconFile() {
    struct Spec {
        int size;
        int bpp;
        bool png;  // stored as a PNG file instead of a bitmap
    };
    const Spec specs[] = {{48, 4, false},  {32, 4, false},  {16, 4, false},  {48, 8, false},
                          {32, 8, false},  {24, 8, false},  {16, 8, false},  {48, 32, false},
                          {32, 32, false}, {24, 32, false}, {16, 32, false}, {256, 32, true}};
    const int count = int(std::size(specs));
    std::vector<QByteArray> images;
    for (const Spec& s : specs) {
        QImage img = drawIcon(s.size, s.bpp == 4);
        if (s.png) {
            images.push_back(pngOf(img));
        } else if (s.bpp == 32) {
            images.push_back(iconImage(img, 32));
        } else {
            // Paletted images carry no alpha: flatten the soft edge against a
            // light background before the mask decides what is transparent.
            QImage flat(img.size(), QImage::Format_ARGB32);
            flat.fill(Qt::transparent);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    const double a = c.alphaF();
                    flat.setPixelColor(
                        x, y,
                        QColor(int(c.red() * a + 230 * (1 - a)), int(c.green() * a + 230 * (1 - a)),
                               int(c.blue() * a + 230 * (1 - a)), c.alpha()));
                }
            images.push_back(iconImage(flat, s.bpp));
        }
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, count);
    quint32 offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        // A width and height of 256 are written as 0.
        out.append(char(specs[i].size & 0xff));
        out.append(char(specs[i].size & 0xff));
        out.append(char(specs[i].bpp == 4 ? 16 : 0));  // colours in the palette (0: 256 or none)
        out.append(char(0));
        put16(out, 1);
        put16(out, specs[i].bpp);
        put32(out, images[i].size());
        put32(out, offset);
        offset += images[i].size();
    }
    for (const QByteArray& img : images) out.append(img);
    return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!writeFile(dir + "/quorvel.ico", iconFile()) ||
        !writeFile(dir + "/launcher.png", pngOf(drawLauncher())) ||
        !writeFile(dir + "/launcher-192.png", pngOf(drawLauncher(192))))
        return 1;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString sizeDir = QStringLiteral("%1/hicolor/%2x%2").arg(dir).arg(size);
        if (!QDir().mkpath(sizeDir) ||
            !writeFile(sizeDir + "/quorvel.png", pngOf(drawIcon(size, false))))
            return 1;
    }
    return 0;
}
