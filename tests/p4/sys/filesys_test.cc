// The file factory, the base-class helpers, the containment test and the
// clean-up of files marked for removal (on destruction and on interrupt).

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/fileappend.h"
#include "p4/sys/fileapple.h"
#include "p4/sys/filebuffer.h"
#include "p4/sys/filecompress.h"
#include "p4/sys/fileio.h"
#include "p4/sys/filesymlink.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

TEST(FileSysTest, FactoryChoosesByKindAppendAndApple)
{
    struct {
        int type;
        bool made;
    } cases[] = {
        { FST_TEXT, true },        { FST_BINARY, true },     { FST_SYMLINK, true },
        { FST_RESOURCE, true },    { FST_EMPTY, true },      { FST_UNICODE, true },
        { FST_UTF16, true },       { FST_UTF8, true },       { FST_ATEXT, true },
        { 0x2011, true },          { FST_APPLETEXT, true },  { FST_APPLEFILE, true },
        { FST_XAPPLEFILE, true },  { FST_GZIPTEXT, true },   { FST_GUNZIP, true },
        { FST_CBINARY, true },     { FST_RTEXT, true },      { 0x3001, true },
        { FST_XBINARY | FST_M_EXCL | FST_M_SYNC, true },
        // No class: the answers of type detection, append with another
        // kind than text, Apple with another kind than text or binary.
        { FST_DIRECTORY, false },  { FST_SPECIAL, false },   { FST_MISSING, false },
        { FST_CANTTELL, false },   { 0, false },             { 0x12, false },
        { 0x20C, false },          { 0x216, false },         { 3, false },
    };
    for (auto& c : cases) {
        FileSys* f = FileSys::Create((FileSysType)c.type);
        EXPECT_EQ(c.made, f != nullptr) << std::hex << c.type;
        if (f) {
            EXPECT_EQ(c.type, (int)f->GetType()) << std::hex << c.type;
        }
        delete f;
    }
}

TEST(FileSysTest, FactoryClasses)
{
    auto lineType = [](int type) {
        FileSys* f = FileSys::Create((FileSysType)type);
        auto* b = dynamic_cast<FileIOBuffer*>(f);
        int lt = b ? (int)b->GetLineType() : -1;
        delete f;
        return lt;
    };
    EXPECT_EQ(LineTypeRaw, lineType(FST_TEXT));
    EXPECT_EQ(LineTypeRaw, lineType(FST_RTEXT));
    EXPECT_EQ(LineTypeCr, lineType(0x2001));
    EXPECT_EQ(LineTypeCrLf, lineType(0x3001));
    EXPECT_EQ(LineTypeLfcrlf, lineType(0x4001));
    EXPECT_EQ(LineTypeRaw, lineType(0x5001));
    EXPECT_EQ(LineTypeCrLf, lineType(FST_GZIPTEXT | FST_L_CRLF));

    auto is = [](int type, auto probe) {
        FileSys* f = FileSys::Create((FileSysType)type);
        bool r = probe(f);
        delete f;
        return r;
    };
    auto compress = [](FileSys* f) {
        return dynamic_cast<FileIOCompress*>(f) && !dynamic_cast<FileIOBuffer*>(f);
    };
    auto plainBinary = [](FileSys* f) {
        return dynamic_cast<FileIOBinary*>(f) && !dynamic_cast<FileIOCompress*>(f) &&
               !dynamic_cast<FileIOResource*>(f);
    };
    EXPECT_TRUE(is(FST_GUNZIP, compress));
    EXPECT_TRUE(is(FST_GZIP, compress));
    EXPECT_TRUE(is(FST_CBINARY, compress));
    EXPECT_TRUE(is(FST_BINARY, plainBinary));
    EXPECT_TRUE(is(FST_XBINARY, plainBinary));
    EXPECT_TRUE(is(FST_RESOURCE, [](FileSys* f) { return dynamic_cast<FileIOResource*>(f); }));
    EXPECT_TRUE(is(FST_EMPTY, [](FileSys* f) { return dynamic_cast<FileIOEmpty*>(f); }));
    EXPECT_TRUE(is(FST_SYMLINK, [](FileSys* f) { return dynamic_cast<FileIOSymlink*>(f); }));
    for (int t : { (int)FST_APPLETEXT, (int)FST_APPLEFILE, (int)FST_XAPPLEFILE })
        EXPECT_TRUE(is(t, [](FileSys* f) { return dynamic_cast<FileIOApple*>(f); })) << t;
    // The append class, raw whatever the line-ending field says.
    for (int t : { (int)FST_ATEXT, 0x2011, 0x3011 | FST_M_EXEC }) {
        EXPECT_TRUE(is(t, [](FileSys* f) { return dynamic_cast<FileIOAppend*>(f); })) << t;
        EXPECT_EQ(LineTypeRaw, lineType(t)) << t;
    }
}

TEST(FileSysTest, NewObjectDefaults)
{
    FileSys* f = FileSys::Create(FST_BINARY);
    EXPECT_EQ(0, (int)f->GetModTime());
    EXPECT_EQ(0, f->GetSizeHint());
    EXPECT_EQ(0, f->IsDeleteOnClose());
    EXPECT_STREQ("", f->Name());
    EXPECT_EQ(1, f->DoIndirectWrites());
    f->SetSizeHint(77);
    EXPECT_EQ(77, f->GetSizeHint());
    StrBuf p("/some/path");
    f->Set(p);
    EXPECT_STREQ("/some/path", f->Name());
    f->Set(*f->Path());  // its own buffer: unchanged
    EXPECT_STREQ("/some/path", f->Name());
    delete f;
}

TEST(FileSysTest, TypeTests)
{
    struct {
        int type;
        bool exec, textual, unicode, symlink;
    } cases[] = {
        { FST_TEXT, false, true, false, false },    { FST_XTEXT, true, true, false, false },
        { FST_ATEXT, false, true, false, false },   { FST_BINARY, false, false, false, false },
        { FST_XBINARY, true, false, false, false }, { FST_UNICODE, false, true, true, false },
        { FST_XUTF16, true, true, true, false },    { FST_UTF8, false, true, true, false },
        { FST_SYMLINK, false, false, false, true }, { FST_GZIPTEXT, false, true, false, false },
    };
    for (auto& c : cases) {
        FileSys* f = FileSys::Create((FileSysType)c.type);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(c.exec, f->IsExec()) << std::hex << c.type;
        EXPECT_EQ(c.textual, f->IsTextual()) << std::hex << c.type;
        EXPECT_EQ(c.unicode, f->IsUnicode()) << std::hex << c.type;
        EXPECT_EQ(c.symlink, f->IsSymlink()) << std::hex << c.type;
        delete f;
    }
}

TEST(FileSysTest, PermWordsAndRelativePaths)
{
    EXPECT_EQ(FPM_RW, FileSys::Perm("rw"));
    for (const char* w : { "ro", "rwx", "RW", "", "r", "w" })
        EXPECT_EQ(FPM_RO, FileSys::Perm(w)) << w;

    EXPECT_TRUE(FileSys::IsRelative(StrRef("a/b")));
    EXPECT_TRUE(FileSys::IsRelative(StrRef("")));
    EXPECT_TRUE(FileSys::IsRelative(StrRef("./a")));
    EXPECT_FALSE(FileSys::IsRelative(StrRef("/a")));

    EXPECT_EQ(4096, FileSys::BufferSize());
}

TEST(FileSysTest, FileExistsAndNeedMkDir)
{
    TempDir d;
    std::string file = d.Write("file", "x");
    Shell("ln -s nowhere '" + d / "dangling" + "'");
    EXPECT_FALSE(FileSys::FileExists(nullptr));
    EXPECT_TRUE(FileSys::FileExists(file.c_str()));
    EXPECT_TRUE(FileSys::FileExists(d.Path().c_str()));
    EXPECT_FALSE(FileSys::FileExists((d / "missing").c_str()));
    EXPECT_FALSE(FileSys::FileExists((d / "dangling").c_str()));

    FileSys* f = FileSys::Create(FST_BINARY);
    f->Set((d / "file").c_str());
    EXPECT_FALSE(f->NeedMkDir());
    f->Set((d / "sub/file").c_str());
    EXPECT_TRUE(f->NeedMkDir());
    delete f;
}

TEST(FileSysTest, LowerCasePath)
{
    FileSys* f = FileSys::Create(FST_BINARY);
    f->Set("/Dir/FILE.Txt");
    f->LowerCasePath();
    EXPECT_STREQ("/dir/file.txt", f->Name());
    delete f;
}

// Runs IsUnderPath for `path` with `roots` from inside a real directory
// that stands for "/w" in both (the working directory is a real question
// now: a $PWD that does not name it is not believed), with $PWD set to
// `pwd`.
int Under(const char* path, const char* roots, const std::string& pwd = "")
{
    TempDir d;
    mkdir((d / "w").c_str(), 0755);
    mkdir((d / "v").c_str(), 0755);
    char real[PATH_MAX];
    if (!realpath((d / "w").c_str(), real))
        return -1;
    std::string w = real;
    auto sub = [&](std::string s) {
        // "/w" at the start of the text or of a ";"-piece is the real one.
        std::string out;
        size_t i = 0;
        while (i <= s.size()) {
            size_t semi = s.find(';', i);
            std::string piece = s.substr(i, semi == std::string::npos ? std::string::npos : semi - i);
            if (piece.compare(0, 2, "/w") == 0 && (piece.size() == 2 || piece[2] == '/'))
                piece = w + piece.substr(2);
            out += piece;
            if (semi == std::string::npos)
                break;
            out += ";";
            i = semi + 1;
        }
        return out;
    };

    char old[PATH_MAX];
    if (!getcwd(old, sizeof(old)) || chdir(w.c_str()) != 0)
        return -1;
    const char* oldPwd = getenv("PWD");
    std::string savedPwd = oldPwd ? oldPwd : "";
    setenv("PWD", pwd.empty() ? w.c_str() : sub(pwd).c_str(), 1);
    if (pwd == "/v")
        setenv("PWD", (d / "v").c_str(), 1);

    FileSys* f = FileSys::Create(FST_BINARY);
    f->Set(sub(path).c_str());
    int r = f->IsUnderPath(StrRef(sub(roots).c_str()));
    delete f;

    if (oldPwd)
        setenv("PWD", savedPwd.c_str(), 1);
    else
        unsetenv("PWD");
    if (chdir(old) != 0)
        return -1;
    return r;
}

TEST(FileSysTest, IsUnderPath)
{
    struct {
        const char* path;
        const char* roots;
        int under;
    } cases[] = {
        // No roots: every path is allowed.
        { "/anything/at/all", "", 1 },
        { "/a/../etc/passwd", "", 1 },
        // A ".." component is refused under any roots.
        { "/a/../etc/passwd", "/a", 0 },
        { "/a/..", "/a", 0 },
        { "../x", "/w", 0 },
        { "/a/b/../../", "/", 0 },
        // Names that only contain dots are fine.
        { "/a/..b/c", "/a", 1 },
        { "/a/b../c", "/a", 1 },
        { "/a/.../c", "/a", 1 },
        // Empty pieces are skipped; a trailing ";" adds no root.
        { "/b/c", "/a;;/b", 1 },
        { "/c/d", "/a;;/b;", 0 },
        { "/a", "/a;", 1 },
        // Component boundaries count.
        { "/a/bc", "/a/b", 0 },
        { "/a/b/c", "/a/b/", 1 },
        // A relative path stands for the current directory.
        { "rel/x", "/w", 1 },
        { "rel/x", "/v", 0 },
        // A piece beginning with a dot is relative to the current directory.
        { "/w/x", ".", 1 },
        { "/w/sub/x", "./sub", 1 },
        { "/w/other/x", "./sub", 0 },
        { "/v/x", ".;/v", 1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(c.under, Under(c.path, c.roots)) << c.path << " under " << c.roots;

    // A stale $PWD (another directory than the one the process is in) is
    // not taken for the working directory.
    EXPECT_EQ(1, Under("rel/x", "/w", "/v"));
}

TEST(FileSysTest, DestroyingRemovesOnlyMarkedFiles)
{
    TempDir d;
    std::string temp = d / "temp";
    std::string keep = d / "keep";
    {
        FileSys* t = FileSys::Create(FST_BINARY);
        t->Set(temp.c_str());
        t->SetDeleteOnClose();
        Error e;
        t->Open(FOM_WRITE, &e);
        t->Write("temporary", 9, &e);
        // Still open: destruction closes and removes it.
        FileSys* k = FileSys::Create(FST_BINARY);
        k->Set(keep.c_str());
        k->Open(FOM_WRITE, &e);
        k->Write("kept", 4, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_TRUE(FileSys::FileExists(temp.c_str()));
        delete t;
        delete k;  // closed on destruction and given its permission
    }
    EXPECT_FALSE(FileSys::FileExists(temp.c_str()));
    EXPECT_EQ("kept", TempDir::Read(keep));
    EXPECT_EQ("444", Shell("stat -c %a '" + keep + "' | tr -d '\\n'"));

    // ClearDeleteOnClose keeps the file.
    FileSys* t = FileSys::Create(FST_BINARY);
    t->Set(temp.c_str());
    t->SetDeleteOnClose();
    Error e;
    t->Open(FOM_WRITE, &e);
    t->ClearDeleteOnClose();
    delete t;
    EXPECT_TRUE(FileSys::FileExists(temp.c_str()));
}

// Waits for a child at most ten seconds; its wait status, or -1.
int WaitChild(pid_t pid)
{
    int status = 0;
    if (testsupport::WaitChild(pid, testsupport::kFailureWaitMs, &status))
        return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// An interrupt removes the files marked for removal, open or closed, of
// every live object the factory made, and leaves the others; the process
// ends with status 255.
TEST(FileSysTest, InterruptRemovesMarkedFiles)
{
    TempDir d;
    std::string a = d / "a.tmp", b = d / "b.tmp", kept = d / "kept", moved = d / "moved";
    std::string target = d / "target";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Error e;
        FileSys* fa = FileSys::Create(FST_BINARY);
        fa->Set(a.c_str());
        fa->SetDeleteOnClose();
        fa->Open(FOM_WRITE, &e);
        fa->Write("a", 1, &e);  // left open

        FileSys* fb = FileSys::Create(FST_TEXT);
        fb->Set(b.c_str());
        fb->SetDeleteOnClose();
        fb->Open(FOM_WRITE, &e);
        fb->Write("b\n", 2, &e);
        fb->Close(&e);

        FileSys* fk = FileSys::Create(FST_BINARY);
        fk->Set(kept.c_str());
        fk->Open(FOM_WRITE, &e);
        fk->Write("k", 1, &e);

        // A temporary file renamed into place is no longer temporary.
        FileSys* fm = FileSys::Create(FST_BINARY);
        fm->Set(moved.c_str());
        fm->SetDeleteOnClose();
        fm->Open(FOM_WRITE, &e);
        fm->Close(&e);
        FileSys* ft = FileSys::Create(FST_BINARY);
        ft->Set(target.c_str());
        fm->Rename(ft, &e);

        if (e.Test())
            _exit(3);
        raise(SIGINT);
        _exit(4);
    }
    int status = WaitChild(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(255, WEXITSTATUS(status));
    EXPECT_FALSE(FileSys::FileExists(a.c_str()));
    EXPECT_FALSE(FileSys::FileExists(b.c_str()));
    EXPECT_TRUE(FileSys::FileExists(kept.c_str()));
    EXPECT_TRUE(FileSys::FileExists(target.c_str()));
}

// A destroyed object is no longer cleaned up on interrupt: a file of the
// same name made by someone else afterwards stays.
TEST(FileSysTest, DestroyedObjectsLeaveTheInterruptList)
{
    TempDir d;
    std::string p = d / "reused";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileSys* f = FileSys::Create(FST_BINARY);
        f->Set(p.c_str());
        f->SetDeleteOnClose();
        delete f;
        FILE* fp = fopen(p.c_str(), "w");
        fclose(fp);
        raise(SIGINT);
        _exit(4);
    }
    int status = WaitChild(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(255, WEXITSTATUS(status));
    EXPECT_TRUE(FileSys::FileExists(p.c_str()));
}

}  // namespace
