// Analysis of two unit sequences: Myers' O(ND) difference algorithm in
// its linear-space form (middle snakes, divide and conquer), comparing
// hashes while searching and confirming matches with the unit reader when
// they are recorded.  A depth cut-off taken from the diff.* tunables
// splits large, very different inputs at their midpoints instead of
// searching them exhaustively.

#ifndef VARNEL_P4_DIFF_DIFFAN_H
#define VARNEL_P4_DIFF_DIFFAN_H

#include "p4/diff/diffsp.h"

// One matching run: units [x, u) of the first sequence equal units [y, v)
// of the second; u - x == v - y.
struct Snake {
    Snake *next;
    LineNo x, u;
    LineNo y, v;
};

// An array indexed from -HalfSize to +HalfSize.
class SymmetricVector {
public:
    SymmetricVector() : HalfSize(0), Vec(0) {}
    ~SymmetricVector() { Resize(0); }
    SymmetricVector(const SymmetricVector &) = delete;
    SymmetricVector &operator=(const SymmetricVector &) = delete;

    void Resize(LineNo half);
    LineNo &operator[](LineNo i) { return Vec[i]; }

    LineNo HalfSize;
    LineNo *Vec;  // the middle entry
};

class DiffAnalyze {
public:
    DiffAnalyze(Sequence *fromFile, Sequence *toFile, int fastMaxD);
    ~DiffAnalyze();
    DiffAnalyze(const DiffAnalyze &) = delete;
    DiffAnalyze &operator=(const DiffAnalyze &) = delete;

    Sequence *GetFromFile() { return A; }
    Sequence *GetToFile() { return B; }
    Snake *GetSnake() { return FirstSnake; }

    LineNo MaxD() const { return maxD; }

private:
    void LCS(LineNo x0, LineNo y0, LineNo x1, LineNo y1);
    void FindSnake(Snake &s, LineNo x0, LineNo y0, LineNo x1, LineNo y1);
    void Record(const Snake &s);
    void Append(LineNo x, LineNo u, LineNo y, LineNo v);
    void BracketSnake();
    void ApplyForwardBias();

    LineNo maxD;
    Sequence *A;
    Sequence *B;
    Snake *FirstSnake;
    Snake *LastSnake;
    SymmetricVector fV;
    SymmetricVector rV;
};

#endif
