// Arbitrary bytes as an incoming RPC stream: frames are read off it one by
// one and each payload is parsed, as a connection's dispatch loop does.
// The first input byte also picks the receive area size, so frames that
// straddle refills are exercised.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "p4/net/nettransport.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/rpc/rpctrans.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

namespace {

// Hands out the input in small pieces, then reports the end of the stream.
class MemTransport : public NetTransport {
  public:
    MemTransport(const uint8_t* d, size_t n, size_t step) : data(d), size(n), step(step) {}
    int IsAlive() override { return 1; }
    bool HasAddress() override { return false; }
    StrPtr* GetAddress(int) override { return nullptr; }
    StrPtr* GetPeerAddress(int) override { return nullptr; }
    bool IsAccepted() override { return false; }
    void Send(const char*, int, Error*) override {}
    int Receive(char* buf, int len, Error*) override {
        size_t n = size - pos;
        if (n > step) n = step;
        if (n > (size_t)len) n = (size_t)len;
        memcpy(buf, data + pos, n);
        pos += n;
        return (int)n;
    }
    void Close() override {}
    void SetBreak(KeepAlive*) override {}
    int GetSendBuffering() override { return 0; }
    int GetRecvBuffering() override { return 0; }

  private:
    const uint8_t* data;
    size_t size;
    size_t step;
    size_t pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + data[0] % 64;
    RpcTransport t(new MemTransport(data + 1, size - 1, step));
    for (int frames = 0; frames < 64; ++frames) {
        RpcRecvBuffer buf;
        Error re, se;
        if (t.Receive(buf.GetBuffer(), &re, &se) != 1) break;
        Error pe;
        buf.Parse(&pe);
        // Touch every view the parse produced.
        StrRef var, val;
        size_t sum = 0;
        for (int i = 0; buf.GetVar(i, var, val); ++i) sum += var.Length() + val.Length() + (unsigned char)val.Text()[val.Length()];
        for (int i = 0; i < buf.GetArgc(); ++i) sum += buf.GetArgv()[i].Length();
        if (sum == 0xffffffff) return 1;
    }
    // The payload parser on its own, over the whole input.
    RpcRecvBuffer whole;
    StrRef all((const char*)data, (p4size_t)size);
    whole.CopyBuffer(&all);
    Error e;
    whole.Parse(&e);
    return 0;
}
