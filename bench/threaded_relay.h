// The floor of a relay shaped like the program: a receive thread that hands
// each datagram to a sending thread through a mutex-guarded queue and a
// wake-up (an eventfd), and a sending thread that waits for that wake-up in
// poll(), drains the queue and sends. Against the one-thread floor it shows
// what the hand-over between two threads costs on this machine by itself.
#pragma once

namespace bench {

// Same wire as runRelay (each datagram to the one TCP client, with its
// 4-byte length in front), so the floor's client reads it. Runs until the
// client goes or the process is killed.
[[noreturn]] void runThreadedRelay(int udpPort, int tcpPort);

}  // namespace bench
