// Merge objects against real files in a temporary folder: the chunk
// stream's result, counts and markers, the automatic decision table, the
// interactive loops (each ends even when every answer is empty), the
// two-way binary merge with digests checked by md5sum, and the three-way
// merge against GNU diff3 as an oracle.

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "p4/client/clientmerge.h"
#include "p4/client/clientresolvea.h"
#include "p4/client/clientuser.h"
#include "p4/msgs/msgclient.h"
#include "p4/support/error.h"
#include "testsupport/tempdir.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Answers prompts from a list, then with empty answers; records what it
// was shown.
class Scripted : public ClientUser {
  public:
    void Message(Error* e) override
    {
        StrBuf b;
        e->Fmt(b);
        shown.push_back(b.Text());
    }
    void Prompt(const StrPtr& msg, StrBuf& rsp, int, Error*) override
    {
        prompts.push_back(msg.Text());
        rsp.Set(next < answers.size() ? answers[next++].c_str() : "");
    }
    void Edit(FileSys* f, Error* e) override
    {
        ++edits;
        if (editTo) f->WriteFile(&*editTo, e);
    }
    void Help(const char* const*) override { ++helps; }

    std::vector<std::string> answers, prompts, shown;
    size_t next = 0;
    int edits = 0, helps = 0;
    const StrBuf* editTo = nullptr;
};

struct Chunk {
    int bits;
    std::string text;
};

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> v;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* de = readdir(d))
        if (de->d_name[0] != '.') v.push_back(de->d_name);
    closedir(d);
    return v;
}

// md5sum's digest of a file, upper-case as the merge objects write it.
std::string Md5sum(const std::string& path)
{
    std::string out = Shell("md5sum '" + path + "'").substr(0, 32);
    for (char& c : out) c = (char)toupper(c);
    return out;
}

class MergeTest : public ::testing::Test {
  protected:
    std::unique_ptr<ClientMerge> Feed(MergeType mt, const std::vector<Chunk>& chunks,
                                      bool showAll = false)
    {
        std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, FST_TEXT, FST_TEXT, mt));
        if (showAll) m->SetShowAll();
        StrRef b("b"), t("t"), y("y");
        m->SetNames(&b, &t, &y);
        StrBuf path(StrRef(ws.c_str()));
        Error e;
        m->Open(&path, &e, nullptr, 0);
        EXPECT_FALSE(e.Test());
        for (const Chunk& c : chunks) {
            StrBuf data(StrRef(c.text.c_str())), bits;
            bits << c.bits;
            m->Write(&data, &bits, &e);
        }
        m->Close(&e);
        EXPECT_FALSE(e.Test());
        return m;
    }
    std::string Result(ClientMerge* m) { return TempDir::Read(m->GetResultFile()->Name()); }

    TempDir dir;
    std::string ws = dir.Write("file.txt", "a\nyours\nc\n");
    Scripted ui;
};

const std::vector<Chunk> conflict = {
    {15, "a\n"}, {17, "b\n"}, {26, "theirs\n"}, {28, "yours\n"}, {15, "c\n"}};

TEST_F(MergeTest, ConflictIsMarkedCountedAndSkippedUnlessForced)
{
    auto m = Feed(CMT_3WAY, conflict);
    EXPECT_EQ(Result(m.get()),
              "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\ntheirs\n==== YOURS y\nyours\n<<<<\nc\n");
    EXPECT_EQ(m->GetConflictChunks(), 1);
    EXPECT_EQ(m->GetMergeDigest(), nullptr);
    EXPECT_EQ(m->AutoResolve(CMF_AUTO), CMS_SKIP);
    EXPECT_EQ(m->AutoResolve(CMF_SAFE), CMS_SKIP);
    EXPECT_EQ(m->AutoResolve(CMF_FORCE), CMS_EDIT);
    EXPECT_EQ(ui.shown.back(), "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting");
    EXPECT_EQ(TempDir::Read(m->GetBaseFile()->Name()), "a\nb\nc\n");
    EXPECT_EQ(TempDir::Read(m->GetTheirFile()->Name()), "a\ntheirs\nc\n");
    // The digest of yours is of the chunks tagged yours: the workspace file.
    EXPECT_EQ(std::string(m->GetYourDigest()->Text()), Md5sum(ws));
}

// A conflict or a change of yours as the very first chunk is marked and
// counted like any other, so no force level takes theirs over it.
TEST_F(MergeTest, FirstChunkCountsUnderEveryForce)
{
    struct Case {
        std::vector<Chunk> chunks;
        MergeStatus want[3];
    } cases[] = {
        {{{17, "b\n"}, {26, "t\n"}, {28, "y\n"}, {15, "c\n"}}, {CMS_SKIP, CMS_SKIP, CMS_EDIT}},
        {{{12, "y\n"}, {15, "c\n"}}, {CMS_YOURS, CMS_YOURS, CMS_YOURS}},
        {{{12, "y\n"}, {15, "c\n"}, {10, "t\n"}}, {CMS_MERGED, CMS_SKIP, CMS_MERGED}},
    };
    for (const Case& c : cases) {
        auto m = Feed(CMT_3WAY, c.chunks);
        for (int f = CMF_AUTO; f <= CMF_FORCE; ++f)
            EXPECT_EQ(m->AutoResolve(MergeForce(f)), c.want[f]) << c.chunks[0].bits << " " << f;
    }
    auto m = Feed(CMT_3WAY, cases[0].chunks);
    EXPECT_EQ(Result(m.get()).substr(0, 13), ">>>> ORIGINAL");
}

TEST_F(MergeTest, DecisionTable)
{
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        bool showAll;
        MergeStatus want[3];
    } cases[] = {
        {"common only", {{15, "a\n"}}, false, {CMS_THEIRS, CMS_THEIRS, CMS_THEIRS}},
        {"theirs only", {{15, "a\n"}, {10, "t\n"}, {15, "c\n"}}, false,
         {CMS_THEIRS, CMS_THEIRS, CMS_THEIRS}},
        {"yours only", {{15, "a\n"}, {12, "y\n"}, {15, "c\n"}}, false,
         {CMS_YOURS, CMS_YOURS, CMS_YOURS}},
        {"both sides", {{15, "a\n"}, {12, "y\n"}, {15, "c\n"}, {10, "t\n"}}, false,
         {CMS_MERGED, CMS_SKIP, CMS_MERGED}},
        {"same change", {{15, "a\n"}, {14, "s\n"}}, false, {CMS_THEIRS, CMS_THEIRS, CMS_THEIRS}},
        {"show all", {{15, "a\n"}, {10, "t\n"}}, true, {CMS_THEIRS, CMS_THEIRS, CMS_EDIT}},
        {"conflict", conflict, false, {CMS_SKIP, CMS_SKIP, CMS_EDIT}},
    };
    for (const Case& c : cases) {
        auto m = Feed(CMT_3WAY, c.chunks, c.showAll);
        for (int f = CMF_AUTO; f <= CMF_FORCE; ++f)
            EXPECT_EQ(m->AutoResolve(MergeForce(f)), c.want[f]) << c.name << " force " << f;
    }
    // Without a base only their count matters, and only force takes theirs.
    auto m = Feed(CMT_2WAY, {{15, "a\n"}, {10, "t\n"}});
    EXPECT_EQ(m->AutoResolve(CMF_AUTO), CMS_SKIP);
    EXPECT_EQ(m->AutoResolve(CMF_SAFE), CMS_SKIP);
    EXPECT_EQ(m->AutoResolve(CMF_FORCE), CMS_THEIRS);
    EXPECT_EQ(ui.shown.back(), "Diff chunks: 1 between yours and theirs (no common base)");
}

// Every tag the marker logic knows, after every other, with and without
// showAll: the marker written (if any) and the counts.
TEST_F(MergeTest, MarkersOfEveryTagChange)
{
    struct Case {
        int from, to;
        const char* marker;  // written without showAll; "" for none
        const char* shown;   // written with showAll
    } cases[] = {
        {15, 10, "", "==== THEIRS t"}, {15, 12, "", "==== YOURS y"},
        {15, 14, "", "==== BOTH t y"}, {15, 17, ">>>> ORIGINAL b", ">>>> ORIGINAL b"},
        {17, 26, "==== THEIRS t", "==== THEIRS t"}, {26, 28, "==== YOURS y", "==== YOURS y"},
        {28, 15, "<<<<", "<<<<"}, {10, 15, "", "<<<<"}, {12, 3, "", ">>>> ORIGINAL b"},
    };
    for (const Case& c : cases) {
        for (bool all : {false, true}) {
            // Common text first, so that `from` is itself a change of tag.
            std::vector<Chunk> chunks = {{15, "x\n"}, {c.from, "1\n"}, {c.to, "2\n"}};
            auto m = Feed(CMT_3WAY, chunks, all);
            std::string r = Result(m.get());
            std::string want = all ? c.shown : c.marker;
            std::string tail = r.substr(r.find("1\n") + 2);
            if (want.empty())
                EXPECT_EQ(tail.find("\n2\n") == std::string::npos && tail.rfind("2\n", 0) != 0,
                          (c.to & 8) == 0 && !all && c.to != 17)
                    << c.from << "->" << c.to;
            else
                EXPECT_EQ(tail.substr(0, want.size() + 1), want + "\n")
                    << c.from << "->" << c.to << " all " << all << " result " << r;
        }
    }
    auto m = Feed(CMT_3WAY, {{15, "a\n"}, {10, "t\n"}, {12, "y\n"}, {14, "s\n"}, {17, "b\n"}});
    EXPECT_EQ(m->GetTheirChunks(), 1);
    EXPECT_EQ(m->GetYourChunks(), 1);
    EXPECT_EQ(m->GetBothChunks(), 1);
    EXPECT_EQ(m->GetConflictChunks(), 1);
}

TEST_F(MergeTest, MarkerAfterTextWithoutNewlineStartsOnItsOwnLine)
{
    auto m = Feed(CMT_3WAY, {{15, "a\n"}, {17, "b"}, {26, "t"}, {28, "y"}, {15, "c\n"}});
    EXPECT_EQ(Result(m.get()),
              "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\nt\n==== YOURS y\ny\n<<<<\nc\n");
}

// The result, theirs and base are temporaries beside the workspace file
// and go with the object, whatever was chosen; a selection moves one.
TEST_F(MergeTest, TemporariesBesideTheFileGoWithTheObject)
{
    {
        auto m = Feed(CMT_3WAY, conflict);
        EXPECT_EQ(Entries(dir.Path()).size(), 4u);
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"file.txt"});
    {
        auto m = Feed(CMT_3WAY, {{15, "a\n"}, {10, "t\n"}});
        Error e;
        m->Select(CMS_THEIRS, &e);
        EXPECT_FALSE(e.Test());
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(TempDir::Read(ws), "a\nt\n");
}

// Every interactive loop ends when each answer is empty.
TEST_F(MergeTest, LoopsEndWhenEveryAnswerIsEmpty)
{
    Error e;
    // Suggestion "e" with an editor that leaves the markers.
    auto m = Feed(CMT_3WAY, conflict);
    EXPECT_EQ(m->Resolve(&e), CMS_SKIP);
    EXPECT_LE(ui.prompts.size(), 6u);
    EXPECT_GE(ui.edits, 1);

    // An empty answer takes a suggestion that chooses.
    ui.prompts.clear();
    m = Feed(CMT_2WAY, {{15, "a\n"}, {10, "t\n"}});
    EXPECT_EQ(m->Resolve(&e), CMS_THEIRS);
    EXPECT_EQ(ui.prompts.size(), 1u);

    // Two-way binary without a suggestion: "Unknown flag." each time.
    ui.prompts.clear();
    std::unique_ptr<ClientMerge> b(ClientMerge::Create(&ui, FST_BINARY, FST_BINARY, CMT_BINARY));
    StrBuf path(StrRef(ws.c_str()));
    b->Open(&path, &e, nullptr, 0);
    StrRef data("other");
    b->Write(&data, nullptr, &e);
    b->Close(&e);
    EXPECT_EQ(b->Resolve(&e), CMS_SKIP);
    EXPECT_LE(ui.prompts.size(), 3u);
    EXPECT_EQ(ui.shown.back(), "Unknown flag.  Try ? for help.");

    // An action resolve suggesting an option the server did not send.
    ui.prompts.clear();
    ClientResolveA r(&ui);
    Error word;
    word.Set(E_INFO, "t");
    r.SetTheirOpt(word);
    r.SetAuto(CMS_THEIRS);
    EXPECT_EQ(r.AutoResolve(CMF_AUTO), CMS_SKIP);
    EXPECT_EQ(r.Resolve(0, &e), CMS_SKIP);
    EXPECT_LE(ui.prompts.size(), 3u);
}

TEST_F(MergeTest, InteractiveAnswers)
{
    Error e;
    auto m = Feed(CMT_3WAY, conflict);
    ui.answers = {"at", "n", "atx", "y"};
    EXPECT_EQ(m->Resolve(&e), CMS_THEIRS);
    EXPECT_EQ(ui.prompts[1], "This overrides your changes: confirm accept (y/n)? ");
    EXPECT_EQ(ui.prompts[0], "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) e: ");

    // Edited into exactly the workspace version: edit status, no markers.
    StrBuf mine(StrRef("a\nyours\nc\n"));
    ui.editTo = &mine;
    ui.answers = {"e", ""};
    ui.next = 0;
    ui.prompts.clear();
    m = Feed(CMT_3WAY, conflict);
    EXPECT_EQ(m->Resolve(&e), CMS_EDIT);
    EXPECT_EQ(ui.prompts.back(), "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) ae: ");
}

TEST_F(MergeTest, BinaryMergeByDigests)
{
    dir.Write("base", "base bytes");
    struct Case {
        std::string base, theirs;
        MergeStatus want;
        const char* msg;
    } cases[] = {
        {Md5sum(ws), "new", CMS_THEIRS, "Non-text diff: 0 yours + 1 theirs + 0 both + 0 conflicting"},
        {Md5sum(dir / "base"), "a\nyours\nc\n", CMS_THEIRS,
         "Non-text diff: 0 yours + 0 theirs + 1 both + 0 conflicting"},
        {Md5sum(dir / "base"), "new", CMS_SKIP,
         "Non-text diff: 0 yours + 0 theirs + 0 both + 1 conflicting"},
    };
    for (const Case& c : cases) {
        for (int f = CMF_AUTO; f <= CMF_FORCE; ++f) {
            std::unique_ptr<ClientMerge> m(
                ClientMerge::Create(&ui, FST_BINARY, FST_BINARY, CMT_BINARY));
            Error e;
            StrBuf digest(StrRef(c.base.c_str())), path(StrRef(ws.c_str()));
            m->CopyDigest(&digest, &e);
            m->Open(&path, &e, nullptr, 0);
            StrRef data(c.theirs.c_str());
            m->Write(&data, nullptr, &e);
            m->Close(&e);
            ASSERT_FALSE(e.Test());
            EXPECT_EQ(std::string(m->GetTheirDigest()->Text()),
                      Md5sum(m->GetTheirFile()->Name()));
            EXPECT_EQ(std::string(m->GetYourDigest()->Text()), Md5sum(ws));
            EXPECT_EQ(m->AutoResolve(MergeForce(f)), c.want);
            EXPECT_EQ(ui.shown.back(), c.msg);
        }
    }
}

// An unreadable workspace file is never "identical" to theirs.
TEST_F(MergeTest, UnreadableFileCountsAsDifferent)
{
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, FST_BINARY, FST_BINARY, CMT_BINARY));
    Error e;
    StrBuf path(StrRef((dir / "gone").c_str()));
    m->Open(&path, &e, nullptr, 0);
    m->Close(&e);
    ASSERT_FALSE(e.Test());
    ui.shown.clear();
    EXPECT_EQ(m->AutoResolve(CMF_FORCE), CMS_SKIP);
    EXPECT_EQ(ui.shown.back(), "Non-text file merge.");
    EXPECT_GE(ui.shown.size(), 2u);  // the reason was shown too
}

}  // namespace

namespace {

// The merged text as common lines and conflicts, in one canonical form,
// from our markers or from diff3's.
std::string Canon(const std::string& text, bool diff3)
{
    std::string out, part[3];
    int in = -1;  // -1 outside a conflict, else the part being read
    int seen = 0;  // the parts whose marker has been read
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Our order is base, theirs, yours; diff3 -m yours, base, theirs.
        int next = -2;
        if (diff3) {
            if (!line.compare(0, 8, "<<<<<<< ")) next = 2;
            else if (!line.compare(0, 8, "||||||| ")) next = 0;
            else if (line == "=======") next = 1;
            else if (!line.compare(0, 8, ">>>>>>> ")) next = -1;
        } else {
            if (!line.compare(0, 14, ">>>> ORIGINAL ")) next = 0;
            else if (!line.compare(0, 11, "==== THEIRS")) next = 1;
            else if (!line.compare(0, 10, "==== YOURS")) next = 2;
            else if (line == "<<<<") next = -1;
        }
        if (next == -2) {
            if (in < 0) out += "L " + line + "\n";
            else part[in] += line + ",";
        } else if (next == -1) {
            // A conflict without one of its sections' markers shows as such.
            out += (seen == 7 ? "C " : "C(markers missing) ") + part[0] + "|" + part[1] + "|" +
                   part[2] + "\n";
            part[0] = part[1] = part[2] = "";
            in = -1;
            seen = 0;
        } else {
            in = next;
            seen |= 1 << next;
        }
    }
    return out;
}

}  // namespace

// Random three-way edits of unique lines: the chunks the test server cuts
// and the result we write agree with GNU diff3's merge and its conflicts,
// every conflict with all its marker lines, even where a side deleted.
TEST_F(MergeTest, AgreesWithDiff3)
{
    unsigned seed = 12345;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (unsigned)n);
    };
    // Every round's files first, then one run of the test server's merge
    // for all of them.
    const int rounds = 20;
    std::vector<std::string> sides[3];  // base, theirs, yours by round
    std::string args;
    for (int round = 0; round < rounds; ++round) {
        int n = 5 + rnd(40);
        std::string base, side[2];
        for (int i = 0; i < n; ++i) {
            std::string line = "b" + std::to_string(i) + "\n";
            base += line;
            // Yours keeps a line theirs deleted: diff3 -m brackets the same
            // deletion on both sides as a conflict.
            bool theirsDeleted = false;
            for (int s = 0; s < 2; ++s) {
                std::string tag = std::string(s ? "y" : "t") + std::to_string(i);
                int r = rnd(10);
                if (r == 0) side[s] += tag + "r\n";                  // replaced
                else if (r == 1) side[s] += tag + "i\n" + line;      // inserted before
                else if (r == 2 && !theirsDeleted) theirsDeleted = s == 0;  // deleted
                else side[s] += line;
            }
        }
        const std::string name = std::to_string(round);
        sides[0].push_back(dir.Write("base" + name, base));
        sides[1].push_back(dir.Write("theirs" + name, side[0]));
        sides[2].push_back(dir.Write("yours" + name, side[1]));
        for (int s = 0; s < 3; ++s) args += " '" + sides[s].back() + "'";
    }
    int status = 0;
    std::string stream = Shell("cd '" VARNEL_SOURCE_DIR "' && python3 -m testserver.handlers.resolve" +
                                   args, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::vector<Chunk>> chunksOf(1);
    for (size_t p = 0; p < stream.size();) {
        size_t nl = stream.find('\n', p);
        ASSERT_NE(nl, std::string::npos);
        if (stream.compare(p, nl - p, "end") == 0) {
            chunksOf.emplace_back();
            p = nl + 1;
            continue;
        }
        int bits = 0, len = 0;
        sscanf(stream.c_str() + p, "%d %d", &bits, &len);
        chunksOf.back().push_back({bits, stream.substr(nl + 1, len)});
        p = nl + 1 + len;
    }
    ASSERT_EQ(chunksOf.size(), rounds + 1u);  // each round's records end with "end"

    int conflicts = 0, clean = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string &b = sides[0][round], &t = sides[1][round], &y = sides[2][round];
        dir.Write("file.txt", TempDir::Read(y));
        auto m = Feed(CMT_3WAY, chunksOf[round]);
        std::string ours = Result(m.get());
        std::string theirs3 = Shell("diff3 -m '" + y + "' '" + b + "' '" + t + "'", &status);
        ASSERT_NE(status, 2) << theirs3;
        EXPECT_EQ(Canon(ours, false), Canon(theirs3, true)) << "round " << round;
        EXPECT_EQ(m->GetConflictChunks() > 0, status == 1) << "round " << round;
        EXPECT_EQ(TempDir::Read(m->GetTheirFile()->Name()), TempDir::Read(t));
        EXPECT_EQ(TempDir::Read(m->GetBaseFile()->Name()), TempDir::Read(b));
        if (status == 0) {
            ++clean;
            EXPECT_EQ(ours, theirs3);
            ASSERT_NE(m->GetMergeDigest(), nullptr);
            EXPECT_EQ(std::string(m->GetMergeDigest()->Text()), Md5sum(m->GetResultFile()->Name()));
        } else {
            ++conflicts;
            EXPECT_EQ(m->GetMergeDigest(), nullptr);
        }
    }
    EXPECT_GT(conflicts, 0);
    EXPECT_GT(clean, 0);
}

// Streams of several megabytes are digested off the writing thread: the
// digests are still those of the bytes as written, in order, with chunks
// of every size (one byte to more than the hand-over block), and a merge
// given up before its close ends cleanly.
TEST_F(MergeTest, LargeStreamsKeepTheirDigests)
{
    std::vector<Chunk> chunks;
    std::string yours;
    size_t sizes[] = {1, 7, 4096, 65536, 300000, 1 << 20};
    for (int i = 0; i < 40; ++i) {
        std::string text(sizes[i % 6], 'a' + i % 26);
        text.back() = '\n';
        int bits = i % 3 == 0 ? 15 : i % 3 == 1 ? 14 : 12;  // common, both, yours
        if (bits & 4) yours += text;
        chunks.push_back({bits, text});
    }
    ws = dir.Write("file.txt", yours);
    auto m = Feed(CMT_3WAY, chunks);
    ASSERT_NE(m->GetMergeDigest(), nullptr);
    EXPECT_EQ(std::string(m->GetMergeDigest()->Text()), Md5sum(m->GetResultFile()->Name()));
    EXPECT_EQ(std::string(m->GetTheirDigest()->Text()), Md5sum(m->GetTheirFile()->Name()));
    EXPECT_EQ(std::string(m->GetYourDigest()->Text()), Md5sum(ws));
    m.reset();

    std::unique_ptr<ClientMerge> dropped(ClientMerge::Create(&ui, FST_TEXT, FST_TEXT, CMT_3WAY));
    StrBuf path(StrRef(ws.c_str()));
    Error e;
    dropped->Open(&path, &e, nullptr, 0);
    for (size_t i = 0; i < 8; ++i) {
        StrBuf data(StrRef(chunks[5].text.c_str())), bits;
        bits << 15;
        dropped->Write(&data, &bits, &e);
    }
    EXPECT_FALSE(e.Test());
    dropped.reset();
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"file.txt"});
}
