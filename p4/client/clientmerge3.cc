// The three-way text merge (and the two-way text merge without a base):
// base, their revision and the merged result written from one chunk
// stream, counted by kind of change, and resolved by a fixed table or by
// asking the user.

#include <string.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "p4/client/clientmerge.h"
#include "p4/client/clientuser.h"
#include "p4/i18n/charcvt.h"
#include "p4/msgs/msgclient.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "p4/sys/signaler.h"

namespace {

// The chunk tag bits.
enum {
    BitBase = 1,
    BitTheirs = 2,
    BitYours = 4,
    BitResult = 8,
    BitConflict = 16,

    TagCommon = 15,
    TagTheirs = 10,
    TagYours = 12,
    TagBoth = 14,
    TagConflictBase = 17,
    TagConflictTheirs = 26,
    TagConflictYours = 28,
};

const char *const help3[] = {
    "Three-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "            am              Keep merged file.",
    "            ae              Keep merged and edited file.",
    "            a               Keep autoselected file.",
    "",
    "    Diff:",
    "            dt              See their changes alone.",
    "            dy              See your changes alone.",
    "            dm              See merged changes.",
    "            d               Diff your file against merged file.",
    "",
    "    Edit:",
    "            et              Edit their file (read only).",
    "            ey              Edit your file (read/write).",
    "            e               Edit merged file (read/write).",
    "",
    "    Misc:",
    "            m               Run '$P4MERGE base theirs yours merged'.",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    "The autoselected 'accept' option is shown in []'s on the prompt.",
    "",
    nullptr,
};

}  // namespace

// One MD5 of a merge stream.  Digesting three streams of a large file on
// the thread that writes them would take most of the merge's time, so a
// stream that grows past a threshold hands its data, gathered into large
// blocks, to a thread of its own; a small one is digested in place.  The
// result is the same digest of the same bytes in the same order.  The
// thread is always joined (Final, or the destructor on any error path).
class DigestFeed {
public:
    DigestFeed() = default;
    DigestFeed(const DigestFeed &) = delete;
    DigestFeed &operator=(const DigestFeed &) = delete;
    ~DigestFeed() { Stop(); }

    void Update(const StrPtr &data) { Update(data.Text(), data.Length()); }

    void Update(const char *p, size_t n)
    {
        if (!n) return;
        if (!started) {
            total += n;
            if (total < kThreshold || !Start()) {
                md5.Update(p, n);
                return;
            }
        }
        if (pending.capacity() < kBlock) pending.reserve(kBlock);
        pending.append(p, n);
        if (pending.size() >= kBlock) Hand();
    }

    void Final(StrBuf &out)
    {
        Stop();
        md5.Final(out);
    }

private:
    static const size_t kThreshold = 1 << 20;  // bytes digested in place
    static const size_t kBlock = 256 << 10;    // bytes handed over at once
    static const size_t kQueued = 16;          // blocks waiting at most

    bool Start()
    {
        try {
            // The interrupt signals stay with the main flow.
            InterruptsBlocked held;
            worker = std::thread(&DigestFeed::Run, this);
        } catch (const std::system_error &) {
            total = 0;  // no thread to be had: digest in place, try later
            return false;
        }
        started = true;
        return true;
    }

    // Passes the gathered block to the worker (waiting while it is far
    // behind, so memory stays bounded) and takes a spent one to refill.
    void Hand()
    {
        std::unique_lock<std::mutex> lock(mu);
        room.wait(lock, [this] { return queue.size() < kQueued; });
        queue.push_back(std::move(pending));
        if (!spare.empty()) {
            pending = std::move(spare.back());
            spare.pop_back();
        } else {
            pending = std::string();
        }
        pending.clear();
        work.notify_one();
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            work.wait(lock, [this] { return !queue.empty() || done; });
            if (queue.empty()) return;
            std::string block = std::move(queue.front());
            queue.pop_front();
            room.notify_one();
            lock.unlock();
            md5.Update(block.data(), block.size());
            lock.lock();
            spare.push_back(std::move(block));
        }
    }

    void Stop()
    {
        if (!started) return;
        if (!pending.empty()) Hand();
        {
            std::lock_guard<std::mutex> lock(mu);
            done = true;
        }
        work.notify_one();
        worker.join();
        started = false;
        done = false;
        total = 0;
        spare.clear();
    }

    MD5 md5;
    size_t total = 0;
    bool started = false;
    std::string pending;  // the writer's block being gathered
    std::thread worker;
    std::mutex mu;  // guards the members below
    std::condition_variable work, room;
    std::deque<std::string> queue;
    std::vector<std::string> spare;
    bool done = false;
};

ClientMerge3::ClientMerge3(ClientUser *u, FileSysType type, FileSysType resType,
    FileSysType theirType, FileSysType baseType)
    : ClientMerge(u),
      yours(NewFile(type)),
      base(nullptr),
      theirs(nullptr),
      result(NewFile(resType)),
      yoursMD5(new DigestFeed),
      theirsMD5(new DigestFeed),
      resultMD5(new DigestFeed),
      chunksYours(0),
      chunksTheirs(0),
      chunksConflict(0),
      chunksBoth(0),
      oldBits(0),
      markersInFile(0),
      showAll(0),
      needNl(0),
      theirs_cvt(nullptr),
      result_cvt(nullptr),
      detect_cvt(nullptr)
{
    theirs = NewFile(theirType);
    base = NewFile(baseType);
    base->SetDeleteOnClose();
    theirs->SetDeleteOnClose();
    result->SetDeleteOnClose();
}

ClientMerge3::~ClientMerge3()
{
    // The files go first: they may still hold the converters.
    delete yours;
    delete base;
    delete theirs;
    delete result;
    delete yoursMD5;
    delete theirsMD5;
    delete resultMD5;
    delete theirs_cvt;
    delete result_cvt;
    delete detect_cvt;
}

void ClientMerge3::SetNames(StrPtr *b, StrPtr *t, StrPtr *y)
{
    StrRef none("");
    if (!b) b = &none;
    if (!t) t = &none;
    if (!y) y = &none;
    markertab[MarkerOriginal].Clear();
    markertab[MarkerOriginal] << ">>>> ORIGINAL " << *b;
    markertab[MarkerTheirs].Clear();
    markertab[MarkerTheirs] << "==== THEIRS " << *t;
    markertab[MarkerYours].Clear();
    markertab[MarkerYours] << "==== YOURS " << *y;
    markertab[MarkerBoth].Clear();
    markertab[MarkerBoth] << "==== BOTH " << *t << " " << *y;
    markertab[MarkerEnd].Set("<<<<");
}

void ClientMerge3::Open(StrPtr *path, Error *e, CharSetCvt *cvt, int charset)
{
    if (!markertab[MarkerOriginal].Length()) SetNames(nullptr, nullptr, nullptr);
    yours->Set(*path);
    if (named) yours->BeneathAs(named);
    yours->NoFollow();  // the server named it
    if (charset) {
        yours->SetContentCharSetPriv(charset);
        base->SetContentCharSetPriv(charset);
        theirs->SetContentCharSetPriv(charset);
        result->SetContentCharSetPriv(charset);
    }

    // Each temporary name is claimed by an exclusive create beside the
    // workspace file; the objects remove them when they go.
    base->MakeTempBeside(yours);
    theirs->MakeTempBeside(yours);
    result->MakeTempBeside(yours);

    base->Open(FOM_WRITE, e);
    if (e->Test()) return;
    result->Perms(FPM_RW);
    theirs->Open(FOM_WRITE, e);
    result->Open(FOM_WRITE, e);

    if (cvt) {
        theirs_cvt = cvt->Clone();
        result_cvt = cvt->Clone();
        base->Translator(cvt);
        theirs->Translator(theirs_cvt);
        result->Translator(result_cvt);
    }

    chunksYours = chunksTheirs = chunksConflict = chunksBoth = 0;
    oldBits = markersInFile = needNl = 0;
}

void ClientMerge3::Write(StrPtr *data, StrPtr *bits, Error *e)
{
    int tag = bits ? bits->Atoi() : 0;

    // The stream starts as if after common text, so that a first chunk
    // that is a change or a conflict is marked and counted like any other.
    int prev = oldBits ? oldBits : TagCommon;
    if (tag != prev) {
        Marker3 marker = MarkerOriginal;
        switch (tag) {
        case TagTheirs:
            ++chunksTheirs;
            marker = MarkerTheirs;
            break;
        case TagConflictTheirs: marker = MarkerTheirs; break;
        case TagYours:
            ++chunksYours;
            marker = MarkerYours;
            break;
        case TagConflictYours: marker = MarkerYours; break;
        case TagBoth:
            ++chunksBoth;
            marker = MarkerBoth;
            break;
        case TagCommon: marker = MarkerEnd; break;
        case TagConflictBase: ++chunksConflict; break;
        default: break;
        }
        if (showAll || (tag & BitConflict) || (tag == TagCommon && (prev & BitConflict))) {
            if (needNl) result->Write("\n", 1, e);
            result->Write(markertab[marker], e);
            result->Write("\n", 1, e);
            ++markersInFile;
            // The marker line ended the line.
            needNl = 0;
        }
    }
    oldBits = tag;

    if (!data->Length()) return;

    if (tag & BitBase) base->Write(data, e);
    if (tag & BitTheirs) {
        theirs->Write(data, e);
        theirsMD5->Update(*data);
    }
    if (tag & BitYours) yoursMD5->Update(*data);
    if (tag & BitResult) {
        resultMD5->Update(*data);
        result->Write(data, e);
    } else if (tag == TagConflictBase || showAll) {
        result->Write(data, e);
    }
    needNl = data->Text()[data->Length() - 1] != '\n';
}

void ClientMerge3::Close(Error *e)
{
    // A conflict at the very end still gets its closing marker.
    if (oldBits & BitConflict) {
        if (needNl) result->Write("\n", 1, e);
        result->Write(markertab[MarkerEnd], e);
        result->Write("\n", 1, e);
        ++markersInFile;
        needNl = 0;
    }
    base->Close(e);
    theirs->Close(e);
    result->Close(e);
    theirsMD5->Final(theirsDigest);
    yoursMD5->Final(yoursDigest);
    resultMD5->Final(resultDigest);
}

const StrPtr *ClientMerge3::GetMergeDigest() const
{
    return markersInFile || chunksConflict ? nullptr : &resultDigest;
}

void ClientMerge3::Select(MergeStatus stat, Error *e)
{
    FileSys **moved = nullptr;
    if (stat == CMS_MERGED || stat == CMS_EDIT)
        moved = &result;
    else if (stat == CMS_THEIRS)
        moved = &theirs;
    if (!moved || !*moved) return;
    if (moved == &theirs) {
        theirs->Chmod(FPM_RW, e);
        if (e->Test()) return;
    }
    (*moved)->Rename(yours, e);
    if (e->Test()) return;
    (*moved)->Set(*yours->Path());
    (*moved)->BeneathAs(yours);
    delete yours;
    yours = *moved;
    *moved = nullptr;
}

void ClientMerge3::Chmod(const char *perms, Error *e) { yours->Chmod2(FileSys::Perm(perms), e); }

void ClientMerge3::SetTheirModTime(StrPtr *modTime)
{
    if (theirs) theirs->ModTime(modTime);
}

int ClientMerge3::IsAcceptable() const
{
    if (!markersInFile) return 1;
    Error ignored;
    return !CheckForMarkers(result, &ignored);
}

int ClientMerge3::CheckForMarkers(FileSys *f, Error *e) const
{
    if (!f) return 0;
    f->Open(FOM_READ, e);
    if (e->Test()) return 0;
    int found = 0;
    StrBuf line;
    while (!found && f->ReadLine(&line, e) && !e->Test()) {
        char c = line.Length() ? line.Text()[0] : 0;
        if (c != '<' && c != '>' && c != '=') continue;
        for (int m = 0; m < MarkerLast && !found; ++m) found = line == markertab[m];
    }
    Error ignored;
    f->Close(&ignored);
    return found;
}

MergeStatus ClientMerge3::DetectResolve() const
{
    if (!result) return CMS_EDIT;
    if (result_cvt) {
        // Read back into the server's character set, as the stream's
        // digests were taken; the converter stays while it is attached.
        CharSetCvt *rev = result_cvt->ReverseCvt();
        result->Translator(rev);
        delete detect_cvt;
        detect_cvt = rev;
    }
    StrBuf digest;
    Error e;
    result->Digest(&digest, &e);
    if (e.Test()) return CMS_EDIT;  // unreadable: never taken as one of the versions
    if (digest == theirsDigest) return CMS_THEIRS;
    if (digest == yoursDigest) return CMS_YOURS;
    if (digest == resultDigest) return CMS_MERGED;
    return CMS_EDIT;
}

MergeStatus ClientMerge3::AutoResolve(MergeForce force)
{
    Error msg;
    msg.Set(MsgClient::MergeMsg3) << chunksYours << chunksTheirs << chunksBoth << chunksConflict;
    ui->Message(&msg);

    if (showAll && force == CMF_FORCE) return CMS_EDIT;
    if (chunksConflict) return force == CMF_FORCE ? CMS_EDIT : CMS_SKIP;
    if (!chunksYours) return CMS_THEIRS;
    if (!chunksTheirs) return CMS_YOURS;
    if (markersInFile) return force == CMF_FORCE ? CMS_EDIT : CMS_SKIP;
    return force == CMF_SAFE ? CMS_SKIP : CMS_MERGED;
}

MergeStatus ClientMerge32::AutoResolve(MergeForce force)
{
    Error msg;
    msg.Set(MsgClient::MergeMsg32) << chunksTheirs;
    ui->Message(&msg);

    if (showAll && force == CMF_FORCE) return CMS_EDIT;
    if (!chunksTheirs) return CMS_THEIRS;
    return force == CMF_FORCE ? CMS_THEIRS : CMS_SKIP;
}

MergeStatus ClientMerge3::Resolve(Error *e)
{
    MergeStatus status = AutoResolve(CMF_FORCE);

    for (int idle = 0; idle < MergeIdleRounds;) {
        bool edited = false;
        const char *suggest = status == CMS_MERGED   ? "am"
                              : status == CMS_THEIRS ? "at"
                              : status == CMS_YOURS  ? "ay"
                              : status == CMS_EDIT   ? (markersInFile ? "e" : "ae")
                                                     : "s";
        char a[3];
        bool wasEmpty;
        if (!AskChoice(MsgClient::MergePrompt, suggest, a, idle, &wasEmpty, e)) return CMS_QUIT;
        if (!strcmp(a, "a") && status == CMS_EDIT) strcpy(a, "ae");
        char *df = flags.Length() ? flags.Text() : nullptr;

        if (!strcmp(a, "a")) {
            return status;
        } else if (!strcmp(a, "ae")) {
            Error c;
            c.Set(MsgClient::ConfirmMarkers);
            if (!markersInFile || Verify(&c, e)) return CMS_EDIT;
        } else if (!strcmp(a, "am")) {
            Error c;
            c.Set(MsgClient::ConfirmEdit);
            if (status != CMS_EDIT || Verify(&c, e)) return CMS_MERGED;
        } else if (!strcmp(a, "at")) {
            Error c;
            c.Set(MsgClient::Confirm);
            if (!(chunksConflict + chunksYours) || Verify(&c, e)) return CMS_THEIRS;
        } else if (!strcmp(a, "ay")) {
            return CMS_YOURS;
        } else if (!strcmp(a, "s")) {
            return CMS_SKIP;
        } else if (!strcmp(a, "d")) {
            ui->Diff(yours, result, 1, df, e);
        } else if (!strcmp(a, "dm")) {
            ui->Diff(base, result, 1, df, e);
        } else if (!strcmp(a, "dt")) {
            ui->Diff(base, theirs, 1, df, e);
        } else if (!strcmp(a, "dy")) {
            ui->Diff(base, yours, 1, df, e);
        } else if (!strcmp(a, "e")) {
            ui->Edit(result, e);
            edited = true;
        } else if (!strcmp(a, "et")) {
            ui->Edit(theirs, e);
        } else if (!strcmp(a, "ey")) {
            ui->Edit(yours, e);
        } else if (!strcmp(a, "m")) {
            ui->Merge(base, theirs, yours, result, e);
            edited = true;
        } else if (!strcmp(a, "?") || !strcmp(a, "h")) {
            ui->Help(help3);
        } else {
            e->Set(MsgClient::BadFlag);
            if (!wasEmpty) ++idle;
        }

        if (!e->Test() && edited) {
            MergeStatus d = DetectResolve();
            Error ignored;
            markersInFile = markersInFile && d == CMS_EDIT ? CheckForMarkers(result, &ignored) : 0;
            status = d == CMS_YOURS ? CMS_EDIT : d;
        }
        ShowFailure(e);
    }
    return CMS_SKIP;
}
