// The diff engine over arbitrary pairs of inputs under every flag: the
// first byte picks the flags, the second where the input splits into the
// two files and whether they are mapped or read through a buffer (and,
// for the buffered way, their line-ending translation).  The analysis
// must leave an ordered list of real matches; every output form runs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "p4/diff/diff.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"

namespace {

const char* const kFlags[] = {"",   "c",  "u",  "u0", "U1", "n",  "h",   "v",   "s",
                              "l",  "b",  "w",  "lu", "bc", "wn", "lc2", "bu0", "wh",
                              "ls", "bn", "wu", "lv", "hu", "vn"};

std::string dir;

// The scratch folder and its three files go at exit.
void RemoveDir() {
    for (const char* name : {"/a", "/b", "/out"}) unlink((dir + name).c_str());
    rmdir(dir.c_str());
}

std::string Dir() {
    if (dir.empty()) {
        char t[] = "/tmp/varnel-difffuzz-XXXXXX";
        if (!mkdtemp(t)) abort();
        dir = t;
        atexit(RemoveDir);
    }
    return dir;
}

void Put(const std::string& path, const uint8_t* p, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (n && fwrite(p, 1, n, f) != n) abort();
    fclose(f);
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const char* flagText = kFlags[data[0] % (sizeof(kFlags) / sizeof(kFlags[0]))];
    int how = data[1];
    data += 2;
    size -= 2;
    size_t cut = size * (how & 0x3f) / 63;

    std::string a = Dir() + "/a", b = Dir() + "/b", out = Dir() + "/out";
    Put(a, data, cut);
    Put(b, data + cut, size - cut);

    bool buffered = how & 0x40;
    p4tunable.Set(buffered ? "filesys.maxmap=0" : "filesys.maxmap=1073741824");
    int type = FST_BINARY;
    if (buffered && (how & 0x80)) type = FST_TEXT | FST_L_CRLF;

    FileSys* fa = FileSys::Create((FileSysType)type);
    FileSys* fb = FileSys::Create((FileSysType)type);
    fa->Set(a.c_str());
    fb->Set(b.c_str());

    DiffFlags flags(flagText);
    {
        Error e;
        Diff d;
        d.SetInput(fa, fb, flags, &e);
        Check(!e.Test());
        d.SetOutput(out.c_str(), &e);
        d.DiffWithFlags(flags);
        d.CloseOutput(&e);
        Check(!e.Test());
    }
    {
        // The analysis on its own: ordered, equal-length, confirmed runs
        // from (0, 0) to the ends of both files.
        Error e;
        Sequence A(fa, flags, &e), B(fb, flags, &e);
        DiffAnalyze an(&A, &B, how & 1);
        Snake* s = an.GetSnake();
        Check(s && s->x == 0 && s->y == 0);
        LineNo u = 0, v = 0;
        for (; s; s = s->next) {
            Check(s->x >= u && s->y >= v && s->u - s->x == s->v - s->y);
            for (LineNo i = s->x; i < s->u; ++i) Check(A.Equal(i, &B, s->y + i - s->x));
            u = s->u;
            v = s->v;
            if (!s->next) Check(s->u == A.Lines() && s->v == B.Lines());
        }
    }
    {
        Error e;
        Diff d;
        d.SetOutput(out.c_str(), &e);
        fa->Open(FOM_READ, &e);
        d.DiffUnifiedDeleteFile(fa, &e);
        fa->Close(&e);
        d.CloseOutput(&e);
    }
    delete fa;
    delete fb;
    p4tunable.Unset("filesys.maxmap");
    return 0;
}
