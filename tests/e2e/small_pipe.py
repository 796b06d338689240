#!/usr/bin/python3
"""Runs a command with one of its standard streams on a small pipe, and
copies what comes through the pipe to the same stream of this helper: a test
can stop reading it, as a stalled reader would (a pager left waiting, a
journal that stalls), and read again.

    small_pipe.py [--size BYTES] [--room BYTES] FD COMMAND [ARGUMENT...]

FD is 1 (the command's standard output) or 2 (its standard error); its other
streams are this helper's, but for standard input (none). Words on standard
input steer the reading: "stall" stops it, "read" goes on. Descriptor 3 gets
one line "pid N" once the command runs, "full" when the pipe (--size, two
pages by default), not read, has less than --room bytes of room (by default
PIPE_BUF: a write of up to PIPE_BUF bytes waits for all of its room, so a
writer may wait while less than that is left), and "exited code N" or
"exited signal N" when the
command has ended while the pipe was not read. SIGTERM and SIGINT are passed
on to the command. The helper ends with the command's status once the
command has ended and the pipe has been read to its end; the command is
killed when the helper is."""
import array
import ctypes
import fcntl
import os
import select
import signal
import sys
import termios

PIPE_BUF = 4096
PR_SET_PDEATHSIG = 1


def waiting_bytes(fd):
    n = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, n, True)
    return n[0]


def main():
    args = sys.argv[1:]
    options = {"--size": 2 * PIPE_BUF, "--room": PIPE_BUF}
    while args and args[0] in options:
        options[args[0]] = int(args[1])
        args = args[2:]
    stream = int(args[0])
    command = args[1:]
    r, w = os.pipe()
    try:
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, options["--size"])
    except OSError:
        pass
    size = fcntl.fcntl(w, fcntl.F_GETPIPE_SZ)
    pid = os.fork()
    if pid == 0:
        # The command ends with this helper, however it ends (a test's
        # SIGKILL included): it must not hold the test's ports after it.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        os.dup2(w, stream)
        nothing = os.open(os.devnull, os.O_RDONLY)
        os.dup2(nothing, 0)
        for fd in (r, w, nothing, 3):
            os.close(fd)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    os.close(w)

    def forward(sig, _frame):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass

    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, forward)
    status_out = os.fdopen(3, "w", buffering=1)
    status_out.write("pid %d\n" % pid)

    reading, told, stdin_open, ended = True, False, True, None
    while True:
        watch = ([0] if stdin_open else []) + ([r] if reading else [])
        ready, _, _ = select.select(watch, [], [], None if reading else 0.01)
        if 0 in ready:
            words = os.read(0, 4096)
            if not words:
                stdin_open, reading = False, True
            for word in words.split():
                if word == b"stall":
                    reading, told = False, False
                elif word == b"read":
                    reading = True
        if reading and r in ready:
            data = os.read(r, 65536)
            if not data:
                break
            view = memoryview(data)
            while view:
                view = view[os.write(stream, view):]
        if not reading:
            if not told and waiting_bytes(r) > size - options["--room"]:
                status_out.write("full\n")
                told = True
            if ended is None:
                done, st = os.waitpid(pid, os.WNOHANG)
                if done:
                    ended = st
                    if os.WIFSIGNALED(st):
                        status_out.write("exited signal %d\n" % os.WTERMSIG(st))
                    else:
                        status_out.write("exited code %d\n" % os.WEXITSTATUS(st))
    if ended is None:
        _, ended = os.waitpid(pid, 0)
    if os.WIFSIGNALED(ended):
        signal.signal(os.WTERMSIG(ended), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(ended))
    sys.exit(os.WEXITSTATUS(ended))


main()
