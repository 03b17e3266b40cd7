#!/usr/bin/env python3
"""A report server for tests: records every request it receives, byte for byte, and
answers each with a canned reply (or, with --silent, never answers).

    report_server.py --port 80 --record DIR (--reply FILE | --silent)

Prints "ready" once it listens on 127.0.0.1. Request N is written to DIR/request-N.
"""
import argparse
import os
import socket


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--record", required=True)
    parser.add_argument("--reply")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    reply = b""
    if args.reply:
        with open(args.reply, "rb") as f:
            reply = f.read()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    print("ready", flush=True)
    held = []
    count = 0
    while True:
        conn, _ = server.accept()
        request = read_request(conn)
        count += 1
        path = os.path.join(args.record, "request-%d" % count)
        with open(path + ".tmp", "wb") as f:
            f.write(request)
        os.rename(path + ".tmp", path)
        if args.silent:
            held.append(conn)  # keep it open, say nothing
            continue
        conn.sendall(reply)
        conn.close()


if __name__ == "__main__":
    main()
