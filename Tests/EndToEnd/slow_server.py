"""A download server that keeps the application waiting, on 127.0.0.1.

    slow_server.py silent      accepts every connection and never answers
    slow_server.py ping-only   answers "/" at once and holds every other request

Prints its port on the first line of its output, then serves until it is killed.
"""
import socket
import sys
import threading

mode = sys.argv[1]
held = []


def serve(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            conn.close()
            return
        data += chunk
    path = data.split(b" ")[1] if data.count(b" ") >= 2 else b""
    if mode == "ping-only" and path == b"/":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nhome")
        conn.close()
        return
    held.append(conn)  # never answered, never closed


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
