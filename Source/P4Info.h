// The server facts and the stream list fetched at login and kept by the
// connection context.
#pragma once

#include <string>
#include <vector>

struct P4Info {
    bool clientIsKnown = false;
    std::string clientName;
    std::string clientHost;
    std::string currentDir;
    std::string peerAddress;
    std::string clientAddress;
    std::string serverAddress;
    std::string serverRoot;
    std::string serverVersion;
    std::string caseHandling;
};

struct P4Stream {
    std::string stream;  // the stream's depot path
    std::string type;    // its type word as the server gives it
};

typedef std::vector<P4Stream> P4Streams;
