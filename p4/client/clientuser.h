// The callback object through which a command's results reach the
// application.  Only the operations the connection layer already calls are
// here; the rest of the interface joins them in this order.

#ifndef VARNEL_P4_CLIENT_CLIENTUSER_H
#define VARNEL_P4_CLIENT_CLIENTUSER_H

class Error;

class ClientUser {
public:
    explicit ClientUser(int autoLogin = 0) : autoLogin(autoLogin) {}
    virtual ~ClientUser();

    // Every message of err, newest first, each followed by a newline,
    // handed to OutputError.
    virtual void HandleError(Error *err);
    // Flushes standard output, then writes the text to standard error.
    virtual void OutputError(const char *errBuf);

protected:
    int autoLogin;
};

#endif
