"""Messages the server sends to the client in the dictionary error form:
"code0" (the packed code), "fmt0" (the template) and the arguments by name,
in a "client-Message" call.

A packed code holds severity (bits 28-31), argument count (24-27), generic
code (16-23), subsystem (10-15) and sub-code (0-9).  The client recognises
a few messages by identity (subsystem and sub-code), so those rows keep the
numbers the client's catalogue has; the rest are this server's own.
"""

E_INFO, E_WARN, E_FAILED, E_FATAL = 1, 2, 3, 4

GEN_NONE, GEN_USAGE, GEN_UNKNOWN, GEN_CONTEXT, GEN_ILLEGAL = 0, 1, 2, 3, 4
GEN_EMPTY, GEN_PROTECT = 17, 32

ES_DM, ES_SERVER = 6, 7


def code_of(subsystem, sub, severity, generic, argc):
    return (severity << 28) | (argc << 24) | (generic << 16) | (subsystem << 10) | sub


class Msg:
    def __init__(self, subsystem, sub, severity, generic, template):
        self.subsystem = subsystem
        self.sub = sub
        self.severity = severity
        self.generic = generic
        self.template = template

    def code(self, nargs):
        return code_of(self.subsystem, self.sub, self.severity, self.generic, min(nargs, 15))


# Rows the client knows by identity.
BadCommand = Msg(ES_SERVER, 26, E_FAILED, GEN_USAGE, "Unknown command.  Try '%'p4 help'%' for info.")
SpecNotCorrect = Msg(ES_SERVER, 124, E_INFO, GEN_NONE, "Specification not corrected -- giving up.")
ErrorInSpec = Msg(ES_SERVER, 323, E_FAILED, GEN_ILLEGAL, "Error in %domain% form.")

# This server's own rows.  Output lines are info messages whose generic code
# carries the output level.
Info0 = Msg(ES_SERVER, 900, E_INFO, 0, "%text%")
Info1 = Msg(ES_SERVER, 901, E_INFO, 1, "%text%")
Info2 = Msg(ES_SERVER, 902, E_INFO, 2, "%text%")
Warning = Msg(ES_SERVER, 903, E_WARN, GEN_EMPTY, "%text%")
Failed = Msg(ES_SERVER, 904, E_FAILED, GEN_USAGE, "%text%")

LoginNotNeeded = Msg(ES_SERVER, 910, E_INFO, 0, "'login' not necessary, no password set for this user.")
LoggedIn = Msg(ES_SERVER, 911, E_INFO, 0, "User %user% logged in.")
TicketExpires = Msg(ES_SERVER, 912, E_INFO, 0,
                    "User %user% ticket expires in %hours% hours %minutes% minutes.")
ByPassword = Msg(ES_SERVER, 913, E_INFO, 0, "User %user% was authenticated by password not ticket.")
LoggedOut = Msg(ES_SERVER, 914, E_INFO, 0, "User %user% logged out.")
PasswordInvalid = Msg(ES_SERVER, 915, E_FAILED, GEN_PROTECT, "Password invalid.")
NotLoggedIn = Msg(ES_SERVER, 916, E_FAILED, GEN_PROTECT, "Vorn password (P4PASSWD) invalid or unset.")
NoSuchUser = Msg(ES_SERVER, 917, E_FAILED, GEN_UNKNOWN, "User %user% doesn't exist.")
UnicodeOnly = Msg(ES_SERVER, 918, E_FAILED, GEN_CONTEXT,
                  "Unicode server permits only unicode enabled clients.")
ClientUnknown = Msg(ES_SERVER, 920, E_FAILED, GEN_UNKNOWN,
                    "Client '%client%' unknown - use 'client' command to create it.")
ClientHost = Msg(ES_SERVER, 921, E_FAILED, GEN_CONTEXT,
                 "Client '%client%' can only be used from host '%host%'.")
ClientSaved = Msg(ES_SERVER, 922, E_INFO, 0, "Client %client% saved.")
ClientNotChanged = Msg(ES_SERVER, 923, E_INFO, 0, "Client %client% not changed.")
NotUnderRoot = Msg(ES_SERVER, 924, E_FAILED, GEN_USAGE,
                   "Path '%path%' is not under client's root '%root%'.")
NotInView = Msg(ES_SERVER, 925, E_WARN, GEN_EMPTY, "%path% - file(s) not in client view.")
NoSuchFile = Msg(ES_SERVER, 926, E_WARN, GEN_EMPTY, "%path% - no such file(s).")
SpecMissingField = Msg(ES_SERVER, 927, E_FAILED, GEN_USAGE, "Missing required field '%field%'.")
NotOpened = Msg(ES_SERVER, 929, E_WARN, GEN_EMPTY, "%path% - file(s) not opened on this client.")
UpToDate = Msg(ES_SERVER, 930, E_WARN, GEN_EMPTY, "%path% - file(s) up-to-date.")
NotOnClient = Msg(ES_SERVER, 931, E_WARN, GEN_EMPTY, "%path% - file(s) not on client.")
NoToResolve = Msg(ES_SERVER, 932, E_WARN, GEN_EMPTY, "%path% - no file(s) to resolve.")
NoSuchStream = Msg(ES_SERVER, 928, E_FAILED, GEN_UNKNOWN, "No such stream.")


def send_message(session, msg, args=None, extra=()):
    """Sends one "client-Message" with `msg` and its arguments (a dict or a
    list of pairs, in template order); `extra` adds further variables."""
    if args is None:
        args = []
    elif isinstance(args, dict):
        args = list(args.items())
    pairs = [("code0", str(msg.code(len(args)))), ("fmt0", msg.template)]
    pairs += [(n, v) for n, v in args]
    pairs += list(extra)
    session.send("client-Message", pairs)


def send_messages(session, msgs):
    """One "client-Message" holding several messages (oldest first), each
    a (Msg, [(name, value), ...]) pair; argument names must differ."""
    pairs, args = [], []
    for i, (msg, a) in enumerate(msgs):
        pairs += [("code%d" % i, str(msg.code(len(a)))), ("fmt%d" % i, msg.template.replace(
            "%text%", "%" + a[0][0] + "%") if msg.template == "%text%" else msg.template)]
        args += a
    session.send("client-Message", pairs + args)


def info(session, text, level=0):
    send_message(session, (Info0, Info1, Info2)[level], {"text": text})


def error(session, text):
    send_message(session, Failed, {"text": text})


def warning(session, text):
    send_message(session, Warning, {"text": text})
