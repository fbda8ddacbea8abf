#!/usr/bin/python3
"""A small ERP on loopback for the tests: the JSON-RPC external API over HTTPS
(common.version, common.authenticate, object.execute_kw with search_read on
product.product, paged), written from the API's public description.

  loopback_erp.py --cert C --key K --products FILE [--db D --login L --api-key K]

Prints the port it listens on, then serves until killed. Paths under the base:
  /jsonrpc            the API
  /slow/jsonrpc       the API, each answer 5 s late
  /redirect/jsonrpc   302 to another address
  /huge/jsonrpc       an answer larger than any client should take
  /flaky/jsonrpc      the first request of each kind drops the connection
Every request is appended to the log file (--log) as one JSON line, so a test
can count what reached the ERP.
"""
import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
PRODUCTS = []
LOCK = threading.Lock()
SEEN = set()


def rpc_error(req_id, name, message):
    return {"jsonrpc": "2.0", "id": req_id,
            "error": {"code": 200, "message": "Server Error",
                      "data": {"name": name, "message": message, "debug": "Traceback ..."}}}


def answer(call):
    req_id = call.get("id")
    params = call.get("params") or {}
    service, method, args = params.get("service"), params.get("method"), params.get("args") or []
    if call.get("jsonrpc") != "2.0" or call.get("method") != "call":
        return rpc_error(req_id, "BadRequest", "not a JSON-RPC call")
    if service == "common" and method == "version":
        return {"jsonrpc": "2.0", "id": req_id,
                "result": {"server_version": "17.0", "server_version_info": [17, 0, 0, "final", 0, ""],
                           "server_serie": "17.0", "protocol_version": 1}}
    if service == "common" and method == "authenticate":
        db, login, key = (args + [None, None, None])[:3]
        ok = db == ARGS.db and login == ARGS.login and key == ARGS.api_key
        return {"jsonrpc": "2.0", "id": req_id, "result": 2 if ok else False}
    if service == "object" and method == "execute_kw":
        if len(args) < 6:
            return rpc_error(req_id, "TypeError", "execute_kw needs 6 arguments")
        db, uid, key, model, meth = args[:5]
        kwargs = args[6] if len(args) > 6 else {}
        if db != ARGS.db or uid != 2 or key != ARGS.api_key:
            return rpc_error(req_id, "odoo.exceptions.AccessDenied", "Access Denied")
        if model != "product.product" or meth != "search_read":
            return rpc_error(req_id, "odoo.exceptions.UserError", "unknown method")
        offset, limit = int(kwargs.get("offset", 0)), int(kwargs.get("limit", 80))
        fields = kwargs.get("fields") or ["id", "name", "default_code"]
        rows = [{f: p.get(f, False) for f in fields} for p in PRODUCTS[offset:offset + limit]]
        return {"jsonrpc": "2.0", "id": req_id, "result": rows}
    return rpc_error(req_id, "KeyError", "unknown service")


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        path = self.path
        try:
            call = json.loads(body)
        except ValueError:
            call = {}
        if ARGS.log:
            with LOCK, open(ARGS.log, "a") as f:
                params = call.get("params") or {}
                f.write(json.dumps({"path": path, "service": params.get("service"),
                                    "method": params.get("method")}) + "\n")
        if path.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1:1/jsonrpc")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/slow/"):
            time.sleep(5)
        if path.startswith("/flaky/"):
            key = json.dumps((call.get("params") or {}).get("method"))
            with LOCK:
                first = key not in SEEN
                SEEN.add(key)
            if first:
                self.close_connection = True
                self.connection.shutdown(2)
                return
        if path.startswith("/huge/"):
            data = b'{"jsonrpc": "2.0", "id": 1, "result": "' + b"x" * (20 << 20) + b'"}'
        else:
            data = json.dumps(answer(call)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    global ARGS, PRODUCTS
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--products", required=True)
    p.add_argument("--db", default="shop")
    p.add_argument("--login", default="api@shop.test")
    p.add_argument("--api-key", default="good-key")
    p.add_argument("--log", default="")
    ARGS = p.parse_args()
    with open(ARGS.products) as f:
        PRODUCTS = json.load(f)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(ARGS.cert, ARGS.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
