// The diff driver: flags, comparison of two files and the output forms
// (normal, context, unified, RCS, HTML, summary).

#ifndef VARNEL_P4_DIFF_DIFF_H
#define VARNEL_P4_DIFF_DIFF_H

#include <stdio.h>

#include "p4/diff/diffan.h"
#include "p4/diff/diffsp.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"

class DiffFlags {
public:
    enum Type { Normal = 0, Context = 1, Unified = 2, Rcs = 3, HTML = 4, Summary = 5 };
    enum Sequence { Line = 0, Word = 1, DashL = 2, DashB = 3, DashW = 4, WClass = 5 };
    enum Grid { Optimal = 0, Guarded = 1, TwoWay = 2 };

    DiffFlags() { Init((const char *)0); }
    DiffFlags(const char *text) { Init(text); }

    // Applies a text of option letters; null leaves every field 0.
    void Init(const char *text);
    void Init(const StrPtr *text) { Init(text ? text->Text() : (const char *)0); }

    Type type;
    Sequence sequence;
    Grid grid;
    int contextCount;  // -1: the default, 3
};

class Diff {
public:
    Diff();
    ~Diff();
    Diff(const Diff &) = delete;
    Diff &operator=(const Diff &) = delete;

    void SetInput(FileSys *fx, FileSys *fy, const DiffFlags &flags, Error *e);
    void SetOutput(const char *path, Error *e);
    void SetOutput(FILE *f);
    void CloseOutput(Error *e);

    void DiffWithFlags(const DiffFlags &f);
    void DiffNorm();
    void DiffContext(int c = 0);
    void DiffUnified(int c = 0);
    void DiffRcs();
    void DiffHTML();
    void DiffSummary();

    void DiffUnifiedDeleteFile(FileSys *f, Error *e);

    int GetChunkCnt() const { return chunkCnt; }
    void SetLineType(LineType t) { lineType = t; }
    void SetFastMaxD(int d) { fastMaxD = d; }

    struct Hunk;

private:
    class Writer;
    void ContextSide(Writer &w, const Hunk &h, bool first);

    ::Sequence *spx;
    ::Sequence *spy;
    FILE *out;
    DiffAnalyze *diff;
    const DiffFlags *flags;
    int closeOut;
    LineType lineType;
    const char *newLines;
    int fastMaxD;
    int chunkCnt;

    // The first failed write (errno); once set, nothing more is written.
    int writeErrno;
};

#endif
