// Buffered text files: line-ending translation works chunk-wise with
// memchr and memcpy over the one buffer.

#include "p4/sys/filebuffer.h"

#include <string.h>

#include <typeinfo>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/sys/fileappend.h"

FileIOBuffer::FileIOBuffer(LineType lt)
    : ptr(0), rcv(0), snd(0), lineType(lt), iobuf(BufferSize()), rdbuf(0)
{
    ptr = iobuf.Text();
}

FileIOBuffer::~FileIOBuffer() { delete rdbuf; }

void FileIOBuffer::Open(FileOpenMode m, Error *e)
{
    if ((type & FST_C_MASK) == FST_C_GUNZIP) {
        e->Set(MsgSupp::Deflate);
        return;
    }
    FileIOCompress::Open(m, e);
    rcv = snd = 0;
    ptr = iobuf.Text();
}

void FileIOBuffer::FlushBuffer(Error *e)
{
    FileIOCompress::Write(iobuf.Text(), snd, e);
    snd = 0;
}

void FileIOBuffer::FillBuffer(Error *e)
{
    int l = FileIOCompress::Read(iobuf.Text(), iobuf.Length(), e);
    rcv = l > 0 ? l : 0;
}

bool FileIOBuffer::Refill(Error *e)
{
    ptr = iobuf.Text();
    rcv = 0;
    FillBuffer(e);
    if (e->Test()) {
        rcv = 0;
        return false;
    }
    return rcv > 0;
}

void FileIOBuffer::Write(const char *buf, int len, Error *e)
{
    if (len <= 0) return;

    char *b = iobuf.Text();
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
            const char *nl = (const char *)memchr(buf, '\n', l);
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

namespace {

#if defined(__x86_64__)
// The 64-byte loop of CopyCrLf below with 32-byte registers, for the
// processors that have them.
__attribute__((target("avx2"))) char *CopyCrLfWide(const char *&s, const char *end, char *d,
    char lone)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    while (end - s >= 128) {
        const char *blk = s;
        __m256i a0 = _mm256_loadu_si256((const __m256i *)blk);
        __m256i a1 = _mm256_loadu_si256((const __m256i *)(blk + 32));
        unsigned long long m =
            (unsigned long long)(unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, cr)) |
            ((unsigned long long)(unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, cr)) << 32);
        if (!m) {
            _mm256_storeu_si256((__m256i *)d, a0);
            _mm256_storeu_si256((__m256i *)(d + 32), a1);
            s += 64;
            d += 64;
            continue;
        }
        while (m) {
            const char *c = blk + __builtin_ctzll(m);
            m &= m - 1;
            _mm256_storeu_si256((__m256i *)d, _mm256_loadu_si256((const __m256i *)s));
            _mm256_storeu_si256((__m256i *)(d + 32), _mm256_loadu_si256((const __m256i *)(s + 32)));
            d += c - s;
            s = c + 1;
            int lf = *s == '\n';
            *d++ = lf ? '\n' : lone;
            s += lf;
        }
        if (s < blk + 64) {
            _mm256_storeu_si256((__m256i *)d, _mm256_loadu_si256((const __m256i *)s));
            _mm256_storeu_si256((__m256i *)(d + 32), _mm256_loadu_si256((const __m256i *)(s + 32)));
            d += blk + 64 - s;
            s = blk + 64;
        }
    }
    return d;
}

bool HasWide()
{
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return wide;
}
#endif

// Copies [s, end) to d, turning CR LF into LF and a lone CR into `lone`.
// The byte after a CR may be looked at up to `limit`; a CR right at
// `limit` is written as `lone` and sets `pending` (its LF may come with
// the next fill).  Output never outruns input, so d has room when it has
// as much as the input.  Returns the new end of the output; s advances.
char *CopyCrLf(const char *&s, const char *end, const char *limit, char *d, char lone, int &pending)
{
#if defined(__SSE2__)
    // Sixty-four bytes at a time, as a mask of their CRs.  Each stretch
    // between CRs is moved with four unaligned 16-byte copies whatever its
    // length (it is never longer than 64), so the loop branches per CR and
    // not per byte; the slack this needs past the stretch is kept by the
    // loop's bound (input) and by output never outrunning input (output).
#if defined(__x86_64__)
    if (HasWide()) d = CopyCrLfWide(s, end, d, lone);
#endif
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - s >= 128) {
        const char *blk = s;
        __m128i a0 = _mm_loadu_si128((const __m128i *)blk);
        __m128i a1 = _mm_loadu_si128((const __m128i *)(blk + 16));
        __m128i a2 = _mm_loadu_si128((const __m128i *)(blk + 32));
        __m128i a3 = _mm_loadu_si128((const __m128i *)(blk + 48));
        unsigned long long m =
            (unsigned long long)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(a0, cr)) |
            ((unsigned long long)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(a1, cr)) << 16) |
            ((unsigned long long)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(a2, cr)) << 32) |
            ((unsigned long long)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(a3, cr)) << 48);
        if (!m) {
            _mm_storeu_si128((__m128i *)d, a0);
            _mm_storeu_si128((__m128i *)(d + 16), a1);
            _mm_storeu_si128((__m128i *)(d + 32), a2);
            _mm_storeu_si128((__m128i *)(d + 48), a3);
            s += 64;
            d += 64;
            continue;
        }
        while (m) {
            const char *c = blk + __builtin_ctzll(m);
            m &= m - 1;
            if (c < s) continue;  // a CR already taken as the LF's partner
            _mm_storeu_si128((__m128i *)d, _mm_loadu_si128((const __m128i *)s));
            _mm_storeu_si128((__m128i *)(d + 16), _mm_loadu_si128((const __m128i *)(s + 16)));
            _mm_storeu_si128((__m128i *)(d + 32), _mm_loadu_si128((const __m128i *)(s + 32)));
            _mm_storeu_si128((__m128i *)(d + 48), _mm_loadu_si128((const __m128i *)(s + 48)));
            d += c - s;
            s = c + 1;
            int lf = *s == '\n';
            *d++ = lf ? '\n' : lone;
            s += lf;
        }
        if (s < blk + 64) {
            _mm_storeu_si128((__m128i *)d, _mm_loadu_si128((const __m128i *)s));
            _mm_storeu_si128((__m128i *)(d + 16), _mm_loadu_si128((const __m128i *)(s + 16)));
            _mm_storeu_si128((__m128i *)(d + 32), _mm_loadu_si128((const __m128i *)(s + 32)));
            _mm_storeu_si128((__m128i *)(d + 48), _mm_loadu_si128((const __m128i *)(s + 48)));
            d += blk + 64 - s;
            s = blk + 64;
        }
    }
#endif
    while (s < end) {
        const char *c = (const char *)memchr(s, '\r', end - s);
        if (!c) c = end;
        memcpy(d, s, c - s);
        d += c - s;
        s = c;
        if (s == end) break;
        ++s;
        if (s < limit) {
            if (*s == '\n') {
                *d++ = '\n';
                ++s;
            } else {
                *d++ = lone;
            }
        } else {
            *d++ = lone;
            pending = 1;
            break;
        }
    }
    return d;
}

}  // namespace

int FileIOBuffer::Read(char *buf, int len, Error *e)
{
    if (len <= 0) return 0;

    int got = 0;
    int crPending = 0;  // buf[got - 1] came from a CR: look at the next byte
    char lone = lineType == LineTypeLfcrlf ? '\n' : '\r';

    // Large reads of this class (not of subclasses, whose fills convert)
    // bypass the small buffer: they read straight into the caller's
    // buffer, or for CR LF files into a larger one of their own.
    bool direct = typeid(*this) == typeid(FileIOBuffer) || typeid(*this) == typeid(FileIOAppend);

    while (got < len || crPending) {
        if (rcv <= 0 && !crPending && direct && len - got >= (int)iobuf.Length()) {
            int want = len - got;
            if (lineType == LineTypeCrLf || lineType == LineTypeLfcrlf) {
                if (!rdbuf) rdbuf = new StrFixed(kDirectRead);
                if (want > (int)rdbuf->Length()) want = (int)rdbuf->Length();
                int n = FileIOCompress::Read(rdbuf->Text(), want, e);
                if (e->Test()) return -1;
                if (n <= 0) break;
                const char *s = rdbuf->Text();
                char *d = CopyCrLf(s, s + n, s + n, buf + got, lone, crPending);
                got = (int)(d - buf);
            } else {
                int n = FileIOCompress::Read(buf + got, want, e);
                if (e->Test()) return -1;
                if (n <= 0) break;
                if (lineType == LineTypeCr) {
                    char *p = buf + got;
                    for (char *end = p + n; (p = (char *)memchr(p, '\r', end - p)) != 0; ++p)
                        *p = '\n';
                }
                got += n;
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
        case LineTypeRaw: memcpy(buf + got, ptr, l); break;

        case LineTypeCr: {
            char *d = buf + got;
            memcpy(d, ptr, l);
            for (char *end = d + l; (d = (char *)memchr(d, '\r', end - d)) != 0; ++d) *d = '\n';
            break;
        }

        case LineTypeCrLf:
        case LineTypeLfcrlf: {
            // A CR whose next byte is still in the buffer is settled at
            // once; only one at the buffer's very end waits for a fill.
            const char *s = ptr;
            char *d = CopyCrLf(s, ptr + l, ptr + rcv, buf + got, lone, crPending);
            rcv -= (int)(s - ptr);
            ptr = (char *)s;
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

int FileIOBuffer::ReadLine(StrBuf *line, Error *e)
{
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
            const char *nl = (const char *)memchr(ptr, '\n', l);
            if (nl) {
                keep = (int)(nl - ptr);
                take = keep + 1;
                found = 1;
            }
            break;
        }

        case LineTypeCr: {
            const char *nl = (const char *)memchr(ptr, '\n', l);
            int span = nl ? (int)(nl - ptr) : l;
            const char *cr = (const char *)memchr(ptr, '\r', span);
            const char *end = cr ? cr : nl;
            if (end) {
                keep = (int)(end - ptr);
                take = keep + 1;
                found = 1;
            }
            break;
        }

        case LineTypeCrLf:
        case LineTypeLfcrlf: {
            const char *nl = (const char *)memchr(ptr, '\n', l);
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

void FileIOBuffer::Close(Error *e)
{
    while (snd > 0 && !e->Test()) {
        int before = snd;
        FlushBuffer(e);
        if (snd >= before) break;
    }
    snd = rcv = 0;
    FileIOCompress::Close(e);
}

void FileIOBuffer::Seek(offL_t offset, Error *e)
{
    // Pending bytes belong before the new position.
    if (snd > 0 && mode != FOM_READ) FlushBuffer(e);
    if (!e->Test()) FileIOCompress::Seek(offset, e);
    rcv = snd = 0;
    ptr = iobuf.Text();
}

offL_t FileIOBuffer::Tell()
{
    if (mode == FOM_READ) return tellpos - rcv;
    return tellpos + snd;
}

void FileIOBuffer::SetBufferSize(size_t size)
{
    if (fd >= 0 || size == 0) return;
    iobuf.SetBufferSize((p4size_t)size);
    ptr = iobuf.Text();
    rcv = snd = 0;
}
