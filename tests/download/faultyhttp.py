#!/usr/bin/env python3
"""A small HTTP server for the download tests: it serves the files of one
folder with the faults nginx cannot produce.

  /plain/NAME            ranges honoured (206 with Content-Range)
  /cut/N/NAME            headers as for the full answer, then N bytes, then close
  /stall/NAME            headers, then nothing until the client goes away
  /badrange/NAME         206 whose Content-Range starts one byte late
  /badtotal/NAME         206 whose Content-Range claims another total
  /other/NAME            another file (bytes ^ 0x5A) of the same size, ranges honoured
  /nolength/NAME         HEAD without Content-Length (GET streams without one)
  /huge/NAME             claims a size of 3 000 000 000 bytes
  /hold/N/NAME           ranges honoured; N bytes, then nothing while the file
                         NAME.hold lies beside NAME, then the rest
  /norange/NAME          every answer a 200 with the whole file (Range ignored)
  /norangecut/N/NAME     as norange, but every answer stops after N bytes
  /lying/NAME            206 without Content-Range, 4096 bytes short (HEAD too)
  /bigger/NAME           another file 1000 bytes longer, ranges honoured
  /nohead/CODE/NAME      HEAD answered with the status CODE; GET as /plain/

Usage: faultyhttp.py ROOT HOST LOGFILE [PORT]; prints the port on the first
line. Without PORT (or with 0) a free one is chosen.
Every GET is logged as "PATH START END_EXCLUSIVE SENT" once answered, and as
"PATH START END_EXCLUSIVE" in LOGFILE.asked as it comes in, so that a request
answered late is known at once. /__active answers how many other requests
are being answered.
"""
import http.server
import os
import re
import socketserver
import sys
import threading
import time

ROOT, HOST, LOG = sys.argv[1], sys.argv[2], sys.argv[3]
PORT = int(sys.argv[4]) if len(sys.argv) > 4 else 0
log_lock = threading.Lock()
active_lock = threading.Lock()
active = 0


def log_line(text, path=None):
    with log_lock:
        with open(path or LOG, "a") as f:
            f.write(text + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def handle(self):
        global active
        with active_lock:
            active += 1
        try:
            super().handle()
        finally:
            with active_lock:
                active -= 1

    def parse(self):
        parts = self.path.lstrip("/").split("/")
        mode = parts[0]
        arg = None
        if mode in ("cut", "hold", "nohead", "norangecut"):
            arg = int(parts[1])
            parts = parts[2:]
        else:
            parts = parts[1:]
        name = "/".join(parts)
        full = os.path.realpath(os.path.join(ROOT, name))
        if not full.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(full):
            return mode, arg, None
        return mode, arg, full

    def answer(self, head):
        if self.path == "/__active":
            with active_lock:
                body = str(active - 1).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if not head:
                self.wfile.write(body)
            return
        mode, arg, full = self.parse()
        if full is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(full, "rb") as f:
            data = f.read()
        if mode == "other":
            data = bytes(b ^ 0x5A for b in data)
        if mode == "bigger":
            data = data + bytes(range(250)) * 4
        total = len(data)
        if mode == "nohead" and head:
            self.send_response(arg)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        if mode == "huge":
            self.send_response(200)
            self.send_header("Content-Length", "3000000000")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        start, end = 0, total
        ranged = False
        rng = self.headers.get("Range")
        if mode in ("norange", "norangecut"):
            rng = None
        m = re.match(r"bytes=(\d+)-(\d*)$", rng or "")
        if m:
            start = int(m.group(1))
            if m.group(2):
                end = min(total, int(m.group(2)) + 1)
            if start >= total:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % total)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            ranged = True
        if not head:
            log_line("%s %d %d" % (self.path, start, end), LOG + ".asked")
        body = data[start:end]
        if mode == "lying":
            body = body[:max(0, len(body) - 4096)]
            self.send_response(206)
        elif ranged:
            self.send_response(206)
            shown_start, shown_total = start, total
            if mode == "badrange":
                shown_start = start + 1
            if mode == "badtotal":
                shown_total = total + 1000
            self.send_header("Content-Range", "bytes %d-%d/%d" % (shown_start, end - 1, shown_total))
        else:
            self.send_response(200)
        if not (mode == "nolength" and head):
            if mode != "nolength":
                self.send_header("Content-Length", str(len(body)))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        sent = 0
        try:
            if mode == "stall":
                self.wfile.flush()
                # Hold the connection open without sending anything until the
                # client gives up (or the server is stopped).
                for _ in range(600):
                    time.sleep(0.1)
                return
            if mode in ("cut", "norangecut"):
                body = body[:arg]
            if mode == "hold":
                self.wfile.write(body[:arg])
                self.wfile.flush()
                sent += len(body[:arg])
                body = body[arg:]
                # Bounded: a forgotten hold file ends after a minute.
                for _ in range(1200):
                    if not os.path.exists(full + ".hold"):
                        break
                    time.sleep(0.05)
            step = 16384
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                sent += len(body[i:i + step])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            log_line("%s %d %d %d" % (self.path, start, end, sent))

    def do_HEAD(self):
        self.answer(True)

    def do_GET(self):
        self.answer(False)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server((HOST, PORT), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
