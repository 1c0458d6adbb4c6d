"""The RPC layer's own functions as the server side answers them."""

from ..session_errors import EndSession


def protocol(session, msg):
    # The client's protocol message: remember its variables.
    session.client_protocol = msg


def flush1(session, msg):
    # Flow-control marker: answer at once with the same counts.
    pairs = [(n, v) for n, v in msg.named() if n not in (b"func", b"data")]
    session.send("flush2", pairs)


def flush2(session, msg):
    pass


def compress1(session, msg):
    # The client compresses everything after its "compress1"; the answer
    # leaves uncompressed, everything after it compressed.
    session.stream.start_recv_compression()
    session.transcript.event("recv-compressed")
    session.send("compress2")
    session.stream.start_send_compression()
    session.transcript.event("send-compressed")


def compress2(session, msg):
    # The answer to our own "compress1".
    session.stream.start_recv_compression()
    session.transcript.event("recv-compressed")


def release(session, msg):
    pass


def release2(session, msg):
    # No command follows; the server closes the connection.
    raise EndSession()


HANDLERS = {
    "protocol": protocol,
    "flush1": flush1,
    "flush2": flush2,
    "compress1": compress1,
    "compress2": compress2,
    "release": release,
    "release2": release2,
}
