// Runs a program as a child with its standard input and output connected
// to the test through real pipes.
#pragma once

#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace peer {

struct Result {
    std::string output;  // everything the child wrote to standard output
    std::string errors;  // everything it wrote to standard error
    int status = -1;     // exit status, or -1 when it did not end normally
    bool timedOut = false;
};

// Where the child's standard input comes from: a pipe that the test writes
// `input` to and then closes, or a regular file that holds `input`.
enum class Input { Pipe, File };

// Starts `argv[0]` with `argv`, gives it `input` on its standard input,
// collects its standard output until it ends and then its standard error.
// A child still running after `timeoutSeconds` (a bound for a hung child
// only) is killed and `timedOut` set.
Result Run(const std::vector<std::string>& argv, const std::string& input,
           Input from = Input::Pipe,
           double timeoutSeconds = testsupport::kFailureWaitMs / 1000.0);

// Path of the test peer program that drives a Connection.
std::string HostPeer();

}  // namespace peer
