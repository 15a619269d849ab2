"""Servers that keep the application waiting, on 127.0.0.1.

    slow_server.py silent      accepts every connection and never answers
    slow_server.py ping-only   answers "/" at once and holds every other request
    slow_server.py trickle     answers every request's headers at once, then sends its
                               body one byte every 0.5 s
    slow_server.py dns         a name server on UDP port 53 that reads every query and
                               never answers (run it where it may bind that port)

Prints its port (for dns: "ready") on the first line of its output; writes a line
"request <time in ns>" for every request or query read to the file named by a second
argument, when there is one; serves until it is killed.
"""
import socket
import sys
import threading
import time

mode = sys.argv[1]
record = open(sys.argv[2], "a", buffering=1) if len(sys.argv) > 2 else None
held = []


def note_request():
    if record is not None:
        record.write("request %d\n" % time.time_ns())


def trickle(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")
    try:
        while True:
            time.sleep(0.5)
            conn.sendall(b"x")
    except OSError:
        conn.close()  # the client has gone


def serve(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            conn.close()
            return
        data += chunk
    path = data.split(b" ")[1] if data.count(b" ") >= 2 else b""
    note_request()
    if mode == "ping-only" and path == b"/":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nhome")
        conn.close()
        return
    if mode == "trickle":
        trickle(conn)
        return
    held.append(conn)  # never answered, never closed


def silent_name_server():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    print("ready", flush=True)
    while True:
        server.recv(4096)
        note_request()


if mode == "dns":
    silent_name_server()
    sys.exit(0)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
