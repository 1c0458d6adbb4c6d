/*
 * Tests a path object made for one of several operating systems: how it joins a root with a
 * canonical or a local path, decides whether it lies under a root, climbs to its parent and
 * decodes escapes. P builds each object fresh through the factory, so no test shares a path with
 * another. Case folding is global state, though: CaseRuleDecidesUnderRoot turns it on and must put
 * ST_UNIX back before it ends, or every later root comparison would ignore case.
 */
#include "p4/sys/pathsys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "p4/i18n/i18n.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"

namespace {

// Copies exactly Length() bytes, so the result does not depend on a terminator.
std::string S(const StrPtr& b) { return std::string(b.Text(), b.Length()); }

// Create returns null for an unknown OS number and this helper would then dereference it, so
// callers pass only 0 to 3; 0 is the default syntax.
std::unique_ptr<PathSys> P(const char* text = "", int os = 0) {
    std::unique_ptr<PathSys> p(PathSys::Create(os));
    p->Set(text);
    return p;
}

TEST(PathSys, Create) {
    EXPECT_STREQ(PathSys::GetOS(), "UNIX");
    std::unique_ptr<PathSys> p(PathSys::Create());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Length(), 0u);
    // Exactly the numbers 0 to 3 are known; 4 and -1 give null.
    for (int os = 0; os < 4; ++os) EXPECT_NE(std::unique_ptr<PathSys>(PathSys::Create(os)), nullptr);
    EXPECT_EQ(PathSys::Create(4), nullptr);
    EXPECT_EQ(PathSys::Create(-1), nullptr);

    Error e;
    std::unique_ptr<PathSys> nt(PathSys::Create(StrRef("NT"), &e));
    EXPECT_NE(nt, nullptr);
    // The name lookup is case-sensitive, and the failed Create leaves its message in e.
    EXPECT_EQ(PathSys::Create(StrRef("nt"), &e), nullptr);   // case-sensitive
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_EQ(S(msg), "Don't know how to translate paths for OS 'nt'!");
}

TEST(PathSys, SetCanon) {
    struct {
        const char *root, *canon, *want;
    } cases[] = {
        {"/w", "a/b", "/w/a/b"},
        {"/", "a/b", "/a/b"},
        {"/w/", "a", "/w/a"},
        {"/w", "", "/w/"},
        {"", "a", "/a"},
    };
    // Root and canon are joined by exactly one separator: "/w/" and "a" give "/w/a", an empty
    // canon still adds a trailing "/", and an empty root acts as "/".
    for (auto& c : cases) {
        auto p = P();
        p->SetCanon(StrRef(c.root), StrRef(c.canon));
        EXPECT_EQ(S(*p), c.want) << c.root << " + " << c.canon;
    }
    // The root may be the path itself.
    auto p = P("/w");
    // The root here is the object being overwritten, so SetCanon must take the root before it
    // rewrites its own buffer.
    p->SetCanon(*p, StrRef("x"));
    EXPECT_EQ(S(*p), "/w/x");
}

TEST(PathSys, SetLocal) {
    struct {
        const char *root, *local, *want;
    } cases[] = {
        {"/w", "../x", "/x"},
        {"/w", "./a/./b", "/w/a/./b"},
        {"/w", "/abs/path", "/abs/path"},
        {"/w/a/b", "../../c", "/w/c"},
        {"/w", "..", "/"},
        {"/w", ".", "/w"},
        {"/w", "...", "/w/..."},
        {"/w", "..x", "/w/..x"},
        {"/", "a", "/a"},
        {"/w", "", "/w"},
        {"/", "../../a", "/a"},
    };
    // Only leading "." and ".." steps are resolved: "./a/./b" keeps its inner "./"; ".." above "/"
    // stops there; "..." and "..x" are plain names. An absolute local path replaces the root.
    for (auto& c : cases) {
        // Starting from "junk" shows SetLocal replaces the old text instead of appending to it.
        auto p = P("junk");
        p->SetLocal(StrRef(c.root), StrRef(c.local));
        EXPECT_EQ(S(*p), c.want) << c.root << " + " << c.local;
    }
    auto p = P("/w/sub");
    p->SetLocal(*p, StrRef("../y"));
    EXPECT_EQ(S(*p), "/w/y");
}

TEST(PathSys, UnderRootAndCanon) {
    struct {
        const char *path, *root;
        int under;
        const char* canon;   // what GetCanon appends after "T"
    } cases[] = {
        {"/w/a/b", "/w", 1, "T/a/b"},
        {"/wa/b", "/w", 0, "T"},
        {"/w", "/w", 1, "T"},
        {"/w/", "/w", 1, "T"},
        {"/w/a", "/w/", 1, "T/a"},
        {"/w", "/w/", 0, "T"},
        {"/a/bc", "/a/b", 0, "T"},
        {"/a/b//c", "/a/b", 1, "T/c"},
        {"/x/y", "/", 1, "T/x/y"},
    };
    // Roots match whole components: "/wa/b" is not under "/w", and root "/w/" excludes "/w"
    // itself. GetCanon returns the same answer and appends "/rest" only when under, so "/a/b//c"
    // under "/a/b" gives "T/c" and a failure leaves "T" as it was.
    for (auto& c : cases) {
        auto p = P(c.path);
        EXPECT_EQ(p->IsUnderRoot(StrRef(c.root)), c.under) << c.path << " under " << c.root;
        StrBuf t("T");
        EXPECT_EQ(p->GetCanon(StrRef(c.root), t), c.under);
        EXPECT_EQ(S(t), c.canon) << c.path;
    }
}

TEST(PathSys, CaseRuleDecidesUnderRoot) {
    auto p = P("/w/x");
    // With folding off "/W" is no prefix of "/w/x"; with Windows folding it is, and GetCanon
    // strips it to "/x".
    StrPtr::SetCaseFolding(StrPtr::ST_UNIX);
    EXPECT_EQ(p->IsUnderRoot(StrRef("/W")), 0);
    StrPtr::SetCaseFolding(StrPtr::ST_WINDOWS);
    EXPECT_EQ(p->IsUnderRoot(StrRef("/W")), 1);
    StrBuf t;
    EXPECT_EQ(p->GetCanon(StrRef("/W"), t), 1);
    EXPECT_EQ(S(t), "/x");
    StrPtr::SetCaseFolding(StrPtr::ST_UNIX);
}

TEST(PathSys, ToParent) {
    struct {
        const char *path;
        int result;
        const char *after, *file;
    } cases[] = {
        {"/", 0, "/", ""},
        {"", 0, "", ""},
        {"/a", 1, "/", "a"},
        {"/a/b", 1, "/a", "b"},
        {"/a/b/", 1, "/a", "b/"},
        {"a", 1, "", "a"},
        {"a/b", 1, "a", "b"},
    };
    // At a top ("/" or empty) ToParent returns 0 and leaves the path alone, yet still empties the
    // leaf. A trailing slash stays on the leaf ("b/"), and the path stays terminated after being
    // cut.
    for (auto& c : cases) {
        auto p = P(c.path);
        StrBuf file("junk");
        EXPECT_EQ(p->ToParent(&file), c.result) << c.path;
        EXPECT_EQ(S(*p), c.after) << c.path;
        EXPECT_EQ(S(file), c.file) << c.path;
        EXPECT_EQ(p->Text()[p->Length()], '\0');
    }
    // Walking up always ends at the top.
    auto p = P("/a/b/c");
    // "/a/b/c" climbs three times to "/"; the fourth call returns 0 and ends the loop.
    int steps = 0;
    while (p->ToParent(nullptr)) ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(S(*p), "/");
}

TEST(PathSys, Expand) {
    // Only some escapes are decoded: "%40" becomes "@" and "%2A" "*", while "%20" stays as
    // written.
    auto p = P("/w/a%40b%2Ac%20d");
    p->Expand();
    EXPECT_EQ(S(*p), "/w/a@b*c%20d");
}

TEST(PathSys, OtherSyntaxes) {
    // NT: drive letters, both separators, case folded against the root.
    auto nt = P("", 2);
    nt->SetCanon(StrRef("C:\\ws"), StrRef("a/b.c"));
    EXPECT_EQ(S(*nt), "C:\\ws\\a\\b.c");
    StrBuf canon;
    EXPECT_EQ(nt->GetCanon(StrRef("c:/WS"), canon), 1);
    EXPECT_EQ(S(canon), "/a/b.c");
    nt->SetLocal(StrRef("C:\\ws\\sub"), StrRef("..\\x"));
    EXPECT_EQ(S(*nt), "C:\\ws\\x");
    nt->Set("C:\\a");
    EXPECT_EQ(nt->ToParent(nullptr), 1);
    EXPECT_EQ(S(*nt), "C:\\");
    EXPECT_EQ(nt->ToParent(nullptr), 0);
    // A UNC path's top is its share with trailing separator; ToParent cannot climb above it.
    nt->Set("\\\\server\\share\\dir");
    EXPECT_EQ(nt->ToParent(nullptr), 1);
    EXPECT_EQ(S(*nt), "\\\\server\\share\\");
    EXPECT_EQ(nt->ToParent(nullptr), 0);
    EXPECT_EQ(nt->IsUnderRoot(StrRef("null")), 0);

    // Shift-JIS: the trail byte of 0x95 0x5C is not a separator.
    nt->SetCharSet(CharSetApi::SHIFTJIS);
    nt->Set("C:\\ws\\a\x95\x5c");
    StrBuf sj;
    EXPECT_EQ(nt->GetCanon(StrRef("C:\\ws"), sj), 1);
    EXPECT_EQ(S(sj), "/a\x95\x5c");
    StrBuf leaf;
    EXPECT_EQ(nt->ToParent(&leaf), 1);
    EXPECT_EQ(S(leaf), "a\x95\x5c");
    EXPECT_EQ(S(*nt), "C:\\ws");
    nt->SetCharSet(0);

    // Mac: ":" separates; canonical "/" and ":" trade places.
    auto mac = P("", 3);
    mac->SetCanon(StrRef("Disk:ws"), StrRef("a/b:c"));
    EXPECT_EQ(S(*mac), "Disk:ws:a:b/c");
    StrBuf mc;
    EXPECT_EQ(mac->GetCanon(StrRef("disk:WS"), mc), 1);
    EXPECT_EQ(S(mc), "/a/b:c");
    // "::x" climbs one folder: from "Disk:ws:sub" it gives "Disk:ws:x".
    mac->SetLocal(StrRef("Disk:ws:sub"), StrRef("::x"));
    EXPECT_EQ(S(*mac), "Disk:ws:x");
    mac->Set("Disk:a");
    EXPECT_EQ(mac->ToParent(nullptr), 1);
    EXPECT_EQ(mac->ToParent(nullptr), 0);

    // VMS: bracketed directories; never under a root.
    auto vms = P("", 1);
    vms->SetCanon(StrRef("DKA0:[000000]"), StrRef("a/b/f.txt"));
    EXPECT_EQ(S(*vms), "DKA0:[a.b]f.txt");
    EXPECT_EQ(vms->IsUnderRoot(StrRef("DKA0:[000000]")), 0);
    StrBuf file;
    EXPECT_EQ(vms->ToParent(&file), 1);
    EXPECT_EQ(S(file), "f.txt");
    EXPECT_EQ(vms->ToParent(&file), 1);
    EXPECT_EQ(S(*vms), "DKA0:[a]");
    EXPECT_EQ(vms->ToParent(&file), 1);
    EXPECT_EQ(S(*vms), "DKA0:[000000]");
    EXPECT_EQ(vms->ToParent(&file), 0);
}

}  // namespace
