// The client's three-way merge (the chunk stream written into base, their
// and result files with their digests, the result moved into place)
// against GNU `diff3 -m` on the same three files and against `cp` of the
// three files (and, for scale, `cp` followed by `md5sum` of the copies:
// the merge must digest three streams, which one core cannot do at the
// speed of an in-kernel copy).
//   large case: a text file of about 100 MB with a few conflicts and
//     changes, the stream in 64 KiB pieces as the server sends it;
//   chunky case: 1,000,000 one-line chunks (every other line changed).
// Sizes are parameters:
//   merge_bench [megabytes=100] [chunks=1000000] [pairs=3]
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "p4/client/clientmerge.h"
#include "p4/client/clientuser.h"
#include "p4/support/error.h"

namespace {

struct Chunk {
    int bits;
    std::string text;
};

// The three files and the stream the server would cut from them.
struct Case {
    std::string base, theirs, yours;
    std::vector<Chunk> chunks;

    void Add(int bits, const std::string& text) {
        if (bits & 1) base += text;
        if (bits & 2) theirs += text;
        if (bits & 4) yours += text;
        if (!chunks.empty() && chunks.back().bits == bits)
            chunks.back().text += text;
        else
            chunks.push_back({bits, text});
    }
};

std::string Line(long n, const char* side) {
    char b[96];
    snprintf(b, sizeof(b), "%s line %09ld: the quick brown fox jumps over the lazy dog %ld;\n",
             side, n, n * 7919 % 100003);
    return b;
}

// About `mb` megabytes of common text with ten edit points spread over
// it: conflicts, changes of theirs, changes of yours.
Case Large(long mb) {
    Case c;
    long lines = mb * 1000000 / (long)Line(0, "c").size();
    long step = lines / 11 + 1;
    std::string common;
    for (long i = 0; i < lines; ++i) {
        common += Line(i, "c");
        if (i % step == step - 1 || i == lines - 1) {
            c.Add(15, common);
            common.clear();
            if (i == lines - 1) break;
            switch ((i / step) % 3) {
            case 0:
                c.Add(17, Line(i, "b"));
                c.Add(26, Line(i, "t"));
                c.Add(28, Line(i, "y"));
                break;
            case 1:
                c.Add(5, Line(i, "b"));
                c.Add(10, Line(i, "t"));
                break;
            default:
                c.Add(3, Line(i, "b"));
                c.Add(12, Line(i, "y"));
                break;
            }
        }
    }
    return c;
}

// `count` one-line chunks: common, theirs changed, common, yours changed.
Case Chunky(long count) {
    Case c;
    for (long i = 0; (long)c.chunks.size() < count; ++i) {
        c.Add(15, Line(i, "c"));
        if (i % 2 == 0) {
            c.Add(5, Line(i, "b"));
            c.Add(10, Line(i, "t"));
        } else {
            c.Add(3, Line(i, "b"));
            c.Add(12, Line(i, "y"));
        }
    }
    return c;
}

class Quiet : public ClientUser {
  public:
    void Message(Error*) override {}
};

void Put(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
}

void Sh(const std::string& cmd) {
    int rc = system(cmd.c_str());
    if (rc == -1 || WEXITSTATUS(rc) > 1) {  // diff3 answers 1 for conflicts
        fprintf(stderr, "failed: %s\n", cmd.c_str());
        exit(1);
    }
}

// One client merge: the stream in pieces of at most `piece` bytes, the
// result moved onto the workspace path.
void Merge(const Case& c, const std::string& target, size_t piece) {
    Quiet ui;
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, FST_TEXT, FST_TEXT, CMT_3WAY));
    StrBuf path(StrRef(target.c_str()));
    Error e;
    m->Open(&path, &e, nullptr, 0);
    StrBuf bits;
    for (const Chunk& ch : c.chunks) {
        bits.Clear();
        bits << ch.bits;
        for (size_t at = 0; at < ch.text.size(); at += piece) {
            StrRef data(ch.text.data() + at, (p4size_t)std::min(piece, ch.text.size() - at));
            m->Write(&data, &bits, &e);
        }
    }
    m->Close(&e);
    m->Select(CMS_EDIT, &e);
    if (e.Test()) {
        StrBuf t;
        e.Fmt(t);
        fprintf(stderr, "merge failed: %s\n", t.Text());
        exit(1);
    }
}

void Compare(const char* name, const Case& c, const std::string& dir, size_t piece, int pairs) {
    std::string b = dir + "/base", t = dir + "/theirs", y = dir + "/yours";
    Put(b, c.base);
    Put(t, c.theirs);
    Put(y, c.yours);
    double mb = (c.base.size() + c.theirs.size() + c.yours.size()) / 3.0 / (1 << 20);
    printf("%s: %.1f MiB each, %zu chunks\n", name, mb, c.chunks.size());
    std::string work = dir + "/work";
    Sh("mkdir -p '" + work + "'");
    auto ours = [&] {
        Merge(c, work + "/file.txt", piece);
        unlink((work + "/file.txt").c_str());
    };
    auto cp = [&] { Sh("cp '" + b + "' '" + t + "' '" + y + "' '" + work + "/' && rm -f '" +
                       work + "'/base '" + work + "'/theirs '" + work + "'/yours"); };
    // A copy that also digests what it copies, as the merge must.
    auto cpSum = [&] { Sh("cp '" + b + "' '" + t + "' '" + y + "' '" + work + "/' && md5sum '" + work +
                          "'/base '" + work + "'/theirs '" + work + "'/yours > /dev/null && rm -f '" +
                          work + "'/base '" + work + "'/theirs '" + work + "'/yours"); };
    auto diff3 = [&] { Sh("diff3 -m '" + y + "' '" + b + "' '" + t + "' > '" + work +
                          "/out'; rm -f '" + work + "/out'"); };
    std::string n = name;
    bench::Paired p = bench::RunPaired(pairs, ours, cp);
    bench::ReportPaired((n + "_vs_cp").c_str(), p, mb, "MiB/s", 0.5);
    p = bench::RunPaired(pairs, ours, cpSum);
    bench::ReportPaired((n + "_vs_cp_md5sum").c_str(), p, mb, "MiB/s", 0.5);
    p = bench::RunPaired(pairs, ours, diff3);
    bench::ReportPaired((n + "_vs_diff3").c_str(), p, mb, "MiB/s", 1.0);
    Sh("rm -rf '" + work + "' '" + b + "' '" + t + "' '" + y + "'");
}

}  // namespace

int main(int argc, char** argv) {
    long mb = argc > 1 ? atol(argv[1]) : 100;
    long count = argc > 2 ? atol(argv[2]) : 1000000;
    int pairs = argc > 3 ? atoi(argv[3]) : 3;
    char tmpl[] = "/tmp/merge_bench.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    {
        Case large = Large(mb);
        Compare("merge_large", large, dir, 64 * 1024, pairs);
    }
    {
        Case chunky = Chunky(count);
        Compare("merge_chunks", chunky, dir, 64 * 1024, pairs);
    }
    rmdir(dir);
    return 0;
}
