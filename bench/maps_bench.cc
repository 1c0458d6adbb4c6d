// View maps and ignore rules:
//   - Translate of 1,000,000 paths through views of 100, 1,000 and 5,000
//     lines, against a linear scan of the lines in precedence order (the
//     same matcher, line by line);
//   - Disambiguate of 100, 1,000 and 5,000 lines (times and growth);
//   - adversarial halves against a few hundred 4 KB paths;
//   - ignore Reject over 100,000 paths of a tree with nested ignore files,
//     against `git check-ignore --stdin` over the same paths and rules.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "p4/dbsupp/mapapi.h"
#include "p4/dbsupp/maptable.h"
#include "p4/sys/ignore.h"

namespace {

// Three parallel vectors, one entry per view line: index i of lhs, rhs and type together describe
// line i, in the order the lines are inserted.
struct View {
    std::vector<std::string> lhs, rhs;
    std::vector<MapType> type;
};

// A client view: one line per project, some projects with an excluded
// build folder, an overlay or a renamed file type.
View MakeView(int lines, std::mt19937 &rng)
{
    View v;
    // The loop tests the line count rather than the project count, because some projects add a
    // second line. A view of `lines` lines therefore holds fewer than `lines` projects, and the
    // size checks below keep it from going past `lines`.
    for (int i = 0; (int)v.lhs.size() < lines; ++i) {
        std::string p = "proj" + std::to_string(i);
        v.lhs.push_back("//depot/" + p + "/...");
        v.rhs.push_back("//ws/" + p + "/...");
        v.type.push_back(MapInclude);
        // r in 0..2 (three in ten) adds an excluded build folder; r == 3 (one in ten) adds a doc
        // overlay; r in 4..9 adds nothing.
        int r = rng() % 10;
        if (r < 3 && (int)v.lhs.size() < lines) {
            v.lhs.push_back("//depot/" + p + "/build/...");
            v.rhs.push_back("//ws/" + p + "/build/...");
            v.type.push_back(MapExclude);
        } else if (r < 4 && (int)v.lhs.size() < lines) {
            v.lhs.push_back("//depot/" + p + "/doc/*.txt");
            v.rhs.push_back("//ws/" + p + "/notes/*.txt");
            v.type.push_back(MapInclude);
        }
    }
    return v;
}

// The project index runs up to projects + projects / 10. The caller passes the view's line count,
// which is more than its project count, so some paths match no line. With projects = 100, for
// example, indices reach 110 against roughly 71 projects.
std::vector<std::string> MakePaths(int n, int projects, std::mt19937 &rng)
{
    // build and doc are among the folders so that the exclude and overlay lines are exercised too.
    static const char *const dirs[] = { "src", "build", "doc", "lib/x", "test/unit" };
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        std::string p = "//depot/proj" + std::to_string(rng() % (projects + projects / 10 + 1)) + "/" +
                        dirs[rng() % 5] + "/f" + std::to_string(rng() % 1000) +
                        (rng() % 2 ? ".txt" : ".c");
        out.push_back(p);
    }
    return out;
}

void TranslateBench(int lines)
{
    // Seeding with the line count gives each size the same view and paths on every run.
    std::mt19937 rng(lines);
    View v = MakeView(lines, rng);
    MapApi api;
    // The same lines go into a bare MapTable with MfMap/MfUnmap flags, which only the reference
    // scan below uses.
    MapTable plain;
    for (size_t i = 0; i < v.lhs.size(); ++i) {
        api.Insert(StrRef(v.lhs[i].c_str()), StrRef(v.rhs[i].c_str()), v.type[i]);
        plain.Insert(StrRef(v.lhs[i].c_str()), StrRef(v.rhs[i].c_str()),
                     v.type[i] == MapExclude ? MfUnmap : MfMap);
    }
    api.Count();  // disambiguate outside the timing
    std::vector<std::string> paths = MakePaths(1000000, lines, rng);

    long mapped = 0;
    StrBuf to;
    double ours = bench::BestOf(2, [&] {
        // The count is reset inside the lambda because the lambda may run more than once, so
        // `mapped` reflects a single pass.
        mapped = 0;
        for (auto &p : paths) mapped += api.Translate(StrRef(p.c_str()), to);
    });

    // The reference: each line in turn from the highest precedence.
    int refN = lines >= 5000 ? 20000 : lines >= 1000 ? 100000 : 1000000;
    // The scan costs time in proportion to the view size, so larger views scan fewer paths: 20,000
    // at 5,000 lines, 100,000 at 1,000 and the full million below that. The time is then scaled
    // back to a million paths, e.g. ×50 for 20,000.
    std::vector<char> refGot(refN);
    double ref = bench::BestOf(1, [&] {
        MapParams params;
        for (int i = 0; i < refN; ++i) {
            StrRef path(paths[i].c_str());
            int got = 0;
            for (MapItem *m = plain.Head(); m; m = m->Next()) {
                int coff = 0;
                // A line is skipped when Match1 returns nonzero or Match2 fails. The first line
                // not skipped decides: an unmap line ends the search with got = 0, and any other
                // line expands into its rhs.
                if (m->Lhs()->Match1(path, coff) || !m->Lhs()->Match2(path, params)) continue;
                if (m->Flag() != MfUnmap) { m->Rhs()->Expand(path, to, params); got = 1; }
                break;
            }
            refGot[i] = (char)got;
        }
    }) * (1000000.0 / refN);
    long agree = 0;
    // Agreement is counted only over the refN paths the reference saw, by translating them again
    // through the MapApi.
    for (int i = 0; i < refN; ++i) agree += refGot[i] == api.Translate(StrRef(paths[i].c_str()), to);
    char name[64];
    snprintf(name, sizeof name, "translate_1M_paths_%d_lines", lines);
    // The last argument is the ratio aimed for: 10 for the 1,000-line view and 1 for the other
    // two.
    bench::Report(name, ours, ref, "s", false, lines == 1000 ? 10.0 : 1.0);
    // The line count printed is the real size of the view, which may fall short of the size asked
    // for.
    fprintf(stderr, "  %d lines: %ld of 1M mapped; reference agrees on %ld of %d\n", (int)v.lhs.size(),
            mapped, agree, refN);
}

// Each timed run builds a fresh MapApi, so Count disambiguates from scratch every time. Growth is
// the time over the previous size's time: for 100 → 1,000 lines, about 10x means linear and about
// 100x means quadratic. The first size reports 0.
void DisambiguateBench()
{
    double prev = 0;
    for (int lines : { 100, 1000, 5000 }) {
        std::mt19937 rng(lines);
        View v = MakeView(lines, rng);
        // The 5,000-line view is timed once and the smaller ones three times.
        double t = bench::BestOf(lines >= 5000 ? 1 : 3, [&] {
            MapApi api;
            for (size_t i = 0; i < v.lhs.size(); ++i)
                api.Insert(StrRef(v.lhs[i].c_str()), StrRef(v.rhs[i].c_str()), v.type[i]);
            api.Count();
        });
        printf("RESULT disambiguate_%d_lines ours=%.4g unit=s growth=%.1fx\n", lines, t,
               prev > 0 ? t / prev : 0.0);
        prev = t;
    }
}

void AdversarialBench()
{
    // The halves that make a plain backtracking search repeat work; the
    // first has four "..." and so more than the slots hold: it matches
    // nothing, at once.
    const char *const halves[] = { "...a...a...a...b", "...a...b...", "...a...a...b.c",
                                   "*a*a*a*a*a*a*a*a*b*" };
    // 300 paths of 4,096 'a's. One in three has a '/' at offset 4000 and one in three has ".c" at
    // 4090. Every half needs a literal 'b' and no path contains one, so no match can succeed and
    // each timing is the cost of failing.
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        std::string p(4096, 'a');
        if (i % 3 == 1) p[4000] = '/';
        if (i % 3 == 2) p.replace(4090, 2, ".c");
        paths.push_back(p);
    }
    for (const char *h : halves) {
        MapHalf half{ StrRef(h) };
        long n = 0;
        double t = bench::BestOf(3, [&] {
            // n is not reset between repetitions, so `matched` sums over every run.
            for (auto &p : paths) n += MapTable::Match(&half, StrRef(p.c_str()));
        });
        printf("RESULT adversarial_300x4KB_'%s' ours=%.4g unit=s matched=%ld\n", h, t, n);
    }
}

// Runs a shell command and returns its standard output. It returns an empty string if popen fails,
// and the exit status is ignored.
std::string Run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

void IgnoreBench()
{
    char tmpl[] = "/tmp/varnel-ignore-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    std::string root = tmpl;
    std::mt19937 rng(2125);
    // Rules that mean the same to both tools.
    auto rules = [&](const std::string &dir, const std::string &text) {
        std::ofstream(dir + "/.p4ignore") << text;
        std::ofstream(dir + "/.gitignore") << text;
    };
    rules(root, "*.o\n!keep.o\n/out\ntmp\n*.log\nbuild/\n");
    std::vector<std::string> dirs;
    // The tree holds 20 top folders with 10 children each and 5 grandchildren under each child, so
    // `dirs` lists 200 + 1,000 = 1,200 folders. Children named build and grandchildren named tmp
    // fall under the root's build/ and tmp rules.
    for (int a = 0; a < 20; ++a) {
        std::string d1 = root + "/m" + std::to_string(a);
        mkdir(d1.c_str(), 0755);
        if (a % 4 == 0) rules(d1, "*.tmp\n!*.o\ngen\n");
        for (int b = 0; b < 10; ++b) {
            std::string d2 = d1 + (b == 3 ? "/build" : "/s" + std::to_string(b));
            mkdir(d2.c_str(), 0755);
            if (b % 5 == 1) rules(d2, "*.c~\ncache/\n");
            dirs.push_back(d2);
            for (int c = 0; c < 5; ++c) {
                std::string d3 = d2 + (c == 2 ? "/tmp" : "/d" + std::to_string(c));
                mkdir(d3.c_str(), 0755);
                dirs.push_back(d3);
            }
        }
    }
    static const char *const names[] = { "a.c", "b.o", "keep.o", "x.tmp", "run.log", "y.c~", "gen", "main.h" };
    std::vector<std::string> paths;
    // Each run of 50 consecutive paths shares a folder. The 2,000 runs wrap around the 1,200
    // folders, and every file name is chosen to meet some rule or negation.
    for (int i = 0; i < 100000; ++i)
        paths.push_back(dirs[(i / 50) % dirs.size()] + "/" + names[rng() % 8]);

    std::vector<char> ours(paths.size());
    double t = bench::BestOf(3, [&] {
        // A fresh Ignore in each run, so no run reuses state left by an earlier one.
        Ignore ig;
        for (size_t i = 0; i < paths.size(); ++i)
            ours[i] = (char)ig.Reject(StrRef(paths[i].c_str()), StrRef(".p4ignore"));
    });

    std::string list = root + "/paths.txt";
    {
        std::ofstream out(list);
        // Paths are written relative to the root, because git runs with -C root.
        for (auto &p : paths) out << p.substr(root.size() + 1) << "\n";
    }
    // check-ignore needs a repository; the output of init is discarded.
    Run("git -C " + root + " init -q 2>/dev/null");
    std::string out;
    double g = bench::BestOf(3, [&] {
        out = Run("git -C " + root + " check-ignore --stdin < " + list);
    });
    // Agreement: git lists the ignored paths.
    std::vector<std::string> ignored;
    size_t agree = 0, count = 0;
    {
        // The leading newline lets each path be found as a whole line between two newlines, so a
        // path that is the tail of a longer one is not matched by mistake.
        std::string all = "\n" + out;
        for (size_t i = 0; i < paths.size(); ++i) {
            std::string rel = paths[i].substr(root.size() + 1);
            bool git = all.find("\n" + rel + "\n") != std::string::npos;
            agree += git == (ours[i] != 0);
            count += ours[i];
        }
    }
    bench::Report("ignore_reject_100k_paths", t, g, "s", false, 1.0);
    fprintf(stderr, "  rejected %zu of %zu; git agrees on %zu\n", count, paths.size(), agree);
    Run("rm -rf " + root);
}

}  // namespace

int main(int argc, char **argv)
{
    // With no argument every benchmark runs; an argument naming none of them runs nothing and
    // still returns 0.
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "translate")
        for (int lines : { 100, 1000, 5000 }) TranslateBench(lines);
    if (only.empty() || only == "disambiguate") DisambiguateBench();
    if (only.empty() || only == "adversarial") AdversarialBench();
    if (only.empty() || only == "ignore") IgnoreBench();
    return 0;
}
