"""The RPC wire codec: frames and variables.

A frame is a five-byte header (a check byte, then the payload length as an
unsigned 32-bit little-endian number) followed by the payload.  The check
byte is the exclusive or of the four length bytes.  A payload is a run of
variables, each: name bytes, NUL, value length (32-bit little-endian,
signed), value bytes, NUL.  A variable with an empty name is a positional
argument.  Every message names its function in the variable "func".

This module knows nothing about sockets; connection.py moves the bytes.
"""

import struct

HEADER_SIZE = 5
MIN_PAYLOAD = 11
MAX_PAYLOAD = 536870910


class WireError(Exception):
    """Bytes that are not a well-formed frame or payload."""


class Message:
    """One received or outgoing message: its variables in payload order."""

    def __init__(self, pairs=None):
        # list of (name: bytes, value: bytes); empty names are positional
        self.pairs = list(pairs or [])

    @property
    def func(self):
        v = self.get(b"func")
        return v.decode("latin-1") if v is not None else None

    def get(self, name, default=None):
        if isinstance(name, str):
            name = name.encode()
        for n, v in self.pairs:
            if n == name:
                return v
        return default

    def get_str(self, name, default=None):
        v = self.get(name)
        return v.decode("utf-8", "replace") if v is not None else default

    @property
    def args(self):
        return [v for n, v in self.pairs if n == b""]

    def named(self):
        return [(n, v) for n, v in self.pairs if n != b""]

    def __repr__(self):
        return "Message(%r)" % (self.pairs,)


def to_bytes(x):
    if type(x) is str:  # the common case first
        return x.encode("utf-8")
    if isinstance(x, bytes):
        return x
    if isinstance(x, bytearray):
        return bytes(x)
    if isinstance(x, int):
        return str(x).encode()
    return str(x).encode("utf-8")


_LENGTH = struct.Struct("<i")


def encode_var(name, value):
    name = to_bytes(name)
    value = to_bytes(value)
    if b"\0" in name:
        raise WireError("variable name holds a NUL byte")
    return b"".join((name, b"\0", _LENGTH.pack(len(value)), value, b"\0"))


def encode_payload(pairs):
    """Payload bytes for a list of (name, value) pairs, in order."""
    parts = []
    pack = _LENGTH.pack
    for n, v in pairs:
        if type(n) is not bytes or type(v) is not bytes:
            parts.append(encode_var(n, v))
            continue
        if b"\0" in n:
            raise WireError("variable name holds a NUL byte")
        parts += (n, b"\0", pack(len(v)), v, b"\0")
    return b"".join(parts)


def header(length, check_xor=0):
    """The five header bytes for a payload of `length` bytes.  `check_xor`
    spoils the check byte on purpose (tests of the receiver)."""
    lb = struct.pack("<I", length & 0xFFFFFFFF)
    check = lb[0] ^ lb[1] ^ lb[2] ^ lb[3]
    return bytes([check ^ (check_xor & 0xFF)]) + lb


def encode_frame(payload):
    if len(payload) > MAX_PAYLOAD:
        raise WireError("payload too big to send")
    return header(len(payload)) + payload


def decode_header(hdr):
    """Payload length from five header bytes; WireError when the check byte
    is wrong or the length is out of range."""
    if len(hdr) != HEADER_SIZE:
        raise WireError("short header")
    if hdr[0] != hdr[1] ^ hdr[2] ^ hdr[3] ^ hdr[4]:
        raise WireError("bad check byte")
    length = struct.unpack("<I", hdr[1:5])[0]
    if length < MIN_PAYLOAD or length > MAX_PAYLOAD:
        raise WireError("payload length %d out of range" % length)
    return length


def parse_payload(payload):
    """A Message from payload bytes; WireError when a variable is malformed."""
    pairs = []
    pos = 0
    end = len(payload)
    while pos < end:
        nul = payload.find(b"\0", pos)
        if nul < 0:
            raise WireError("variable name without terminator at %d" % pos)
        if nul + 5 > end:
            raise WireError("value length cut short at %d" % pos)
        vlen = struct.unpack("<i", payload[nul + 1:nul + 5])[0]
        if vlen < 0:
            raise WireError("negative value length at %d" % pos)
        vstart = nul + 5
        vend = vstart + vlen
        if vend + 1 > end:
            raise WireError("value runs past the payload at %d" % pos)
        if payload[vend] != 0:
            raise WireError("value without terminator at %d" % pos)
        pairs.append((bytes(payload[pos:nul]), bytes(payload[vstart:vend])))
        pos = vend + 1
    return Message(pairs)


def message_pairs(func, pairs=(), args=()):
    """The variables of a call as bytes, in payload order: the named
    variables, the positional arguments, then "func" last, as every sender
    does."""
    out = [(to_bytes(n), to_bytes(v)) for n, v in pairs]
    out += [(b"", to_bytes(a)) for a in args]
    out.append((b"func", to_bytes(func)))
    return out


def build_message(func, pairs=(), args=()):
    """Payload of a call (see message_pairs)."""
    return encode_payload(message_pairs(func, pairs, args))


def split_frames(data):
    """Splits a byte string holding whole frames; used by the self-tests."""
    msgs = []
    pos = 0
    while pos < len(data):
        length = decode_header(data[pos:pos + HEADER_SIZE])
        payload = data[pos + HEADER_SIZE:pos + HEADER_SIZE + length]
        if len(payload) != length:
            raise WireError("frame cut short")
        msgs.append(parse_payload(payload))
        pos += HEADER_SIZE + length
    return msgs
