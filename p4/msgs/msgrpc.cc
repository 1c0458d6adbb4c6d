// Message catalogue MsgRpc.  Rows are ordered by sub-code.

#include "p4/msgs/msgrpc.h"

// Each row pairs an ErrorOf code with a format text. The second ErrorOf argument is the ES_RPC
// sub-code that orders these rows. The last argument equals the number of distinct %name%
// parameters in the text, so Closed, which has none, takes 0.
const ErrorId MsgRpc::Closed = { ErrorOf(ES_RPC, 1, E_FAILED, GEN_COMM, 0),
    "Partner exited unexpectedly." };
// NoConnectionToZK takes sub-code 2 and sits here by that number, even though the header declares
// it near the end. A row's place in this file follows its sub-code, not its declaration.
const ErrorId MsgRpc::NoConnectionToZK = { ErrorOf(ES_RPC, 2, E_FAILED, GEN_COMM, 0),
    "No connection to the coordination service." };
// The count of 1 matches the single %address% parameter. If a parameter is added to the text, this
// last argument has to change with it.
const ErrorId MsgRpc::Listen = { ErrorOf(ES_RPC, 3, E_FAILED, GEN_COMM, 1),
    "Listen %address% failed." };
const ErrorId MsgRpc::ZksNoZK = { ErrorOf(ES_RPC, 4, E_FAILED, GEN_COMM, 0),
    "Coordination service is not configured." };
const ErrorId MsgRpc::NoPoss = { ErrorOf(ES_RPC, 5, E_FAILED, GEN_COMM, 0),
    "Required positional parameter missing." };
const ErrorId MsgRpc::NotP4 = { ErrorOf(ES_RPC, 6, E_FAILED, GEN_COMM, 0),
    "RpcTransport: partner is not a Vorn client/server." };
const ErrorId MsgRpc::Operat = { ErrorOf(ES_RPC, 7, E_FAILED, GEN_COMM, 1),
    "Operation '%operation%' failed." };
const ErrorId MsgRpc::Read = { ErrorOf(ES_RPC, 8, E_FAILED, GEN_COMM, 0),
    "RpcTransport: partial message read" };
// Reconn is the first row with E_FATAL in the third slot. TooBig, UnReg, Unconn, SslInit and
// several SSL rows below do the same, while most rows keep E_FAILED.
const ErrorId MsgRpc::Reconn = { ErrorOf(ES_RPC, 9, E_FATAL, GEN_COMM, 0),
    "Can't connect an existing connection!" };
const ErrorId MsgRpc::ZksState = { ErrorOf(ES_RPC, 10, E_FAILED, GEN_COMM, 1),
    "Coordination service in unexpected state %state%." };
const ErrorId MsgRpc::TcpAccept = { ErrorOf(ES_RPC, 11, E_FAILED, GEN_COMM, 0),
    "TCP connection accept failed." };
const ErrorId MsgRpc::TcpConnect = { ErrorOf(ES_RPC, 12, E_FAILED, GEN_COMM, 1),
    "TCP connect to %host% failed." };
const ErrorId MsgRpc::ZksDisconnect = { ErrorOf(ES_RPC, 13, E_FAILED, GEN_COMM, 1),
    "Disconnected from coordination service %host%." };
const ErrorId MsgRpc::TcpListen = { ErrorOf(ES_RPC, 14, E_FAILED, GEN_COMM, 1),
    "TCP listen on %service% failed." };
const ErrorId MsgRpc::TcpRecv = { ErrorOf(ES_RPC, 15, E_FAILED, GEN_COMM, 0),
    "TCP receive failed." };
// TcpSend sits on one line but has the same layout as the other rows. It has no parameters and a
// count of 0.
const ErrorId MsgRpc::TcpSend = { ErrorOf(ES_RPC, 16, E_FAILED, GEN_COMM, 0), "TCP send failed." };
const ErrorId MsgRpc::ZksRecv = { ErrorOf(ES_RPC, 17, E_FAILED, GEN_COMM, 0),
    "Receive from coordination service failed." };
const ErrorId MsgRpc::TooBig = { ErrorOf(ES_RPC, 18, E_FATAL, GEN_COMM, 0),
    "Rpc buffer too big to send!" };
// UnReg has a count of 1 for %function%.
const ErrorId MsgRpc::UnReg = { ErrorOf(ES_RPC, 19, E_FATAL, GEN_COMM, 1),
    "Internal function '%function%' unregistered!" };
const ErrorId MsgRpc::Unconn = { ErrorOf(ES_RPC, 20, E_FATAL, GEN_COMM, 0),
    "Connection attempt on unopened rpc!" };
const ErrorId MsgRpc::Break = { ErrorOf(ES_RPC, 21, E_FAILED, GEN_COMM, 0),
    "TCP receive interrupted by client." };
// TcpPortInvalid takes its one parameter from %service%, the same name used by TcpListen and
// SslListen.
const ErrorId MsgRpc::TcpPortInvalid = { ErrorOf(ES_RPC, 22, E_FAILED, GEN_COMM, 1),
    "TCP port number %service% is out of range." };
// The text embeds "\n\t", so the advice after the failure starts on a new, indented line. The
// count of 2 covers %host% and %error%.
const ErrorId MsgRpc::SslConnect = { ErrorOf(ES_RPC, 23, E_FAILED, GEN_COMM, 2),
    "SSL connect to %host% failed %error%.\n\tRemove SSL protocol prefix from P4PORT." };
const ErrorId MsgRpc::ZksSend = { ErrorOf(ES_RPC, 24, E_FAILED, GEN_COMM, 0),
    "Send to coordination service failed." };
const ErrorId MsgRpc::SslRecv = { ErrorOf(ES_RPC, 25, E_FAILED, GEN_COMM, 0),
    "SSL receive failed." };
const ErrorId MsgRpc::SslSend = { ErrorOf(ES_RPC, 26, E_FAILED, GEN_COMM, 0), "SSL send failed." };
const ErrorId MsgRpc::ZksInit = { ErrorOf(ES_RPC, 27, E_FAILED, GEN_COMM, 0),
    "Coordination service initialisation failed." };
const ErrorId MsgRpc::SslInvalid = { ErrorOf(ES_RPC, 28, E_FAILED, GEN_COMM, 1),
    "Invalid operation for SSL on %service%." };
const ErrorId MsgRpc::SslCtx = { ErrorOf(ES_RPC, 29, E_FAILED, GEN_COMM, 1),
    "Fail create ctx on %service%." };
const ErrorId MsgRpc::WakeupAttempt = { ErrorOf(ES_RPC, 30, E_FAILED, GEN_COMM, 1),
    "Wakeup of %server% failed." };
const ErrorId MsgRpc::TcpPeerSsl = { ErrorOf(ES_RPC, 31, E_FAILED, GEN_COMM, 0),
    "Failed client SSL connection setup, server not using SSL." };
const ErrorId MsgRpc::SslInit = { ErrorOf(ES_RPC, 32, E_FATAL, GEN_COMM, 0),
    "Failed to initialize SSL library." };
// SslCleartext has an embedded newline but no parameters, so its count stays 0.
const ErrorId MsgRpc::SslCleartext = { ErrorOf(ES_RPC, 33, E_FAILED, GEN_COMM, 0),
    "Failed client connect, server using SSL.\nClient must add SSL protocol prefix to P4PORT." };
const ErrorId MsgRpc::SslCertGen = { ErrorOf(ES_RPC, 34, E_FATAL, GEN_COMM, 0),
    "Unable to generate certificate or private key for server." };
const ErrorId MsgRpc::SslNoSsl = { ErrorOf(ES_RPC, 35, E_FATAL, GEN_COMM, 0),
    "Trying to use SSL when SSL library has not been compiled into program." };
const ErrorId MsgRpc::SslBadKeyFile = { ErrorOf(ES_RPC, 36, E_FATAL, GEN_COMM, 0),
    "Either privatekey.txt or certificate.txt files do not exist." };
// The whole text is the single %errortext% parameter, so every word of this message comes from the
// caller's value.
const ErrorId MsgRpc::NameResolve = { ErrorOf(ES_RPC, 37, E_FAILED, GEN_COMM, 1), "%errortext%" };
// SslAccept has the same "\n\t" layout as SslConnect but only one parameter, %error%, so its count
// is 1.
const ErrorId MsgRpc::SslAccept = { ErrorOf(ES_RPC, 38, E_FAILED, GEN_COMM, 1),
    "SSL connection accept failed %error%.\n\tClient must add SSL protocol prefix to P4PORT." };
// The count of 2 covers %operation% and %seconds%. With operation receive and seconds 30, the text
// reads "TCP receive exceeded maximum configured duration of 30 seconds."
const ErrorId MsgRpc::MaxWait = { ErrorOf(ES_RPC, 39, E_FAILED, GEN_COMM, 2),
    "TCP %operation% exceeded maximum configured duration of %seconds% seconds." };
const ErrorId MsgRpc::SslGetPubKey = { ErrorOf(ES_RPC, 40, E_FATAL, GEN_COMM, 0),
    "Unable to get public key for token generation." };
const ErrorId MsgRpc::SslBadDir = { ErrorOf(ES_RPC, 41, E_FATAL, GEN_COMM, 0),
    "P4SSLDIR not defined or does not reference a valid directory." };
const ErrorId MsgRpc::SslBadFsSecurity = { ErrorOf(ES_RPC, 42, E_FATAL, GEN_COMM, 0),
    "P4SSLDIR directory or key and certificate files not secure." };
const ErrorId MsgRpc::SslDirHasCreds = { ErrorOf(ES_RPC, 43, E_FATAL, GEN_COMM, 0),
    "P4SSLDIR contains credentials, please remove key and certificate files." };
const ErrorId MsgRpc::SslCredsBadOwner = { ErrorOf(ES_RPC, 44, E_FATAL, GEN_COMM, 0),
    "P4SSLDIR or credentials files not owned by Vorn process effective user." };
const ErrorId MsgRpc::SslCertBadDates = { ErrorOf(ES_RPC, 45, E_FATAL, GEN_COMM, 0),
    "Certificate date range invalid." };
const ErrorId MsgRpc::SslNoCredentials = { ErrorOf(ES_RPC, 46, E_FATAL, GEN_COMM, 0),
    "SSL credentials do not exist." };
const ErrorId MsgRpc::SslFailGetExpire = { ErrorOf(ES_RPC, 47, E_FAILED, GEN_COMM, 0),
    "Failed to get certificate's expiration date." };
// The count of 3 covers %host%, %key% and %cmd%. %cmd% sits inside the square-bracketed last
// sentence but is still counted, and the "\n" sequences split the text into lines.
const ErrorId MsgRpc::HostKeyUnknown = {
    ErrorOf(ES_RPC, 48, E_FAILED, GEN_COMM, 3),
    "The authenticity of '%host%' can't be established,\nthis may be your first attempt to connect to this P4PORT.\nThe fingerprint for the key sent to your client is\n%key%[\nTo allow connection use the '%cmd%' command.]"
};
// HostKeyMismatch shares HostKeyUnknown's three parameters and its bracketed closing sentence. It
// differs in its warning wording and its sub-code, 49.
const ErrorId MsgRpc::HostKeyMismatch = {
    ErrorOf(ES_RPC, 49, E_FAILED, GEN_COMM, 3),
    "******* WARNING P4PORT IDENTIFICATION HAS CHANGED! *******\nIt is possible that someone is intercepting your connection\nto the Vorn P4PORT '%host%'\nIf this is not a scheduled key change, then you should contact\nyour Vorn administrator.\nThe fingerprint for the mismatched key sent to your client is\n%key%[\nTo allow connection use the '%cmd%' command.]"
};
const ErrorId MsgRpc::WakeupInit = { ErrorOf(ES_RPC, 50, E_FAILED, GEN_COMM, 0),
    "Wakeup initialisation failed." };
// SslLibMismatch has one parameter, %sslversion%, so the required version appears only through the
// caller's value.
const ErrorId MsgRpc::SslLibMismatch = { ErrorOf(ES_RPC, 51, E_FAILED, GEN_COMM, 1),
    "SSL library must be at least version %sslversion%." };
const ErrorId MsgRpc::PxRemoteSvrFail = { ErrorOf(ES_RPC, 52, E_FAILED, GEN_COMM, 0),
    "Proxy could not connect to remote server." };
// The escaped quotes \" put %exValue% in quotation marks inside the text. The numeric bound is
// only wording in this row, and editing it changes no check.
const ErrorId MsgRpc::SslCfgExpire = {
    ErrorOf(ES_RPC, 53, E_FAILED, GEN_COMM, 1),
    "Certificate config.txt: invalid EX value \"%exValue%\", must be number > 0 and <= 24855 days."
};
// SslCfgUnits lists its accepted units only as text and has a count of 0.
const ErrorId MsgRpc::SslCfgUnits = { ErrorOf(ES_RPC, 54, E_FAILED, GEN_COMM, 0),
    "Certificate config.txt: invalid UNITS value, must be either secs, mins, hours, or days." };
const ErrorId MsgRpc::SslKeyNotRSA = { ErrorOf(ES_RPC, 55, E_FAILED, GEN_COMM, 0),
    "Fail load key, not of type RSA." };
// ServiceNoTrust has a count of 2 for %user% and %host%.
const ErrorId MsgRpc::ServiceNoTrust = { ErrorOf(ES_RPC, 56, E_FAILED, GEN_COMM, 2),
    "Service user %user% has no trust established for %host%." };
const ErrorId MsgRpc::SslShutdown = { ErrorOf(ES_RPC, 57, E_FAILED, GEN_COMM, 0),
    "SSL shutdown failed." };
const ErrorId MsgRpc::SslClose = { ErrorOf(ES_RPC, 58, E_FAILED, GEN_COMM, 0),
    "SSL close failed." };
const ErrorId MsgRpc::SslListen = { ErrorOf(ES_RPC, 59, E_FAILED, GEN_COMM, 1),
    "SSL listen on %service% failed." };
const ErrorId MsgRpc::TcpService = { ErrorOf(ES_RPC, 60, E_FAILED, GEN_COMM, 1),
    "TCP service %service% unknown." };
const ErrorId MsgRpc::TcpHost = { ErrorOf(ES_RPC, 61, E_FAILED, GEN_COMM, 1),
    "TCP host %host% unknown." };
const ErrorId MsgRpc::Stdio = { ErrorOf(ES_RPC, 62, E_FAILED, GEN_COMM, 0),
    "Stdio connection failed." };
// Select, with sub-code 63, is the last row of the unbroken run that starts at 1.
const ErrorId MsgRpc::Select = { ErrorOf(ES_RPC, 63, E_FAILED, GEN_COMM, 0), "Select failed." };
// Sub-codes jump from 63 to 69. The numbers 64 to 68 are used by no row here, and the order by
// sub-code still holds across the gap. UnixDomainOpen counts %function% and %error%.
const ErrorId MsgRpc::UnixDomainOpen = { ErrorOf(ES_RPC, 69, E_FATAL, GEN_COMM, 2),
    "Fail to setup Unix-domain socket during %function% with error: %error%." };
// BadP4Port has one parameter, %p4port%, and E_FATAL in the third slot.
const ErrorId MsgRpc::BadP4Port = { ErrorOf(ES_RPC, 70, E_FATAL, GEN_COMM, 1),
    "P4PORT for this server is not valid: %p4port%." };
// NoHostnameForPort closes the file with the highest sub-code, 71, and has no parameters. A new
// row would follow it or fill an unused number in sub-code order.
const ErrorId MsgRpc::NoHostnameForPort = { ErrorOf(ES_RPC, 71, E_FATAL, GEN_COMM, 0),
    "Cannot find hostname to use for P4PORT." };
