// The analysis: middle-snake search with a depth cut-off, recording of
// confirmed runs, and the two clean-up passes.

#include "p4/diff/diffan.h"

#include <stdlib.h>

#include "p4/support/tunable.h"

// Vec points at the middle entry, so the block to free starts HalfSize entries before it. The new
// block holds 2*half+1 zeroed entries, and half 0 only frees.
void SymmetricVector::Resize(LineNo half)
{
    delete[](Vec ? Vec - HalfSize : (LineNo *)0);
    Vec = 0;
    HalfSize = half;
    if (half > 0) Vec = new LineNo[2 * (size_t)half + 1]() + half;
}

DiffAnalyze::DiffAnalyze(Sequence *fromFile, Sequence *toFile, int fastMaxD)
    : maxD(0), A(fromFile), B(toFile), FirstSnake(0), LastSnake(0)
{
    LineNo na = A->Lines();
    LineNo nb = B->Lines();
    LineNo avg = (LineNo)(((long long)na + nb) / 2);

    long long limit = (avg >= p4tunable.Get(P4TUNE_DIFF_STHRESH) || fastMaxD)
                          ? p4tunable.Get(P4TUNE_DIFF_SLIMIT1)
                          : p4tunable.Get(P4TUNE_DIFF_SLIMIT2);
    // Dividing the budget by the average length keeps maxD times the average near the tunable
    // limit, so long inputs get a shallower search.
    if (avg > 0) limit /= avg;
    maxD = avg < limit ? avg : (LineNo)limit;
    // Small inputs still get a depth of at least 42.
    if (maxD <= 41) maxD = 42;

    fV.Resize(maxD);
    rV.Resize(maxD);

    // LCS expects both ranges non-empty; with an empty side the list holds only the sentinels
    // added below.
    if (na > 0 && nb > 0) LCS(0, 0, na, nb);

    // The vectors are needed only during the search.
    fV.Resize(0);
    rV.Resize(0);
    // Sentinel runs at both ends mean every change lies between two consecutive snakes, which is
    // the form every output loop walks.
    BracketSnake();
    ApplyForwardBias();
}

DiffAnalyze::~DiffAnalyze()
{
    while (FirstSnake) {
        Snake *n = FirstSnake->next;
        delete FirstSnake;
        FirstSnake = n;
    }
}

// Finds the middle snake of units [x0, x1) of A and [y0, y1) of B (both
// non-empty).  Equality here is equality of hashes.
void DiffAnalyze::FindSnake(Snake &s, LineNo x0, LineNo y0, LineNo x1, LineNo y1)
{
    // Which pass tests for overlap depends on whether delta is odd.
    const LineNo N = x1 - x0, M = y1 - y0, delta = N - M;
    auto same = [this](LineNo x, LineNo y) { return A->Hash(x) == B->Hash(y); };

    // A common prefix or suffix is the middle snake at once.
    LineNo x = x0, y = y0;
    while (x < x1 && y < y1 && same(x, y)) ++x, ++y;
    // A prefix run starts at x0, so LCS skips its left part and continues from its end.
    if (x > x0) {
        s = { 0, x0, x, y0, y };
        return;
    }
    x = x1, y = y1;
    while (x > x0 && y > y0 && same(x - 1, y - 1)) --x, --y;
    if (x < x1) {
        s = { 0, x, x1, y, y1 };
        return;
    }

    const bool odd = delta & 1;
    fV[0] = x0;
    rV[0] = x1;
    for (LineNo D = 1; D <= maxD; ++D) {
        // Diagonals are clamped to the box. For example, N=5, M=2, D=3 gives k from -1 to 3.
        const LineNo kmin = D <= M ? -D : D - 2 * M;
        const LineNo kmax = D <= N ? D : 2 * N - D;
        // The reverse range of the previous step.
        const LineNo p = D - 1;
        // The forward pass of step D runs before the reverse pass of step D, so it tests against
        // the reverse range left by step D-1.
        const LineNo rmin = p > N ? p - 2 * N : -p;
        const LineNo rmax = p > M ? 2 * M - p : p;

        for (LineNo k = kmin; k <= kmax; k += 2) {
            LineNo xs = (k == kmin || (k != kmax && fV[k + 1] > fV[k - 1])) ? fV[k + 1]
                                                                            : fV[k - 1] + 1;
            // Diagonal k is (x - x0) - (y - y0).
            LineNo ys = y0 + (xs - x0) - k;
            LineNo xe = xs, ye = ys;
            while (xe < x1 && ye < y1 && same(xe, ye)) ++xe, ++ye;
            // The reverse diagonals are counted from (x1, y1), so forward diagonal k meets reverse
            // diagonal k - delta.
            if (odd && k - delta >= rmin && k - delta <= rmax && xe >= rV[k - delta]) {
                s = { 0, xs, xe, ys, ye };
                return;
            }
            fV[k] = xe;
        }

        for (LineNo k = -kmax; k <= -kmin; k += 2) {
            LineNo xs = (k == -kmin || (k != -kmax && rV[k - 1] < rV[k + 1])) ? rV[k - 1]
                                                                              : rV[k + 1] - 1;
            LineNo ys = y1 + (xs - x1) - k;
            LineNo xe = xs, ye = ys;
            while (xe > x0 && ye > y0 && same(xe - 1, ye - 1)) --xe, --ye;
            if (!odd && k + delta >= kmin && k + delta <= kmax && fV[k + delta] >= xe) {
                s = { 0, xe, xs, ye, ys };
                return;
            }
            rV[k] = xe;
        }
    }

    // Cut-off: split at the midpoints, keeping whatever run passes there.
    x = x0 + N / 2;
    y = y0 + M / 2;
    LineNo xb = x, yb = y;
    while (xb > x0 && yb > y0 && same(xb - 1, yb - 1)) --xb, --yb;
    while (x < x1 && y < y1 && same(x, y)) ++x, ++y;
    // When the midpoints do not match, this is an empty run, and LCS still splits there.
    s = { 0, xb, x, yb, y };
}

void DiffAnalyze::LCS(LineNo x0, LineNo y0, LineNo x1, LineNo y1)
{
    // The right part loops here instead of recursing, so the depth of the
    // recursion follows the left parts only.
    while (x0 < x1 && y0 < y1) {
        Snake m;
        FindSnake(m, x0, y0, x1, y1);
        // Runs are recorded left to right, which is the order Append needs to merge touching runs.
        if (m.x > x0 && m.y > y0) LCS(x0, y0, m.x, m.y);
        Record(m);
        x0 = m.u;
        y0 = m.v;
    }
}

void DiffAnalyze::Record(const Snake &s)
{
    // Hash matches are confirmed unit by unit. An unequal unit from a collision splits the run,
    // and d keeps the diagonal.
    LineNo start = -1;
    LineNo d = s.y - s.x;
    for (LineNo x = s.x; x < s.u; ++x) {
        if (A->Equal(x, B, x + d)) {
            if (start < 0) start = x;
        } else if (start >= 0) {
            Append(start, x, start + d, x + d);
            start = -1;
        }
    }
    if (start >= 0) Append(start, s.u, start + d, s.u + d);
}

void DiffAnalyze::Append(LineNo x, LineNo u, LineNo y, LineNo v)
{
    // A run that starts where the last one ended extends it instead of adding a node.
    if (LastSnake && LastSnake->u == x && LastSnake->v == y) {
        LastSnake->u = u;
        LastSnake->v = v;
        return;
    }
    Snake *s = new Snake{ 0, x, u, y, v };
    if (LastSnake)
        LastSnake->next = s;
    else
        FirstSnake = s;
    LastSnake = s;
}

void DiffAnalyze::BracketSnake()
{
    // An empty run at (0,0) is added unless one already starts there. With no runs, it is both
    // first and last.
    if (!FirstSnake || FirstSnake->x != 0 || FirstSnake->y != 0) {
        Snake *s = new Snake{ FirstSnake, 0, 0, 0, 0 };
        FirstSnake = s;
        if (!LastSnake) LastSnake = s;
    }
    LineNo na = A->Lines(), nb = B->Lines();
    // An empty run at (na, nb) closes the list.
    if (LastSnake->u < na || LastSnake->v < nb) {
        Snake *s = new Snake{ 0, na, na, nb, nb };
        LastSnake->next = s;
        LastSnake = s;
    }
}

// Each run is extended while the units after it are equal, which moves each change to the latest
// equal position. For A "a b" and B "a b b", the added "b" becomes B's third unit.
void DiffAnalyze::ApplyForwardBias()
{
    LineNo na = A->Lines(), nb = B->Lines();
    for (Snake *s = FirstSnake; s && s->next;) {
        Snake *t = s->next;
        while (s->u < na && s->v < nb && A->Equal(s->u, B, s->v)) {
            ++s->u;
            ++s->v;
            if (s->u > t->x || s->v > t->y) {
                ++t->x;
                ++t->y;
            }
            // A run emptied by the shift is unlinked, except the last one.
            if (t->x >= t->u && t->next) {
                s->next = t->next;
                delete t;
                t = s->next;
            }
        }
        s = t;
    }
}
