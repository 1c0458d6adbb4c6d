// Small tools over socket addresses and address text.

#ifndef VARNEL_P4_NET_NETUTILS_H
#define VARNEL_P4_NET_NETUTILS_H

#include <sys/socket.h>

class StrBuf;

class NetUtils {
public:
    // Flags of GetAddress, combinable.
    enum {
        RAF_NAME = 1,  // look the host name up
        RAF_PORT = 2   // append ":" and the port
    };

    // Sets a socket option and returns the system call's result; a
    // failure is traced (net debug level 1 and up) and otherwise left to
    // the caller.
    static int setsockopt(const char *module, int fd, int level, int optname, const int *optval,
        socklen_t optlen, const char *name);

    // The address bytes (4 for IPv4, 16 for IPv6), null for others.
    static const void *GetInAddr(const sockaddr *sa);
    // 16 for IPv4, 28 for IPv6, 0 otherwise.
    static int GetAddrSize(const sockaddr *sa);
    // The port in host order; -1 for other families.
    static int GetInPort(const sockaddr *sa);
    // The all-zero address of its family (true for other families).
    static bool IsAddrUnspecified(const sockaddr *sa);
    // Sets the all-zero address; false for other families.
    static bool SetAddrUnspecified(sockaddr *sa);
    static bool IsAddrIPv6(const sockaddr *sa);

    // Whether text looks like an IPv4 or IPv6 literal.  With allowPrefix
    // an IPv4 text may have fewer than three dots.
    static bool IsIpV4Address(const char *text, bool allowPrefix);
    static bool IsIpV6Address(const char *text, bool allowPrefix);

    // True for the empty text and for loopback addresses.
    static bool IsLocalAddress(const char *text);

    // The printable form of a socket address into out (see RAF_*).
    static void GetAddress(int family, const sockaddr *sa, int raf_flags, StrBuf &out);

    static int InitNetwork() { return 0; }
    static void CleanupNetwork() {}
};

#endif
