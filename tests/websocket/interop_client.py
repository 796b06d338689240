"""A WebSocket client nobody here wrote (python3-websockets) against ServerSocket.

Usage: interop_client.py PORT COUNT

Connects to ws://127.0.0.1:PORT/, receives COUNT text messages and prints
each one's UTF-8 bytes in hex on its own line, then closes. Any failure (a
handshake the library rejects, a frame that is not valid UTF-8, a wait that
runs out) ends it with a non-zero status and the reason on stderr.
"""
import asyncio
import sys

import websockets

WAIT_SECONDS = 20


async def run(port, count):
    # No keep-alive pings: the server treats any client frame as the end.
    async with websockets.connect(
        f"ws://127.0.0.1:{port}/",
        open_timeout=WAIT_SECONDS,
        close_timeout=2,
        ping_interval=None,
    ) as ws:
        for _ in range(count):
            message = await asyncio.wait_for(ws.recv(), WAIT_SECONDS)
            if not isinstance(message, str):
                raise RuntimeError("received a binary message")
            print(message.encode("utf-8").hex(), flush=True)


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    try:
        asyncio.run(run(port, count))
    except Exception as exc:  # report whatever went wrong, and fail
        print(f"interop client: {type(exc).__name__}: {exc}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
