// AppleSingle and AppleDouble streams (RFC 1740): a header, a table of
// entry descriptors and the entries' data.  AppleForkSplit parses a stream
// and hands each entry to the first registered AppleFork that takes it;
// AppleForkCombine collects entries and delivers them again as one stream.

#ifndef VARNEL_P4_SYS_APPLEFORK_H
#define VARNEL_P4_SYS_APPLEFORK_H

#include "p4/support/strbuf.h"

class Error;
class FileSys;
class FileIO;

enum AppleEntryId {
    EntryIdData = 1,
    EntryIdResource = 2,
    EntryIdRealname = 3,
    EntryIdComment = 4,
    EntryIdFinderInfo = 9
};

typedef unsigned int EntryId;

enum {
    OffHeaderMagic = 0,
    OffHeaderVersion = 4,
    OffHeaderNumEntries = 24,
    SizeHeader = 26,
    OffEntryId = 0,
    OffEntryOff = 4,
    OffEntryLength = 8,
    SizeEntry = 12
};

const unsigned int MagicAppleSingle = 0x00051600;
const unsigned int MagicAppleDouble = 0x00051607;
const unsigned int MagicVersion = 0x00020000;

// A header and its descriptors held in a byte string; numbers big-endian.
class AppleData : public StrBuf {
public:
    unsigned int Get32(int off) const;
    void Set32(int off, unsigned int v);
    unsigned int Get16(int off) const;
    void Set16(int off, unsigned int v);

    unsigned int GetMagic() const { return Get32(OffHeaderMagic); }
    unsigned int GetVersion() const { return Get32(OffHeaderVersion); }
    unsigned int GetNumEntries() const { return Get16(OffHeaderNumEntries); }
    EntryId GetEntryId(int i) const { return Get32(Entry(i) + OffEntryId); }
    unsigned int GetEntryLen(int i) const { return Get32(Entry(i) + OffEntryLength); }

    void SetMagic(unsigned int v) { Set32(OffHeaderMagic, v); }
    void SetVersion(unsigned int v) { Set32(OffHeaderVersion, v); }
    void SetNumEntries(unsigned int v) { Set16(OffHeaderNumEntries, v); }
    void SetEntryId(int i, EntryId v) { Set32(Entry(i) + OffEntryId, v); }
    void SetEntryOff(int i, unsigned int v) { Set32(Entry(i) + OffEntryOff, v); }
    void SetEntryLen(int i, unsigned int v) { Set32(Entry(i) + OffEntryLength, v); }

    // Appends a zeroed header or descriptor.
    void AllocHeader();
    void AllocEntry();

private:
    static int Entry(int i) { return SizeHeader + SizeEntry * i; }
};

class AppleFork {
public:
    virtual ~AppleFork();
    virtual int WillHandle(EntryId id) = 0;
    virtual void WriteOpen(EntryId id, Error *e) = 0;
    virtual void Write(const char *buf, int len, Error *e) = 0;
    virtual void WriteClose(Error *e) = 0;
};

class AppleForkSplit {
public:
    AppleForkSplit();

    // At most five handlers between two streams.
    void AddHandler(AppleFork *h);
    void Write(const char *buf, int len, Error *e);
    // Ends a stream; a stream cut short is an error.
    void Done(Error *e);
    // Forgets handlers and any partial stream.
    void Reset();

private:
    enum State { BeforeEndOfHeader, BeforeEndOfIndex, StartingFork, InFork };

    AppleFork *handler[5];
    int numHandlers;
    AppleData header;
    unsigned int needed;
    int numEntries;
    int currentEntry;
    AppleFork *currentHandler;
    State state;
    int received;  // bytes of this stream seen so far
};

class AppleForkCombine : public AppleFork {
public:
    AppleForkCombine();
    ~AppleForkCombine() override;

    int WillHandle(EntryId id) override { return 1; }
    void WriteOpen(EntryId id, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    void WriteClose(Error *e) override;

    // The rebuilt stream (AppleSingle when a data fork was collected,
    // else AppleDouble); 0 at its end.
    int Read(char *buf, int len, Error *e);

    int IsSingle() const { return isSingle; }

private:
    enum State { Start, Header, Data, Done };

    AppleData header;
    StrBuf data;
    int numEntries;
    unsigned int dataLength;
    int isSingle;
    FileSys *dataBack;
    State state;
};

// Sends the data fork to a file.
class DataFork : public AppleFork {
public:
    explicit DataFork(FileIO *f) : file(f) {}
    int WillHandle(EntryId id) override { return id == EntryIdData; }
    void WriteOpen(EntryId id, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    void WriteClose(Error *e) override;

private:
    FileIO *file;
};

#endif
