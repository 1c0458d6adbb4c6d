// The Unicode file classes.

#include "p4/sys/fileunicode.h"

#include <string.h>

#include "p4/i18n/charcvt.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"

// The disk-side buffer gets BufferSize() bytes, and trans starts null, so until a converter is set
// both buffer hooks fall through to plain FileIOBuffer behaviour.
FileIOUnicode::FileIOUnicode(LineType lt)
    : FileIOBuffer(lt), trans(nullptr), tbuf(BufferSize()), tsz(0)
{
}

void FileIOUnicode::Translator(CharSetCvt *cvt)
{
    trans = cvt;
    // The counters restart so that TransError reports lines of this stream, and IgnoreBOM has a
    // leading mark handled rather than converted as content.
    if (trans) {
        trans->ResetCnt();
        trans->IgnoreBOM();
    }
}

void FileIOUnicode::Close(Error *e)
{
    FileIOBuffer::Close(e);
    // Unconverted bytes must not carry into the next stream; trans is only forgotten here, never
    // deleted.
    tsz = 0;
    trans = nullptr;
}

void FileIOUnicode::TransError(Error *e, bool partial)
{
    e->Set(MsgSupp::NoTrans) << trans->LineCnt() << path;
    if (partial) e->Set(MsgSupp::PartialChar);
}

void FileIOUnicode::FillBuffer(Error *e)
{
    if (!trans) {
        FileIOBuffer::FillBuffer(e);
        return;
    }
    // Every early return below then delivers no bytes to the reader.
    rcv = 0;
    char *t0 = tbuf.Text();
    int cap = (int)tbuf.Length();
    for (;;) {
        bool eof = false;
        // Read only while tbuf has room; a full tbuf is converted as it stands.
        if (tsz < cap) {
            int n = FileIOCompress::Read(t0 + tsz, cap - tsz, e);
            if (e->Test()) return;
            if (n <= 0)
                eof = true;
            else
                tsz += n;
        }
        // Nothing is pending and nothing was read, so rcv stays 0.
        if (tsz == 0) return;  // the end of the file

        trans->ResetErr();
        const char *s = t0;
        char *t = iobuf.Text();
        trans->Cvt(&s, t0 + tsz, &t, iobuf.Text() + iobuf.Length());
        int used = (int)(s - t0);
        int made = (int)(t - iobuf.Text());

        // The bad character comes first: report it now. When output came before it, that output is
        // delivered first instead.
        if (trans->LastErr() == CharSetCvt::NOMAPPING && !made) {
            TransError(e, false);
            return;
        }
        tsz -= used;
        // The unconverted tail moves to the front of tbuf: with tsz 10 and used 7, three bytes
        // remain and tsz becomes 3.
        memmove(t0, s, tsz);
        if (made) {
            // What converted before a bad character is delivered; the
            // next fill reports the character.
            rcv = made;
            return;
        }
        // A mark was consumed but no text was produced yet, so convert again.
        if (used) continue;  // only a mark so far
        // An incomplete character: read on, unless the file has ended
        // (or the buffer is full without one complete character).
        if (eof || tsz >= cap) {
            TransError(e, true);
            return;
        }
    }
}

void FileIOUnicode::FlushBuffer(Error *e)
{
    if (!trans) {
        FileIOBuffer::FlushBuffer(e);
        return;
    }
    // iobuf's snd bytes are converted into tbuf.
    trans->ResetErr();
    char *b = iobuf.Text();
    const char *s = b;
    char *t = tbuf.Text();
    trans->Cvt(&s, b + snd, &t, tbuf.Text() + tbuf.Length());
    int used = (int)(s - b);
    int made = (int)(t - tbuf.Text());

    if (trans->LastErr() == CharSetCvt::NOMAPPING) {
        TransError(e, false);
        // Dropping the buffered output keeps anything after the failure from reaching the disk.
        snd = 0;
        return;
    }
    if (!used && (!made || trans->LastErr() == CharSetCvt::PARTIALCHAR)) {
        // Only an incomplete character is left (behind a mark at most):
        // the text ended inside it.
        TransError(e, true);
        snd = 0;
        return;
    }
    if (made) {
        FileIOCompress::Write(tbuf.Text(), made, e);
        if (e->Test()) {
            snd = 0;
            return;
        }
    }
    // An incomplete character at the end stays in iobuf to join later output: with snd 100 and
    // used 99, one byte is kept.
    snd -= used;
    memmove(b, s, snd);
}

FileIOUTF16::FileIOUTF16(LineType lt) : FileIOUnicode(lt)
{
    content_charSet = CharSetApi::UTF_16_BOM;
}

FileIOUTF16::~FileIOUTF16()
{
    // This class owns its converter.
    delete trans;
    trans = nullptr;
}

void FileIOUTF16::Set(const StrPtr &name) { Set(name, nullptr); }

void FileIOUTF16::Set(const StrPtr &name, Error *e)
{
    FileSys::Set(name, e);
    content_charSet = CharSetApi::UTF_16_BOM;
}

CharSetCvt *FileIOUTF16::MakeCvt(FileOpenMode m)
{
    if (m == FOM_READ) return new CharSetCvtUTF168(-1, 0);
    return new CharSetCvtUTF816(-1, 1);
}

void FileIOUTF16::Open(FileOpenMode m, Error *e)
{
    // A converter from an earlier Open is freed before a new one replaces it.
    delete trans;
    trans = nullptr;
    CharSetCvt *cvt = MakeCvt(m);
    FileIOBuffer::Open(m, e);
    tsz = 0;
    // This calls the base Translator directly, because this class's own override ignores its
    // argument.
    FileIOUnicode::Translator(cvt);
}

void FileIOUTF16::Close(Error *e)
{
    // trans is saved because the base Close clears it.
    CharSetCvt *cvt = trans;
    FileIOUnicode::Close(e);
    delete cvt;
}

FileIOUTF8::FileIOUTF8(LineType lt) : FileIOUTF16(lt) { content_charSet = CharSetApi::UTF_8_BOM; }

void FileIOUTF8::Set(const StrPtr &name, Error *e)
{
    FileSys::Set(name, e);
    content_charSet = CharSetApi::UTF_8_BOM;
}

CharSetCvt *FileIOUTF8::MakeCvt(FileOpenMode m)
{
    // Reading validates UTF-8; writing emits a mark.
    if (m == FOM_READ) return new CharSetCvtUTF8UTF8(-1, UTF8CVT_VALIDATE);
    return new CharSetCvtUTF8UTF8(1, UTF8CVT_BOM);
}
