#!/usr/bin/env python3
"""Local HTTPS server for upload tests. Python 3 standard library plus the
openssl command line tool (for the throwaway certificate).

Usage:
    https_server.py RECORD_DIR SCRIPT [--tls 1.0|1.2|1.3] [--cert-dir DIR]
                    [--cert-host NAME] [--set-cookie NAME=VALUE]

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
                stall                read the request, never answer; the
                                     connection stays open until the client
                                     closes it
                close                read the request, then close the
                                     connection without a word of reply
                trickle[:BODY]       status 200 with its headers (the full
                                     Content-Length) at once, then the body
                                     one byte every 0.5 s
                reset[:BODY]         status 200 with its headers and the first
                                     half of the body, then 0.3 s later a
                                     TCP reset (SO_LINGER 0, no TLS close)
            trickle and reset send {"data":{"link":"https://i.imgur.com/
            slow.jpg"}} when no BODY is given.
            A STATUS may carry extra reply headers, each as +NAME=VALUE
            after the three digits:
                429+Retry-After=2:{"data":{"error":"Slow down"}}
                429+Retry-After={date+3}      an HTTP date 3 s from now
                503+Retry-After=1+X-Note=a%20b
            In VALUE, {date+N} / {date-N} becomes the HTTP date N seconds
            from the moment of the reply, then %XX escapes are decoded
            (%2C for a comma, %3A for ":", %3E for ">", %2B for "+").
            A comma starts a new item only when three digits and then ":",
            ">", ",", "+" or the end follow it, or one of the words stall,
            close, trickle, reset and then ":", "," or the end, so JSON
            bodies may hold commas.
            "{port}" anywhere in the script is replaced by the server's port
            (302>https://127.0.0.1:{port}/moved redirects to itself); a
            redirect to another server names that one's port.
            SCRIPT may also be @FILE: one item per line, nothing split.

--tls V     speak only TLS version V (1.0, 1.2 or 1.3); default: any the
            platform allows. 1.0 lowers OpenSSL's security level to 0 for
            this server, which Debian 12's OpenSSL 3 then accepts.
--cert-dir  where the certificate and its key are made (or reused if
            present); default: a fresh temporary folder.
--cert-host NAME
            the certificate names NAME (a DNS name, or an IP address) instead
            of 127.0.0.1, so a client connecting to 127.0.0.1 that trusts it
            still fails the host name check. Kept in its own files
            (cert-NAME.pem, key-NAME.pem) beside the usual pair.
--set-cookie
            every reply carries "Set-Cookie: NAME=VALUE; Path=/".

Replies carry "Content-Type: application/json" (text/plain for redirects)
and "Connection: close"; one request per connection. Every item, stall,
close, trickle and reset included, records its request before it answers.
"""

import argparse
import email.utils
import http.server
import ipaddress
import json
import os
import re
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import warnings

HOST = "127.0.0.1"  # never anything else


SLOW_BODY = '{"data":{"link":"https://i.imgur.com/slow.jpg"}}'
KEYWORDS = ("stall", "close", "trickle", "reset")


def make_certificate(folder, host=HOST):
    suffix = "" if host == HOST else "-" + re.sub(r"[^A-Za-z0-9.-]", "_", host)
    cert = os.path.join(folder, "cert%s.pem" % suffix)
    key = os.path.join(folder, "key%s.pem" % suffix)
    try:
        ipaddress.ip_address(host)
        alt = "IP:" + host
    except ValueError:
        alt = "DNS:" + host
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
             "-subj", "/CN=" + host, "-addext", "subjectAltName=" + alt,
             "-days", "1", "-keyout", key, "-out", cert],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Reply:
    """One script item. kind is "status", "stall", "close", "trickle" or
    "reset"."""

    def __init__(self, kind, status=200, body=None, location=None,
                 headers=()):
        self.kind = kind
        self.status = status
        self.body = body
        self.location = location
        self.headers = list(headers)


def header_value(text):
    def date(m):
        return email.utils.formatdate(time.time() + int(m.group(1)),
                                      usegmt=True)
    return urllib.parse.unquote(re.sub(r"\{date([+-]\d+)\}", date, text))


def parse_item(item):
    m = re.fullmatch(r"(stall|close|trickle|reset)(?::(.*))?", item, re.S)
    if m:
        if m.group(1) in ("stall", "close") and m.group(2) is not None:
            raise SystemExit("%s takes no body: %r" % (m.group(1), item))
        body = m.group(2) if m.group(2) is not None else SLOW_BODY
        return Reply(m.group(1), body=body)
    m = re.fullmatch(r"(\d{3})(\+[A-Za-z][A-Za-z0-9-]*=[^:>]*)?(?:([:>])(.*))?",
                     item, re.S)
    if not m:
        raise SystemExit("bad script item: %r" % item)
    status = int(m.group(1))
    headers = []
    if m.group(2):
        for part in re.split(r"\+(?=[A-Za-z][A-Za-z0-9-]*=)", m.group(2))[1:]:
            name, value = part.split("=", 1)
            headers.append((name, value))
    if m.group(3) == ">":
        return Reply("status", status, location=m.group(4), headers=headers)
    if m.group(3) == ":":
        return Reply("status", status, body=m.group(4), headers=headers)
    return Reply("status", status, body=json.dumps({"status": status}),
                 headers=headers)


def parse_script(text):
    if text.startswith("@"):
        with open(text[1:], encoding="utf-8") as f:
            items = [line.rstrip("\r\n") for line in f if line.strip()]
    else:
        items = re.split(r",(?=\d{3}(?:[:>,+]|$)|(?:%s)(?:[:,]|$))"
                         % "|".join(KEYWORDS), text)
    replies = [parse_item(item) for item in items]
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

        if reply.kind == "stall":
            self.hold()
        elif reply.kind == "close":
            pass  # the connection is closed below, nothing written
        elif reply.kind == "trickle":
            self.trickle(reply.body.encode("utf-8"))
        elif reply.kind == "reset":
            self.reset(reply.body.encode("utf-8"))
        else:
            self.answer(reply)
        self.close_connection = True

    def answer(self, reply):
        self.send_response(reply.status)
        if reply.location is not None:
            payload = b"redirect\n"
            self.send_header("Location", reply.location)
            self.send_header("Content-Type", "text/plain")
        else:
            payload = reply.body.encode("utf-8")
            self.send_header("Content-Type", "application/json")
        self.send_common_headers(len(payload))
        for name, value in reply.headers:
            self.send_header(name, header_value(value))
        self.end_headers()
        self.wfile.write(payload)

    def send_common_headers(self, length):
        if self.server.cookie:
            self.send_header("Set-Cookie", self.server.cookie + "; Path=/")
        self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")

    def start_slow_reply(self, payload):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_common_headers(len(payload))
        self.end_headers()  # also sends them

    def hold(self):
        # Whatever the client sends now is ignored; its close ends the wait.
        try:
            while self.connection.recv(4096):
                pass
        except (OSError, ValueError):
            pass

    def trickle(self, payload):
        try:
            self.start_slow_reply(payload)
            for i in range(len(payload)):
                self.wfile.write(payload[i:i + 1])
                time.sleep(0.5)
        except OSError:
            pass  # the client gave up

    def reset(self, payload):
        try:
            self.start_slow_reply(payload)
            self.wfile.write(payload[:len(payload) // 2])
        except OSError:
            return
        # Unread data is lost when a reset arrives, so the client gets a
        # moment to take in the part that was sent.
        time.sleep(0.3)
        # A zero linger time turns the close into a reset; the TLS layer is
        # left without its close_notify on purpose.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        self.connection.close()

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
    parser.add_argument("--tls", choices=["1.0", "1.2", "1.3"])
    parser.add_argument("--cert-dir")
    parser.add_argument("--cert-host", default=HOST)
    parser.add_argument("--set-cookie")
    args = parser.parse_args()

    os.makedirs(args.record_dir, exist_ok=True)
    cert_dir = args.cert_dir or tempfile.mkdtemp(prefix="https_server_")
    os.makedirs(cert_dir, exist_ok=True)
    cert, key = make_certificate(cert_dir, args.cert_host)

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    if args.tls == "1.0":
        # Python warns that TLS 1.0 is deprecated: that is the point here.
        warnings.simplefilter("ignore", DeprecationWarning)
        tls.set_ciphers("DEFAULT:@SECLEVEL=0")
        tls.minimum_version = tls.maximum_version = ssl.TLSVersion.TLSv1
    elif args.tls == "1.2":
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
