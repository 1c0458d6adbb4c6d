// The Unicode file classes: buffered text files whose two buffer hooks
// convert between the program side (UTF-8 with the line endings of
// FileIOBuffer, in iobuf) and the disk side (in tbuf).
//
//   FileIOUnicode  the content charset's converter comes from the caller
//                  (Translator), which keeps ownership of it
//   FileIOUTF16    always UTF-16 with a mark on disk: written little-endian
//                  with FF FE, read in the order its mark names
//   FileIOUTF8     UTF-8 with a mark on disk; read content must be
//                  well-formed UTF-8 (a leading mark is dropped)
//
// Line-ending translation stays in FileIOBuffer, so a CR LF pair is
// written to a UTF-16 file as the two units U+000D U+000A.  Nothing is
// dropped while reporting success: content that does not convert, and an
// incomplete character at the end of what is read or written, fail the
// operation with the line where it happened.

#ifndef VARNEL_P4_SYS_FILEUNICODE_H
#define VARNEL_P4_SYS_FILEUNICODE_H

#include "p4/sys/filebuffer.h"

class FileIOUnicode : public FileIOBuffer {
public:
    explicit FileIOUnicode(LineType lineType);

    // A new stream through cvt (null: plain buffered text): counters at
    // the start, a mark at the start of the content handled.
    void Translator(CharSetCvt *cvt) override;
    void Close(Error *e) override;

    void FlushBuffer(Error *e) override;
    void FillBuffer(Error *e) override;

protected:
    // The failure of a conversion near the converter's current line.
    void TransError(Error *e, bool partial);

    CharSetCvt *trans;  // not owned (FileIOUTF16 owns its own)
    StrFixed tbuf;      // disk-side buffer
    int tsz;            // disk bytes in tbuf not yet converted (reading)
};

class FileIOUTF16 : public FileIOUnicode {
public:
    explicit FileIOUTF16(LineType lineType);
    ~FileIOUTF16() override;

    using FileSys::Set;
    void Set(const StrPtr &name) override;
    void Set(const StrPtr &name, Error *e) override;
    // The class always uses its own converter.
    void Translator(CharSetCvt *cvt) override {}
    void Open(FileOpenMode mode, Error *e) override;
    void Close(Error *e) override;

protected:
    // The converter for a new stream in `mode`.
    virtual CharSetCvt *MakeCvt(FileOpenMode mode);
};

class FileIOUTF8 : public FileIOUTF16 {
public:
    explicit FileIOUTF8(LineType lineType);

    using FileSys::Set;
    void Set(const StrPtr &name, Error *e) override;

protected:
    CharSetCvt *MakeCvt(FileOpenMode mode) override;
};

#endif
