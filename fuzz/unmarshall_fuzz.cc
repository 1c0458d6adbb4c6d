// Feeds arbitrary bytes to the three error readers, then formats, copies
// and re-marshalls what they made.  The readers must never read outside the
// bytes and must end with at most 20 messages.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

static void Exercise(Error &e)
{
    if (e.GetErrorCount() > 20)
        abort();
    e << "arg1" << "arg2";
    StrBuf out;
    e.Fmt(out, Error::EF_CODE | Error::EF_INDENT | Error::EF_NEWLINE);
    e.FmtSeverity();
    Error copy(e);
    copy.Fmt(out);
    StrBuf packed;
    copy.Marshall0(packed);
    copy.Marshall2(packed);
    StrBufDict dict;
    copy.Marshall1(dict);
    e.Snap();
    e.Fmt(out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that any read past the end is caught.
    std::vector<char> bytes(data, data + size);
    StrRef in(size ? bytes.data() : "", (p4size_t)size);

    Error e0;
    e0.UnMarshall0(in);
    Exercise(e0);

    Error e2;
    e2.UnMarshall2(in);
    Exercise(e2);

    // The dictionary form: the bytes as NUL-separated name=value entries.
    StrBufDict dict;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == 0) {
            const char *entry = (const char *)data + start;
            size_t len = i - start;
            const char *eq = (const char *)memchr(entry, '=', len);
            if (eq)
                dict.SetVar(StrRef(entry, (p4size_t)(eq - entry)),
                            StrRef(eq + 1, (p4size_t)(len - (eq - entry) - 1)));
            start = i + 1;
        }
    }
    Error e1;
    e1.UnMarshall1(dict);
    Exercise(e1);
    return 0;
}
