/*
 * Helpers for the conversion tests: they build byte strings, convert them to and from hex, run a
 * whole input through a converter's FastCvt, and get reference results from the Python peer
 * script. PeerBatch writes each job's inputs as one hex line per input into a temporary file. It
 * then runs the script once with a source, direction and file for every job, and splits the
 * script's output back into one result list per job at lines reading "==".
 */
#include "cvt_util.h"

#include <sstream>

#include <gtest/gtest.h>

#include "p4/i18n/charcvt.h"
#include "testsupport/tempdir.h"

namespace cvttest {

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += (char)b;
    return s;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        // The high nibble comes first, so 0xE3 gives "e3".
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

static std::string Unhex(const std::string &h)
{
    std::string s;
    // Digits are read in pairs, and a trailing odd digit is dropped.
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return s;
}

std::string Fast(CharSetCvt *cvt, const std::string &in, bool *ok)
{
    int len = 0;
    const char *r = cvt->FastCvt(in.data(), (int)in.size(), &len);
    if (ok) *ok = r != nullptr;
    return r ? std::string(r, len) : std::string();
}

std::vector<std::vector<PeerResult>> PeerBatch(const std::vector<PeerJob> &jobs)
{
    testsupport::TempDir dir;
    std::string script = std::string(VARNEL_SOURCE_DIR) + "/tests/p4/i18n/cvtpeer.py";
    std::string cmd = testsupport::Python() + " '" + script + "'";
    for (size_t j = 0; j < jobs.size(); ++j) {
        std::string lines;
        for (const std::string &in : jobs[j].inputs) lines += Hex(in) + "\n";
        std::string file = dir.Write("in" + std::to_string(j), lines);
        // Each job adds three arguments in a fixed order; the direction is passed unquoted.
        cmd += " '" + jobs[j].source + "' " + jobs[j].direction + " '" + file + "'";
    }
    int status = -1;
    std::string out = testsupport::Shell(cmd, &status);
    EXPECT_EQ(status, 0);

    // The first job's list exists from the start, and each "==" line begins the next. "ERR" marks
    // a failed conversion, "-" a successful conversion with empty output, and any other line the
    // output in hex.
    std::vector<std::vector<PeerResult>> all(1);
    std::istringstream is(out);
    std::string line;
    while (std::getline(is, line)) {
        if (line == "==") all.emplace_back();
        else if (line == "ERR") all.back().push_back({ false, "" });
        else all.back().push_back({ true, line == "-" ? "" : Unhex(line) });
    }
    // If the peer printed too many or too few separators, this trims or pads the lists to one per
    // job.
    all.resize(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        EXPECT_EQ(all[j].size(), jobs[j].inputs.size()) << jobs[j].source;
        // A short list is reported above and then padded with failed results, so callers can index
        // every input without going out of range.
        all[j].resize(jobs[j].inputs.size(), PeerResult{ false, "" });
    }
    return all;
}

std::vector<PeerResult> Peer(const std::string &source, const char *direction,
                             const std::vector<std::string> &inputs)
{
    return PeerBatch({ { source, direction, inputs } })[0];
}

// Standard UTF-8 by range. For example, 0x20AC takes the three-byte branch: 0xE0|0x2,
// 0x80|(0x82&0x3F) and 0x80|0x2C give E2 82 AC.
std::string U8(unsigned cp)
{
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | (cp >> 6));
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += (char)(0xE0 | (cp >> 12));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | (cp >> 18));
        s += (char)(0x80 | ((cp >> 12) & 0x3F));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

}  // namespace cvttest
