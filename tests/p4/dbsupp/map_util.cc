/*
 * Gives an independent reference for map-half semantics built on std::regex. Compile turns a half
 * into a regex whose capture groups line up, in order, with slot numbers. RefMatch caches that
 * regex per half text and fills the slots, and RefExpand walks a half the same way to put captures
 * back. RefTranslate applies a list of lines using both, and RandomLine and RandomPath supply
 * random input for comparisons.
 */
#include "map_util.h"

#include <regex>

namespace maptest {

namespace {

struct Compiled {
    std::regex re;
    std::vector<int> slots;
};

Compiled Compile(const std::string &half)
{
    Compiled c;
    std::string re;
    int stars = 0, dots = 0;
    for (size_t i = 0; i < half.size();) {
        // "..." is tested first. A "%%" not followed by a digit falls through to the literal
        // branch, so "%%x" matches those three bytes.
        if (!half.compare(i, 3, "...")) {
            re += "(.*)";
            c.slots.push_back(20 + dots++);
            i += 3;
        } else if (!half.compare(i, 2, "%%") && i + 2 < half.size() && isdigit((unsigned char)half[i + 2])) {
            re += "([^/]*)";
            c.slots.push_back(half[i + 2] - '0');
            i += 3;
        } else if (half[i] == '*') {
            re += "([^/]*)";
            c.slots.push_back(10 + stars++);
            ++i;
        } else {
            // Every non-alphanumeric literal is backslash-escaped, so '.' or '+' in a path stays
            // literal.
            if (!isalnum((unsigned char)half[i])) re += '\\';
            re += half[i++];
        }
    }
    c.re = std::regex(re);
    return c;
}

}  // namespace

bool RefMatch(const std::string &half, const std::string &path, std::map<int, std::string> *caps)
{
    // Compiled regexes stay cached for the process, keyed by the exact half text.
    static std::map<std::string, Compiled> cache;
    auto it = cache.find(half);
    if (it == cache.end()) it = cache.emplace(half, Compile(half)).first;
    std::smatch m;
    if (!std::regex_match(path, m, it->second.re)) return false;
    if (caps) {
        caps->clear();
        // Group k + 1 belongs to slots[k]. A slot that appears twice keeps the later capture.
        for (size_t k = 0; k < it->second.slots.size(); ++k) (*caps)[it->second.slots[k]] = m[k + 1];
    }
    return true;
}

std::string RefExpand(const std::string &half, const std::map<int, std::string> &caps)
{
    std::string out;
    int stars = 0, dots = 0;
    // A slot with no capture expands to nothing. The counters must advance as in Compile, so the
    // k-th "*" here reads the k-th "*" capture there.
    auto cap = [&](int s) {
        auto f = caps.find(s);
        return f == caps.end() ? std::string() : f->second;
    };
    for (size_t i = 0; i < half.size();) {
        if (!half.compare(i, 3, "...")) { out += cap(20 + dots++); i += 3; }
        else if (!half.compare(i, 2, "%%") && i + 2 < half.size() && isdigit((unsigned char)half[i + 2])) {
            out += cap(half[i + 2] - '0');
            i += 3;
        } else if (half[i] == '*') { out += cap(10 + stars++); ++i; }
        else out += half[i++];
    }
    return out;
}

Line RandomLine(std::mt19937 &rng, const std::string &lroot, const std::string &rroot)
{
    auto pick = [&](int n) { return (int)(rng() % n); };
    static const char *const lits[] = { "a", "b", "xa" };
    static const char *const wilds[] = { "*", "%%1", "%%2", "x*" };
    std::vector<std::string> segs;
    bool used1 = false, used2 = false;
    int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
        if (pick(2)) {
            segs.push_back(lits[pick(3)]);
            continue;
        }
        std::string w = wilds[pick(4)];
        // Each of %%1 and %%2 appears at most once; a repeat becomes "*".
        if ((w == "%%1" && used1) || (w == "%%2" && used2)) w = "*";
        used1 |= w == "%%1";
        used2 |= w == "%%2";
        segs.push_back(w);
    }
    int tail = pick(3);  // 0 none, 1 "/...", 2 ".../x" in the middle
    Line l;
    std::string left = lroot, right = rroot;
    std::vector<std::string> rsegs;
    for (auto &s : segs) {
        // The right side keeps every wildcard in place but draws fresh literals. With probability
        // 1/3 it also gains a leading literal below.
        if (s == "a" || s == "b" || s == "xa") rsegs.push_back(lits[pick(3)]);
        else rsegs.push_back(s);
    }
    if (used1 && used2 && pick(2)) {
        for (auto &s : rsegs) s = s == "%%1" ? "%%2" : s == "%%2" ? "%%1" : s;
    }
    if (pick(3) == 0) rsegs.insert(rsegs.begin(), lits[pick(3)]);
    auto join = [](const std::vector<std::string> &v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "/" : "") + v[i];
        return s;
    };
    if (tail == 2) {
        left += ".../" + join(segs);
        right += ".../" + join(rsegs);
    } else {
        left += join(segs) + (tail ? "/..." : "");
        right += join(rsegs) + (tail ? "/..." : "");
    }
    l.lhs = left;
    l.rhs = right;
    int t = pick(20);
    // Of the 20 possible draws, 12 give type 0, 5 give type 1 and 3 give type 2.
    l.type = t < 12 ? 0 : t < 17 ? 1 : 2;
    return l;
}

std::string RandomPath(std::mt19937 &rng, const std::string &root)
{
    static const char *const names[] = { "a", "b", "xa", "x", "xb" };
    std::string p = root;
    int n = 1 + (int)(rng() % 4);
    // Names are appended right after root, with no separator before the first.
    for (int i = 0; i < n; ++i) p += std::string(i ? "/" : "") + names[rng() % 5];
    return p;
}

bool RefTranslate(const std::vector<Line> &lines, const std::string &from, bool leftToRight,
                  std::string *to)
{
    auto src = [&](const Line &l) { return leftToRight ? l.lhs : l.rhs; };
    auto dst = [&](const Line &l) { return leftToRight ? l.rhs : l.lhs; };
    std::map<int, std::string> caps;
    // Lines are tried from last to first, and the first whose source side matches decides.
    for (size_t i = lines.size(); i-- > 0;) {
        if (!RefMatch(src(lines[i]), from, &caps)) continue;
        if (lines[i].type == 1) return false;
        std::string image = RefExpand(dst(lines[i]), caps);
        // Example: with lines "//d/... //w/..." then "//e/... //w/...", "//d/x" expands to
        // "//w/x". The later line's target "//w/..." also matches it and that line is not type 2,
        // so nothing is mapped.
        for (size_t h = i + 1; h < lines.size(); ++h)
            if (lines[h].type != 2 && RefMatch(dst(lines[h]), image, nullptr)) return false;
        *to = image;
        return true;
    }
    return false;
}

}  // namespace maptest
