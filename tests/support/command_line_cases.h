// The command lines both programs refuse, and the one line each names the
// fault with: the Linux and the Windows parser are held to the same table.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A command line both programs take, and the settings it gives.
struct GoodCommandLine {
    // Holds only what follows the program's name: the row for no options is an empty list, so a
    // test that builds an argv from it has to put a name in front. The pointers go to string
    // literals, which live as long as the process, so copying a row is cheap and leaves nothing to
    // free.
    std::vector<const char*> args;
    // nullopt means the command line names no such port, which is not the same as naming the
    // default. Both ends of the range are held, 1 and 65535. A repeated option counts by its last
    // value: 5000 and then 5001 gives 5001. Spaces around the number and a plus sign are taken, so
    // " +3333 " gives 3333.
    std::optional<int32_t> wsPort, tuioPort;
    // The rows fill these by position, so two of them swapped would still compile and quietly test
    // the wrong setting. The row with --manual, --log-traffic and --log-stdout reads true, true,
    // false, true. No row has manual and headless both true, since that pair stands in the table
    // of refused lines.
    bool manual, logTraffic, headless, logStdout;
    const char* listenAddress;  // nullptr: every interface
};

// The table is built on the first call and shared by every source file that includes this header,
// because a static in an inline function is one object across the program. Callers get a const
// reference and can loop over it without a copy.
inline const std::vector<GoodCommandLine>& goodCommandLines() {
    // Each row lists its values in the order of the struct's fields. A field added in the middle
    // shifts all that follow it, so every row has to change with it.
    static const std::vector<GoodCommandLine> cases = {
        // No options: the program as it always was.
        {{}, std::nullopt, std::nullopt, false, false, false, false, nullptr},
        {{"--ws-port", "4000"}, 4000, std::nullopt, false, false, false, false, nullptr},
        {{"--ws-port=1", "--tuio-port=65535"}, 1, 65535, false, false, false, false, nullptr},
        // The forms a port box takes, and the last of two.
        {{"--tuio-port", " +3333 "}, std::nullopt, 3333, false, false, false, false, nullptr},
        {{"--ws-port", "5000", "--ws-port", "5001"},
         5001,
         std::nullopt,
         false,
         false,
         false,
         false,
         nullptr},
        {{"--manual", "--log-traffic", "--log-stdout"},
         std::nullopt,
         std::nullopt,
         true,
         true,
         false,
         true,
         nullptr},
        {{"--headless", "--listen-address", "127.0.0.1"},
         std::nullopt,
         std::nullopt,
         false,
         false,
         true,
         false,
         "127.0.0.1"},
        // TUIO's port is UDP: it may share its number with a TCP port.
        {{"--tuio-port", "3334"}, std::nullopt, 3334, false, false, false, false, nullptr},
        {{"--listen-address=0.0.0.0"},
         std::nullopt,
         std::nullopt,
         false,
         false,
         false,
         false,
         "0.0.0.0"},
    };
    return cases;
}

// A row passes only if the parser both refuses the arguments and words the refusal exactly so.
struct BadCommandLine {
    std::vector<const char*> args;
    const char* error;  // the whole line
};

inline const std::vector<BadCommandLine>& badCommandLines() {
    // Some rows fail by value, others by form alone. For --lift-after, 0 and 90000 lie outside 0.1
    // to 86400, while 1e3 and "2." would be in range as numbers but are not written in a form it
    // takes. A network's prefix length takes no sign ("/+8"), though a port does. One option can
    // be enough for a clash of ports: --ws-port 3336 meets the default of --http-port. The --serve
    // row with a name needs a working directory that has no folder called no-such-folder-of-pages.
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
        {{"--allow-origin", "http://127.0.0.1:8000/"},
         "quorvel: --allow-origin wants an origin such as http://127.0.0.1:8000 (scheme, host and "
         "port, no path) or null, not \"http://127.0.0.1:8000/\"."},
        {{"--allow-origin=file://", "--allow-origin", "127.0.0.1:8000"},
         "quorvel: --allow-origin wants an origin such as http://127.0.0.1:8000 (scheme, host and "
         "port, no path) or null, not \"127.0.0.1:8000\"."},
        {{"--allow-origin"}, "quorvel: Missing value after '--allow-origin'."},
        {{"--headless", "--manual"},
         "quorvel: --manual cannot go with --headless: without a window nothing would ever open "
         "the ports."},
        {{"3334"}, "quorvel: unexpected argument \"3334\" (options start with --)."},
        {{"--manual=yes"}, "quorvel: Unexpected value after '--manual'."},
        // TUIO input.
        {{"--tuio-from", "10.0.0.0/33"},
         "quorvel: --tuio-from wants an IPv4 address such as 192.168.1.20, or a network such as "
         "192.168.1.0/24, not \"10.0.0.0/33\"."},
        {{"--tuio-from", "10.0.0.1", "--tuio-from=tracker.local"},
         "quorvel: --tuio-from wants an IPv4 address such as 192.168.1.20, or a network such as "
         "192.168.1.0/24, not \"tracker.local\"."},
        {{"--tuio-from", "10.0.0.0/"},
         "quorvel: --tuio-from wants an IPv4 address such as 192.168.1.20, or a network such as "
         "192.168.1.0/24, not \"10.0.0.0/\"."},
        {{"--tuio-from", "10.0.0.0/+8"},
         "quorvel: --tuio-from wants an IPv4 address such as 192.168.1.20, or a network such as "
         "192.168.1.0/24, not \"10.0.0.0/+8\"."},
        {{"--tuio-from"}, "quorvel: Missing value after '--tuio-from'."},
        {{"--tuio-listen-address", "any"},
         "quorvel: --tuio-listen-address wants an IPv4 address such as 127.0.0.1, not \"any\"."},
        {{"--lift-after", "0"},
         "quorvel: --lift-after wants a number of seconds from 0.1 to 86400, such as 2 or 0.5, "
         "or never, not \"0\"."},
        {{"--lift-after", "-1"},
         "quorvel: --lift-after wants a number of seconds from 0.1 to 86400, such as 2 or 0.5, "
         "or never, not \"-1\"."},
        {{"--lift-after", "1e3"},
         "quorvel: --lift-after wants a number of seconds from 0.1 to 86400, such as 2 or 0.5, "
         "or never, not \"1e3\"."},
        {{"--lift-after", "2."},
         "quorvel: --lift-after wants a number of seconds from 0.1 to 86400, such as 2 or 0.5, "
         "or never, not \"2.\"."},
        {{"--lift-after", "90000"},
         "quorvel: --lift-after wants a number of seconds from 0.1 to 86400, such as 2 or 0.5, "
         "or never, not \"90000\"."},
        {{"--objects=1"}, "quorvel: Unexpected value after '--objects'."},
        // The page server's port and folder.
        {{"--http-port", "0"},
         "quorvel: --http-port wants a port number from 1 to 65535, not \"0\"."},
        {{"--http-port=3336x"},
         "quorvel: --http-port wants a port number from 1 to 65535, not \"3336x\"."},
        {{"--serve", ""}, "quorvel: --serve wants a folder of pages, not \"\"."},
        {{"--serve", "no-such-folder-of-pages"},
         "quorvel: --serve wants a folder of pages, not \"no-such-folder-of-pages\"."},
        {{"--serve"}, "quorvel: Missing value after '--serve'."},
        // The log file: a name, and not of a folder.
        {{"--log-file="}, "quorvel: --log-file wants the name of a file, not \"\"."},
        {{"--log-file", "."},
         "quorvel: --log-file wants a regular file, not \".\": it is a folder."},
        {{"--log-file"}, "quorvel: Missing value after '--log-file'."},
        // Two of the program's own TCP ports on one number, given or by default.
        {{"--tuio-ws-port", "3334"},
         "quorvel: --tuio-ws-port names TCP port 3334, which --ws-port has by default; give "
         "each its own port."},
        {{"--http-port", "3334"},
         "quorvel: --http-port names TCP port 3334, which --ws-port has by default; give each "
         "its own port."},
        {{"--ws-port", "3336"},
         "quorvel: --ws-port names TCP port 3336, which --http-port has by default; give each "
         "its own port."},
        {{"--ws-port", "4000", "--tuio-ws-port=4000"},
         "quorvel: --ws-port and --tuio-ws-port both name TCP port 4000; give each its own "
         "port."},
        {{"--http-port", "5000", "--tuio-ws-port", "5000"},
         "quorvel: --http-port and --tuio-ws-port both name TCP port 5000; give each its own "
         "port."},
    };
    // The vector is static, so the reference, and any pointer to a row, stays good after the
    // return.
    return cases;
}

}  // namespace testsupport
