"""Server commands: what the server does for a "user-" call that the test's
script does not cover.  Each command is a function (session, msg) that sends
its results and ends with "release"; `register` adds one.  Commands keep
their state in session.state (per connection) or session.server.state
(shared by all connections of one server run)."""

COMMANDS = {}


def register(name):
    def wrap(fn):
        COMMANDS[name] = fn
        return fn
    return wrap


def run(session, name, msg):
    fn = COMMANDS.get(name)
    if fn is None:
        session.transcript.event("unknown-command " + name)
        session.send("release")
        return
    fn(session, msg)
