// Runs the template expanders, the escape decoders and the unpack
// operations on arbitrary bytes.  Every input is copied into a buffer of
// exactly its size (no NUL after it), so that any read past the end is
// seen by the sanitizers.

#include <cstdint>
#include <cstring>
#include <vector>

#include "p4/i18n/i18n.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"
#include "p4/support/strops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> exact(data, data + size);
    const char *p = exact.empty() ? "" : exact.data();
    StrRef in(p, (p4size_t)size);

    // Templates.
    BufferDict d;
    d.SetVar("arg", "12");
    d.SetVar("name", "x");
    d.SetVar("empty", "");
    StrBufDict unknown;
    StrBuf out;
    StrOps::Expand2(out, in, d);
    out.Clear();
    StrOps::Expand(out, in, d, &unknown);
    out.Clear();
    StrOps::RmUniquote(out, in);

    // Escapes and charset lengths.
    StrOps::StrToWild(in, out);
    StrOps::DecodeNonPrintable(in, out);
    StrOps::WildToStr(in, out);
    GlobalCharSet::Set(CharSetApi::UTF_8);
    StrOps::SafeLen(in);
    GlobalCharSet::Set(0);

    // Words and lines want NUL-terminated text.
    StrBuf text(in);
    StrBuf tmp;
    char *vec[32];
    StrOps::Words(tmp, text.Text(), vec, 32);
    StrOps::Lines(text, vec, 32);

    // Unpacking as a peer's bytes: the first byte of each step picks the
    // operation.
    StrRef r(p, (p4size_t)size);
    StrBuf sb;
    StrRef sr;
    char block[16];
    char octets[8];
    StrRef octetTarget(octets, sizeof(octets));
    while (r.Length()) {
        unsigned char op = (unsigned char)r.Text()[0];
        r += 1;
        switch (op % 9) {
        case 0: StrOps::UnpackInt(r); break;
        case 1: StrOps::UnpackIntA(r); break;
        case 2: StrOps::UnpackString(r, sb); break;
        case 3: StrOps::UnpackStringA(r, sb); break;
        case 4: StrOps::UnpackString(r, sr); break;
        case 5: StrOps::UnpackStringA(r, sr); break;
        case 6: StrOps::UnpackChar(r, block, op % 17); break;
        case 7: StrOps::UnpackInt64(r); break;
        case 8: StrOps::UnpackOctet(r, octetTarget); break;
        }
    }
    return 0;
}
