// Mapping lines: list moves, the search trees and the collecting array.

#include "p4/dbsupp/mapitem.h"

#include "p4/support/debug.h"

char MapFlagChar(MapFlag f)
{
    // Indexed by the flag value: 0 to 5 give the kind characters, 10 to 18 give digits (MfStream1,
    // 10, shows '1'), and anything else shows '?'.
    static const char chars[] = " -+$@&    123456789";
    return f >= 0 && f < (int)sizeof(chars) - 1 ? chars[f] : '?';
}

MapItem *MapItem::Reverse()
{
    // Each slot is mirrored around the head's, which is the highest: with slots 2,1,0 the old tail
    // comes first holding 2 and the old head comes last holding 0.
    int top = slot;
    MapItem *prev = nullptr;
    for (MapItem *m = this; m;) {
        MapItem *next = m->chain;
        m->chain = prev;
        m->slot = top - m->slot;
        prev = m;
        m = next;
    }
    return prev;
}

MapItem *MapItem::Move(int to)
{
    // Expects the head to hold the highest slot, as it does after Insert; a target at or above
    // that slot changes nothing.
    if (to < 0) to = 0;
    if (slot <= to) return this;
    MapItem *behind = nullptr;
    // Items at or above the target move up one. With 3,2,1,0 and target 1, the old 2 and 1 become
    // 3 and 2, and the head is spliced in after the old 1.
    for (MapItem *p = chain; p && p->slot >= to; p = p->chain) {
        if (p->slot == to) behind = p;
        ++p->slot;
    }
    if (!behind) return this;
    MapItem *head = chain;
    chain = behind->chain;
    behind->chain = this;
    slot = to;
    return head;
}

// y's prefix is a leading part of x's.
static bool Begins(MapItem *y, MapItem *x, MapTableT side)
{
    const MapHalf *h = y->Ths(side);
    return h->GetCommonLen(x->Ths(side)) == h->GetFixedLen();
}

static void Raise(MapWhole &parent, const MapWhole &w, bool hasAnds)
{
    if (w.maxSlot > parent.maxSlot) parent.maxSlot = w.maxSlot;
    if (w.maxSlotNoAnds > parent.maxSlotNoAnds) parent.maxSlotNoAnds = w.maxSlotNoAnds;
    if (hasAnds) parent.hasands = 1;
}

MapItem *MapItem::Tree(MapItem **start, MapItem **end, MapTableT side, MapItem *parent, int &depth)
{
    if (start >= end) return nullptr;
    MapItem *first = *start;

    if (end - start == 1 || Begins(first, end[-1], side)) {
        // A chain: items that carry the first item's prefix run down
        // through `center` from the highest slot; longer prefixes hang
        // below the last of them (E).
        int flen = first->Ths(side)->GetFixedLen();
        // e walks back to the last item whose fixed length equals the first's; the items after it
        // have longer prefixes and hang below E.
        MapItem **e = end - 1;
        while (e > start && (*e)->Ths(side)->GetFixedLen() != flen) --e;
        // ov is stored on every chain item so that Match can cut its matched offset back to what
        // the chain shares with the parent.
        int ov = parent ? first->Ths(side)->GetCommonLen(parent->Ths(side)) : 0;

        int d = 0, c = -1, below = 0, length = 0;
        MapItem *next = nullptr;
        MapItem **walk = e;
        if (e < end - 1) {
            MapItem *E = *e;
            MapWhole &w = E->halves[side];
            w.left = w.right = nullptr;
            w.overlap = ov;
            w.maxSlot = E->slot;
            w.hasands = 0;
            w.maxSlotNoAnds = E->IsAnd() ? -1 : E->slot;
            w.center = Tree(e + 1, end, side, E, below);
            // Raise may have lifted E's maxima from its subtree, so the running maxima start from
            // those values.
            d = w.maxSlot > 0 ? w.maxSlot : 0;
            c = w.maxSlotNoAnds;
            if (parent && (E->IsAnd() || w.hasands)) parent->halves[side].hasands = 1;
            next = E;
            length = 1;
            --walk;
        }
        for (; walk >= start; --walk) {
            MapItem *m = *walk;
            MapWhole &w = m->halves[side];
            w.overlap = ov;
            // Walking back towards start, d and c accumulate, so each item's maxima cover itself
            // and everything after it in the chain, E's subtree included.
            if (m->slot > d) d = m->slot;
            w.maxSlot = d;
            if (!m->IsAnd() && m->slot > c) c = m->slot;
            w.maxSlotNoAnds = c;
            w.center = next;
            w.left = w.right = nullptr;
            // '&' lines further down the chain count too, so that the
            // search never stops above one it could still collect.
            w.hasands = next && (next->IsAnd() || next->halves[side].hasands);
            next = m;
            ++length;
        }
        if (parent) {
            MapWhole &fw = first->halves[side];
            Raise(parent->halves[side], fw, fw.hasands || first->IsAnd());
        }
        // Depth is the chain length plus the deepest subtree below E.
        if (length + below > depth) depth = length + below;
        return first;
    }

    // Split at the middle, on the first item whose prefix the middle
    // item's begins with.
    MapItem **mid = start + (end - start) / 2;
    // node moves to the earliest item before the middle whose prefix the middle's begins with, so
    // the items carrying that prefix stay in one center group.
    MapItem **node = mid;
    for (MapItem **p = start; p < mid; ++p)
        if (Begins(*p, *mid, side)) {
            node = p;
            break;
        }
    MapItem **group = node + 1;
    while (group < end && Begins(*node, *group, side)) ++group;

    MapItem *n = *node;
    MapWhole &w = n->halves[side];
    w.overlap = 0;
    w.hasands = 0;
    w.maxSlot = n->slot;
    w.maxSlotNoAnds = n->IsAnd() ? -1 : n->slot;
    int sub = 0;
    w.left = Tree(start, node, side, n, sub);
    w.center = Tree(node + 1, group, side, n, sub);
    w.right = Tree(group, end, side, n, sub);
    if (sub + 1 > depth) depth = sub + 1;
    if (parent) {
        Raise(parent->halves[side], w, n->IsAnd() || w.hasands);
        // A split node's overlap stays 0 at the root; otherwise it becomes the prefix bytes the
        // node shares with its parent.
        w.overlap = n->Ths(side)->GetCommonLen(parent->Ths(side));
    }
    return n;
}

MapItem *MapItem::Match(MapTableT side, const StrPtr &path, MapItemArray *ands)
{
    int best = -1, bestNotAnds = -1, coff = 0;
    MapItem *winner = nullptr;
    MapItemArray *own = nullptr;
    // A private array is made only when '&' lines can be met and the caller gave none.
    if (!ands && (halves[side].hasands || IsAnd())) ands = own = new MapItemArray;
    MapParams params;

    for (MapItem *n = this; n;) {
        MapWhole &w = n->halves[side];
        // Prune here: nothing below can beat the best slot, and no '&' line below is left to
        // collect.
        if (w.maxSlot < best && !w.hasands && !n->IsAnd() && w.maxSlotNoAnds < bestNotAnds) break;
        // coff counts the path bytes already matched on the way down. On entering a node it is cut
        // back to what the node shares with its parent, and Match1 resumes from there.
        if (w.overlap < coff) coff = w.overlap;
        int rc = 0;
        if (w.half.GetFixedLen() > coff) rc = w.half.Match1(path, coff);

        if (rc == 0 && n->slot > best && w.half.Match2(path, params)) {
            best = n->slot;
            winner = n;
            if (ands) ands->Put(n);
            if (!n->IsAnd()) bestNotAnds = n->slot;
        } else if (rc == 0 && ands && n != winner && n->slot <= best &&
                   w.half.Match2(path, params)) {
            // A line at or below the best slot that also matches is only collected, for the
            // resolution below and for Explode.
            ands->Put(n);
            if (!n->IsAnd()) bestNotAnds = n->slot;
        }
        // rc 0 means the path carries this prefix, so the descent goes to center, where the longer
        // prefixes beginning with it lie.
        n = rc < 0 ? w.left : rc > 0 ? w.right : w.center;
    }

    // An '&' line decides only when no line below it maps the path, or
    // when the first such line is an exclude line.
    if (ands && winner) {
        // ands is in descending slot order. Each leading '&' line resets the winner to the highest
        // match, and the first other line ends the loop, taking over only if it maps.
        for (int i = 0; i < ands->Count(); ++i) {
            MapItem *m = ands->Get(i);
            if (m->IsAnd()) {
                winner = ands->Get(0);
                continue;
            }
            if (m->mapFlag != MfUnmap) winner = m;
            break;
        }
    }
    delete own;
    // When an exclude line decides, the result is null, as if nothing matched.
    return winner && winner->mapFlag != MfUnmap ? winner : nullptr;
}

void MapItem::Dump(MapTableT side, const char *name, int level)
{
    if (!level) p4debug.printf("MapTree\n");
    MapWhole &w = halves[side];
    if (w.left) w.left->Dump(side, "<<<", level + 1);
    p4debug.printf("%.*s%s %c%s <-> %s%s (maxslot %d (%d))\n", level < 8 ? level : 8,
        "\t\t\t\t\t\t\t\t", name, MapFlagChar(mapFlag), Ths(side)->Text(), Ohs(side)->Text(),
        w.hasands ? " (has &)" : "", w.maxSlot, w.maxSlotNoAnds);
    if (w.center) w.center->Dump(side, "===", level + 1);
    if (w.right) w.right->Dump(side, ">>>", level + 1);
}

MapItemArray::~MapItemArray()
{
    // Only the wrappers are freed, never the items they point to.
    for (int i = 0; i < Count(); ++i) delete (MapWrap *)VarArray::Get(i);
}

MapItem *MapItemArray::Put(MapItem *item, const StrPtr *to)
{
    MapWrap *w = new MapWrap;
    w->map = item;
    if (to && to->Text() != StrBuf::nullStrBuf) w->to.Set(*to);
    VarArray::Put(w);
    int i = Count() - 1;
    // Inserts into descending slot order; a new item goes ahead of items with an equal slot.
    while (i > 0 && ((MapWrap *)elems[i - 1])->map->slot <= item->slot) {
        elems[i] = elems[i - 1];
        --i;
    }
    elems[i] = w;
    return item;
}

MapItem *MapItemArray::Get(int i) const
{
    MapWrap *w = (MapWrap *)VarArray::Get(i);
    return w ? w->map : nullptr;
}

const StrPtr *MapItemArray::GetTranslation(int i) const
{
    MapWrap *w = (MapWrap *)VarArray::Get(i);
    return w ? &w->to : nullptr;
}

int MapItemArray::PutTree(MapItem *root, MapTableT side)
{
    if (!root) return 0;
    Put(root);
    MapWhole *w = root->Whole(side);
    // Visits node, left, center and right in that order and returns the node count; Put orders
    // them by slot as they arrive.
    return 1 + PutTree(w->left, side) + PutTree(w->center, side) + PutTree(w->right, side);
}

void MapItemArray::Dump(const char *name) const
{
    for (int i = 0; i < Count(); ++i) {
        MapItem *m = Get(i);
        p4debug.printf("%s %c%s <-> %s (slot %d)\n", name, MapFlagChar(m->Flag()), m->Lhs()->Text(),
            m->Rhs()->Text(), m->Slot());
    }
}
