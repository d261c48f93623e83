#!/usr/bin/env python3
"""A token server of the account service on 127.0.0.1 for the login check.

It writes its port to the file named first. A start of a device
authorization is answered 202 with a device code and a loopback address;
the polls are pending twice and then approved with an access token and a
refresh token; a renewal with that refresh token is answered with a new
session. Every request body goes to the file named second, one a line.
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

REFRESH = "refresh-check-3b91d0"
polls = 0


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        global polls
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        with open(sys.argv[2], "ab") as seen:
            seen.write(raw + b"\n")
        if self.path != "/api/v1/token":
            return self.answer(404, {"error": "not_found"})
        body = json.loads(raw)
        port = self.server.server_address[1]
        if "refresh_token" in body:
            if body["refresh_token"] != REFRESH:
                return self.answer(400, {"error": "invalid_grant"})
            return self.answer(200, {"access_token": "access-renewed-77aa", "token_type": "Bearer"})
        if "device_code" in body:
            polls += 1
            if polls <= 2:
                return self.answer(400, {"error": "authorization_pending"})
            return self.answer(200, {"access_token": "access-first-41cc", "token_type": "Bearer",
                                     "refresh_token": REFRESH})
        return self.answer(202, {"device_code": "device-check-a7e2",
                                 "verification_uri_complete": "http://127.0.0.1:%d/approve?code=A7E2" % port,
                                 "interval": 1})


server = HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1], "w") as out:
    out.write(str(server.server_address[1]))
server.serve_forever()
