/*
 * Parses and rebuilds AppleSingle and AppleDouble streams. AppleForkSplit takes the stream in
 * chunks of any size through Write. It gathers the fixed header and then the descriptor table into
 * an AppleData, and passes each entry's bytes to the first registered handler that accepts its id,
 * bracketed by WriteOpen and WriteClose; Done ends the stream. AppleForkCombine is a handler that
 * accepts every entry, records one descriptor per entry and keeps the data in memory or in a
 * temporary file; Read then emits the header, with computed offsets, followed by all the data.
 */
#include "p4/sys/applefork.h"

#include <string.h>

#include "p4/support/error.h"
#include "p4/sys/fileio.h"

namespace {

// Entries' data beyond this stays in a temporary file, not in memory.
const p4size_t kMemLimit = 102400;

}  // namespace

unsigned int AppleData::Get32(int off) const
{
    // Big-endian and unchecked, so off + 4 must lie within the text. For example, bytes 00 05 16
    // 07 give 0x00051607.
    const unsigned char *p = (const unsigned char *)Text() + off;
    return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
}

void AppleData::Set32(int off, unsigned int v)
{
    unsigned char *p = (unsigned char *)Text() + off;
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

unsigned int AppleData::Get16(int off) const
{
    const unsigned char *p = (const unsigned char *)Text() + off;
    return ((unsigned)p[0] << 8) | p[1];
}

void AppleData::Set16(int off, unsigned int v)
{
    unsigned char *p = (unsigned char *)Text() + off;
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

void AppleData::AllocHeader()
{
    // The new bytes are zeroed so that unset fields read as 0.
    char *p = Alloc(SizeHeader);
    memset(p, 0, SizeHeader);
    Terminate();
}

void AppleData::AllocEntry()
{
    // Descriptors must follow the header in order, so that the i-th AllocEntry lands at Entry(i).
    char *p = Alloc(SizeEntry);
    memset(p, 0, SizeEntry);
    Terminate();
}

AppleFork::~AppleFork() {}

// The parser.

AppleForkSplit::AppleForkSplit() { Reset(); }

void AppleForkSplit::Reset()
{
    numHandlers = 0;
    header.Clear();
    // A new stream starts by collecting the fixed-size header.
    needed = SizeHeader;
    numEntries = 0;
    currentEntry = 0;
    currentHandler = 0;
    state = BeforeEndOfHeader;
    received = 0;
}

void AppleForkSplit::AddHandler(AppleFork *h)
{
    // A handler beyond the fifth is silently ignored.
    if (numHandlers < 5) handler[numHandlers++] = h;
}

void AppleForkSplit::Write(const char *buf, int len, Error *e)
{
    if (e->Test() || len < 0) return;
    // Lets Done tell an empty stream from one that was cut short.
    if (len > 0) received = 1;

    // One chunk may hold the header, the table and several entries; each state returns as soon as
    // the chunk runs out.
    for (;;) {
        switch (state) {
        case BeforeEndOfHeader:
        case BeforeEndOfIndex: {
            // For example, with 26 bytes needed and a 10-byte chunk, 16 are still needed and Write
            // waits for more.
            unsigned l = needed < (unsigned)len ? needed : (unsigned)len;
            header.Append(buf, l);
            buf += l;
            len -= (int)l;
            needed -= l;
            if (needed) return;

            if (state == BeforeEndOfHeader) {
                unsigned magic = header.GetMagic();
                if (header.GetVersion() != MagicVersion ||
                    (magic != MagicAppleSingle && magic != MagicAppleDouble) ||
                    header.GetNumEntries() > 1000) {
                    e->Set(E_FAILED, "Bad AppleSingle/Double header.");
                    return;
                }
                numEntries = (int)header.GetNumEntries();
                // With zero entries, nothing more is needed and the next pass moves straight to
                // StartingFork.
                needed = SizeEntry * numEntries;
                state = BeforeEndOfIndex;
            } else {
                currentEntry = 0;
                state = StartingFork;
            }
            break;
        }

        case StartingFork: {
            if (currentEntry >= numEntries) {
                // Bytes after the last entry are treated as corruption.
                if (len > 0) e->Set(E_FAILED, "AppleSingle/Double corrupted.");
                return;
            }
            EntryId id = header.GetEntryId(currentEntry);
            // Entries are read back to back in descriptor order; descriptor offsets are never
            // consulted.
            needed = header.GetEntryLen(currentEntry);
            currentHandler = 0;
            for (int i = 0; i < numHandlers && !currentHandler; ++i)
                if (handler[i]->WillHandle(id)) currentHandler = handler[i];
            if (!currentHandler) {
                e->Set(E_FATAL, "Missing AppleSingle/Double handler.");
                return;
            }
            currentHandler->WriteOpen(id, e);
            if (e->Test()) return;
            state = InFork;
            break;
        }

        case InFork: {
            unsigned l = needed < (unsigned)len ? needed : (unsigned)len;
            // A zero-length entry still gets a paired WriteOpen and WriteClose.
            if (l) {
                currentHandler->Write(buf, (int)l, e);
                if (e->Test()) return;
            }
            buf += l;
            len -= (int)l;
            needed -= l;
            if (needed) return;
            currentHandler->WriteClose(e);
            if (e->Test()) return;
            ++currentEntry;
            state = StartingFork;
            break;
        }
        }
    }
}

void AppleForkSplit::Done(Error *e)
{
    if (e->Test()) return;

    if (state == InFork) {
        // The open entry is closed before the error is reported.
        currentHandler->WriteClose(e);
        e->Set(E_FAILED, "Premature end of AppleSingle/Double data.");
        return;
    }

    // A stream that stopped inside its header, its descriptors, or before
    // all its entries is cut short too (an empty stream is no stream).
    if (received && (state != StartingFork || currentEntry < numEntries)) {
        e->Set(E_FAILED, "Premature end of AppleSingle/Double data.");
        return;
    }

    // After a complete stream, the parser is ready for another, but its handlers must be added
    // again.
    Reset();
}

// The combiner.

AppleForkCombine::AppleForkCombine()
    : numEntries(0), dataLength(0), isSingle(0), dataBack(0), state(Start)
{
    // Starts as AppleDouble; Read switches the magic to AppleSingle if a data entry was collected.
    header.AllocHeader();
    header.SetMagic(MagicAppleDouble);
    header.SetVersion(MagicVersion);
}

AppleForkCombine::~AppleForkCombine() { delete dataBack; }

void AppleForkCombine::WriteOpen(EntryId id, Error *e)
{
    if (id == EntryIdData) isSingle = 1;
    header.AllocEntry();
    // numEntries indexes the descriptor just appended and advances only in WriteClose, so opens
    // and closes must pair.
    header.SetEntryId(numEntries, id);
    dataLength = 0;
}

void AppleForkCombine::Write(const char *buf, int len, Error *e)
{
    // The check comes before the append, so memory can pass the limit by one chunk before the data
    // moves to the file.
    if (data.Length() > kMemLimit && !dataBack) {
        dataBack = FileSys::Create(FST_BINARY);
        dataBack->MakeGlobalTemp();
        // The file is removed when closed; the object itself is deleted with the combiner.
        dataBack->SetDeleteOnClose();
        dataBack->Perms(FPM_RWO);
        dataBack->Open(FOM_WRITE, e);
        if (e->Test()) return;
        dataBack->Write(data.Text(), data.Length(), e);
        if (e->Test()) return;
        data.Clear();
    }

    if (dataBack)
        dataBack->Write(buf, len, e);
    else
        data.Append(buf, len);
    dataLength += len;
}

void AppleForkCombine::WriteClose(Error *e)
{
    header.SetEntryLen(numEntries, dataLength);
    ++numEntries;
}

int AppleForkCombine::Read(char *buf, int len, Error *e)
{
    if (state == Start) {
        // Data starts after the header and all descriptors; for example, entries of 100 and 50
        // bytes get offsets 50 and 150.
        unsigned off = SizeHeader + SizeEntry * numEntries;
        for (int i = 0; i < numEntries; ++i) {
            header.SetEntryOff(i, off);
            off += header.GetEntryLen(i);
        }
        header.SetNumEntries(numEntries);
        if (isSingle) header.SetMagic(MagicAppleSingle);
        if (dataBack) {
            // Reopening for reading restarts the file at its first byte.
            dataBack->Close(e);
            if (!e->Test()) dataBack->Open(FOM_READ, e);
            if (e->Test()) return 0;
        }
        state = Header;
        // dataLength now serves as the read position, first in the header and then in the
        // in-memory data.
        dataLength = 0;
    }

    int done = 0;

    if (state == Header) {
        int l = (int)(header.Length() - dataLength);
        if (l > len) l = len;
        memcpy(buf, header.Text() + dataLength, l);
        dataLength += l;
        done = l;
        // A full buffer ends the call; the next call resumes within the header.
        if (done == len) return done;
        state = Data;
        dataLength = 0;
    }

    if (state == Data) {
        while (done < len) {
            int l;
            if (dataBack) {
                l = dataBack->Read(buf + done, len - done, e);
                if (l < 0 || e->Test()) return -1;
            } else {
                l = (int)(data.Length() - dataLength);
                if (l > len - done) l = len - done;
                memcpy(buf + done, data.Text() + dataLength, l);
                dataLength += l;
            }
            // A zero-length read marks the end; later calls return 0.
            if (l == 0) {
                state = Done;
                break;
            }
            done += l;
        }
    }

    return done;
}

// The data fork handler.

void DataFork::WriteOpen(EntryId id, Error *e) { file->Open(FOM_WRITE, e); }

// The entry id is not needed here, because WillHandle admits only the data fork.
void DataFork::Write(const char *buf, int len, Error *e) { file->Write(buf, len, e); }

void DataFork::WriteClose(Error *e) { file->Close(e); }
