// Helpers of the character-set tests: conversions through our converters
// and through a real peer (Python's codecs or glibc iconv).
#pragma once

#include <string>
#include <vector>

class CharSetCvt;

namespace cvttest {

// Bytes from a list of values.
std::string B(std::initializer_list<int> bytes);
std::string Hex(const std::string &bytes);

// The whole input through FastCvt; *ok false (and the result empty) when
// it returns null.  The converter's error is left as the call left it.
std::string Fast(CharSetCvt *cvt, const std::string &in, bool *ok = nullptr);

// One result of the peer per input: set means converted.
struct PeerResult {
    bool ok;
    std::string out;
};

// source "py:CODEC" or "iconv:NAME"; direction "dec" (to UTF-8) or "enc"
// (from UTF-8).  One peer process for the whole list.
std::vector<PeerResult> Peer(const std::string &source, const char *direction,
                             const std::vector<std::string> &inputs);

// Several lists in one peer process.
struct PeerJob {
    std::string source;
    const char *direction;
    std::vector<std::string> inputs;
};
std::vector<std::vector<PeerResult>> PeerBatch(const std::vector<PeerJob> &jobs);

// The UTF-8 form of a code point.
std::string U8(unsigned cp);

}  // namespace cvttest
