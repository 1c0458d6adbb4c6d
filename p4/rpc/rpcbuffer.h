// The payload of one RPC message: a run of variables, each
//
//     name  NUL  length(4 bytes, little-endian)  value  NUL
//
// where an empty name marks a positional argument.  RpcSendBuffer builds a
// payload; RpcRecvBuffer holds a received one and splits it into named
// variables and positional arguments, as views into its own bytes.

#ifndef VARNEL_P4_RPC_RPCBUFFER_H
#define VARNEL_P4_RPC_RPCBUFFER_H

#include "p4/support/strarray.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

class Error;
class RpcRecvBuffer;

class RpcSendBuffer {
public:
    RpcSendBuffer() : lastLength(0), isAccepted(false) {}

    void Clear()
    {
        ioBuffer.Clear();
        lastLength = 0;
    }

    // Opens a variable: closes the open one, appends the name, its NUL and
    // room for the value length, and returns the buffer to which the
    // caller appends the value bytes.  The variable stays open until the
    // next MakeVar or SetVar, or EndVar.
    StrBuf *MakeVar(const StrPtr &var);
    // Closes the open variable (nothing when none is open).
    void EndVar();

    void SetVar(const StrPtr &var, const StrPtr &value);
    void SetVar(const char *var, const StrPtr &value);

    StrBuf *GetBuffer() { return &ioBuffer; }
    p4size_t GetBufferSize() const { return ioBuffer.Length(); }
    void CopyBuffer(const RpcSendBuffer *from);

    // Appends every named variable of `from` except "func" and "data".
    void CopyVars(RpcRecvBuffer *from);

    void SetAccepted() { isAccepted = true; }
    bool IsAccepted() const { return isAccepted; }
    bool HasOpenVar() const { return lastLength != 0; }

private:
    StrBuf ioBuffer;
    // Offset of the open variable's value; 0 when none is open (a value
    // never starts before offset 5).
    p4size_t lastLength;
    bool isAccepted;
};

class RpcRecvBuffer {
public:
    RpcRecvBuffer() : isAccepted(false) {}

    // Splits the bytes into variables.  Never reads outside the payload;
    // a malformed variable stops the parse with MsgRpc::NotP4 on e, and
    // the variables before it stay readable.
    void Parse(Error *e);

    StrPtr *GetVar(const StrPtr &var) { return syms.GetVar(var); }
    StrPtr *GetVar(const char *var) { return syms.GetVar(var); }
    int GetVar(int i, StrRef &var, StrRef &val) { return syms.GetVar(i, var, val); }
    void RemoveVar(const StrPtr &var) { syms.RemoveVar(var); }

    int GetArgc() { return args.Count(); }
    // The positional arguments lie consecutively from here.
    StrPtr *GetArgv() { return args.Count() ? const_cast<StrRef *>(args.Table()) : nullptr; }
    const StrPtr *GetArg(int i) { return args.Get(i); }

    StrBuf *GetBuffer() { return &ioBuffer; }
    p4size_t GetBufferSize() const { return ioBuffer.Length(); }
    void CopyBuffer(const RpcRecvBuffer *from) { ioBuffer.Set(from->ioBuffer); }
    void CopyBuffer(const StrPtr *from) { ioBuffer.Set(from); }

    // Empties the bytes, the variables and the arguments.
    void Clear();

    void SetAccepted() { isAccepted = true; }
    bool IsAccepted() const { return isAccepted; }

private:
    StrBuf ioBuffer;
    StrPtrDict syms;
    StrPtrArray args;
    bool isAccepted;
};

#endif
