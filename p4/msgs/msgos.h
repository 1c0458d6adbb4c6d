// Message catalogue MsgOs: operating-system errors and handles.
// Code reports a message by its name, never by its text.

#ifndef VARNEL_P4_MSGS_MSGOS_H
#define VARNEL_P4_MSGS_MSGOS_H

#include "p4/support/error.h"

class MsgOs {
public:
    static const ErrorId Sys;
    static const ErrorId SysUn;
    static const ErrorId TooMany;
    static const ErrorId Deleted;
    static const ErrorId NoSuch;
    static const ErrorId EmptyFork;
    static const ErrorId Sys2;
    static const ErrorId SysUn2;
    static const ErrorId ChmodBetrayal;
    static const ErrorId NameTooLong;
    static const ErrorId ZipExists;
    static const ErrorId ZipOpenEntryFailed;
    static const ErrorId ZipCloseEntryFailed;
    static const ErrorId ZipWriteFailed;
    static const ErrorId ZipMissing;
    static const ErrorId ZipNoEntry;
    static const ErrorId ZipOpenEntry;
    static const ErrorId ZipReadFailed;
};

#endif
