"""Exceptions that leave a command in the middle."""


class EndSession(Exception):
    """Stop serving this connection (a script step closed it, or release2)."""


class Interrupted(Exception):
    """While a command waited for the client's answer, the client sent
    another call instead (it gave up on the command): the command ends and
    that call is dispatched as usual."""

    def __init__(self, msg):
        super().__init__(msg.func)
        self.msg = msg
