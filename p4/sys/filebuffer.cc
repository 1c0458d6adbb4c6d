// Buffered text files: line-ending translation works chunk-wise with
// memchr and memcpy over the one buffer.

#include "p4/sys/filebuffer.h"

#include <string.h>

#include <typeinfo>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/sys/fileappend.h"

FileIOBuffer::FileIOBuffer(LineType lt)
    : ptr(0), rcv(0), snd(0), lineType(lt), iobuf(BufferSize()) {
    ptr = iobuf.Text();
}

FileIOBuffer::~FileIOBuffer() {}

void FileIOBuffer::Open(FileOpenMode m, Error* e) {
    if ((type & FST_C_MASK) == FST_C_GUNZIP) {
        e->Set(MsgSupp::Deflate);
        return;
    }
    FileIOCompress::Open(m, e);
    rcv = snd = 0;
    ptr = iobuf.Text();
}

void FileIOBuffer::FlushBuffer(Error* e) {
    FileIOCompress::Write(iobuf.Text(), snd, e);
    snd = 0;
}

void FileIOBuffer::FillBuffer(Error* e) {
    int l = FileIOCompress::Read(iobuf.Text(), iobuf.Length(), e);
    rcv = l > 0 ? l : 0;
}

bool FileIOBuffer::Refill(Error* e) {
    ptr = iobuf.Text();
    rcv = 0;
    FillBuffer(e);
    if (e->Test()) {
        rcv = 0;
        return false;
    }
    return rcv > 0;
}

void FileIOBuffer::Write(const char* buf, int len, Error* e) {
    if (len <= 0) return;

    char* b = iobuf.Text();
    int cap = (int)iobuf.Length();
    int owedLf = 0;

    while (len > 0 || owedLf) {
        if (snd >= cap) {
            FlushBuffer(e);
            if (e->Test()) return;
            if (snd >= cap) return;  // a flush that made no room
        }

        if (owedLf) {
            b[snd++] = '\n';
            owedLf = 0;
            continue;
        }

        int l = cap - snd < len ? cap - snd : len;

        if (lineType == LineTypeCr || lineType == LineTypeCrLf) {
            const char* nl = (const char*)memchr(buf, '\n', l);
            if (nl) l = (int)(nl - buf) + 1;
            memcpy(b + snd, buf, l);
            snd += l;
            if (nl) {
                b[snd - 1] = '\r';
                if (lineType == LineTypeCrLf) owedLf = 1;
            }
        } else {
            memcpy(b + snd, buf, l);
            snd += l;
        }

        buf += l;
        len -= l;
    }
}

int FileIOBuffer::Read(char* buf, int len, Error* e) {
    if (len <= 0) return 0;

    int got = 0;
    int crPending = 0;  // buf[got - 1] was a CR: look at the next byte

    // Large reads of this class (not of subclasses, whose fills convert)
    // go straight into the caller's buffer and are translated in place.
    bool direct = typeid(*this) == typeid(FileIOBuffer) || typeid(*this) == typeid(FileIOAppend);
    char lone = lineType == LineTypeLfcrlf ? '\n' : '\r';

    while (got < len || crPending) {
        if (rcv <= 0 && !crPending && direct && len - got >= (int)iobuf.Length()) {
            int n = FileIOCompress::Read(buf + got, len - got, e);
            if (e->Test()) return -1;
            if (n <= 0) break;
            char* s = buf + got;
            char* end = s + n;
            switch (lineType) {
            case LineTypeRaw:
                got += n;
                break;
            case LineTypeCr:
                for (; (s = (char*)memchr(s, '\r', end - s)) != 0; ++s) *s = '\n';
                got += n;
                break;
            case LineTypeCrLf:
            case LineTypeLfcrlf: {
                char* d = s;
                while (s < end) {
                    char* cr = (char*)memchr(s, '\r', end - s);
                    if (!cr) cr = end;
                    if (d != s) memmove(d, s, cr - s);
                    d += cr - s;
                    s = cr;
                    if (s == end) break;
                    ++s;
                    if (s < end) {
                        if (*s == '\n') {
                            *d++ = '\n';
                            ++s;
                        } else {
                            *d++ = lone;
                        }
                    } else {
                        *d++ = lone;
                        crPending = 1;
                    }
                }
                got = (int)(d - buf);
                break;
            }
            }
            continue;
        }

        if (rcv <= 0) {
            if (!Refill(e)) {
                if (e->Test()) return -1;
                break;
            }
        }

        if (crPending) {
            crPending = 0;
            if (*ptr == '\n') {
                ++ptr;
                --rcv;
                buf[got - 1] = '\n';
            }
            continue;
        }

        int l = len - got < rcv ? len - got : rcv;

        switch (lineType) {
        case LineTypeRaw:
            memcpy(buf + got, ptr, l);
            break;

        case LineTypeCr: {
            char* d = buf + got;
            memcpy(d, ptr, l);
            for (char* end = d + l; (d = (char*)memchr(d, '\r', end - d)) != 0; ++d) *d = '\n';
            break;
        }

        case LineTypeCrLf:
        case LineTypeLfcrlf: {
            // The whole chunk in one pass; a CR whose next byte is still
            // in the buffer is settled at once, only one at the very end
            // waits for the next fill.
            const char* s = ptr;
            const char* end = ptr + l;
            const char* bufEnd = ptr + rcv;
            char* d = buf + got;
            while (s < end) {
                const char* cr = (const char*)memchr(s, '\r', end - s);
                if (!cr) {
                    memcpy(d, s, end - s);
                    d += end - s;
                    s = end;
                    break;
                }
                memcpy(d, s, cr - s);
                d += cr - s;
                s = cr + 1;
                if (s < bufEnd) {
                    if (*s == '\n') {
                        *d++ = '\n';
                        ++s;
                    } else {
                        *d++ = lone;
                    }
                } else {
                    *d++ = lone;
                    crPending = 1;
                }
            }
            rcv -= (int)(s - ptr);
            ptr = (char*)s;
            got = (int)(d - buf);
            continue;
        }
        }

        ptr += l;
        rcv -= l;
        got += l;
    }

    return got;
}

int FileIOBuffer::ReadLine(StrBuf* line, Error* e) {
    line->Clear();
    int limit = (int)iobuf.Length();
    int found = 0;

    while (!found && (int)line->Length() < limit) {
        if (rcv <= 0 && !Refill(e)) break;

        int l = limit < rcv ? limit : rcv;
        int take = l;  // bytes consumed from the buffer
        int keep = l;  // bytes appended to the line

        switch (lineType) {
        case LineTypeRaw: {
            const char* nl = (const char*)memchr(ptr, '\n', l);
            if (nl) {
                keep = (int)(nl - ptr);
                take = keep + 1;
                found = 1;
            }
            break;
        }

        case LineTypeCr: {
            const char* nl = (const char*)memchr(ptr, '\n', l);
            int span = nl ? (int)(nl - ptr) : l;
            const char* cr = (const char*)memchr(ptr, '\r', span);
            const char* end = cr ? cr : nl;
            if (end) {
                keep = (int)(end - ptr);
                take = keep + 1;
                found = 1;
            }
            break;
        }

        case LineTypeCrLf:
        case LineTypeLfcrlf: {
            const char* nl = (const char*)memchr(ptr, '\n', l);
            if (nl) {
                keep = (int)(nl - ptr);
                take = keep + 1;
                if (keep > 0 && ptr[keep - 1] == '\r') --keep;
                found = 1;
            } else if (ptr[l - 1] == '\r') {
                keep = l - 1;
                take = l;
                found = 2;  // a CR at the chunk's end: an LF may follow
            }
            break;
        }
        }

        line->Append(ptr, keep);
        ptr += take;
        rcv -= take;

        if (found == 2) {
            if (rcv > 0 || Refill(e)) {
                if (*ptr == '\n') {
                    ++ptr;
                    --rcv;
                }
            }
        }
    }

    line->Terminate();
    if (found) return 1;
    return line->Length() ? -1 : 0;
}

void FileIOBuffer::Close(Error* e) {
    while (snd > 0 && !e->Test()) {
        int before = snd;
        FlushBuffer(e);
        if (snd >= before) break;
    }
    snd = rcv = 0;
    FileIOCompress::Close(e);
}

void FileIOBuffer::Seek(offL_t offset, Error* e) {
    // Pending bytes belong before the new position.
    if (snd > 0 && mode != FOM_READ) FlushBuffer(e);
    if (!e->Test()) FileIOCompress::Seek(offset, e);
    rcv = snd = 0;
    ptr = iobuf.Text();
}

offL_t FileIOBuffer::Tell() {
    if (mode == FOM_READ) return tellpos - rcv;
    return tellpos + snd;
}

void FileIOBuffer::SetBufferSize(size_t size) {
    if (fd >= 0 || size == 0) return;
    iobuf.SetBufferSize((p4size_t)size);
    ptr = iobuf.Text();
    rcv = snd = 0;
}
