// For the older source layout only: the TUIO client's receiver under its old
// name, given by the platform's receiver.
#pragma once

#include "platform/udp_receiver.h"

namespace tuio {
using UdpReceiver = platform::UdpReceiver;
}
