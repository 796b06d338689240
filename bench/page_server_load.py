#!/usr/bin/env python3
"""Many clients at once against the page server, on loopback.

Opens COUNT connections as fast as it can, each sends one GET with the
server's own Host and reads the answer to its end, then closes. Prints how
many were answered (and with which status), refused or reset, or still
waiting when the time was up, and how long the answers took.

    python3 bench/page_server_load.py --port 3336 [--count 1000] [--seconds 120]

Bounded in count (at most 5000) and in time (at most 300 s). Only loopback
addresses are taken. Run the program in a namespace of its own so that no
running copy is disturbed, e.g.

    unshare -n sh -c 'ip link set lo up; build/quorvel --headless \\
        --http-port 3336 & sleep 1; python3 bench/page_server_load.py --port 3336'
"""

import argparse
import asyncio
import ipaddress
import resource
import sys
import time


async def one(host, port, path, started, deadline, result):
    begin = time.monotonic()
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection(host, port), deadline - begin)
    except asyncio.TimeoutError:
        result["waiting"] += 1
        return
    except ConnectionRefusedError:
        result["refused"] += 1
        return
    except OSError as e:
        result["error " + type(e).__name__] = result.get("error " + type(e).__name__, 0) + 1
        return
    try:
        writer.write(f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n"
                     "Connection: close\r\n\r\n".encode())
        await writer.drain()
        data = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise asyncio.TimeoutError
            chunk = await asyncio.wait_for(reader.read(65536), left)
            if not chunk:
                break
            data += chunk
        status = data[9:12].decode("ascii", "replace") if data.startswith(b"HTTP/1.") else "none"
        result["status " + status] = result.get("status " + status, 0) + 1
        if status != "none":
            result["times"].append(time.monotonic() - started)
    except asyncio.TimeoutError:
        result["waiting"] += 1
    except (ConnectionResetError, BrokenPipeError):
        result["reset"] += 1
    finally:
        writer.close()


async def run(args):
    result = {"waiting": 0, "refused": 0, "reset": 0, "times": []}
    started = time.monotonic()
    deadline = started + args.seconds
    await asyncio.gather(*(one(args.host, args.port, args.path, started, deadline, result)
                           for _ in range(args.count)))
    return result


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--path", default="/quorvel/")
    p.add_argument("--count", type=int, default=1000)
    p.add_argument("--seconds", type=float, default=120)
    args = p.parse_args()
    if not ipaddress.ip_address(args.host).is_loopback:
        sys.exit("only loopback addresses")
    args.count = max(1, min(args.count, 5000))
    args.seconds = max(1.0, min(args.seconds, 300.0))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = min(hard, args.count + 64)
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    result = asyncio.run(run(args))
    times = sorted(result.pop("times"))
    answered = len(times)
    print(f"{args.count} clients at once, {args.seconds:g} s allowed: {answered} answered")
    for key in sorted(result):
        if result[key]:
            print(f"  {key}: {result[key]}")
    if times:
        def at(q):
            return times[min(len(times) - 1, int(q * len(times)))]
        print(f"  answered after: median {at(0.5):.3f} s, 99% {at(0.99):.3f} s, "
              f"last {times[-1]:.3f} s")


if __name__ == "__main__":
    main()
