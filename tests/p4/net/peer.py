#!/usr/bin/env python3
"""A TCP peer for the network tests.

Listens on --host (127.0.0.1 or ::1) on a free port, prints "PORT <n>" on
standard output, serves one connection in the given mode, then exits.
Every wait is bounded by --timeout seconds.

Modes:
  echo        send back every byte received until the client closes
  silent      accept and keep the connection open without a word
  sendhold    send --payload, then keep the connection open
  sendclose   send --payload, then close
  trickle     send --payload one byte every 0.4 seconds, then close
  tlstrickle  the same over TLS (--cert, --key), then the close notification
  stall       after --delay seconds send --payload (or --bytes N bytes),
              then neither read nor close until the time runs out
  tlsstall    the same over TLS (--cert, --key)
  close       accept and close at once
  halfclose   shut down our sending side, never read, keep the socket
  zecho       raw-deflate peer: inflate what arrives (the client's stream,
              flushed with full flushes), and send back what it inflated
              as our own raw-deflate stream, full-flushed per chunk;
              with --plain-out the answer goes back uncompressed, with
              --plain-in the input is read uncompressed
"""

import argparse
import socket
import ssl
import sys
import time
import zlib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--payload", default="")
    ap.add_argument("--timeout", type=float, default=90.0)
    ap.add_argument("--delay", type=float, default=0.0)
    ap.add_argument("--bytes", type=int, default=0)
    ap.add_argument("--rcvbuf", type=int, default=0)
    ap.add_argument("--plain-in", action="store_true")
    ap.add_argument("--plain-out", action="store_true")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()

    fam = socket.AF_INET6 if ":" in a.host else socket.AF_INET
    ls = socket.socket(fam, socket.SOCK_STREAM)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if a.rcvbuf:
        # Taken over by the accepted socket: the window we offer stays small.
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, a.rcvbuf)
    ls.bind((a.host, 0))
    ls.listen(4)
    ls.settimeout(a.timeout)
    print("PORT %d" % ls.getsockname()[1], flush=True)

    try:
        conn, _ = ls.accept()
    except socket.timeout:
        return 2
    conn.settimeout(a.timeout)
    deadline = time.time() + a.timeout
    payload = b"x" * a.bytes if a.bytes else a.payload.encode()

    def hold():
        # Keep the connection open until the client closes or time runs out.
        try:
            while time.time() < deadline:
                if not conn.recv(65536):
                    break
        except (socket.timeout, OSError):
            pass

    if a.mode.startswith("tls"):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if a.mode == "tls10":
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
            ctx.minimum_version = ssl.TLSVersion.TLSv1
            ctx.maximum_version = ssl.TLSVersion.TLSv1
        ctx.load_cert_chain(a.cert, a.key)
        try:
            conn = ctx.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError) as exc:
            print("peer:", exc, file=sys.stderr)
            conn.close()
            return 1

    try:
        if a.mode in ("tlsabort", "tls10"):
            conn.sendall(payload)
            # SSLSocket.close does not send a close notification.
        elif a.mode == "tlsnotify":
            conn.sendall(payload)
            conn = conn.unwrap()
        elif a.mode in ("echo", "tlsecho"):
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                conn.sendall(data)
        elif a.mode == "silent":
            while time.time() < deadline:
                time.sleep(0.05)
        elif a.mode == "sendhold":
            conn.sendall(payload)
            hold()
        elif a.mode == "sendclose":
            conn.sendall(payload)
        elif a.mode in ("trickle", "tlstrickle"):
            for i in range(len(payload)):
                conn.sendall(payload[i:i + 1])
                time.sleep(0.4)
            if a.mode == "tlstrickle":
                conn = conn.unwrap()
        elif a.mode in ("stall", "tlsstall"):
            time.sleep(a.delay)
            conn.sendall(payload)
            while time.time() < deadline:
                time.sleep(0.05)
        elif a.mode == "close":
            pass
        elif a.mode == "halfclose":
            conn.shutdown(socket.SHUT_WR)
            while time.time() < deadline:
                time.sleep(0.05)
        elif a.mode == "zecho":
            dec = None if a.plain_in else zlib.decompressobj(-15)
            enc = None if a.plain_out else zlib.compressobj(
                zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15, 8)
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                plain = dec.decompress(data) if dec else data
                if not plain:
                    continue
                if enc:
                    out = enc.compress(plain) + enc.flush(zlib.Z_FULL_FLUSH)
                else:
                    out = plain
                conn.sendall(out)
        else:
            print("unknown mode", a.mode, file=sys.stderr)
            return 2
    except (socket.timeout, OSError, zlib.error) as exc:
        print("peer:", exc, file=sys.stderr)
        return 1
    finally:
        conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
