// Gzip: a resumable coder between a plain byte stream and a gzip stream
// (RFC 1952), built on zlib's raw deflate and inflate.
//
// The caller points the input window (is, ie) at the bytes to code and the
// output window (os, oe) at free space, then calls Compress or Uncompress
// again and again; each call advances is and os.  A call answers 1 when it
// wants to be called again (more input wanted, the output is full, or the
// end of the stream is still being worked through) and 0 when the stream is
// complete or the coding failed (the error object then says why).
//
// For compressing, a null `is` marks the end of the input: the coder then
// finishes the deflate data and writes the trailer.
//
// Uncompressing checks the trailer: a stream whose CRC-32 or length does
// not match the data, or that ends before its trailer, is an error; bytes
// after a complete stream are left unread.

#ifndef VARNEL_P4_ZLIB_GZIP_H
#define VARNEL_P4_ZLIB_GZIP_H

class Error;
struct z_stream_s;

class Gzip {
public:
    Gzip();
    ~Gzip();

    Gzip(const Gzip &) = delete;
    Gzip &operator=(const Gzip &) = delete;

    int Compress(Error *e);
    int Uncompress(Error *e);

    int InputEmpty() const { return is == ie; }
    int OutputFull() const { return os == oe; }

    // True once the whole stream (trailer included) has been produced or
    // consumed.
    int IsDone() const { return state == DoneDeflate || state == DoneInflate; }

    // True while uncompressing has begun but the stream is not complete.
    int InProgress() const { return state != Start && !IsDone(); }

    const char *is;
    const char *ie;
    char *os;
    char *oe;

private:
    enum State {
        Start = 0,
        // compressing
        Data = 1,
        Finish = 2,
        Trailer = 3,
        DoneDeflate = 4,
        // uncompressing
        HeaderDone = 5,
        Fields = 6,
        ExtraLen = 7,
        ExtraSkip = 8,
        StringSkip = 9,
        Inflating = 10,
        DoneInflate = 11,
        CheckTrailer = 12
    };

    void CopyOut();
    void CollectIn();

    z_stream_s *zstream;
    int isInflate;
    int isDeflate;
    int state;
    unsigned char *ws;
    unsigned char *we;
    unsigned long crc;
    unsigned char tmpbuf[10];
    int hflags;
    int hxlen;
};

#endif
