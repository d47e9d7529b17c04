#!/usr/bin/python3
"""A broken or hostile activation site on loopback, for the licence DLL's Wine suite: the folder
of the URL chooses the fault. /error/ answers 500, /large/ 1 MB with its length, /stream/ 1 MB
without a length, /redirect/ a 307 to the real site given as the argument, /silent/ takes the
request and never answers. Prints its URL on the first line and serves until it is ended, at most
ten minutes."""
import http.server
import sys
import threading
import time

REAL_SITE = sys.argv[1].rstrip("/") if len(sys.argv) > 1 else "http://127.0.0.1:9"
# A new seat's answer in every other way: read whole, it would be a licence to check (and refuse).
MEGABYTE = (b'{"padding": "' + b"A" * (1 << 20) +
            b'", "licence": {"licence": "MDL-00000"}, "same_seat": false}')


class BrokenSite(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(min(length, 1 << 16))
        fault = self.path.split("/")[1]
        if fault == "silent":
            time.sleep(60)
            return
        if fault == "redirect":
            self.send_response(307)
            self.send_header("Location", REAL_SITE + "/api/activate")
            self.end_headers()
            return
        status, body = 201, MEGABYTE
        if fault == "error":
            status = 500
            body = b'{"status": 500, "reason": "store_unavailable", "error": "down"}'
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if fault != "stream":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), BrokenSite)
server.daemon_threads = True
print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
threading.Timer(600, server.shutdown).start()
server.serve_forever()
