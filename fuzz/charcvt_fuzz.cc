// Feeds arbitrary bytes through every converter pair (chosen by the first
// two bytes) and through file type detection.  A conversion streamed in
// small pieces must give what the whole-buffer conversion gives.  Every
// input is copied into a buffer of exactly its size, so that any read past
// the end is seen by the sanitizers.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "p4/i18n/charcvt.h"
#include "p4/support/error.h"
#include "p4/sys/fileio.h"

namespace {

// The whole input through Cvt in pieces of `step` bytes and rooms of
// `room` bytes; false when it stops for any reason but the input's end.
bool Streamed(CharSetCvt *cvt, const char *p, size_t n, size_t step, size_t room, std::string &out)
{
    std::vector<char> buf(room);
    const char *s = p;
    const char *end = p + n;
    const char *limit = p;
    while (s < end) {
        if (limit < end) limit = limit + step < end ? limit + step : end;
        const char *before = s;
        char *t = buf.data();
        cvt->ResetErr();
        cvt->Cvt(&s, limit, &t, buf.data() + room);
        out.append(buf.data(), t - buf.data());
        if (s == before && t == buf.data()) {
            if (limit == end) return false;  // stuck at the end: a cut or bad character
            if (cvt->LastErr() == CharSetCvt::NOMAPPING) return false;
        }
    }
    return true;
}

std::string TempPath()
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/charcvt_fuzz.XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return name.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    int cs = data[0] % 38;
    int flags = data[1];
    std::vector<char> exact(data + 2, data + size);
    const char *p = exact.empty() ? "" : exact.data();
    size_t n = exact.size();

    for (int dir = 0; dir < 2; ++dir) {
        CharSetCvt *cvt = dir ? CharSetCvt::FindCvt(CharSetApi::UTF_8, (CharSetApi::CharSet)cs)
                              : CharSetCvt::FindCvt((CharSetApi::CharSet)cs, CharSetApi::UTF_8);
        if (!cvt) continue;
        bool armed = flags & 1;
        if (armed) cvt->IgnoreBOM();

        int len = 0;
        const char *r = cvt->FastCvt(p, (int)n, &len);
        std::string whole = r ? std::string(r, len) : std::string();
        cvt->FastCvtQues(p, (int)n, &len);
        char *buf = cvt->CvtBuffer(p, (int)n, &len);
        delete[] buf;

        // The same stream in pieces: what converts whole converts in
        // pieces, to the same bytes.
        CharSetCvt *fresh = cvt->Clone();
        if (armed) fresh->IgnoreBOM();
        std::string pieces;
        size_t step = 1 + (flags >> 1) % 7;
        size_t room = 8 + (flags >> 4) % 9;
        bool ok = Streamed(fresh, p, n, step, room, pieces);
        if (r && (!ok || pieces != whole)) abort();
        delete fresh;

        CharSetCvt *back = cvt->ReverseCvt();
        if (r) back->FastCvt(whole.data(), (int)whole.size(), &len);
        delete back;
        delete cvt;
    }

    // File type detection under the chosen content charset.
    static std::string path = TempPath();
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(p, 1, n, f);
        fclose(f);
        FileIOBinary file;
        file.Set(path.c_str());
        file.SetContentCharSetPriv(cs);
        Error e;
        file.CheckType((flags & 0x80) ? 16 : -1, &e);
    }
    return 0;
}
