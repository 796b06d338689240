// The UDP receiver's part that is the same on every system; the socket and
// the receive loop are each system's own (posix/, windows/).

#include "platform/udp_receiver.h"

#include <utility>

namespace platform {

const UdpSender& UdpReceiver::sender() const {
    return sender_;
}

void UdpReceiver::setTimer(Timer timer) {
    timer_ = std::move(timer);
}

void UdpReceiver::setBatchEnd(BatchEnd batchEnd) {
    batchEnd_ = std::move(batchEnd);
}

}  // namespace platform
