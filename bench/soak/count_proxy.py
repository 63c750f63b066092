#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 in front of zelvo-site for the soak benchmark.

It counts the bytes the uploader sends (all of them, and the request bodies
alone) and times
each "complete" request from its request line to the first byte of its
answer. Totals go to the file named on the command line, rewritten twice a
second and on exit:  sent=<bytes> bodies=<bytes> complete=<seconds>,…
again=<part>:<times>,… (parts sent more than once)

    count_proxy.py LISTEN_PORT_FILE TARGET_PORT STATS_FILE
"""
import asyncio
import os
import signal
import sys
import time

port_file, target_port, stats_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
sent = 0
bodies = 0
parts = 0  # body bytes of part requests alone
completes = []
puts = {}  # part number -> times sent


def write_stats():
    with open(stats_file + ".tmp", "w") as f:
        again = ",".join("%d:%d" % (n, c) for n, c in sorted(puts.items()) if c > 1)
        f.write("sent=%d bodies=%d parts=%d complete=%s again=%s\n"
                % (sent, bodies, parts, ",".join("%.3f" % c for c in completes), again))
    os.replace(stats_file + ".tmp", stats_file)


def count_bodies(chunk, state):
    """Adds the request-body bytes in `chunk` to `bodies`: a small HTTP/1.1
    reader that skips each request head and counts its Content-Length."""
    global bodies, parts
    while chunk:
        if state["left"] > 0:
            take = min(state["left"], len(chunk))
            bodies += take
            if state["part"]:
                parts += take
            state["left"] -= take
            chunk = chunk[take:]
            continue
        state["head"] += chunk
        chunk = b""
        end = state["head"].find(b"\r\n\r\n")
        if end < 0:
            return
        head, rest = state["head"][:end], state["head"][end + 4:]
        state["head"] = b""
        if b"/complete HTTP/1.1" in head:
            state["asked"] = time.monotonic()
        state["part"] = head.startswith(b"PUT ") and b"&part=" in head
        if state["part"]:
            n = int(head.split(b"&part=")[1].split(b" ")[0])
            puts[n] = puts.get(n, 0) + 1
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                state["left"] = int(value.strip())
        chunk = rest


async def pipe(reader, writer, upstream, state):
    global sent
    try:
        while True:
            chunk = await reader.read(1 << 20)
            if not chunk:
                break
            if upstream:
                sent += len(chunk)
                count_bodies(chunk, state)
            elif state.get("asked") is not None:
                completes.append(time.monotonic() - state["asked"])
                state["asked"] = None
            writer.write(chunk)
            await writer.drain()
    except (ConnectionResetError, BrokenPipeError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def handle(client_reader, client_writer):
    server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    state = {"asked": None, "head": b"", "left": 0, "part": False}
    await asyncio.gather(pipe(client_reader, server_writer, True, state),
                         pipe(server_reader, client_writer, False, state))


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    with open(port_file, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)

    async def tick():
        while True:
            write_stats()
            await asyncio.sleep(0.5)

    ticker = asyncio.create_task(tick())
    await stop
    ticker.cancel()
    write_stats()


asyncio.run(main())
