// Helpers shared by the RPC tests: a transport over one end of a Unix
// socket pair, so frame tests can see exactly which bytes were written.
#pragma once

#include <string>

#include "p4/net/nettransport.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

namespace rpctest {

// An RpcService that a test may own through a pointer: the service's own
// destructor is not virtual, so it is deleted as this final type.
struct OwnedService final : RpcService {};

class FdTransport : public NetTransport {
  public:
    explicit FdTransport(int fd) : fd(fd) {}
    ~FdTransport() override;

    int IsAlive() override { return 1; }
    bool HasAddress() override { return false; }
    StrPtr* GetAddress(int) override { return nullptr; }
    StrPtr* GetPeerAddress(int) override { return nullptr; }
    bool IsAccepted() override { return false; }
    void Send(const char* buf, int len, Error* e) override;
    int Receive(char* buf, int len, Error* e) override;
    void Close() override;
    void SetBreak(KeepAlive*) override {}
    int GetSendBuffering() override { return 4096; }
    int GetRecvBuffering() override { return 4096; }

  private:
    int fd;
};

// A socket pair; `mine` is wrapped by the code under test, `peer` is
// read and written by the test directly.  Reads on `peer` time out
// after two seconds.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    int mine = -1;
    int peer = -1;
    // Writes bytes to the peer end / closes it.
    void PeerWrite(const std::string& bytes);
    void PeerClose();
    // Reads what is waiting on the peer end (at most `max`, waiting at most
    // `ms` for the first byte).
    std::string PeerRead(size_t max = 1 << 20, int ms = 2000);
};

// All messages of an error, as Error::Fmt gives them.
std::string Fmt(const Error& e);

// Bytes from a hex text ("0b 0b 00 ..."; blanks ignored).
std::string Hex(const std::string& hex);
// One frame (header and payload).
std::string Frame(const std::string& payload);
// One variable in wire form.
std::string Var(const std::string& name, const std::string& value);

}  // namespace rpctest
