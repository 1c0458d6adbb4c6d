// Helpers shared by the view-map tests: an independent reference matcher
// (each half turned into a regular expression), random valid mapping
// lines, and a guard for the process-wide case rule.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

#include "p4/support/strbuf.h"

namespace maptest {

// Restores the case rule when the test ends.
struct CaseGuard {
    CaseGuard() : saved(StrPtr::caseUse) {}
    ~CaseGuard() { StrPtr::caseUse = saved; }
    StrPtr::CaseUse saved;
};

// "..." any text, "*" and "%%n" any text without '/', the rest literal.
// Captures go to their parameter slots (%%n: n, k-th "*": 10 + k, k-th
// "...": 20 + k).  False when the path does not match.
bool RefMatch(const std::string &half, const std::string &path, std::map<int, std::string> *caps);
// The half with every wildcard replaced by its slot's capture.
std::string RefExpand(const std::string &half, const std::map<int, std::string> &caps);

struct Line {
    std::string lhs, rhs;
    int type;  // MapType
};

// A valid line whose halves capture unambiguously: one wildcard per path
// segment, at most one "...", both sides with the same wildcards.
Line RandomLine(std::mt19937 &rng, const std::string &lroot, const std::string &rroot);
// A path below `root` over a small alphabet.
std::string RandomPath(std::mt19937 &rng, const std::string &root);

// What the map means, line by line: the line of highest precedence whose
// source side matches decides; an exclude line, or a line whose image a
// non-overlay line above it claims on the target side, maps nothing.
bool RefTranslate(const std::vector<Line> &lines, const std::string &from, bool leftToRight,
                  std::string *to);

}  // namespace maptest
