// The quicksort of VVarArray, as a template over the comparison so that
// arrays of a known element type can inline it.  Included by vararray.h.
//
// Three-way partitioning (elements equal to the pivot gather in the
// middle and are never looked at again), a median-of-three pivot that
// becomes a median of medians for larger ranges, and, when partitioning
// moved nothing, a bounded attempt at an insertion sort, which finishes
// presorted input in linear time.

#ifndef VARNEL_P4_SUPPORT_VARARRAY_SORT_H
#define VARNEL_P4_SUPPORT_VARARRAY_SORT_H

namespace vararray_detail {

inline void Exch(void **t, int i, int j)
{
    void *x = t[i];
    t[i] = t[j];
    t[j] = x;
}

inline void VecSwap(void **t, int i, int j, int n)
{
    while (n-- > 0) Exch(t, i++, j++);
}

template <class Cmp>
inline int Med3(void **t, int a, int b, int c, Cmp &cmp)
{
    if (cmp(t[a], t[b]) < 0) {
        if (cmp(t[b], t[c]) < 0) return b;
        return cmp(t[a], t[c]) < 0 ? c : a;
    }
    if (cmp(t[b], t[c]) > 0) return b;
    return cmp(t[a], t[c]) < 0 ? a : c;
}

// Insertion sort of [lo, hi); gives up once it has made more than `limit`
// moves (limit < 0: no limit).  Returns false when it gave up.  Every move
// is one exchange of neighbours, so an element never passes one that is
// not greater than it: a partitioned range stays partitioned whenever the
// attempt stops.
template <class Cmp>
inline bool Insertion(void **t, int lo, int hi, Cmp &cmp, long limit)
{
    long moves = 0;
    for (int i = lo + 1; i < hi; ++i) {
        for (int j = i; j > lo && cmp(t[j - 1], t[j]) > 0; --j) {
            Exch(t, j, j - 1);
            if (limit >= 0 && ++moves > limit) return false;
        }
    }
    return true;
}

}  // namespace vararray_detail

template <class Cmp>
void VVarArray::SortWith(void **t, int lo, int n, Cmp &cmp)
{
    using namespace vararray_detail;

    for (;;) {
        if (n < 7) {
            Insertion(t, lo, lo + n, cmp, -1);
            return;
        }

        int pm = lo + n / 2;
        if (n > 7) {
            int pl = lo;
            int pn = lo + n - 1;
            if (n > 40) {
                int d = n / 8;
                pl = Med3(t, pl, pl + d, pl + 2 * d, cmp);
                pm = Med3(t, pm - d, pm, pm + d, cmp);
                pn = Med3(t, pn - 2 * d, pn - d, pn, cmp);
            }
            pm = Med3(t, pl, pm, pn, cmp);
        }
        Exch(t, lo, pm);

        int pa = lo + 1, pb = lo + 1;
        int pc = lo + n - 1, pd = lo + n - 1;
        bool swapped = false;
        for (;;) {
            int r;
            while (pb <= pc && (r = cmp(t[pb], t[lo])) <= 0) {
                if (r == 0) {
                    Exch(t, pa++, pb);
                    swapped = true;
                }
                ++pb;
            }
            while (pb <= pc && (r = cmp(t[pc], t[lo])) >= 0) {
                if (r == 0) {
                    Exch(t, pc, pd--);
                    swapped = true;
                }
                --pc;
            }
            if (pb > pc) break;
            Exch(t, pb++, pc--);
            swapped = true;
        }

        // Bring the runs equal to the pivot into the middle.
        int pn = lo + n;
        int r = pa - lo < pb - pa ? pa - lo : pb - pa;
        VecSwap(t, lo, pb - r, r);
        r = pd - pc < pn - pd - 1 ? pd - pc : pn - pd - 1;
        VecSwap(t, pb, pn - r, r);

        // Nothing was out of place around the pivot: the range may well be
        // sorted already.
        if (!swapped && Insertion(t, lo, pn, cmp, 1024)) return;

        // Recurse into the smaller part and loop on the larger, so the
        // stack stays logarithmic whatever the input.  Each part is sorted
        // on its own, so the order of the two makes no difference.
        int nl = pb - pa, nr = pd - pc;
        if (nl <= nr) {
            if (nl > 1) SortWith(t, lo, nl, cmp);
            if (nr <= 1) return;
            lo = pn - nr;
            n = nr;
        } else {
            if (nr > 1) SortWith(t, pn - nr, nr, cmp);
            if (nl <= 1) return;
            n = nl;
        }
    }
}

#endif
