// Merge objects: one file carried through a resolve.
//
// The server streams the content the client lacks (their revision, and for
// text merges the base and the merged result, chunk by chunk with a tag of
// which versions each chunk belongs to); the merge object writes it into
// temporary files beside the workspace file, counts the differences, and
// then decides, automatically or by asking through the command's
// ClientUser, which version replaces the workspace file.  See
// docs/merge.md for the road of data and the invariants.

#ifndef VARNEL_P4_CLIENT_CLIENTMERGE_H
#define VARNEL_P4_CLIENT_CLIENTMERGE_H

#include "p4/support/handler.h"
#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"

class CharSetCvt;
class ClientUser;
class Error;
class FileSys;
class MD5;
class DigestFeed;
struct ErrorId;

enum MergeType { CMT_BINARY = 0, CMT_3WAY = 1, CMT_2WAY = 2 };

enum MergeStatus {
    CMS_QUIT = 0,    // stop
    CMS_SKIP = 1,    // leave the file unresolved
    CMS_MERGED = 2,  // take the merged result as produced
    CMS_EDIT = 3,    // take the merged result after the user edited it
    CMS_THEIRS = 4,  // take their revision
    CMS_YOURS = 5    // keep the workspace file
};

enum MergeForce { CMF_AUTO = 0, CMF_SAFE = 1, CMF_FORCE = 2 };

// How many answers that choose nothing (empty, unknown, or a suggestion
// that only asks again) an interactive loop takes, in all, before it
// gives up with "skip"; also how often a confirmation is asked.
enum { MergeIdleRounds = 3 };

class ClientMerge : public LastChance {
public:
    explicit ClientMerge(ClientUser *u) : ui(u) {}
    ~ClientMerge() override {}

    virtual MergeStatus AutoResolve(MergeForce force) = 0;
    virtual MergeStatus Resolve(Error *e) = 0;
    virtual MergeStatus DetectResolve() const = 0;
    virtual int IsAcceptable() const = 0;

    virtual FileSys *GetBaseFile() const = 0;
    virtual FileSys *GetYourFile() const = 0;
    virtual FileSys *GetTheirFile() const = 0;
    virtual FileSys *GetResultFile() const = 0;

    virtual int GetYourChunks() const = 0;
    virtual int GetTheirChunks() const = 0;
    virtual int GetBothChunks() const = 0;
    virtual int GetConflictChunks() const = 0;

    virtual const StrPtr *GetMergeDigest() const { return nullptr; }
    virtual const StrPtr *GetYourDigest() const { return nullptr; }
    virtual const StrPtr *GetTheirDigest() const { return nullptr; }

    virtual void SetNames(StrPtr *, StrPtr *, StrPtr *) {}
    virtual void CopyDigest(StrPtr *, Error *) {}
    virtual void SetShowAll() {}
    virtual void SetDiffFlags(const StrPtr *) {}

    virtual void Open(StrPtr *path, Error *e, CharSetCvt *cvt, int charset) = 0;
    // Open for the path of `checked`, the file object the confinement
    // made for it: the workspace file, and the temporaries beside it, act
    // where that check walked to (beneath the root it confined it to).
    void OpenNamed(FileSys *checked, Error *e, CharSetCvt *cvt, int charset)
    {
        named = checked;
        Open(checked->Path(), e, cvt, charset);
        named = nullptr;
    }
    virtual void Write(StrPtr *data, StrPtr *bits, Error *e) = 0;
    virtual void Close(Error *e) = 0;
    virtual void Select(MergeStatus stat, Error *e) = 0;
    virtual void Chmod(const char *perms, Error *e) = 0;
    virtual void SetTheirModTime(StrPtr *modTime) = 0;
    virtual int Chmod(char *perms, Error *e)
    {
        Chmod(static_cast<const char *>(perms), e);
        return 0;
    }

    static ClientMerge *Create(ClientUser *ui, FileSysType type, FileSysType resType,
        FileSysType theirType, FileSysType baseType, MergeType mt);
    static ClientMerge *Create(ClientUser *ui, FileSysType type, FileSysType resType, MergeType mt);

protected:
    // Asks the yes/no question until answered: 1 for yes, 0 for no, a
    // failed prompt or MergeIdleRounds answers that are neither.
    int Verify(const Error *message, Error *e);
    // Asks one resolve question (id, with the suggestion as its argument)
    // and puts the first two letters of the answer into a.  An empty
    // answer takes the suggestion and counts one idle round; *wasEmpty
    // says so.  False when the prompt failed (the reason is in e).
    bool AskChoice(const ErrorId &id, const char *suggest, char a[3], int &idle, bool *wasEmpty,
        Error *e);
    // The file hook of ui, or a plain file object without one.
    FileSys *NewFile(FileSysType type);
    // Shows a failure through ui->Message (and keeps e clear).
    void ShowFailure(Error *e);

    ClientUser *ui;
    // See OpenNamed; null outside it.
    FileSys *named = nullptr;
};

// The two-way merge of non-text files: their revision is written to a
// temporary beside the workspace file and may replace it.
class ClientMerge2 : public ClientMerge {
public:
    ClientMerge2(ClientUser *ui, FileSysType type, FileSysType theirType);
    ~ClientMerge2() override;

    MergeStatus AutoResolve(MergeForce force) override;
    MergeStatus Resolve(Error *e) override;
    MergeStatus DetectResolve() const override { return CMS_SKIP; }
    int IsAcceptable() const override { return 1; }

    FileSys *GetBaseFile() const override { return nullptr; }
    FileSys *GetYourFile() const override { return yours; }
    FileSys *GetTheirFile() const override { return theirs; }
    FileSys *GetResultFile() const override { return nullptr; }

    int GetYourChunks() const override { return chunksYours; }
    int GetTheirChunks() const override { return chunksTheirs; }
    int GetBothChunks() const override { return chunksBoth; }
    int GetConflictChunks() const override { return chunksConflict; }

    const StrPtr *GetYourDigest() const override { return &yoursDigest; }
    const StrPtr *GetTheirDigest() const override { return &theirsDigest; }

    void CopyDigest(StrPtr *digest, Error *e) override;

    void Open(StrPtr *path, Error *e, CharSetCvt *cvt, int charset) override;
    void Write(StrPtr *data, StrPtr *bits, Error *e) override;
    void Close(Error *e) override;
    void Select(MergeStatus stat, Error *e) override;
    void Chmod(const char *perms, Error *e) override;
    void SetTheirModTime(StrPtr *modTime) override;
    using ClientMerge::Chmod;

protected:
    FileSys *yours;
    FileSys *theirs;
    MD5 *theirsMD5;
    StrBuf baseDigest;
    StrBuf yoursDigest;
    StrBuf theirsDigest;
    int chunksYours;
    int chunksTheirs;
    int chunksConflict;
    int chunksBoth;
    int hasDigests;
};

enum Marker3 {
    MarkerOriginal = 0,
    MarkerTheirs = 1,
    MarkerYours = 2,
    MarkerBoth = 3,
    MarkerEnd = 4,
    MarkerLast = 5
};

// The three-way text merge: base, their revision and the merged result
// (with conflict markers) are written from one tagged chunk stream.
class ClientMerge3 : public ClientMerge {
public:
    ClientMerge3(ClientUser *ui, FileSysType type, FileSysType resType, FileSysType theirType,
        FileSysType baseType);
    ~ClientMerge3() override;

    MergeStatus AutoResolve(MergeForce force) override;
    MergeStatus Resolve(Error *e) override;
    MergeStatus DetectResolve() const override;
    int IsAcceptable() const override;

    FileSys *GetBaseFile() const override { return base; }
    FileSys *GetYourFile() const override { return yours; }
    FileSys *GetTheirFile() const override { return theirs; }
    FileSys *GetResultFile() const override { return result; }

    int GetYourChunks() const override { return chunksYours; }
    int GetTheirChunks() const override { return chunksTheirs; }
    int GetBothChunks() const override { return chunksBoth; }
    int GetConflictChunks() const override { return chunksConflict; }

    const StrPtr *GetMergeDigest() const override;
    const StrPtr *GetYourDigest() const override { return &yoursDigest; }
    const StrPtr *GetTheirDigest() const override { return &theirsDigest; }

    void SetNames(StrPtr *b, StrPtr *t, StrPtr *y) override;
    void SetShowAll() override { showAll = 1; }
    void SetDiffFlags(const StrPtr *f) override { flags.Set(f); }

    void Open(StrPtr *path, Error *e, CharSetCvt *cvt, int charset) override;
    void Write(StrPtr *data, StrPtr *bits, Error *e) override;
    void Close(Error *e) override;
    void Select(MergeStatus stat, Error *e) override;
    void Chmod(const char *perms, Error *e) override;
    void SetTheirModTime(StrPtr *modTime) override;
    using ClientMerge::Chmod;

    // 1 when f holds a line that is exactly one of the marker texts.
    int CheckForMarkers(FileSys *f, Error *e) const;

protected:
    StrBuf markertab[MarkerLast];
    FileSys *yours;
    FileSys *base;
    FileSys *theirs;
    FileSys *result;
    // Their, your and the result's digests, each fed on a thread of its
    // own once its stream is large (see clientmerge3.cc).
    DigestFeed *yoursMD5;
    DigestFeed *theirsMD5;
    DigestFeed *resultMD5;
    StrBuf yoursDigest;
    StrBuf theirsDigest;
    StrBuf resultDigest;
    int chunksYours;
    int chunksTheirs;
    int chunksConflict;
    int chunksBoth;
    int oldBits;
    int markersInFile;
    int showAll;
    int needNl;
    StrBuf flags;
    CharSetCvt *theirs_cvt;
    CharSetCvt *result_cvt;
    // The reverse converter of the latest detection; kept while attached
    // to the result file.
    mutable CharSetCvt *detect_cvt;
};

// Two text revisions without a common base.
class ClientMerge32 : public ClientMerge3 {
public:
    using ClientMerge3::ClientMerge3;
    MergeStatus AutoResolve(MergeForce force) override;
};

#endif
