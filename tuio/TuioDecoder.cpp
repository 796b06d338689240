#include "tuio/TuioDecoder.h"

#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tuio/OscPacket.h"

namespace tuio {

namespace {

constexpr const char* kTuioPrefix = "/tuio/";

}  // namespace

TuioDecoder::TuioDecoder(std::FILE* diagnostics) : diagnostics_(diagnostics) {}

TuioDecoder::TuioDecoder(DiagnosticLines& diagnostics) : limitedDiagnostics_(&diagnostics) {}

void TuioDecoder::addListener(TuioListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void TuioDecoder::removeListener(TuioListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool TuioDecoder::processPacket(const char* data, std::size_t size) {
    // First the whole packet is checked and its messages collected, so a
    // packet that turns out to be broken halfway changes nothing.
    OscPacket packet;
    std::string detail;
    switch (readOscPacket(data, size, packet, detail)) {
        case OscPacketFault::unusableSize:
            diagnose("dropped packet of unusable size", nullptr);
            return false;
        case OscPacketFault::malformed:
            diagnose("dropped malformed packet", detail.c_str());
            return false;
        case OscPacketFault::none:
            break;
    }

    bool allUnderstood = true;
    if (packet.blobMessages > 0) {
        diagnose("dropped message with a blob argument", nullptr);
        allUnderstood = false;
    }
    for (const osc::ReceivedMessage& message : packet.messages) {
        if (!handleMessage(message)) allUnderstood = false;
    }
    return allUnderstood;
}

bool TuioDecoder::handleMessage(const osc::ReceivedMessage& message) {
    const char* address = message.AddressPattern();
    if (std::strcmp(address, CursorProfile::kAddress) == 0)
        return handleProfileMessage(cursors_, message);
    if (std::strcmp(address, ObjectProfile::kAddress) == 0)
        return handleProfileMessage(objects_, message);
    // Blobs and the 2.5D/3D profiles are legitimate TUIO that this system
    // does not use.
    if (std::strncmp(address, kTuioPrefix, std::strlen(kTuioPrefix)) == 0) return true;
    diagnose("dropped message with unknown address", address);
    return false;
}

template <class Profile>
bool TuioDecoder::handleProfileMessage(ProfileFrames<Profile>& frames,
                                       const osc::ReceivedMessage& message) {
    std::int32_t fseq = 0;
    std::string detail;
    switch (frames.read(message, fseq, detail)) {
        case ProfileFrames<Profile>::Read::dropped:
            diagnose(Profile::kMalformed, detail.c_str());
            return false;
        case ProfileFrames<Profile>::Read::frameEnds:
            // Apart from reading: an exception from a listener is not a
            // malformed message.
            frames.endFrame(fseq, listeners_);
            return true;
        case ProfileFrames<Profile>::Read::taken:
            break;
    }
    return true;
}

std::string TuioDecoder::sourceName(const char* data, std::size_t size) {
    OscPacket packet;
    std::string detail;
    if (readOscPacket(data, size, packet, detail) != OscPacketFault::none) return {};
    for (const osc::ReceivedMessage& message : packet.messages) {
        if (std::strncmp(message.AddressPattern(), kTuioPrefix, std::strlen(kTuioPrefix)) != 0)
            continue;
        try {
            osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
            const char* command = nullptr;
            const char* name = nullptr;
            args >> command;
            if (std::strcmp(command, "source") != 0) continue;
            args >> name;
            return name;
        } catch (const osc::Exception&) {
            // Not a string where the name belongs: no name.
        }
    }
    return {};
}

void TuioDecoder::reset() {
    cursors_.reset();
    objects_.reset();
}

void TuioDecoder::diagnose(const char* what, const char* detail) const {
    if (diagnostics_ == nullptr && limitedDiagnostics_ == nullptr) return;
    // The detail may come from the wire: show it short and printable only, so
    // a sender cannot flood the line or steer the terminal.
    std::string shown;
    if (detail != nullptr) {
        std::size_t n = std::strlen(detail);
        while (n > 0 && (detail[n - 1] == '\n' || detail[n - 1] == ' ')) --n;
        constexpr std::size_t kMaxShown = 64;
        for (std::size_t i = 0; i < n && i < kMaxShown; ++i) {
            const unsigned char c = static_cast<unsigned char>(detail[i]);
            shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        }
        if (n > kMaxShown) shown += "...";
    }
    const std::string line =
        std::string("TuioClient: ") + what + (shown.empty() ? "" : ": ") + shown;
    if (limitedDiagnostics_ != nullptr)
        limitedDiagnostics_->write(line.c_str());
    else
        std::fprintf(diagnostics_, "%s\n", line.c_str());
}

}  // namespace tuio
