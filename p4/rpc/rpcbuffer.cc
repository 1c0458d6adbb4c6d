#include "p4/rpc/rpcbuffer.h"

#include <cstdint>
#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"

namespace {

// Values this long are not printed in debug lines.
const p4size_t kBigValue = 110;

void PutLength(char *p, uint32_t v)
{
    p[0] = (char)(v & 0xff);
    p[1] = (char)((v >> 8) & 0xff);
    p[2] = (char)((v >> 16) & 0xff);
    p[3] = (char)((v >> 24) & 0xff);
}

int32_t GetLength(const char *p)
{
    const unsigned char *u = (const unsigned char *)p;
    uint32_t v = (uint32_t)u[0] | ((uint32_t)u[1] << 8) | ((uint32_t)u[2] << 16) |
                 ((uint32_t)u[3] << 24);
    return (int32_t)v;
}

// The first NUL in [p, p + n), or null.  Names are short: a plain loop over
// the first bytes costs less than the call and set-up of memchr, which
// takes any longer rest.
const char *FindNul(const char *p, uint64_t n)
{
    const uint64_t shortRun = n < 32 ? n : 32;
    for (uint64_t i = 0; i < shortRun; ++i)
        if (!p[i]) return p + i;
    if (n == shortRun) return nullptr;
    return (const char *)memchr(p + shortRun, 0, (size_t)(n - shortRun));
}

void DebugVar(const char *who, const StrPtr &var, const StrPtr &value)
{
    if (value.Length() >= kBigValue)
        p4debug.printf("%s %s = <big>\n", who, var.Text());
    else
        p4debug.printf("%s %s = %s\n", who, var.Text(), value.Text());
}

}  // namespace

StrBuf *RpcSendBuffer::MakeVar(const StrPtr &var)
{
    EndVar();
    ioBuffer.Extend(var.Text(), var.Length());
    ioBuffer.Extend('\0');
    ioBuffer.Alloc(4);
    lastLength = ioBuffer.Length();
    return &ioBuffer;
}

void RpcSendBuffer::EndVar()
{
    if (!lastLength) return;
    // A value longer than the wire can say is refused when the message is
    // sent (its payload is then over the limit as well).
    uint32_t len = (uint32_t)(ioBuffer.Length() - lastLength);
    PutLength(ioBuffer.Text() + lastLength - 4, len);
    ioBuffer.Extend('\0');
    lastLength = 0;
}

void RpcSendBuffer::SetVar(const StrPtr &var, const StrPtr &value)
{
    EndVar();
    // One reservation for the whole variable: name, NUL, length, value, NUL.
    p4size_t n = var.Length(), v = value.Length();
    char *p = ioBuffer.Alloc(n + 1 + 4 + v + 1);
    memcpy(p, var.Text(), n);
    p[n] = '\0';
    PutLength(p + n + 1, (uint32_t)v);
    if (v) memcpy(p + n + 5, value.Text(), v);
    p[n + 5 + v] = '\0';
    if (p4debug.GetLevel(DT_RPC) >= 3) DebugVar("RpcSendBuffer", var, value);
}

void RpcSendBuffer::SetVar(const char *var, const StrPtr &value) { SetVar(StrRef(var), value); }

void RpcSendBuffer::CopyBuffer(const RpcSendBuffer *from)
{
    ioBuffer.Set(from->ioBuffer);
    lastLength = from->lastLength;
}

void RpcSendBuffer::CopyVars(RpcRecvBuffer *from)
{
    StrRef var, val;
    for (int i = 0; from->GetVar(i, var, val); ++i) {
        if (var == P4Tag::v_func || var == P4Tag::v_data) continue;
        SetVar(var, val);
    }
}

void RpcRecvBuffer::Clear()
{
    ioBuffer.Clear();
    syms.Clear();
    args.Clear();
}

void RpcRecvBuffer::Parse(Error *e)
{
    syms.Clear();
    args.Clear();

    // All offsets in 64 bits: a length near 2^31 must not wrap a position
    // back into the payload.
    const char *base = ioBuffer.Text();
    const uint64_t end = ioBuffer.Length();
    uint64_t pos = 0;
    const bool debug = p4debug.GetLevel(DT_RPC) >= 3;

    while (pos < end) {
        const char *name = base + pos;
        const char *nul = FindNul(name, end - pos);
        uint64_t next = end + 1;
        bool ok = false;

        if (nul) {
            uint64_t lenPos = (uint64_t)(nul - base) + 1;
            if (lenPos + 4 <= end) {
                int32_t v = GetLength(base + lenPos);
                uint64_t valPos = lenPos + 4;
                if (v >= 0) {
                    next = valPos + (uint64_t)v + 1;
                    if (next <= end && base[valPos + (uint64_t)v] == '\0') {
                        StrRef var(name, (p4size_t)(nul - name));
                        StrRef val(base + valPos, (p4size_t)v);
                        if (var.Length())
                            syms.SetVar(var, val);
                        else
                            args.Put(val);
                        if (debug) DebugVar("RpcRecvBuffer", var, val);
                        ok = true;
                    }
                }
            }
        }

        if (!ok) {
            if (debug) {
                int shown = (int)(end - pos < 64 ? end - pos : 64);
                long long over = next > end ? (long long)(next - end) : 0;
                p4debug.printf("Rpc Buffer parse failure %.*s %lld!\n", shown, name, over);
            }
            e->Set(MsgRpc::NotP4);
            return;
        }
        pos = next;
    }
}
