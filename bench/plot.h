// The latency distribution as a PNG: one histogram per series, dashed lines
// at the markers (percentiles, targets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Series {
    std::string label;
    std::vector<double> micros;
    uint32_t rgb;
};

struct Marker {
    std::string label;
    double micros;
    uint32_t rgb;
};

// Draws with Qt's QImage; call it last, since it creates the GUI
// application that Qt's text drawing needs. Returns false when the file
// could not be written.
bool plotLatency(const std::string& path, const std::vector<Series>& series,
                 const std::vector<Marker>& markers, const std::string& title);

}  // namespace bench
