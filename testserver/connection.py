"""One accepted connection as a stream of RPC frames.

`FrameStream` reads and writes whole frames over a socket and can switch on
raw-deflate compression in either direction independently: each direction
is one continuous deflate stream, flushed with a full flush after every
frame sent, as the client does.
"""

import contextlib
import socket
import zlib

from . import wire


class ConnectionClosed(Exception):
    """The partner closed the connection (possibly in the middle of a frame)."""

    def __init__(self, partial=False):
        super().__init__("partial frame" if partial else "closed")
        self.partial = partial


class FrameStream:
    def __init__(self, sock, read_timeout=300.0):
        self.sock = sock
        self.sock.settimeout(read_timeout)
        self.inflater = None
        self.deflater = None
        # Bytes received (already inflated when receiving is compressed)
        # and not yet consumed as frames.
        self.pending = bytearray()
        self.bytes_in = 0
        self.bytes_out = 0
        self.out = None  # frames gathered while batched() is on

    # -- compression -------------------------------------------------------

    def start_send_compression(self):
        if self.deflater is None:
            self.deflater = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15, 8)

    def start_recv_compression(self):
        """Everything not yet consumed is compressed from here on."""
        if self.inflater is None:
            self.inflater = zlib.decompressobj(-15)
            raw = bytes(self.pending)
            self.pending = bytearray(self.inflater.decompress(raw))

    # -- reading -----------------------------------------------------------

    def _fill(self, want):
        while len(self.pending) < want:
            self.flush()  # the partner may be waiting for what we gathered
            try:
                data = self.sock.recv(65536)
            except (ConnectionResetError, BrokenPipeError):
                data = b""
            if not data:
                raise ConnectionClosed(partial=bool(self.pending))
            self.bytes_in += len(data)
            if self.inflater is not None:
                data = self.inflater.decompress(data)
            self.pending += data

    def read_frame(self):
        """The next message; WireError for malformed bytes, ConnectionClosed
        when the partner went away, socket.timeout when it went quiet."""
        self._fill(wire.HEADER_SIZE)
        length = wire.decode_header(bytes(self.pending[:wire.HEADER_SIZE]))
        self._fill(wire.HEADER_SIZE + length)
        payload = bytes(self.pending[wire.HEADER_SIZE:wire.HEADER_SIZE + length])
        del self.pending[:wire.HEADER_SIZE + length]
        return wire.parse_payload(payload), length

    # -- writing -----------------------------------------------------------

    def write_raw(self, data):
        if self.deflater is not None:
            data = self.deflater.compress(data) + self.deflater.flush(zlib.Z_FULL_FLUSH)
        if self.out is not None:
            self.out += data
            if len(self.out) >= 1 << 20:
                self.flush()
            return
        self.sock.sendall(data)
        self.bytes_out += len(data)

    def flush(self):
        if self.out:
            data = bytes(self.out)
            self.out.clear()
            self.sock.sendall(data)
            self.bytes_out += len(data)

    @contextlib.contextmanager
    def batched(self):
        """Within it, frames are gathered and sent in large writes: before
        every wait for the partner, when a megabyte has gathered, and at
        its end (a command of many files sends one system call per
        megabyte, not one per frame)."""
        if self.out is not None:
            yield
            return
        self.out = bytearray()
        try:
            yield
        except BaseException:
            try:
                self.flush()
            except OSError:
                pass  # the partner is gone; the exception tells the rest
            raise
        else:
            self.flush()
        finally:
            self.out = None

    def write_frame(self, payload, check_xor=0, truncate=None, length=None):
        hdr = wire.header(len(payload) if length is None else length, check_xor)
        data = hdr + payload
        if truncate is not None:
            data = data[:truncate]
        self.write_raw(data)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
