#!/usr/bin/env python3
"""Times one statement's answer from a running clientpick-server as different clients read it.

Each client kind sends the same POST over loopback and reads the whole answer; the figure is the time
from sending the request to holding the last byte of the body, median of --requests requests after
--warmup, per run. Kinds:
  raw4k, raw16k, raw256k  one kept-alive socket (TCP_NODELAY) reading recv(4096 / 16384 / 262144)
  raw4k-new, ...          the same with a new connection for every request (connect in the time)
  httpclient              Python's http.client on one kept-alive connection
  curl                    one curl process per request, its own time_total (connect included)
  httplib                 cpp-httplib's client, kept alive with TCP_NODELAY (as the data layer)
  httplib-nagle           the same without TCP_NODELAY (the library's default)
  httplib-new             a connection per request, without TCP_NODELAY (as server_bench's client)
  poll4k, poll256k        cpp-httplib's read loop by hand in C++ (poll, recv of 4 KiB or 256 KiB)

  scripts/loopback-read-sizes.py --port 8495 --group 三商 --runs 3 --requests 60
"""

import argparse
import http.client
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PATH = "/v1/providers/DataSetProvider1/records"


def body_for(group):
    return json.dumps({
        "count": -1,
        "options": 1,
        "commandText": "SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '%s' ORDER BY CUST_NAME" % group,
    }, ensure_ascii=False).encode("utf-8")


def request_bytes(host, port, body):
    head = ("POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\n"
            "Content-Length: %d\r\n\r\n" % (PATH, host, port, len(body))).encode("ascii")
    return head + body


class RawClient:
    def __init__(self, host, port, body, chunk, fresh=False):
        self.request = request_bytes(host, port, body)
        self.chunk = chunk
        self.fresh = fresh
        self.address = (host, port)
        self.connect()

    def connect(self):
        self.sock = socket.create_connection(self.address)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def once(self):
        start = time.perf_counter()
        if self.fresh:
            self.sock.close()
            self.connect()
        self.sock.sendall(self.request)
        data = b""
        first = None
        while b"\r\n\r\n" not in data:
            piece = self.sock.recv(self.chunk)
            if not piece:
                raise RuntimeError("connection closed in the head")
            if first is None:
                first = time.perf_counter()
            data += piece
        head, rest = data.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 200"):
            raise RuntimeError(head.decode("latin-1"))
        length = None
        closing = False
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
            if name.strip().lower() == b"connection" and value.strip().lower() == b"close":
                closing = True
        got = len(rest)
        while got < length:
            piece = self.sock.recv(self.chunk)
            if not piece:
                raise RuntimeError("connection closed in the body")
            got += len(piece)
        end = time.perf_counter()
        self.lastFirst = first - start
        if closing:
            # The server's keep-alive limit: a new connection, outside the time taken.
            self.sock.close()
            self.connect()
        return end - start, length


class HttpClient:
    def __init__(self, host, port, body):
        self.body = body
        self.connection = http.client.HTTPConnection(host, port)

    def once(self):
        start = time.perf_counter()
        self.connection.request("POST", PATH, self.body, {"Content-Type": "application/json"})
        answer = self.connection.getresponse()
        data = answer.read()
        elapsed = time.perf_counter() - start
        if answer.status != 200:
            raise RuntimeError(answer.status)
        return elapsed, len(data)


class CurlClient:
    def __init__(self, host, port, body):
        self.url = "http://%s:%d%s" % (host, port, PATH)
        self.body = body

    def once(self):
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total} %{size_download} %{http_code}",
                              "-H", "Content-Type: application/json", "--data-binary", "@-", self.url],
                             input=self.body, capture_output=True, check=True).stdout.decode().split()
        if out[2] != "200":
            raise RuntimeError(out)
        return float(out[0]), int(out[1])


class HttplibClient:
    """cpp-httplib's client (the library the data layer uses), in a process of its own."""

    binary = None

    def __init__(self, host, port, body, connection):
        if HttplibClient.binary is None:
            HttplibClient.binary = build_httplib_client()
        bodyFile = tempfile.NamedTemporaryFile(prefix="loopback-body-", delete=False)
        bodyFile.write(body)
        bodyFile.close()
        self.process = subprocess.Popen([HttplibClient.binary, host, str(port), bodyFile.name, connection],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def once(self):
        self.process.stdin.write("go\n")
        self.process.stdin.flush()
        out = self.process.stdout.readline().split()
        if len(out) != 2:
            raise RuntimeError("the cpp-httplib client failed")
        return float(out[0]) / 1000, int(out[1])


def build_httplib_client():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.join(tempfile.gettempdir(), "loopback-httplib-client")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "cpp-httplib"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["g++", "-O2", "-std=c++20", "-o", binary, os.path.join(here, "loopback-httplib-client.cpp")]
                   + flags, check=True)
    return binary


def make(kind, host, port, body):
    if kind.startswith("httplib"):
        return HttplibClient(host, port, body, kind.partition("-")[2] or "keep")
    if kind.startswith("poll"):
        return HttplibClient(host, port, body, kind)
    if kind.startswith("raw"):
        size, _, fresh = kind[3:].partition("-")
        return RawClient(host, port, body, {"4k": 4096, "16k": 16384, "256k": 262144}[size], fresh == "new")
    if kind == "httpclient":
        return HttpClient(host, port, body)
    if kind == "curl":
        return CurlClient(host, port, body)
    raise SystemExit("unknown kind " + kind)


def interleaved(args, body, kinds):
    print("# group %s, %d runs x %d requests, kinds in turn, medians in ms %s"
          % (args.group, args.runs, args.requests, args.label))
    medians = {kind: [] for kind in kinds}
    firsts = {kind: [] for kind in kinds}
    sizes = {}
    for _ in range(args.runs):
        clients = {kind: make(kind, args.host, args.port, body) for kind in kinds}
        for _ in range(args.warmup):
            for client in clients.values():
                client.once()
        times = {kind: [] for kind in kinds}
        first = {kind: [] for kind in kinds}
        for _ in range(args.requests):
            for kind, client in clients.items():
                elapsed, sizes[kind] = client.once()
                times[kind].append(elapsed * 1000)
                first[kind].append(getattr(client, "lastFirst", 0) * 1000)
        for kind in kinds:
            medians[kind].append(statistics.median(times[kind]))
            firsts[kind].append(statistics.median(first[kind]))
    for kind in kinds:
        line = "%-11s %9d B  %s" % (kind, sizes[kind], "  ".join("%7.2f" % m for m in medians[kind]))
        if kind.startswith("raw"):
            line += "   first byte %s" % "  ".join("%5.2f" % m for m in firsts[kind])
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8495)
    parser.add_argument("--group", default="三商")
    parser.add_argument("--kinds", default="raw4k,raw16k,raw256k,httpclient,curl")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--requests", type=int, default=60)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--label", default="")
    parser.add_argument("--interleave", action="store_true",
                        help="take the kinds' requests in turn, so that load on the machine falls on all alike")
    args = parser.parse_args()
    body = body_for(args.group)
    kinds = args.kinds.split(",")
    if args.interleave:
        return interleaved(args, body, kinds)
    print("# group %s, %d runs x %d requests, medians in ms %s" % (args.group, args.runs, args.requests, args.label))
    for kind in kinds:
        medians = []
        firstMedians = []
        size = 0
        for _ in range(args.runs):
            client = make(kind, args.host, args.port, body)
            for _ in range(args.warmup):
                client.once()
            times = []
            firsts = []
            for _ in range(args.requests):
                elapsed, size = client.once()
                times.append(elapsed * 1000)
                firsts.append(getattr(client, "lastFirst", 0) * 1000)
            medians.append(statistics.median(times))
            firstMedians.append(statistics.median(firsts))
        line = "%-11s %9d B  %s" % (kind, size, "  ".join("%7.2f" % m for m in medians))
        if kind.startswith("raw"):
            line += "   first byte %s" % "  ".join("%5.2f" % m for m in firstMedians)
        print(line)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
