// Path forms: local, root-relative and canonical paths.

#include "p4/sys/pathsys.h"

#include <cstring>
#include <memory>
#include <vector>

#include "p4/i18n/charstep.h"
#include "p4/i18n/i18n.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/strops.h"

namespace {

// ---- Helpers shared by the syntaxes ------------------------------------

bool IsSlash(char c) { return c == '/'; }

bool FoldEq(char a, char b)
{
    return StrPtr::Fold((unsigned char)a) == StrPtr::Fold((unsigned char)b);
}

// Equal bytes, or bytes the global case rule counts equal.
bool SameUnderCaseRule(char a, char b)
{
    return a == b || StrPtr::SEqualF((unsigned char)a, (unsigned char)b);
}

// The root test of the one-separator syntaxes: 1 when `path` is `root` or
// lies below it; *rest then receives the remainder behind the root and its
// separating `sep`.  A root that does not end in `sep` must be followed by
// the end or by `sep` (/a/bc is not under /a/b).
int UnderRoot(const StrPtr &path, const StrPtr &root, char sep, bool (*same)(char, char),
    StrRef *rest)
{
    const char *p = path.Text();
    const char *pe = p + path.Length();
    const char *r = root.Text();
    const char *re = r + root.Length();
    if (r == re) return 0;

    while (p < pe && r < re && same(*p, *r)) ++p, ++r;
    if (r < re) return 0;
    if (re[-1] != sep) {
        if (p < pe && *p != sep) return 0;
        if (p < pe) ++p;
    }
    if (rest) rest->Set(p, (p4size_t)(pe - p));
    return 1;
}

// Strips the last component of `path` behind `start` (the part that is
// never stripped), ignoring one trailing `sep`; *file receives the
// component with that separator.  The separator in front of the component
// goes too, unless that would reach into the kept part.  0 when nothing
// lies behind `start`.
int StripLast(StrBuf &path, p4size_t start, char sep, StrBuf *file)
{
    const char *t = path.Text();
    p4size_t len = path.Length();
    if (len <= start) {
        if (file) file->Clear(), file->Terminate();
        return 0;
    }
    p4size_t end = len;
    if (t[end - 1] == sep) --end;
    p4size_t comp = start;
    for (p4size_t i = end; i > start; --i) {
        if (t[i - 1] == sep) {
            comp = i;
            break;
        }
    }
    if (file) file->Set(t + comp, len - comp);
    path.SetLength(comp > start ? comp - 1 : comp);
    path.Terminate();
    return 1;
}

// Consumes the leading "." and ".." components of the relative text
// [p, e): each ".." takes the path up one level, each "." is dropped.
// Returns where the rest of the text begins.
const char *SkipLeadingDots(PathSys &path, const char *p, const char *e, bool (*isSep)(char))
{
    for (;;) {
        if (e - p >= 2 && p[0] == '.' && p[1] == '.' && (e - p == 2 || isSep(p[2]))) {
            path.ToParent(nullptr);
            p += 2;
        } else if (e - p >= 1 && p[0] == '.' && (e - p == 1 || isSep(p[1]))) {
            p += 1;
        } else {
            break;
        }
        if (p < e && isSep(*p)) ++p;
    }
    return p;
}

// ---- UNIX ("/" paths): the syntax this program uses --------------------

class PathUNIX : public PathSys {
public:
    void SetCanon(const StrPtr &root, const StrPtr &canon) override;
    void SetLocal(const StrPtr &root, const StrPtr &local) override;
    int GetCanon(const StrPtr &root, StrBuf &target) override;
    int ToParent(StrBuf *file) override;
    int IsUnderRoot(const StrPtr &root) override;

private:
    // When the path is root or lies below it, *rest receives the remainder
    // behind the root and its separating slash.
    int IsUnder(const StrPtr &root, StrRef *rest) const;
};

int PathUNIX::IsUnder(const StrPtr &root, StrRef *rest) const
{
    return UnderRoot(*this, root, '/', SameUnderCaseRule, rest);
}

void PathUNIX::SetCanon(const StrPtr &root, const StrPtr &canon)
{
    StrBuf keep;
    const StrPtr *c = &canon;
    if (canon.Text() == Text()) {  // the canonical path is this very buffer
        keep.Set(canon);
        c = &keep;
    }
    if (root.Text() != Text()) Set(root);
    if (!Length() || Text()[Length() - 1] != '/') Append("/");
    Append(c->Text(), c->Length());
}

void PathUNIX::SetLocal(const StrPtr &root, const StrPtr &local)
{
    if (local.Length() && local.Text()[0] == '/') {
        if (local.Text() != Text()) Set(local);
        return;
    }

    StrBuf rel(local);  // may be this buffer: copy before it changes
    if (root.Text() != Text()) Set(root);

    const char *e = rel.Text() + rel.Length();
    const char *p = SkipLeadingDots(*this, rel.Text(), e, IsSlash);
    if (Length() && Text()[Length() - 1] != '/' && p < e) Append("/");
    Append(p, (p4size_t)(e - p));
}

int PathUNIX::GetCanon(const StrPtr &root, StrBuf &target)
{
    StrRef rest;
    if (!IsUnder(root, &rest)) return 0;
    if (rest.Length() && rest.Text()[0] != '/') target.Append("/");
    target.Append(rest.Text(), rest.Length());
    return 1;
}

int PathUNIX::IsUnderRoot(const StrPtr &root) { return IsUnder(root, nullptr); }

int PathUNIX::ToParent(StrBuf *file)
{
    p4size_t start = (Length() && Text()[0] == '/') ? 1 : 0;  // a leading "/" stays
    return StripLast(*this, start, '/', file);
}

// ---- Helpers of the other syntaxes -------------------------------------

// Appends `s`, mapping each byte `from` to `to` and `from2` to `to2`.
void AppendMapped(StrBuf &out, const char *s, p4size_t n, char from, char to, char from2 = 0,
    char to2 = 0)
{
    for (p4size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c == from)
            c = to;
        else if (from2 && c == from2)
            c = to2;
        out.Extend(c);
    }
    out.Terminate();
}

// ---- NT (drive letters, UNC, "\" and "/") ------------------------------
//
// Multi-byte path text is stepped by characters of its character set, so a
// trail byte that happens to equal "\" (as in Shift-JIS) or an ASCII letter
// is never taken for a separator or folded.

class PathNT : public PathSys {
public:
    PathNT() : charset(GlobalCharSet::Get()) {}

    void SetCanon(const StrPtr &root, const StrPtr &canon) override;
    void SetLocal(const StrPtr &root, const StrPtr &local) override;
    int GetCanon(const StrPtr &root, StrBuf &target) override;
    int ToParent(StrBuf *file) override;
    int IsUnderRoot(const StrPtr &root) override { return IsUnder(root, nullptr); }
    void SetCharSet(int cs) override { charset = cs; }

private:
    static bool Sep(char c) { return c == '/' || c == '\\'; }
    static bool NoRoot(const StrPtr &root) { return root == "null"; }
    // 1 at every byte that begins a character.
    std::vector<char> Starts(const char *t, p4size_t len) const;
    // Length of the part ToParent never strips: "X:" or "\\server\share",
    // plus the separator after it.
    p4size_t Prefix(const std::vector<char> &st) const;
    int IsUnder(const StrPtr &root, StrRef *rest) const;
    // Appends s, mapping separators at character starts to `sep`.
    void AppendSeps(StrBuf &out, const char *s, p4size_t n, char from, char sep) const;

    int charset;
};

std::vector<char> PathNT::Starts(const char *t, p4size_t len) const
{
    std::vector<char> st(len + 1, charset ? 0 : 1);
    if (!charset) return st;
    // The stepper wants a NUL-terminated text.
    StrBuf copy;
    copy.Set(t, len);
    char *base = copy.Text();
    std::unique_ptr<CharStep> step(CharStep::Create(base, charset));
    char *p = base;
    while (p < base + len) {
        st[p - base] = 1;
        char *q = step->Next();
        if (q <= p) q = p + 1;  // a NUL inside the text: step a byte
        p = q;
    }
    st[len] = 1;
    return st;
}

p4size_t PathNT::Prefix(const std::vector<char> &st) const
{
    const char *t = Text();
    p4size_t len = Length();
    p4size_t i = 0;
    if (len >= 2 && t[1] == ':' && st[1]) {
        i = 2;
    } else if (len >= 2 && Sep(t[0]) && Sep(t[1])) {
        i = 2;
        for (int part = 0; part < 2; ++part) {  // server, then share
            while (i < len && !(st[i] && Sep(t[i]))) ++i;
            if (part == 0 && i < len) ++i;
        }
    }
    if (i < len && st[i] && Sep(t[i])) ++i;
    return i;
}

int PathNT::IsUnder(const StrPtr &root, StrRef *rest) const
{
    if (NoRoot(root) || !root.Length()) return 0;
    std::vector<char> ps = Starts(Text(), Length());
    std::vector<char> rs = Starts(root.Text(), root.Length());
    const char *t = Text();
    const char *r = root.Text();
    p4size_t pl = Length(), rl = root.Length();
    p4size_t i = 0;
    while (i < pl && i < rl) {
        bool same;
        if (ps[i] != rs[i])
            same = false;
        else if (ps[i] && Sep(t[i]) && Sep(r[i]))
            same = true;
        else if (ps[i] && !((unsigned char)t[i] & 0x80))
            same = FoldEq(t[i], r[i]);  // ASCII folds; high bytes exact
        else
            same = t[i] == r[i];
        if (!same) break;
        ++i;
    }
    if (i < rl) return 0;
    p4size_t last = rl - 1;
    while (last > 0 && !rs[last]) --last;
    if (!(Sep(r[last]) && last == rl - 1)) {
        if (i < pl && !(ps[i] && Sep(t[i]))) return 0;
        if (i < pl) ++i;
    }
    if (rest) rest->Set(t + i, pl - i);
    return 1;
}

void PathNT::AppendSeps(StrBuf &out, const char *s, p4size_t n, char from, char sep) const
{
    std::vector<char> st = Starts(s, n);
    for (p4size_t i = 0; i < n; ++i) out.Extend(st[i] && s[i] == from ? sep : s[i]);
    out.Terminate();
}

void PathNT::SetCanon(const StrPtr &root, const StrPtr &canon)
{
    StrBuf c(canon);
    if (NoRoot(root)) {
        Clear();
        Terminate();
    } else {
        if (root.Text() != Text()) Set(root);
        std::vector<char> st = Starts(Text(), Length());
        p4size_t n = Length();
        if (!n || !(Sep(Text()[n - 1]) && st[n - 1])) Append("\\");
    }
    AppendSeps(*this, c.Text(), c.Length(), '/', '\\');
}

void PathNT::SetLocal(const StrPtr &root, const StrPtr &local)
{
    const char *l = local.Text();
    p4size_t n = local.Length();
    bool absolute = (n >= 2 && l[1] == ':') || (n >= 1 && Sep(l[0]));
    if (absolute || NoRoot(root)) {
        if (local.Text() != Text()) Set(local);
        return;
    }
    StrBuf rel(local);
    if (root.Text() != Text()) Set(root);
    // The leading "." and ".." components are ASCII, so bytes suffice here.
    const char *e = rel.Text() + rel.Length();
    const char *p = SkipLeadingDots(*this, rel.Text(), e, Sep);
    std::vector<char> st = Starts(Text(), Length());
    p4size_t len = Length();
    if (len && !(Sep(Text()[len - 1]) && st[len - 1]) && p < e) Append("\\");
    Append(p, (p4size_t)(e - p));
}

int PathNT::GetCanon(const StrPtr &root, StrBuf &target)
{
    StrRef rest;
    if (!IsUnder(root, &rest)) return 0;
    if (rest.Length() && !Sep(rest.Text()[0])) target.Append("/");
    AppendSeps(target, rest.Text(), rest.Length(), '\\', '/');
    return 1;
}

int PathNT::ToParent(StrBuf *file)
{
    char *t = Text();
    p4size_t len = Length();
    std::vector<char> st = Starts(t, len);
    p4size_t start = Prefix(st);
    if (len <= start) {
        if (file) file->Clear(), file->Terminate();
        return 0;
    }
    // The last separator at a character start, ignoring one at the end.
    p4size_t end = len;
    p4size_t lastChar = len - 1;
    while (lastChar > 0 && !st[lastChar]) --lastChar;
    if (lastChar == len - 1 && Sep(t[lastChar])) end = lastChar;
    p4size_t comp = start;
    for (p4size_t i = start; i < end; ++i)
        if (st[i] && Sep(t[i])) comp = i + 1;
    if (file) file->Set(t + comp, len - comp);
    SetLength(comp > start ? comp - 1 : comp);
    Terminate();
    return 1;
}

// ---- Mac (":" paths) ---------------------------------------------------

class PathMAC : public PathSys {
public:
    void SetCanon(const StrPtr &root, const StrPtr &canon) override;
    void SetLocal(const StrPtr &root, const StrPtr &local) override;
    int GetCanon(const StrPtr &root, StrBuf &target) override;
    int ToParent(StrBuf *file) override;
    int IsUnderRoot(const StrPtr &root) override { return IsUnder(root, nullptr); }

private:
    int IsUnder(const StrPtr &root, StrRef *rest) const;
};

int PathMAC::IsUnder(const StrPtr &root, StrRef *rest) const
{
    return UnderRoot(*this, root, ':', FoldEq, rest);
}

void PathMAC::SetCanon(const StrPtr &root, const StrPtr &canon)
{
    StrBuf c(canon);
    if (root.Text() != Text()) Set(root);
    if (!Length() || Text()[Length() - 1] != ':') Append(":");
    AppendMapped(*this, c.Text(), c.Length(), '/', ':', ':', '/');
}

void PathMAC::SetLocal(const StrPtr &root, const StrPtr &local)
{
    const char *l = local.Text();
    p4size_t n = local.Length();
    if (n && l[0] != ':' && memchr(l, ':', n)) {  // volume:... is absolute
        if (local.Text() != Text()) Set(local);
        return;
    }
    StrBuf rel(local);
    if (root.Text() != Text()) Set(root);
    const char *p = rel.Text();
    const char *e = p + rel.Length();
    if (p < e && *p == ':') {
        ++p;
        while (p < e && *p == ':') {  // each further ":" climbs a level
            ToParent(nullptr);
            ++p;
        }
    }
    if (Length() && Text()[Length() - 1] != ':' && p < e) Append(":");
    Append(p, (p4size_t)(e - p));
}

int PathMAC::GetCanon(const StrPtr &root, StrBuf &target)
{
    StrRef rest;
    if (!IsUnder(root, &rest)) return 0;
    if (rest.Length()) target.Append("/");
    AppendMapped(target, rest.Text(), rest.Length(), ':', '/', '/', ':');
    return 1;
}

int PathMAC::ToParent(StrBuf *file)
{
    const char *t = Text();
    p4size_t len = Length();
    // The first component (the volume) and the ":" after it are never
    // stripped, so the parent remains a directory.
    const char *c = (const char *)memchr(t, ':', len);
    p4size_t start = c ? (p4size_t)(c - t) + 1 : len;
    if (len && t[0] == ':') start = 1;
    return StripLast(*this, start, ':', file);
}

// ---- VMS ("dev:[dir.sub]file") -----------------------------------------

class PathVMS : public PathSys {
public:
    PathVMS() : lbrace(-1), rbrace(-1), atroot(0) {}

    void SetCanon(const StrPtr &root, const StrPtr &canon) override;
    void SetLocal(const StrPtr &root, const StrPtr &local) override;
    int GetCanon(const StrPtr &, StrBuf &) override { return 0; }
    int ToParent(StrBuf *file) override;
    int IsUnderRoot(const StrPtr &) override { return 0; }

private:
    void Scan();

    int lbrace;
    int rbrace;
    int atroot;
};

void PathVMS::Scan()
{
    const char *t = Text();
    const char *l = (const char *)memchr(t, '[', Length());
    const char *r = l ? (const char *)memchr(l, ']', Length() - (l - t)) : nullptr;
    lbrace = l ? (int)(l - t) : -1;
    rbrace = r ? (int)(r - t) : -1;
    atroot = r && (r - l - 1) == 6 && !strncmp(l + 1, "000000", 6);
}

void PathVMS::SetCanon(const StrPtr &root, const StrPtr &canon)
{
    StrBuf c(canon);
    if (root.Text() != Text()) Set(root);
    Scan();
    if (rbrace < 0) {  // no directory part: make one
        Append("[000000]");
        Scan();
    }
    StrBuf tail;
    tail.Set(Text() + rbrace + 1, Length() - rbrace - 1);
    StrBuf dirs;
    if (!atroot) dirs.Set(Text() + lbrace + 1, rbrace - lbrace - 1);

    const char *p = c.Text();
    const char *e = p + c.Length();
    const char *last = p;
    for (const char *q = p; q < e; ++q)
        if (*q == '/') last = q + 1;
    for (const char *q = p; q < last;) {
        const char *s = (const char *)memchr(q, '/', last - q);
        if (dirs.Length()) dirs.Append(".");
        dirs.Append(q, (p4size_t)(s - q));
        q = s + 1;
    }
    SetLength(lbrace + 1);
    Append(dirs.Length() ? dirs.Text() : "000000");
    Append("]");
    Append(last, (p4size_t)(e - last));
    Scan();
}

void PathVMS::SetLocal(const StrPtr &root, const StrPtr &local)
{
    if (memchr(local.Text(), '[', local.Length()) || memchr(local.Text(), ':', local.Length())) {
        if (local.Text() != Text()) Set(local);
        Scan();
        return;
    }
    StrBuf rel(local);
    if (root.Text() != Text()) Set(root);
    Scan();
    if (rbrace >= 0) SetLength(rbrace + 1), Terminate();
    Append(rel);
}

int PathVMS::ToParent(StrBuf *file)
{
    Scan();
    if (file) file->Clear(), file->Terminate();
    if (rbrace < 0) return 0;
    if ((p4size_t)rbrace + 1 < Length()) {  // strip the file name
        if (file) file->Set(Text() + rbrace + 1, Length() - rbrace - 1);
        SetLength(rbrace + 1);
        Terminate();
        return 1;
    }
    if (atroot) return 0;
    StrBuf dirs;
    dirs.Set(Text() + lbrace + 1, rbrace - lbrace - 1);
    const char *d = strrchr(dirs.Text(), '.');
    if (file) file->Set(d ? d + 1 : dirs.Text());
    SetLength(lbrace + 1);
    if (d)
        Append(dirs.Text(), (p4size_t)(d - dirs.Text()));
    else
        Append("000000");
    Append("]");
    Scan();
    return 1;
}

const char *const osNames[] = { "UNIX", "vms", "NT", "Mac" };

}  // namespace

PathSys::~PathSys() {}

void PathSys::SetCharSet(int) {}

void PathSys::Expand()
{
    if (!memchr(Text(), '%', Length())) return;
    StrBuf out;
    StrOps::StrToWild(*this, out);
    Set(out);
}

PathSys *PathSys::Create() { return new PathUNIX; }

PathSys *PathSys::Create(int os)
{
    switch (os) {
    case 0: return new PathUNIX;
    case 1: return new PathVMS;
    case 2: return new PathNT;
    case 3: return new PathMAC;
    default: return nullptr;
    }
}

PathSys *PathSys::Create(const StrPtr &os, Error *e)
{
    for (int i = 0; i < 4; ++i)
        if (os == osNames[i]) return Create(i);
    if (e) e->Set(MsgSupp::BadOS) << os;
    return nullptr;
}

const char *PathSys::GetOS() { return osNames[0]; }
