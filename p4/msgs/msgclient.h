// Message catalogue MsgClient: the client library.
// Code reports a message by its name, never by its text.

#ifndef VARNEL_P4_MSGS_MSGCLIENT_H
#define VARNEL_P4_MSGS_MSGCLIENT_H

#include "p4/support/error.h"

// MsgClient holds only static ErrorId constants and no instance state, so callers name a message
// as MsgClient::Connect and never construct the class.
class MsgClient {
public:
    // Each member is only a declaration. Under the language rules, a static const member of class
    // type needs exactly one definition outside the class before it can be used. A second
    // definition fails at link time, and so does none at all.
    static const ErrorId Connect;
    static const ErrorId Fatal;
    static const ErrorId BadFlag;
    static const ErrorId ClobberFile;
    static const ErrorId MkDir;
    static const ErrorId Eof;
    static const ErrorId CantEdit;
    static const ErrorId NoMerger;
    // The prompt and confirm members form one run, and the order of declaration has no effect.
    // What fixes a message is the ErrorOf code and text in its definition, so members can be added
    // anywhere in this list.
    static const ErrorId ResolveManually;
    static const ErrorId NonTextFileMerge;
    static const ErrorId MergeMsg3;
    static const ErrorId MergeMsg32;
    static const ErrorId MergePrompt;
    static const ErrorId ConfirmMarkers;
    static const ErrorId ConfirmEdit;
    static const ErrorId Confirm;
    static const ErrorId MergePrompt2;
    static const ErrorId MergePrompt2Edit;
    static const ErrorId MergeMsg2;
    static const ErrorId CheckFileAssume;
    static const ErrorId CheckFileSubst;
    static const ErrorId CheckFileCant;
    static const ErrorId FileExists;
    static const ErrorId NoSuchFile;
    static const ErrorId LoginPrintTicket;
    static const ErrorId DigestMisMatch;
    static const ErrorId NotUnderPath;
    static const ErrorId FileOpenError;
    static const ErrorId CheckFileAssumeWild;
    static const ErrorId UnknownCharset;
    static const ErrorId FileKept;
    static const ErrorId ZCResolve;
    // Renaming any of these Alias members breaks every caller that names it, because callers reach
    // a message only through its name. Changing the wording is confined to the definition.
    static const ErrorId AliasEmptyPattern;
    static const ErrorId CommandNotAliased;
    static const ErrorId AliasSyntaxError;
    static const ErrorId AliasSubstOutput;
    static const ErrorId AliasSubstInput;
    static const ErrorId AliasSubstArgs;
    static const ErrorId AliasPartial;
    static const ErrorId AliasEmptyTransform;
    static const ErrorId AliasNoTransform;
    static const ErrorId NoAliasesFound;
    static const ErrorId AliasRedirection;
    static const ErrorId AliasOutputMultiple;
    static const ErrorId AliasInputMultiple;
    static const ErrorId AliasIOSyntax;
    static const ErrorId AliasArgSyntax;
    static const ErrorId AliasMissingCommand;
    static const ErrorId AliasTooComplex;
    static const ErrorId AliasMissingEquals;
    static const ErrorId AliasTooManyEquals;
    static const ErrorId RemoteLocalMismatch;
    static const ErrorId LocalRemoteMismatch;
    // The Clone, Init and remote members are plain declarations like the rest. Any grouping is by
    // name only, and nothing ties one member to another.
    static const ErrorId CloneFetchCounts;
    static const ErrorId InitUnicodeUnset;
    static const ErrorId InitCaseFlagUnset;
    static const ErrorId NoRemoteToSet;
    static const ErrorId RemoteAlreadySet;
    static const ErrorId ClonePathHasIllegal;
    static const ErrorId ClonePathHasWild;
    static const ErrorId ClonePathTooWide;
    static const ErrorId ClonePathNoMap;
    static const ErrorId CloneNoRemote;
    static const ErrorId CloneTooManyDepots;
    static const ErrorId CloneRemoteInvalid;
    static const ErrorId CloneTooWide;
    static const ErrorId CloneNeedLogin2;
    static const ErrorId CloneNeedLogin1;
    static const ErrorId CloneStart;
    static const ErrorId NotValidStreamName;
    static const ErrorId CloneCantFetch;
    static const ErrorId InitServerFail;
    static const ErrorId NoDvcsServer;
    static const ErrorId InitRootExists;
    static const ErrorId ChdirFail;
    static const ErrorId LockCheckFail;
    static const ErrorId LineTooLong;
    static const ErrorId BadMarshalInput;
    static const ErrorId BadSignature;
    static const ErrorId CantFindApp;
    static const ErrorId Memory;
    // A new member here needs a matching definition with a sub-code that the catalogue does not
    // already use.
    static const ErrorId ToolCmdSend;
    static const ErrorId ToolCmdCreate;
    static const ErrorId ToolServer;
    static const ErrorId ToolServer2;
};

#endif
