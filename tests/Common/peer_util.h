// Runs a program as a child with its standard input and output connected
// to the test through real pipes.
#pragma once

#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace peer {

struct Result {
    std::string output;  // everything the child wrote to standard output
    int status = -1;     // exit status, or -1 when it did not end normally
    bool timedOut = false;
};

// Starts `argv[0]` with `argv`, writes `input` to its standard input and
// closes it, collects its standard output until it ends.  A child still
// running after `timeoutSeconds` (a bound for a hung child only) is killed
// and `timedOut` set.
Result Run(const std::vector<std::string>& argv, const std::string& input,
           double timeoutSeconds = testsupport::kFailureWaitMs / 1000.0);

// Path of the test peer program that drives a Connection.
std::string HostPeer();

}  // namespace peer
