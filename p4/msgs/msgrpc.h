// Message catalogue MsgRpc: the RPC and network layers.
// Code reports a message by its name, never by its text.

#ifndef VARNEL_P4_MSGS_MSGRPC_H
#define VARNEL_P4_MSGS_MSGRPC_H

#include "p4/support/error.h"

// MsgRpc holds only static ErrorId constants, and callers write MsgRpc::TcpSend and similar names.
// The order of declaration here does not follow sub-code order: NoConnectionToZK has sub-code 2
// but is declared after NoHostnameForPort at 71. New members can go anywhere in this list, but
// their definitions must go into the catalogue by sub-code.
class MsgRpc {
public:
    // Each declaration needs exactly one out-of-class definition before the member is used.
    // Declaring a member with no definition breaks the link for any code that uses it.
    static const ErrorId Closed;
    static const ErrorId Listen;
    static const ErrorId NoPoss;
    static const ErrorId NotP4;
    static const ErrorId Operat;
    static const ErrorId Read;
    static const ErrorId Reconn;
    static const ErrorId TcpAccept;
    static const ErrorId TcpConnect;
    static const ErrorId TcpListen;
    static const ErrorId TcpRecv;
    static const ErrorId TcpSend;
    static const ErrorId TooBig;
    static const ErrorId UnReg;
    static const ErrorId Unconn;
    static const ErrorId Break;
    static const ErrorId TcpPortInvalid;
    static const ErrorId SslConnect;
    static const ErrorId SslRecv;
    static const ErrorId SslSend;
    static const ErrorId SslInvalid;
    static const ErrorId SslCtx;
    static const ErrorId TcpPeerSsl;
    static const ErrorId SslInit;
    static const ErrorId SslCleartext;
    static const ErrorId SslCertGen;
    static const ErrorId SslNoSsl;
    static const ErrorId SslBadKeyFile;
    static const ErrorId NameResolve;
    static const ErrorId SslAccept;
    static const ErrorId MaxWait;
    static const ErrorId SslGetPubKey;
    static const ErrorId SslBadDir;
    static const ErrorId SslBadFsSecurity;
    static const ErrorId SslDirHasCreds;
    static const ErrorId SslCredsBadOwner;
    static const ErrorId SslCertBadDates;
    static const ErrorId SslNoCredentials;
    static const ErrorId SslFailGetExpire;
    static const ErrorId HostKeyUnknown;
    static const ErrorId HostKeyMismatch;
    static const ErrorId SslLibMismatch;
    static const ErrorId SslCfgExpire;
    static const ErrorId SslCfgUnits;
    static const ErrorId SslKeyNotRSA;
    // UnixDomainOpen, BadP4Port and NoHostnameForPort are declared together and hold the highest
    // sub-codes, 69 to 71.
    static const ErrorId UnixDomainOpen;
    static const ErrorId BadP4Port;
    static const ErrorId NoHostnameForPort;
    // The Zks group and NoConnectionToZK are declared as one run here, even though their
    // sub-codes, from 2 to 27, are scattered among the TCP and SSL rows.
    static const ErrorId NoConnectionToZK;
    static const ErrorId ZksNoZK;
    static const ErrorId ZksState;
    static const ErrorId ZksDisconnect;
    static const ErrorId ZksRecv;
    static const ErrorId ZksSend;
    static const ErrorId ZksInit;
    static const ErrorId WakeupAttempt;
    static const ErrorId WakeupInit;
    static const ErrorId PxRemoteSvrFail;
    static const ErrorId ServiceNoTrust;
    static const ErrorId SslShutdown;
    static const ErrorId SslClose;
    static const ErrorId SslListen;
    static const ErrorId TcpService;
    static const ErrorId TcpHost;
    static const ErrorId Stdio;
    static const ErrorId Select;
};

#endif
