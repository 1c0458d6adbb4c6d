// Parses arbitrary lines as view-map lines and arbitrary paths, then
// validates, matches, translates both ways, joins and disambiguates them.
// The input is split at newlines: lines before the first empty line are
// map lines ('-' exclude, '+' overlay, "a<TAB>b" two sides), the rest are
// paths.  Each piece lives in a buffer of exactly its size.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "p4/dbsupp/joiner.h"
#include "p4/dbsupp/mapapi.h"
#include "p4/dbsupp/maptable.h"
#include "p4/support/error.h"

namespace {

struct Count : Joiner {
    int n = 0;
    void Insert() override { ++n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0;
    std::vector<std::string> maps, paths;
    bool inPaths = false;
    std::string cur;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n') { cur += (char)data[i]; continue; }
        if (!inPaths && cur.empty()) inPaths = true;
        else (inPaths ? paths : maps).push_back(cur);
        cur.clear();
    }
    if (maps.size() > 12) maps.resize(12);
    if (paths.size() > 12) paths.resize(12);

    MapApi api;
    MapTable raw;
    std::vector<std::vector<char>> keep;
    auto exact = [&](const std::string &s) {
        keep.emplace_back(s.begin(), s.end());
        keep.back().push_back(0);
        return StrRef(keep.back().data(), (p4size_t)s.size());
    };
    for (std::string m : maps) {
        MapType t = MapInclude;
        if (!m.empty() && (m[0] == '-' || m[0] == '+')) {
            t = m[0] == '-' ? MapExclude : MapOverlay;
            m.erase(0, 1);
        }
        size_t tab = m.find('\t');
        std::string l = m.substr(0, tab), r = tab == std::string::npos ? l : m.substr(tab + 1);
        StrRef lr = exact(l), rr = exact(r);
        Error e;
        MapTable::Validate(lr, rr, &e);
        api.Insert(lr, rr, t);
        raw.Insert(lr, rr, t == MapExclude ? MfUnmap : t == MapOverlay ? MfRemap : MfMap);
        MapHalf a(lr), b(rr);
        Count j;
        a.Join(&b, j);
        a.Match(b);
        a.Compare(b);
    }
    for (const std::string &p : paths) {
        StrRef pr = exact(p);
        StrBuf to;
        api.Translate(pr, to, MapLeftRight);
        api.Translate(pr, to, MapRightLeft);
        raw.Translate(LHS, pr, to);
        for (const std::string &m : maps) MapTable::Match(exact(m), pr);
    }
    MapTable *self = raw.Join2(RHS, &raw, LHS);
    delete self;
    raw.JoinOptimizer(LHS);
    MapTable *narrowed = raw.Join(LHS, &raw, LHS);
    delete narrowed;
    return 0;
}
