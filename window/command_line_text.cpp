/*
 * Holds the wording of the command line as constant data and as small functions that build
 * sentences; nothing here parses, checks or prints. A caller that has already refused an argument
 * passes it to the matching function and gets the error back as a new string. The errors leave out
 * the program's name, which failLine puts in front. Refused values go through quoted(), and the
 * toolkit's reasons through because(). No function writes shared state, so they can be called in
 * any order.
 */
#include "window/command_line_text.h"

#include "window/window_texts.h"

namespace command_line_text {

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets other files link to this one and to the constants below.
const char* const kProgramName = "quorvel";

// An entry's position must equal its enumerator in OptionIndex, so a new option needs both at the
// same place, and its lines in kHelpText. One entry too many does not compile, but one too few
// does: the last element is then filled with null pointers. Ranges and defaults in these
// descriptions are plain text, and the bad... functions below repeat some of them, so a changed
// limit has to be changed in each place.
const Option kOptions[kOptionCount] = {
    {"h", "help", nullptr, "Shows this help and exits."},
    {"v", "version", nullptr, "Shows the version and exits."},
    {nullptr, "ws-port", "N", "WebSocket port for the browser page (1 to 65535; default 3334)."},
    {nullptr, "tuio-port", "N", "UDP port for TUIO (1 to 65535; default 3333)."},
    {nullptr, "manual", nullptr, "Starts with Automatic mode off: the buttons open the ports."},
    {nullptr, "log-traffic", nullptr,
     "Starts with Exhaustive logging on: one log line per touch event."},
    {nullptr, "listen-address", "A",
     "Serves the WebSocket on this IPv4 address only, e.g. 127.0.0.1 to keep it to this "
     "machine (default: every interface)."},
    {nullptr, "allow-origin", "ORIGIN",
     "Serves only pages from this origin, e.g. http://127.0.0.1:8000, or null for pages "
     "opened from a file; give it again for each further one (default: every page)."},
    {nullptr, "headless", nullptr,
     "Runs without a window (no display needed); the message log goes to standard output."},
    {nullptr, "log-stdout", nullptr,
     "Also writes the message log to standard output, one line each. Always so without a "
     "display."},
    {nullptr, "objects", nullptr,
     "Also sends tangible objects and blobs to every page, as lines of their own (o... and "
     "b...); a page can ask for them itself with ?objects in its address."},
    {nullptr, "tuio-from", "A[/N]",
     "Decodes TUIO only from this IPv4 address, or network with a prefix length, e.g. "
     "192.168.1.20 or 192.168.1.0/24; give it again for each further one (default: from "
     "anyone)."},
    {nullptr, "tuio-listen-address", "A",
     "Receives TUIO on this IPv4 address only, e.g. 127.0.0.1 (default: every interface)."},
    {nullptr, "lift-after", "SECONDS",
     "Lifts the touches of any TUIO sender that has sent nothing for this many seconds, or "
     "never "
     "(default: only a sender that sends every frame, after about a second)."},
    {nullptr, "http-port", "N",
     "Port of the page server: Quorvel's start page, manual and demo pages at "
     "http://127.0.0.1:N/quorvel/ (1 to 65535; default 3336)."},
    {nullptr, "serve", "DIR",
     "Also serves the pages of this folder at the page server's root, e.g. a kiosk's own "
     "page at http://127.0.0.1:3336/."},
    {nullptr, "minimized", nullptr,
     "Starts with the window minimised, in the tray where the desktop has one."},
    {nullptr, "autostart", "on|off",
     "Starts Quorvel minimised at each login of this user, on the ports given with it (on), "
     "or no longer (off); then exits."},
    {nullptr, "tuio-ws-port", "N",
     "Also serves the TUIO stream itself on this TCP port: every TUIO datagram, as it arrived, "
     "as one binary WebSocket message to each of up to 8 pages (default: off; 3343 is usual)."},
    {nullptr, "pages", "N",
     "Serves up to N line pages at once on the WebSocket port, each getting every line (1 to "
     "8; default 1)."},
    {nullptr, "log-file", "PATH",
     "Also appends the message log to the file PATH, line for line as on standard output; "
     "at 8 MiB it becomes PATH.1 and a new one begins (PATH.1 to PATH.3 are kept)."},
};

// The same sentences stand again in kHelpText after its usage line, with the same line breaks; a
// change here belongs there too. The last line has no line break, unlike the help's.
const char* const kDescription =
    "Receives TUIO 1.1 touch events over UDP and sends every finger event as\n"
    "one WebSocket text line to the browser page connected to it. With no\n"
    "options it starts its window in automatic mode on the ports 3334\n"
    "(WebSocket) and 3333 (TUIO). In automatic mode TUIO is received only\n"
    "while a browser page is connected.";

// The options' descriptions above, laid out in columns and wrapped at 79
// characters as Qt's command-line parser lays them out; the Linux tests
// check that the two agree.
const char* const kHelpText =
    "Usage: quorvel [options]\n"
    "Receives TUIO 1.1 touch events over UDP and sends every finger event as\n"
    "one WebSocket text line to the browser page connected to it. With no\n"
    "options it starts its window in automatic mode on the ports 3334\n"
    "(WebSocket) and 3333 (TUIO). In automatic mode TUIO is received only\n"
    "while a browser page is connected.\n"
    "\n"
    "Options:\n"
    "  -h, --help                 Shows this help and exits.\n"
    "  -v, --version              Shows the version and exits.\n"
    "  --ws-port <N>              WebSocket port for the browser page (1 to 65535;\n"
    "                             default 3334).\n"
    "  --tuio-port <N>            UDP port for TUIO (1 to 65535; default 3333).\n"
    "  --manual                   Starts with Automatic mode off: the buttons open\n"
    "                             the ports.\n"
    "  --log-traffic              Starts with Exhaustive logging on: one log line\n"
    "                             per touch event.\n"
    "  --listen-address <A>       Serves the WebSocket on this IPv4 address only,\n"
    "                             e.g. 127.0.0.1 to keep it to this machine (default:\n"
    "                             every interface).\n"
    "  --allow-origin <ORIGIN>    Serves only pages from this origin, e.g.\n"
    "                             http://127.0.0.1:8000, or null for pages opened\n"
    "                             from a file; give it again for each further one\n"
    "                             (default: every page).\n"
    "  --headless                 Runs without a window (no display needed); the\n"
    "                             message log goes to standard output.\n"
    "  --log-stdout               Also writes the message log to standard output,\n"
    "                             one line each. Always so without a display.\n"
    "  --objects                  Also sends tangible objects and blobs to every\n"
    "                             page, as lines of their own (o... and b...); a page\n"
    "                             can ask for them itself with ?objects in its\n"
    "                             address.\n"
    "  --tuio-from <A[/N]>        Decodes TUIO only from this IPv4 address, or\n"
    "                             network with a prefix length, e.g. 192.168.1.20 or\n"
    "                             192.168.1.0/24; give it again for each further one\n"
    "                             (default: from anyone).\n"
    "  --tuio-listen-address <A>  Receives TUIO on this IPv4 address only, e.g.\n"
    "                             127.0.0.1 (default: every interface).\n"
    "  --lift-after <SECONDS>     Lifts the touches of any TUIO sender that has sent\n"
    "                             nothing for this many seconds, or never (default:\n"
    "                             only a sender that sends every frame, after about a\n"
    "                             second).\n"
    "  --http-port <N>            Port of the page server: Quorvel's start page,\n"
    "                             manual and demo pages at\n"
    "                             http://127.0.0.1:N/quorvel/ (1 to 65535; default\n"
    "                             3336).\n"
    "  --serve <DIR>              Also serves the pages of this folder at the page\n"
    "                             server's root, e.g. a kiosk's own page at\n"
    "                             http://127.0.0.1:3336/.\n"
    "  --minimized                Starts with the window minimised, in the tray\n"
    "                             where the desktop has one.\n"
    "  --autostart <on|off>       Starts Quorvel minimised at each login of this\n"
    "                             user, on the ports given with it (on), or no longer\n"
    "                             (off); then exits.\n"
    "  --tuio-ws-port <N>         Also serves the TUIO stream itself on this TCP\n"
    "                             port: every TUIO datagram, as it arrived, as one\n"
    "                             binary WebSocket message to each of up to 8 pages\n"
    "                             (default: off; 3343 is usual).\n"
    "  --pages <N>                Serves up to N line pages at once on the WebSocket\n"
    "                             port, each getting every line (1 to 8; default 1).\n"
    "  --log-file <PATH>          Also appends the message log to the file PATH,\n"
    "                             line for line as on standard output; at 8 MiB it\n"
    "                             becomes PATH.1 and a new one begins (PATH.1 to\n"
    "                             PATH.3 are kept).\n";

std::string versionText() {
    // The name is made a std::string first because adding ' ' to a bare char pointer would move
    // the pointer instead of joining text.
    return std::string(kProgramName) + ' ' + window_texts::kVersionNumber;
}

// Puts the name in front and leaves the error as it is, with no line break at the end:
// missingValue("--pages") becomes: quorvel: Missing value after '--pages'.
std::string failLine(const std::string& error) {
    return std::string(kProgramName) + ": " + error;
}

namespace {

// Marks where a refused value begins and ends, so that an empty one still shows, as "". The text
// goes in unchanged.
std::string quoted(const std::string& text) {
    return '"' + text + '"';
}

}  // namespace

// Names are shown just as passed, without dashes added. One name, foo, gives: Unknown option
// 'foo'. Two, foo and bar, give: Unknown options: foo, bar.
std::string unknownOptions(const std::vector<std::string>& names) {
    if (names.size() == 1) return "Unknown option '" + names.front() + "'.";
    std::string list;
    // The separator goes before a name and is left out while the list is still empty, so none is
    // left over at the end.
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return "Unknown options: " + list + '.';
}

// The argument is printed as given, dashes included, since none are added here.
std::string missingValue(const std::string& argument) {
    return "Missing value after '" + argument + "'.";
}

// For a switch written with a value: --headless=1 is reported with the part --headless, which the
// caller has to cut off first.
std::string unexpectedValue(const std::string& argument) {
    return "Unexpected value after '" + argument + "'.";
}

std::string unexpectedArgument(const std::string& argument) {
    return "unexpected argument " + quoted(argument) + " (options start with --).";
}

// Takes the option's name without dashes, as Option::name holds it, because the two dashes are
// added here. The value is text, not a number, so input that is no number or is too large can be
// shown as typed: ws-port with 70000 gives --ws-port wants a port number from 1 to 65535, not
// "70000".
std::string badPort(const char* optionName, const std::string& value) {
    return std::string("--") + optionName + " wants a port number from 1 to 65535, not " +
           quoted(value) + '.';
}

std::string badListenAddress(const std::string& value) {
    // The option's name is written out here, as in the other functions for a single option, so
    // renaming it in kOptions does not change this text.
    return "--listen-address wants an IPv4 address such as 127.0.0.1, not " + quoted(value) + '.';
}

std::string badOrigin(const std::string& value) {
    return "--allow-origin wants an origin such as http://127.0.0.1:8000 (scheme, host and "
           "port, no path) or null, not " +
           quoted(value) + '.';
}

// The limits 1 and 8 are only wording here and have to agree with the check the caller makes.
std::string badPages(const std::string& value) {
    return "--pages wants a number of pages from 1 to 8, not " + quoted(value) + '.';
}

// Both names come without dashes. At least one flag must be true: with neither, the text would
// still say that the second option was named. The wording is for TCP, so the UDP option tuio-port
// does not belong here.
std::string samePort(const char* first, bool firstGiven, const char* second, bool secondGiven,
                     int32_t port) {
    const std::string a = std::string("--") + first, b = std::string("--") + second;
    const std::string number = std::to_string(port);
    if (firstGiven && secondGiven)
        return a + " and " + b + " both name TCP port " + number + "; give each its own port.";
    // Exactly one option was given, and it is named first whichever place it came in. With ws-port
    // given as 3336 and http-port not given, this yields: --ws-port names TCP port 3336, which
    // --http-port has by default. The port is not compared with the default here; the caller
    // vouches for it.
    const std::string named = firstGiven ? a : b, byDefault = firstGiven ? b : a;
    return named + " names TCP port " + number + ", which " + byDefault +
           " has by default; give each its own port.";
}

std::string badTuioFrom(const std::string& value) {
    return "--tuio-from wants an IPv4 address such as 192.168.1.20, or a network such as "
           "192.168.1.0/24, not " +
           quoted(value) + '.';
}

std::string badTuioListenAddress(const std::string& value) {
    return "--tuio-listen-address wants an IPv4 address such as 127.0.0.1, not " + quoted(value) +
           '.';
}

// The limits 0.1 and 86400 appear in this message but not in the option's help.
std::string badLiftAfter(const std::string& value) {
    return "--lift-after wants a number of seconds from 0.1 to 86400, such as 2 or 0.5, or "
           "never, not " +
           quoted(value) + '.';
}

// A constant, since the message has no value to fill in; like the other errors it lacks the
// program's name.
const char* const kManualWithHeadless =
    "--manual cannot go with --headless: without a window nothing would ever open the ports.";

std::string badServeFolder(const std::string& value) {
    return "--serve wants a folder of pages, not " + quoted(value) + '.';
}

// The kind completes "it is ...", so it needs its article: "a folder". It must not be null when
// value is not empty, because it is appended to a string.
std::string badLogFile(const std::string& value, const char* kind) {
    // An empty name refers to nothing that could have a kind, so this branch does not read it.
    if (value.empty()) return "--log-file wants the name of a file, not \"\".";
    return "--log-file wants a regular file, not " + quoted(value) + ": it is " + kind + '.';
}

std::string badAutostart(const std::string& value) {
    return "--autostart wants on or off, not " + quoted(value) + '.';
}

namespace {

// The toolkit's own reason, as the end of one line of ours.
std::string because(const std::string& why) {
    std::string text = why;
    // Line breaks become spaces before the end is trimmed, so a closing break goes too: "not
    // found.\n" turns into "not found. " and then "not found". Breaks inside the text stay as
    // spaces, which keeps the error on one line.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    // Either way the sentence ends in a single full stop. A reason that was empty, or held only
    // stops, spaces and breaks, adds just that stop and no colon.
    return text.empty() ? "." : ": " + text + '.';
}

}  // namespace

std::string unknownPlatform(const std::string& source, const std::string& name,
                            const std::vector<std::string>& available) {
    // Joins the names as a spoken list: a, b, c gives "a, b or c", and a, b gives "a or b". The
    // first position is tested before the last, so a single name gets no "or".
    std::string list;
    for (std::size_t i = 0; i < available.size(); ++i)
        list += (i == 0 ? "" : i + 1 == available.size() ? " or " : ", ") + available[i];
    // The source is printed as passed, so an option needs its dash already. With nothing available
    // the brackets say "it has none" instead of standing empty.
    return source + " wants a display platform of this Qt (" +
           (list.empty() ? std::string("it has none") : list) + "), not " + quoted(name) + '.';
}

// The reason brings its own colon and full stop, so none are written here; an empty one gives: the
// display platform "xcb" cannot be loaded.
std::string platformNotLoaded(const std::string& name, const std::string& why) {
    return "the display platform " + quoted(name) + " cannot be loaded" + because(why);
}

std::string platformNotStarted(const std::string& name, const std::string& why) {
    // The brackets around the choice are needed because + binds tighter than ?: and the rest would
    // otherwise join only the named case. An empty name gives "the display cannot be started".
    return (name.empty() ? std::string("the display") : "the display platform " + quoted(name)) +
           " cannot be started" + because(why);
}

}  // namespace command_line_text
