// The gzip stream coder: header and trailer by hand, the data through
// zlib's raw deflate and inflate.

#include "p4/zlib/gzip.h"

#include <string.h>
#include <zlib.h>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"

namespace {

// The ten bytes written before the deflate data; Uncompress checks only the first three of them
// and reads the flags from the fourth.
const unsigned char kHeader[10] = { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3 };

// Bits of the header's flags byte that Uncompress acts on; any other bit is ignored.
enum { FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10 };

// Stores the low 32 bits of v least significant byte first, so 0x12345678 becomes 78 56 34 12.
void Put32(unsigned char *p, unsigned long v)
{
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
    p[2] = (unsigned char)((v >> 16) & 0xff);
    p[3] = (unsigned char)((v >> 24) & 0xff);
}

// The inverse of Put32: 78 56 34 12 reads back as 0x12345678, whatever the width of unsigned long.
unsigned long Get32(const unsigned char *p)
{
    return (unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) |
           ((unsigned long)p[3] << 24);
}

}  // namespace

Gzip::Gzip()
    : is(0),
      ie(0),
      os(0),
      oe(0),
      zstream(new z_stream),
      isInflate(0),
      isDeflate(0),
      state(Start),
      ws(0),
      we(0),
      crc(0),
      hflags(0),
      hxlen(0)
{
    // Null allocators make zlib use its default ones.
    memset(zstream, 0, sizeof(*zstream));
    zstream->zalloc = Z_NULL;
    zstream->zfree = Z_NULL;
    zstream->opaque = Z_NULL;
    memset(tmpbuf, 0, sizeof(tmpbuf));
}

Gzip::~Gzip()
{
    // The flags are set only while a stream is initialised and not yet ended, so no stream is
    // ended twice.
    if (isDeflate) deflateEnd(zstream);
    if (isInflate) inflateEnd(zstream);
    delete zstream;
}

// Copies format bytes in transit (header or trailer) to the output.
void Gzip::CopyOut()
{
    // Copies what fits. If the output fills first, ws stays short of we and the next Compress call
    // resumes from there.
    size_t l = we - ws;
    size_t room = oe - os;
    if (l > room) l = room;
    memcpy(os, ws, l);
    os += l;
    ws += l;
}

// Collects header or trailer bytes from the input into tmpbuf.
void Gzip::CollectIn()
{
    // The header, an extra length or the trailer may arrive split across calls, for example 4
    // bytes and then 6; ws keeps the place.
    size_t l = we - ws;
    size_t have = ie - is;
    if (l > have) l = have;
    memcpy(ws, is, l);
    is += l;
    ws += l;
}

int Gzip::Compress(Error *e)
{
    for (;;) {
        // Pending header or trailer bytes must be drained before any further step, so the output
        // order is header, data, trailer.
        if (ws < we) {
            CopyOut();
            if (ws < we) return 1;
        }

        switch (state) {
        case Start:
            isDeflate = 1;
            crc = crc32(0L, Z_NULL, 0);
            // Negative window bits select raw deflate, so zlib adds no wrapper of its own and the
            // gzip header and trailer come only from this code.
            if (deflateInit2(zstream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                    Z_DEFAULT_STRATEGY) != Z_OK) {
                isDeflate = 0;
                e->Set(MsgSupp::DeflateInit);
                return 0;
            }
            memcpy(tmpbuf, kHeader, sizeof(kHeader));
            ws = tmpbuf;
            we = tmpbuf + sizeof(kHeader);
            state = Data;
            continue;

        case Data: {
            if (!is) {
                state = Finish;
                continue;
            }
            // A non-null but empty input window, or full output, asks the caller to refill before
            // deflate is called.
            if (is == ie || os == oe) return 1;
            zstream->next_in = (Bytef *)is;
            zstream->avail_in = (uInt)(ie - is);
            zstream->next_out = (Bytef *)os;
            zstream->avail_out = (uInt)(oe - os);
            int r = deflate(zstream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress could be made and is not fatal.
            if (r != Z_OK && r != Z_BUF_ERROR) {
                e->Set(MsgSupp::Deflate);
                return 0;
            }
            const char *nis = (const char *)zstream->next_in;
            // The CRC covers only the input deflate consumed. If it takes 60 of 100 bytes, those
            // 60 are added and is moves 60 ahead.
            if (nis > is) crc = crc32(crc, (const Bytef *)is, (uInt)(nis - is));
            is = nis;
            os = (char *)zstream->next_out;
            return 1;
        }

        case Finish: {
            if (os == oe) return 1;
            zstream->next_in = Z_NULL;
            zstream->avail_in = 0;
            zstream->next_out = (Bytef *)os;
            zstream->avail_out = (uInt)(oe - os);
            int r = deflate(zstream, Z_FINISH);
            os = (char *)zstream->next_out;
            // Z_OK or Z_BUF_ERROR means the output filled before the stream ended, so the caller
            // must supply more room.
            if (r == Z_OK || r == Z_BUF_ERROR) return 1;
            if (r != Z_STREAM_END) {
                e->Set(MsgSupp::Deflate);
                return 0;
            }
            // The total is read before deflateEnd. Put32 keeps its low 32 bits.
            unsigned long total = zstream->total_in;
            isDeflate = 0;
            if (deflateEnd(zstream) != Z_OK) {
                e->Set(MsgSupp::DeflateEnd);
                return 0;
            }
            // Eight trailer bytes: the CRC, then the input length.
            Put32(tmpbuf, crc);
            Put32(tmpbuf + 4, total);
            state = Trailer;
            continue;
        }

        case Trailer:
            ws = tmpbuf;
            we = tmpbuf + 8;
            // After the trailer drains, the loop reaches the default case and returns 0 to signal
            // completion.
            state = DoneDeflate;
            continue;

        default: return 0;
        }
    }
}

int Gzip::Uncompress(Error *e)
{
    for (;;) {
        if (ws < we) {
            CollectIn();
            if (ws < we) return 1;
        }

        switch (state) {
        case Start:
            isInflate = 1;
            crc = crc32(0L, Z_NULL, 0);
            if (inflateInit2(zstream, -MAX_WBITS) != Z_OK) {
                isInflate = 0;
                e->Set(MsgSupp::InflateInit);
                return 0;
            }
            ws = tmpbuf;
            we = tmpbuf + 10;
            state = HeaderDone;
            continue;

        case HeaderDone:
            // The other header bytes collected after the flags are read and not used.
            if (tmpbuf[0] != 0x1f || tmpbuf[1] != 0x8b || tmpbuf[2] != 8) {
                e->Set(MsgSupp::MagicHeader);
                return 0;
            }
            hflags = tmpbuf[3];
            state = Fields;
            continue;

        // One flag is cleared and handled per pass, in the order the optional fields follow the
        // header. FHCRC collects two bytes into tmpbuf and stays in Fields; those bytes are never
        // checked.
        case Fields:
            if (hflags & FEXTRA) {
                hflags &= ~FEXTRA;
                ws = tmpbuf;
                we = tmpbuf + 2;
                state = ExtraLen;
            } else if (hflags & FNAME) {
                hflags &= ~FNAME;
                state = StringSkip;
            } else if (hflags & FCOMMENT) {
                hflags &= ~FCOMMENT;
                state = StringSkip;
            } else if (hflags & FHCRC) {
                hflags &= ~FHCRC;
                ws = tmpbuf;
                we = tmpbuf + 2;
            } else {
                state = Inflating;
            }
            continue;

        case ExtraLen:
            // Little-endian length: bytes 05 01 give 261.
            hxlen = tmpbuf[0] | (tmpbuf[1] << 8);
            state = ExtraSkip;
            continue;

        case ExtraSkip: {
            int have = (int)(ie - is);
            int l = have < hxlen ? have : hxlen;
            is += l;
            hxlen -= l;
            // hxlen keeps the bytes still to skip when the input runs out first.
            if (hxlen) return 1;
            state = Fields;
            continue;
        }

        case StringSkip: {
            // The name and the comment both end at a NUL. Without one, all input is consumed and
            // the state stays StringSkip for the next call.
            const char *nul = (const char *)memchr(is, 0, ie - is);
            if (!nul) {
                is = ie;
                return 1;
            }
            is = nul + 1;
            state = Fields;
            continue;
        }

        case Inflating: {
            if (os == oe) return 1;
            zstream->next_in = (Bytef *)is;
            zstream->avail_in = (uInt)(ie - is);
            zstream->next_out = (Bytef *)os;
            zstream->avail_out = (uInt)(oe - os);
            int r = inflate(zstream, Z_NO_FLUSH);
            char *nos = (char *)zstream->next_out;
            // The CRC runs over the output just produced, to be checked against the trailer.
            if (nos > os) crc = crc32(crc, (const Bytef *)os, (uInt)(nos - os));
            os = nos;
            is = (const char *)zstream->next_in;
            if (r == Z_OK) return 1;
            // No progress possible: more input is wanted.  A stream that
            // really ends here is caught by whoever runs out of input.
            if (r == Z_BUF_ERROR && is == ie) return 1;
            // next_in now points past the deflate data, so the trailer is collected from there and
            // anything after it is left unread.
            if (r == Z_STREAM_END) {
                ws = tmpbuf;
                we = tmpbuf + 8;
                state = CheckTrailer;
                continue;
            }
            e->Set(MsgSupp::Inflate);
            return 0;
        }

        case CheckTrailer:
            // Both values are compared modulo 2^32, matching the 32-bit fields.
            if (Get32(tmpbuf) != (crc & 0xffffffffUL)) {
                e->Set(E_FAILED, "Gzip data CRC mismatch!");
                return 0;
            }
            if (Get32(tmpbuf + 4) != (zstream->total_out & 0xffffffffUL)) {
                e->Set(E_FAILED, "Gzip data length mismatch!");
                return 0;
            }
            state = DoneInflate;
            // Returns 0 with no error set; IsDone tells this success apart from a failure.
            return 0;

        default: return 0;
        }
    }
}
