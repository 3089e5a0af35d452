#!/usr/bin/env python3
"""A local HTTPS server for the update-check tests.

Usage: https_test_server.py DIR

Makes a test certificate authority and server certificates with the openssl
command in DIR, serves HTTPS on two loopback ports and writes "MAIN WRONG\n"
to DIR/ports once both listen:
  MAIN  certificate for localhost and 127.0.0.1, signed by DIR/ca.pem
  WRONG certificate for elsewhere.example only, signed by the same authority
DIR/other-ca.pem is an authority that signed nothing here.

What every request gets is read from DIR/mode at that moment:
  xml TEXT        200, a version document whose version is TEXT
  xmlesc TEXT     the same, with the Python backslash escapes in TEXT decoded
  longversion N   200, a version document whose version is "9." and N nines
  drip            200, a version document sent 2 bytes a second
  status N        status N with a short HTML body
  html            200, an HTML page that is not XML
  text            200, plain text
  huge            200, a body without end (stops after 16 MiB)
  stall           reads the request, then says nothing for 15 s
  redirect URL    302 to URL; a path ending in "?final" gets "xml 1.0.0"
  loop            302 to the same path, forever
Every request is appended to DIR/requests.log as one JSON line.
"""
import codecs
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

DIR = sys.argv[1]
LOCK = threading.Lock()


def path(name):
    return os.path.join(DIR, name)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(name, subject):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-days", "2",
            "-subj", "/CN=" + subject, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_server_cert(name, san):
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + name)
    with open(path(name + ".ext"), "w") as f:
        f.write("subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-CAcreateserial", "-out", path(name + ".pem"), "-days", "2", "-extfile", path(name + ".ext"))


def version_document(text):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<lorimel>\n  <product>Lorimel</product>\n'
            '  <version>' + text + '</version>\n</lorimel>\n').encode()


class Handler(http.server.BaseHTTPRequestHandler):
    server_label = "main"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/xml"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with LOCK, open(path("requests.log"), "a") as log:
            log.write(json.dumps({"server": self.server_label, "requestline": self.requestline,
                                  "headers": [[k, v] for k, v in self.headers.items()]}) + "\n")
        try:
            with open(path("mode")) as f:
                mode = f.read().strip()
        except OSError:
            mode = "status 500"
        kind, _, arg = mode.partition(" ")
        if kind == "redirect" and self.path.endswith("?final"):
            kind, arg = "xml", "1.0.0"
        if kind == "xml":
            self.send_body(200, version_document(arg))
        elif kind == "xmlesc":
            self.send_body(200, version_document(codecs.decode(arg, "unicode_escape")))
        elif kind == "longversion":
            self.send_body(200, version_document("9." + "9" * int(arg)))
        elif kind == "drip":
            body = version_document("9.9")
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for at in range(0, len(body), 2):
                    self.wfile.write(body[at:at + 2])
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
        elif kind == "status":
            self.send_body(int(arg), b"<html><body>Nothing here</body></html>", "text/html")
        elif kind == "html":
            self.send_body(200, b"<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>Lorimel</title></head>"
                                b"<body><p>Downloads<br>version 9.9.9</body></html>\n", "text/html")
        elif kind == "text":
            self.send_body(200, b"version = 9.9.9\n", "text/plain")
        elif kind == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.end_headers()
            chunk = b"<a>" + b"x" * 65536 + b"</a>"
            try:
                for _ in range(256):
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif kind == "stall":
            time.sleep(15)
        elif kind in ("redirect", "loop"):
            self.send_response(302)
            self.send_header("Location", arg if kind == "redirect" else self.path + "x")
            self.send_header("Content-Length", "0")
            self.end_headers()


def serve(cert, label):
    handler = type("Handler_" + label, (Handler,), {"server_label": label})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(path(cert + ".pem"), path(cert + ".key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    make_ca("ca", "Lorimel Test CA")
    make_ca("other-ca", "Someone Else's CA")
    make_server_cert("server", "DNS:localhost,IP:127.0.0.1")
    make_server_cert("wrong-name", "DNS:elsewhere.example")
    main_port = serve("server", "main")
    wrong_port = serve("wrong-name", "wrong")
    with open(path("ports.tmp"), "w") as f:
        f.write("%d %d\n" % (main_port, wrong_port))
    os.rename(path("ports.tmp"), path("ports"))
    # Ends by itself should the test that started it never stop it.
    time.sleep(600)


if __name__ == "__main__":
    main()
