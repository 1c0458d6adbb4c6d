"""Users, passwords and tickets: "login" (with and without -s), "logout",
and the challenge every command of a user with a password goes through.

How a client proves who it is, without sending the password:
- at the start of a command the server sends "client-Crypto" with a random
  "token"; the client answers MD5(token + D), where D is the MD5 of the
  password (or the ticket itself, which already has that form), and, when
  it sends the server's address as "daddr", MD5 of that answer followed by
  the address;
- "login" prompts with "client-Prompt" (no echo) and a random challenge in
  "digest"; the answer is MD5(MD5(password) + challenge), mixed with "daddr"
  in the same way.  On success the server issues a ticket and hands it over
  with "client-SetPassword" ("data2" "login"), which the client stores.
Digests are 32 upper-case hexadecimal characters; answers are compared
without regard to case.
"""

import secrets
import time

from .. import messages
from ..depot import md5_hex
from .commands import register


def server_id(session):
    sid = session.server.depot.state.get("server_id") or ""
    return sid or "127.0.0.1:%d" % session.server.port


def _mix(answer, daddr):
    return md5_hex(answer + daddr) if daddr else answer


def _secrets(req):
    """(kind, digest) pairs the user may prove: tickets, then the password."""
    out = [("ticket", t) for t in req.depot.valid_tickets(req.user)]
    pw = req.depot.user(req.user)["password"]
    if pw:
        out.append(("password", md5_hex(pw)))
    return out


def authenticate(req):
    """True when the user may run the command; sends the failure otherwise."""
    session = req.session
    u = req.depot.user(req.user)
    if u is None:
        req.message(messages.NoSuchUser, {"user": req.user})
        return False
    if not u["password"]:
        return True
    if session.state.get("auth_user") == req.user:
        return True
    kind = challenge(req)
    if kind is None:
        req.message(messages.NotLoggedIn)
        return False
    return True


def challenge(req):
    """Runs the "client-Crypto" exchange; the kind of secret the client
    proved ("ticket" or "password"), or None."""
    session = req.session
    token = secrets.token_hex(16).upper()
    session.send("client-Crypto", [("token", token), ("confirm", "dm-Crypto"),
                                   ("serverAddress", server_id(session)),
                                   ("user", req.user)])
    reply = session.await_call("dm-Crypto")
    daddr = reply.get_str("daddr", "")
    answers = [a.upper() for a in (reply.get_str("token", ""), reply.get_str("token2", "")) if a]
    for kind, digest in _secrets(req):
        if _mix(md5_hex(token + digest), daddr) in answers:
            session.state["auth_user"] = req.user
            session.state["auth_kind"] = kind
            return kind
    return None


@register("login", auth=False)
def login(req):
    flags, rest = req.flags()
    u = req.depot.user(req.user)
    if u is None:
        req.message(messages.NoSuchUser, {"user": req.user})
        return
    if not u["password"]:
        req.message(messages.LoginNotNeeded)
        return
    if "s" in flags:
        kind = req.session.state.get("auth_kind") if req.session.state.get("auth_user") == req.user \
            else challenge(req)
        if kind == "ticket":
            tickets = req.depot.valid_tickets(req.user)
            left = max(int(max(tickets.values()) - time.time()), 0) if tickets else 0
            req.message(messages.TicketExpires, [("user", req.user), ("hours", str(left // 3600)),
                                                 ("minutes", str(left % 3600 // 60))])
        elif kind == "password":
            req.message(messages.ByPassword, {"user": req.user})
        else:
            req.message(messages.NotLoggedIn)
        return
    session = req.session
    challenge_text = secrets.token_hex(16).upper()
    session.send("client-Prompt", [("data", "Enter password: "), ("noecho", ""),
                                   ("digest", challenge_text), ("confirm", "dm-Login"),
                                   ("user", req.user)])
    reply = session.await_call("dm-Login")
    answer = reply.get_str("data", "").upper()
    daddr = reply.get_str("daddr", "")
    if _mix(md5_hex(md5_hex(u["password"]) + challenge_text), daddr) != answer:
        req.message(messages.PasswordInvalid)
        return
    ticket = req.depot.issue_ticket(req.user)
    session.state["auth_user"] = req.user
    session.state["auth_kind"] = "ticket"
    session.send("client-SetPassword", [("data", ticket), ("data2", "login"),
                                        ("serverAddress", server_id(session)),
                                        ("user", req.user)])
    req.message(messages.LoggedIn, {"user": req.user})


@register("logout")
def logout(req):
    req.depot.drop_tickets(req.user)
    session = req.session
    session.state.pop("auth_user", None)
    session.state.pop("auth_kind", None)
    session.send("client-SetPassword", [("data", ""), ("data2", "logout"),
                                        ("serverAddress", server_id(session)),
                                        ("user", req.user)])
    req.message(messages.LoggedOut, {"user": req.user})
