#!/usr/bin/env python3
"""moto's S3 on a loopback port the system picks while binding it, so no
other test can take the port between choosing and listening. Prints
"PORT <port>" once it listens, then serves until SIGTERM.

    moto_peer.py [--cert CERT --key KEY]
"""
import argparse
import os
import signal
import sys

from moto.server import DomainDispatcherApplication, create_backend_app
from werkzeug.serving import make_server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    tls = (args.cert, args.key) if args.cert and args.key else None
    app = DomainDispatcherApplication(create_backend_app)
    server = make_server("127.0.0.1", 0, app, threaded=True, ssl_context=tls)
    port = server.server_port
    # moto builds some answers from the port it serves on.
    os.environ["MOTO_PORT"] = str(port)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"PORT {port}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
