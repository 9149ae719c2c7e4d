#!/usr/bin/env python3
"""Local HTTPS server for upload tests. Python 3 standard library plus the
openssl command line tool (for the throwaway certificate).

Usage:
    https_server.py RECORD_DIR SCRIPT [--tls 1.2|1.3] [--cert-dir DIR]
                    [--set-cookie NAME=VALUE]

Listens on 127.0.0.1 only, on a free port, and prints two lines on stdout:
    line 1: the port number
    line 2: the path of the server's certificate (PEM), usable as a CA file
Then it serves until killed.

RECORD_DIR  every request is recorded there, numbered from 001 in arrival
            order: req-NNN.body (the raw body) is written first, then
            req-NNN.json {"method", "path", "version", "headers": [[name,
            value], ...] in arrival order and spelling}. Both are complete
            before the reply is sent, so a client that has its reply can read
            them. A connection whose TLS handshake fails records nothing.

SCRIPT      the replies, one per request in order, the last one repeated:
            comma-separated items, each one of
                STATUS               e.g. 500 (body: {"status": STATUS})
                STATUS:BODY          e.g. 200:{"data":{"link":"L"}}
                STATUS>LOCATION      a redirect, e.g. 302>http://127.0.0.1:9/x
            A comma starts a new item only when three digits and then ":",
            ">", "," or the end follow it, so JSON bodies may hold commas.
            "{port}" anywhere in the script is replaced by the server's port
            (302>https://127.0.0.1:{port}/moved redirects to itself).
            SCRIPT may also be @FILE: one item per line, nothing split.

--tls V     speak only TLS version V (1.2 or 1.3); default: any the
            platform allows.
--cert-dir  where cert.pem and key.pem are made (or reused if present);
            default: a fresh temporary folder.
--set-cookie
            every reply carries "Set-Cookie: NAME=VALUE; Path=/".

Replies carry "Content-Type: application/json" (text/plain for redirects)
and "Connection: close"; one request per connection.
"""

import argparse
import http.server
import json
import os
import re
import ssl
import subprocess
import sys
import tempfile
import threading

HOST = "127.0.0.1"  # never anything else


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-days", "1", "-keyout", key, "-out", cert],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def parse_script(text):
    if text.startswith("@"):
        with open(text[1:], encoding="utf-8") as f:
            items = [line.rstrip("\r\n") for line in f if line.strip()]
    else:
        items = re.split(r",(?=\d{3}(?:[:>,]|$))", text)
    replies = []
    for item in items:
        m = re.fullmatch(r"(\d{3})(?:([:>])(.*))?", item, re.S)
        if not m:
            raise SystemExit("bad script item: %r" % item)
        status = int(m.group(1))
        if m.group(2) == ">":
            replies.append((status, None, m.group(3)))
        elif m.group(2) == ":":
            replies.append((status, m.group(3), None))
        else:
            replies.append((status, json.dumps({"status": status}), None))
    if not replies:
        raise SystemExit("empty script")
    return replies


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        body = self.read_body()
        server = self.server
        with server.lock:
            server.count += 1
            number = server.count
            reply = server.replies[min(number, len(server.replies)) - 1]
        base = os.path.join(server.record_dir, "req-%03d" % number)
        with open(base + ".body.tmp", "wb") as f:
            f.write(body)
        os.replace(base + ".body.tmp", base + ".body")
        record = {"method": self.command, "path": self.path,
                  "version": self.request_version,
                  "headers": [[k, v] for k, v in self.headers.items()]}
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, indent=1)
        os.replace(base + ".json.tmp", base + ".json")

        status, text, location = reply
        self.send_response(status)
        if location is not None:
            payload = b"redirect\n"
            self.send_header("Location", location)
            self.send_header("Content-Type", "text/plain")
        else:
            payload = text.encode("utf-8")
            self.send_header("Content-Type", "application/json")
        if server.cookie:
            self.send_header("Set-Cookie", server.cookie + "; Path=/")
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)
        self.close_connection = True

    do_POST = do_GET = do_PUT = do_HEAD = do_DELETE = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        # Handshake on the handler's thread, so a client that stalls or
        # rejects the certificate does not block the next connection.
        sock, addr = self.socket.accept()
        return self.tls.wrap_socket(sock, server_side=True,
                                    do_handshake_on_connect=False), addr

    def process_request_thread(self, request, client_address):
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            self.shutdown_request(request)
            return
        super().process_request_thread(request, client_address)

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser(description="local HTTPS test server")
    parser.add_argument("record_dir")
    parser.add_argument("script")
    parser.add_argument("--tls", choices=["1.2", "1.3"])
    parser.add_argument("--cert-dir")
    parser.add_argument("--set-cookie")
    args = parser.parse_args()

    os.makedirs(args.record_dir, exist_ok=True)
    cert_dir = args.cert_dir or tempfile.mkdtemp(prefix="https_server_")
    os.makedirs(cert_dir, exist_ok=True)
    cert, key = make_certificate(cert_dir)

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    if args.tls == "1.2":
        tls.minimum_version = tls.maximum_version = ssl.TLSVersion.TLSv1_2
    elif args.tls == "1.3":
        tls.minimum_version = tls.maximum_version = ssl.TLSVersion.TLSv1_3

    server = Server((HOST, 0), Handler)
    server.tls = tls
    server.lock = threading.Lock()
    server.count = 0
    server.record_dir = args.record_dir
    server.cookie = args.set_cookie
    port = server.server_address[1]
    server.replies = parse_script(args.script.replace("{port}", str(port)))

    sys.stdout.write("%d\n%s\n" % (port, cert))
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
