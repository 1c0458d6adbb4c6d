// Message catalogue MsgServer: server messages that this program reports or compares against.
// Code reports a message by its name, never by its text.

#ifndef VARNEL_P4_MSGS_MSGSERVER_H
#define VARNEL_P4_MSGS_MSGSERVER_H

#include "p4/support/error.h"

class MsgServer {
public:
    static const ErrorId BadCommand;
    static const ErrorId SpecNotCorrect;
    static const ErrorId ErrorInSpec;
    static const ErrorId PortMissing;
};

#endif
