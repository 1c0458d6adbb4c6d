// Ignore rules: reading ignore files into patterns and testing paths.

#include "p4/sys/ignore.h"

#include <memory>

#include "p4/dbsupp/maptable.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/sys/filesys.h"
#include "p4/sys/pathsys.h"
#include "p4/sys/readlines.h"

// Entries that begin with these markers are bookkeeping, not patterns. SetList gives them no
// compiled pattern, and RejectCheck uses the most recent "#FILE " and "#LINE " entries before a
// pattern to say which file and line that pattern came from.
static const char kFile[] = "#FILE ";
static const char kLine[] = "#LINE ";

// Compares only strlen(p) bytes, so `s` must be terminated text at least that long or end earlier
// with its terminator.
static bool StartsWith(const StrPtr &s, const char *p) { return !strncmp(s.Text(), p, strlen(p)); }

// `up` is `down` or a directory above it, by the case rule and on whole
// path components.
static bool Above(const StrPtr &up, const StrPtr &down)
{
    // Prefix test by the case rule, on whole components. For example, "/a/b" is above "/a/b" and
    // "/a/b/c" because down[4] is '/', but not above "/a/bc". An empty `up` is above everything.
    if (up.Length() > down.Length() || up.SCompareN(down)) return false;
    if (up.Length() == down.Length() || !up.Length()) return true;
    return up.Text()[up.Length() - 1] == '/' || down.Text()[up.Length()] == '/';
}

IgnoreTable::~IgnoreTable()
{
    // The table owns its items: each was made by PutItem with new.
    for (int i = 0; i < Count(); ++i) delete (IgnoreItem *)Get(i);
}

IgnoreItem *IgnoreTable::GetItem(const StrPtr &file)
{
    // The map orders keys with StrPtr::SCompare, which follows the current case rule. indexedCase
    // starts at -1, so the first lookup always builds the index, and a changed rule rebuilds it
    // before any find.
    if (indexedCase != StrPtr::caseUse) {
        // The order depends on the case rule: index again under the new one.
        index.clear();
        for (int i = 0; i < Count(); ++i) {
            IgnoreItem *it = (IgnoreItem *)Get(i);
            index.emplace(std::string(it->ignoreFile.Text(), it->ignoreFile.Length()), it);
        }
        indexedCase = StrPtr::caseUse;
    }
    auto f = index.find(std::string(file.Text(), file.Length()));
    return f == index.end() ? nullptr : f->second;
}

IgnoreItem *IgnoreTable::PutItem(const StrPtr &file)
{
    // A file already present returns its existing item, so each path has at most one item.
    if (IgnoreItem *it = GetItem(file)) return it;
    IgnoreItem *it = new IgnoreItem;
    it->ignoreFile.Set(file);
    Put(it);
    // GetItem has just brought the index up to the current case rule, so the new key can be added
    // directly.
    index.emplace(std::string(file.Text(), file.Length()), it);
    return it;
}

Ignore::Ignore()
    : ignoreTable(new IgnoreTable), ignoreList(nullptr), ignoreFiles(new StrArray), haveFiles(false)
{
}

Ignore::~Ignore()
{
    // Frees the compiled patterns and the list itself.
    SetList(nullptr);
    delete ignoreTable;
    delete ignoreFiles;
}

void Ignore::SetList(StrArray *list)
{
    // `compiled` runs parallel to the list, index for index. Marker entries get nullptr. A leading
    // '!' is stripped before compiling, but it stays in the list text, where RejectCheck reads it.
    for (MapHalf *h : compiled) delete h;
    compiled.clear();
    delete ignoreList;
    ignoreList = list;
    if (!list) return;
    for (int i = 0; i < list->Count(); ++i) {
        const StrBuf *s = list->Get(i);
        if (StartsWith(*s, kFile) || StartsWith(*s, kLine)) {
            compiled.push_back(nullptr);
            continue;
        }
        StrRef pat(*s);
        if (*pat.Text() == '!') pat += 1;
        compiled.push_back(new MapHalf(pat));
    }
}

int Ignore::Reject(const StrPtr &path, const StrPtr &ignoreNames, const char *configName,
    StrBuf *line)
{
    Build(path, ignoreNames, configName);
    return RejectCheck(path, 0, line);
}

int Ignore::RejectDir(const StrPtr &path, const StrPtr &ignoreNames, const char *configName,
    StrBuf *line)
{
    Build(path, ignoreNames, configName);
    return RejectCheck(path, 1, line);
}

int Ignore::List(const StrPtr &path, const StrPtr &ignoreNames, const char *configName,
    StrArray *out)
{
    Build(path, ignoreNames, configName);
    // Copies every entry, markers included. The count returned also includes whatever `out`
    // already held.
    for (int i = 0; ignoreList && i < ignoreList->Count(); ++i)
        out->Put()->Set(*ignoreList->Get(i));
    return out->Count();
}

// Splits a P4IGNORE value into names.
static void SplitNames(const StrPtr &value, StrArray &out)
{
    // A value with neither ';' nor ':' is one name, kept exactly as given. Otherwise '\' becomes
    // '/', ':' becomes ';', and the text is split on ';' with empty pieces dropped. For example,
    // "a;;b:c" gives a, b and c.
    if (!strchr(value.Text(), ';') && !strchr(value.Text(), ':')) {
        out.Put()->Set(value);
        return;
    }
    StrBuf v(value);
    for (char *p = v.Text(); *p; ++p) {
        if (*p == '\\') *p = '/';
        if (*p == ':') *p = ';';
    }
    for (char *p = v.Text(); *p;) {
        char *semi = strchr(p, ';');
        size_t n = semi ? (size_t)(semi - p) : strlen(p);
        if (n) out.Put()->Set(p, (p4size_t)n);
        p += n + (semi ? 1 : 0);
    }
}

int Ignore::GetIgnoreFiles(const StrPtr &ignoreNames, int absolute, int relative, StrArray &out)
{
    StrArray names;
    SplitNames(ignoreNames, names);
    int n = 0;
    for (int i = 0; i < names.Count(); ++i) {
        bool hasSlash = strchr(names.Get(i)->Text(), '/') != nullptr;
        // Names containing '/' are taken when `absolute` is nonzero, and the others when
        // `relative` is. The count is of names appended to `out`.
        if (hasSlash ? absolute : relative) {
            out.Put()->Set(*names.Get(i));
            ++n;
        }
    }
    return n;
}

void Ignore::BuildIgnoreFiles(const StrPtr &ignoreNames)
{
    // haveFiles guards the first call, when ignoreStr is still empty and could equal an empty
    // value.
    if (haveFiles && ignoreStr == ignoreNames) return;
    ignoreFiles->Clear();
    SplitNames(ignoreNames, *ignoreFiles);
    ignoreStr.Set(ignoreNames);
    haveFiles = true;
}

static void Trim(StrBuf &s)
{
    // Drops leading blanks and tabs, and trailing blanks, tabs and '\r', so CRLF files read like
    // LF ones. The result goes through `t` because `p` points into `s`.
    const char *p = s.Text(), *e = p + s.Length();
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
    StrBuf t;
    t.Set(p, (p4size_t)(e - p));
    s.Set(t);
}

// An absolute path without ".." that lies under none of the workspace's
// roots (when they are known): nothing the server writes can be there.
bool Ignore::OutsideWorkspace(const StrPtr &file)
{
    // Without a roots callback, or for a relative path, the file counts as inside. So does any
    // path with a whole ".." component; "a..b" is not such a component.
    if (!workspaceRoots || file.Text()[0] != '/') return false;
    for (const char *p = file.Text(); (p = strstr(p, "..")); p += 2)
        if ((p == file.Text() || p[-1] == '/') && (p[2] == '/' || !p[2])) return false;
    StrBuf roots = workspaceRoots();
    if (!roots.Length()) return false;
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY));
    f->Set(file);
    return !f->IsUnderPath(roots);
}

int Ignore::ParseFile(const StrPtr &file, const char *dir, StrArray *list)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY));
    f->Set(file);
    // Only a file known to lie outside the workspace may be reached through a link at its last
    // step.
    if (!OutsideWorkspace(file)) f->NoFollow();
    Error e;
    if (OpenSettingsFile(f.get(), &e) != SETTINGS_OPEN) return 0;
    StrBuf text;
    // False with `e` set means a read error. False with `e` clear means the file passed
    // kMaxFileSize, which is warned about once. Either way the file adds no rules.
    bool whole = ReadBounded(f.get(), text, kMaxFileSize, &e);
    Error ce;
    f->Close(&ce);
    if (!whole) {
        if (e.Test()) return 0;
        Error big;
        big.Set(E_WARN,
            "The ignore file %file% is larger than %max% bytes; its rules are not used.")
            << file << (int)kMaxFileSize;
        ReportSettingsFileOnce(file, big);
        return 0;
    }

    StrArray lines;
    int lineno = 0;
    // Splits on '\n', keeping a last line that has no newline. lineno counts every line, blank and
    // comment lines included, so reported numbers match the file.
    for (const char *p = text.Text(), *end = p + text.Length(); p < end;) {
        const char *nl = (const char *)memchr(p, '\n', end - p);
        const char *stop = nl ? nl : end;
        StrBuf line;
        line.Set(p, (p4size_t)(stop - p));
        p = nl ? nl + 1 : end;
        ++lineno;
        Trim(line);
        // Trim runs first, so an indented '#' also starts a comment. A leading "\#" keeps the
        // line, with the backslash dropped.
        if (!line.Length() || line.Text()[0] == '#') continue;
        if (line.Text()[0] == '\\' && line.Text()[1] == '#') {
            StrBuf rest(StrRef(line.Text() + 1));
            line.Set(rest);
        }
        Insert(&lines, line.Text(), dir, lineno);
    }

    // A later line takes precedence: its entries come first.
    list->Put()->Set(StrBuf(kFile) << file);
    // First match decides in RejectCheck, so reversing makes a later line win. Each line's "#LINE
    // " entry, written after its patterns, now precedes them.
    for (int i = lines.Count() - 1; i >= 0; --i) list->Put()->Set(*lines.Get(i));
    return 1;
}

static void Stars(StrBuf &s)
{
    // Every "**" stands for "...".
    StrBuf out;
    for (const char *p = s.Text(); *p;) {
        if (p[0] == '*' && p[1] == '*') {
            out.Append("...");
            p += 2;
        } else
            out.Extend(*p++);
    }
    out.Terminate();
    s.Set(out);
}

// Turns one line into view-map patterns relative to `dir`. `a` matches the name directly under
// `dir`, and `b` matches it at any depth below. For example, "foo" in "/w" yields "/w/foo",
// "/w/.../foo", "/w/foo/..." and "/w/.../foo/...". A trailing '/' (as in "build/") instead appends
// "..." to both, covering only what is inside.
void Ignore::Insert(StrArray *list, const char *line, const char *dir, int lineno)
{
    StrBuf d(dir);
    if (d.Length() && d.Text()[d.Length() - 1] != '/') d.Append("/");

    size_t n = strlen(line);
    bool wild = strchr(line, '*') != nullptr;
    bool dirOnly = n && line[n - 1] == '/';
    bool senseless = strstr(line, "*****") || strstr(line, "...");

    StrBuf x;
    // A line with "*****" or "..." gets this text in front of its patterns.
    if (senseless) x.Append("### SENSELESS JUXTAPOSITION ");
    const char *t = line;
    if (*t == '!') {
        x.Append("!");
        ++t;
    }
    x.Append(d);
    bool anchored = *t == '/';
    if (anchored) ++t;

    const char *noStars = t;
    while (*noStars == '*') ++noStars;
    bool moreStars = strchr(noStars, '*') != nullptr;

    StrBuf a(x), b(x);
    a.Append(t);
    b.Append("...");
    b.Append(*t == '*' ? noStars : (StrBuf("/") << t).Text());
    if (dirOnly) {
        a.Append("...");
        b.Append("...");
    }

    // `a` is kept when the line is anchored, has no '*', or has a '*' after its leading run of
    // stars. A leading '*' without more stars is covered by `b` alone.
    bool useA = anchored || !wild || moreStars;
    bool endsStars = a.Length() >= 2 && !strcmp(a.Text() + a.Length() - 2, "**");
    auto put = [&](StrBuf s) {
        Stars(s);
        list->Put()->Set(s);
    };
    if (useA) put(a);
    if (!anchored) put(b);
    // These "/..." forms make a matched name also cover everything beneath it when that name is a
    // directory.
    if (!dirOnly && !endsStars) {
        if (useA) put(StrBuf(a) << "/...");
        if (!anchored) put(StrBuf(b) << "/...");
    }
    list->Put()->Set(StrBuf(kLine) << lineno << ":" << line);
}

void Ignore::InsertDefaults(StrArray *list, const char *configName)
{
    StrArray lines;
    int lineno = 1;
    StrBuf skip;
    if (configName && *configName) {
        Insert(&lines, (StrBuf("**/") << configName).Text(), "", lineno++);
        skip << ".../" << configName << "/...";
    }
    Insert(&lines, "**/.p4root", "", lineno);
    list->Put()->Set(StrBuf(kFile) << "- defaults");
    for (int i = lines.Count() - 1; i >= 0; --i)
        if (!skip.Length() || *lines.Get(i) != skip) list->Put()->Set(*lines.Get(i));
}

IgnoreItem *Ignore::ReadItem(const StrPtr &file, const char *dir, bool *fresh)
{
    *fresh = false;
    // A file looked up before returns its cached item with fresh false. A missing or refused file
    // still gets an item with an empty list, so it is not opened again.
    if (IgnoreItem *it = ignoreTable->GetItem(file)) return it;
    IgnoreItem *it = ignoreTable->PutItem(file);
    *fresh = ParseFile(file, dir, it->ignoreList) != 0;
    return it;
}

static void AppendAll(StrArray *to, const StrArray *from)
{
    for (int i = 0; i < from->Count(); ++i) to->Put()->Set(*from->Get(i));
}

void Ignore::Build(const StrPtr &path, const StrPtr &ignoreNames, const char *configName)
{
    const char *config = configName ? configName : "";
    // The list can be reused only when it exists and both P4IGNORE and P4CONFIG match the values
    // it was built from.
    bool sameSettings = ignoreList && builtNames == ignoreNames && builtConfig == config;
    builtNames.Set(ignoreNames);
    builtConfig.Set(config);

    if (ignoreNames == "unset") {
        if (sameSettings && ignoreList->Count()) return;
        StrArray *list = new StrArray;
        InsertDefaults(list, configName);
        SetList(list);
        // An empty dirDepth keeps the directory shortcut below from applying once P4IGNORE is set
        // again.
        dirDepth.Clear();
        dirDepth.Terminate();
        return;
    }

    std::unique_ptr<PathSys> p(PathSys::Create());
    p->Set(path);
    for (char *c = p->Text(); *c; ++c)
        if (*c == '\\') *c = '/';
    p->ToParent();
    StrBuf dir(*p);

    // Reuses the list for the same directory, or when moving up to a directory that still lies at
    // or below foundDepth. For example, with dirDepth "/w/a/b" and foundDepth "/w", "/w/a" only
    // moves dirDepth.
    if (sameSettings && dirDepth.Length()) {
        if (!dir.SCompare(dirDepth)) return;
        if (Above(dir, dirDepth) && foundDepth.Length() && Above(foundDepth, dir)) {
            dirDepth.Set(dir);
            return;
        }
    }

    BuildIgnoreFiles(ignoreNames);
    dirDepth.Set(dir);
    StrArray *list = new StrArray;
    InsertDefaults(list, configName);

    StrBuf noted;
    // A name with '/' is read from that one place. Any other name is looked for from `dir` up to
    // the top, deepest directory first, so deeper files take precedence.
    for (int i = 0; i < ignoreFiles->Count(); ++i) {
        const StrBuf *name = ignoreFiles->Get(i);
        bool fresh;
        if (strchr(name->Text(), '/')) {
            AppendAll(list, ReadItem(*name, "", &fresh)->ignoreList);
            continue;
        }
        std::unique_ptr<PathSys> d(PathSys::Create());
        d->Set(dir);
        for (;;) {
            std::unique_ptr<PathSys> f(PathSys::Create());
            f->SetLocal(*d, *name);
            IgnoreItem *it = ReadItem(*f, d->Text(), &fresh);
            AppendAll(list, it->ignoreList);
            // `noted` ends as the deepest directory whose file was parsed for the first time
            // during this walk.
            if (fresh && d->Length() > noted.Length()) noted.Set(*d);
            if (!d->ToParent()) break;
        }
    }
    // foundDepth changes only when it is empty or `noted` lies at or below it.
    if (noted.Length() && (!foundDepth.Length() || Above(foundDepth, noted))) foundDepth.Set(noted);

    SetList(list);

    if (p4debug.GetLevel(DT_MAP) > 3) {
        p4debug.printf("\n\tIgnore list:\n\n");
        for (int i = 0; i < list->Count(); ++i) p4debug.printf("\t%s\n", list->Get(i)->Text());
        p4debug.printf("\n");
    }
}

int Ignore::RejectCheck(const StrPtr &path, int isDir, StrBuf *line)
{
    StrBuf p(path);
    for (char *c = p.Text(); *c; ++c)
        if (*c == '\\') *c = '/';
    // A directory gets a trailing '/', so dirOnly patterns ending in "/..." can match it.
    if (isDir && (!p.Length() || p.Text()[p.Length() - 1] != '/')) p.Append("/");
    StrBuf q(p);
    q.Append("...");
    std::unique_ptr<MapHalf> qHalf;

    const StrBuf *file = nullptr, *lineText = nullptr;
    for (int i = 0; ignoreList && i < ignoreList->Count(); ++i) {
        const StrBuf *s = ignoreList->Get(i);
        // Markers carry no compiled pattern. They only update which file and line the following
        // patterns belong to.
        if (!compiled[i]) {
            if (StartsWith(*s, kFile))
                file = s;
            else
                lineText = s;
            continue;
        }
        bool keep = s->Text()[0] == '!';
        bool hit = MapTable::Match(compiled[i], p);
        if (!hit && isDir && keep) {
            // A directory holding a re-included path stays, so that the
            // path can be reached.
            if (!qHalf) qHalf.reset(new MapHalf(q));
            // Tests the re-include's path against "dir/..." as a pattern. For example, dir
            // "/w/out/" with "!/w/out/keep.txt" keeps "/w/out/".
            hit = MapTable::Match(qHalf.get(), StrRef(s->Text() + 1));
        }
        if (!hit) continue;

        // Set as "file:lineno:text" only when both a "#FILE " and a "#LINE " entry were met before
        // the match.
        if (line && file && lineText)
            line->Set(
                StrBuf(file->Text() + strlen(kFile)) << ":" << (lineText->Text() + strlen(kLine)));
        if (p4debug.GetLevel(DT_MAP) > 2)
            p4debug.printf("\n\t%s[%s]\n\tmatch[%s%s]%s\n\tignore[%s]\n\n", isDir ? "dir" : "file",
                p.Text(), keep ? "+" : "-", s->Text() + (keep ? 1 : 0), keep ? "KEEP" : "REJECT",
                file ? file->Text() + strlen(kFile) : "");
        // The first matching pattern decides: a '!' entry keeps the path (0), any other rejects it
        // (1). When nothing matches, the path is kept.
        return !keep;
    }
    return 0;
}
