// The command lines both programs refuse, and the one line each names the
// fault with: the Linux and the Windows parser are held to the same table.
#pragma once

#include <vector>

namespace testsupport {

struct BadCommandLine {
    std::vector<const char*> args;
    const char* error;  // the whole line
};

inline const std::vector<BadCommandLine>& badCommandLines() {
    static const std::vector<BadCommandLine> cases = {
        {{"--bogus"}, "quorvel: Unknown option 'bogus'."},
        {{"--ws-port"}, "quorvel: Missing value after '--ws-port'."},
        {{"--ws-port", "0"}, "quorvel: --ws-port wants a port number from 1 to 65535, not \"0\"."},
        {{"--ws-port", "65536"},
         "quorvel: --ws-port wants a port number from 1 to 65535, not \"65536\"."},
        {{"--ws-port", "-1"},
         "quorvel: --ws-port wants a port number from 1 to 65535, not \"-1\"."},
        {{"--ws-port=abc"}, "quorvel: --ws-port wants a port number from 1 to 65535, not \"abc\"."},
        {{"--ws-port", ""}, "quorvel: --ws-port wants a port number from 1 to 65535, not \"\"."},
        {{"--tuio-port", "3333x"},
         "quorvel: --tuio-port wants a port number from 1 to 65535, not \"3333x\"."},
        {{"--tuio-port", "99999999999"},
         "quorvel: --tuio-port wants a port number from 1 to 65535, not \"99999999999\"."},
        {{"--listen-address", "localhost"},
         "quorvel: --listen-address wants an IPv4 address such as 127.0.0.1, not \"localhost\"."},
        {{"--listen-address", "127.0.0"},
         "quorvel: --listen-address wants an IPv4 address such as 127.0.0.1, not \"127.0.0\"."},
        {{"--listen-address", "::1"},
         "quorvel: --listen-address wants an IPv4 address such as 127.0.0.1, not \"::1\"."},
        {{"--listen-address", "256.1.1.1"},
         "quorvel: --listen-address wants an IPv4 address such as 127.0.0.1, not \"256.1.1.1\"."},
        {{"--headless", "--manual"},
         "quorvel: --manual cannot go with --headless: without a window nothing would ever open "
         "the ports."},
        {{"3334"}, "quorvel: unexpected argument \"3334\" (options start with --)."},
        {{"--manual=yes"}, "quorvel: Unexpected value after '--manual'."},
    };
    return cases;
}

}  // namespace testsupport
