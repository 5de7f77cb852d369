#!/usr/bin/env python3
"""Scripted HTTP/HTTPS server for the service tests, bound to a loopback address
(127.0.0.1 unless --host says otherwise; --port picks the port, else any free one).

Routes are read from a JSON file on every request, keyed "METHOD /path" (the path
decoded, no query):
  status         HTTP status (default 200)
  body           response text, or body_file: path of the response bytes
  content_length the Content-Length header to send (default: the body's length);
                 null sends none and ends the body by closing the connection
  headers        further response headers, {"Name": "value"}
  drip_ms        send the body one byte at a time, this many milliseconds apart
  gzip_zeros     the body is a gzip stream that inflates to this many MiB of zeros
  stall_after    send this many body bytes, then hold the connection open
  location       a Location header (for redirects)
  hang           accept the request and never answer
  hold_body_ms   after the headers, wait this long for the client to close the
                 connection before sending the body; a closed connection gets none
Every request is appended to the log file as one JSON line; multipart/form-data
bodies are parsed with the email package and recorded part by part. What the
answer's body came to is appended to the log file's ".sent" companion as one JSON
line: {"path": ..., "body_sent": bytes the connection took, "closed_early": true
when the client closed it before the whole body went}.
Prints "PORT <n>" once listening; exits when its standard input closes, so that it
never outlives the test that started it.
"""
import argparse
import email.parser
import email.policy
import hashlib
import json
import os
import select
import ssl
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

args = None
log_lock = threading.Lock()
bombs = {}


def gzip_zeros(mib):
    """A valid gzip stream of mib MiB of zeros, about 1 KiB per MiB: after a full flush the
    compressor emits the same bytes for every further MiB."""
    if mib not in bombs:
        zeros = bytes(1 << 20)
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        first = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
        repeat = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
        crc = 0
        for _ in range(mib):
            crc = zlib.crc32(zeros, crc)
        bombs[mib] = (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + first + repeat * (mib - 1) + c.flush()
                      + struct.pack("<II", crc, (mib << 20) & 0xffffffff))
    return bombs[mib]


def parse_multipart(content_type, body):
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    for part in msg.iter_parts():
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "disposition": str(part.get("Content-Disposition", "")),
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "has_content_type": "Content-Type" in part,
            "length": len(payload),
            "md5": hashlib.md5(payload).hexdigest(),
            "text": payload.decode("utf-8", "replace") if len(payload) <= 64 else "",
        })
    return parts


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def handle_any(self):
        split = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": split.path,
            "query": split.query,
            "user_agent": self.headers.get("User-Agent", ""),
            "accept_encoding": self.headers.get("Accept-Encoding", ""),
            "body_length": len(body),
        }
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/form-data"):
            record["parts"] = parse_multipart(ctype, body)
        with log_lock, open(args.log, "a") as f:
            f.write(json.dumps(record) + "\n")

        with open(args.routes) as f:
            routes = json.load(f)
        route = routes.get(self.command + " " + unquote(split.path))
        if route is None:
            route = {"status": 404, "body": "not found"}
        if route.get("hang"):
            time.sleep(3600)
            return
        if "gzip_zeros" in route:
            data = gzip_zeros(route["gzip_zeros"])
        elif "body_file" in route:
            with open(route["body_file"], "rb") as f:
                data = f.read()
        else:
            data = route.get("body", "").encode()
        self.send_response(route.get("status", 200))
        length = route.get("content_length", len(data))
        if length is None:
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        if "location" in route:
            self.send_header("Location", route["location"])
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.end_headers()
        if "hold_body_ms" in route and self.client_closes_within(route["hold_body_ms"] / 1000.0):
            self.record_sent(split.path, 0, True)
            return
        if "drip_ms" in route:
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(route["drip_ms"] / 1000.0)
            return
        if "stall_after" in route:
            self.wfile.write(data[:route["stall_after"]])
            self.wfile.flush()
            time.sleep(3600)
            return
        try:
            self.wfile.write(data)
            self.wfile.flush()
            self.record_sent(split.path, len(data), False)
        except OSError:
            self.record_sent(split.path, None, True)
            raise

    def client_closes_within(self, seconds):
        """True when the client closes the connection (or resets it) within seconds."""
        sock = self.connection
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return False
            readable, _, _ = select.select([sock], [], [], left)
            if not readable:
                return False
            try:
                if not sock.recv(1):
                    return True
            except ssl.SSLWantReadError:
                continue
            except OSError:
                return True

    def record_sent(self, path, length, closed_early):
        with log_lock, open(args.log + ".sent", "a") as f:
            f.write(json.dumps({"path": path, "body_sent": length, "closed_early": closed_early}) + "\n")

    do_GET = handle_any
    do_POST = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that abort are part of the tests


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--routes", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    server = Server((args.host, args.port), Handler)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    def exit_with_parent():
        sys.stdin.buffer.read()
        os._exit(0)
    threading.Thread(target=exit_with_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
