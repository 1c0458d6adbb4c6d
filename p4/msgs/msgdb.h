// Message catalogue MsgDb: the view-map engine.
// Code reports a message by its name, never by its text.

#ifndef VARNEL_P4_MSGS_MSGDB_H
#define VARNEL_P4_MSGS_MSGDB_H

#include "p4/support/error.h"

class MsgDb {
public:
    static const ErrorId ExtraDots;
    static const ErrorId ExtraStars;
    static const ErrorId Duplicate;
    static const ErrorId WildMismatch;
    static const ErrorId TooWild;
    static const ErrorId Juxtaposed;
    static const ErrorId TooWild2;
};

#endif
