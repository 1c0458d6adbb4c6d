// The diff engine against GNU diff -u on the same files, side by side:
// analysis plus unified output to a file.
//   1% case: two 12 MB files of 441,000 lines, 1% of the lines changed.
//   50% case: two 1,000,000-line files, half of the lines changed; also
//   the output size against GNU's (past the depth cut-off the analysis
//   trades minimality for time).
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bench_util.h"
#include "p4/diff/diff.h"
#include "p4/support/error.h"
#include "p4/sys/filesys.h"

namespace {

unsigned rng = 12345;
unsigned Next() { return rng = rng * 1103515245 + 12345; }

// A line of about `width` bytes, distinct through its number.
std::string Line(unsigned n, int width) {
    std::string s = "v" + std::to_string(n) + "=f(" + std::to_string(Next() % 977) + ");";
    while ((int)s.size() < width - 1) s += ' ';
    return s + "\n";
}

// Writes the pair; the given share of the lines differs.
void MakePair(const std::string& a, const std::string& b, int lines, int width, double changed) {
    FILE* fa = fopen(a.c_str(), "wb");
    FILE* fb = fopen(b.c_str(), "wb");
    unsigned id = 0;
    for (int i = 0; i < lines; ++i) {
        std::string l = Line(id++, width);
        fputs(l.c_str(), fa);
        if ((Next() >> 8) % 1000000 < changed * 1000000)
            fputs(Line(id++ + 100000000u, width).c_str(), fb);
        else
            fputs(l.c_str(), fb);
    }
    fclose(fa);
    fclose(fb);
}

long long SizeOf(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

void Ours(const std::string& a, const std::string& b, const std::string& out) {
    FileSys* fa = FileSys::Create(FST_TEXT);
    FileSys* fb = FileSys::Create(FST_TEXT);
    fa->Set(a.c_str());
    fb->Set(b.c_str());
    DiffFlags flags("u");
    Error e;
    {
        Diff d;
        d.SetInput(fa, fb, flags, &e);
        d.SetOutput(out.c_str(), &e);
        d.DiffWithFlags(flags);
        d.CloseOutput(&e);
    }
    if (e.Test()) {
        fprintf(stderr, "diff failed\n");
        exit(1);
    }
    delete fa;
    delete fb;
}

void Compare(const char* name, const std::string& dir, int lines, int width, double changed,
             double target, bool sizes) {
    std::string a = dir + "/a", b = dir + "/b", ours = dir + "/ours", gnu = dir + "/gnu";
    MakePair(a, b, lines, width, changed);
    printf("%s: files of %lld and %lld bytes\n", name, SizeOf(a), SizeOf(b));
    std::string cmd = "diff -u " + a + " " + b + " > " + gnu;
    double tg = bench::BestOf(3, [&] {
        if (system(cmd.c_str()) == -1) exit(1);
    });
    double to = bench::BestOf(3, [&] { Ours(a, b, ours); });
    bench::Report((std::string(name) + "_time").c_str(), to, tg, "s", false, target);
    if (sizes)
        bench::Report((std::string(name) + "_output_size").c_str(), (double)SizeOf(ours),
                      (double)SizeOf(gnu), "bytes", false, 0.0);
}

}  // namespace

int main() {
    char dir[] = "/tmp/varnel-diffbench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    Compare("diff_u_12MB_1pct", dir, 441000, 27, 0.01, 1.0, true);
    Compare("diff_u_1Mlines_50pct", dir, 1000000, 28, 0.5, 0.0, true);
    system((std::string("rm -rf ") + dir).c_str());
    return 0;
}
