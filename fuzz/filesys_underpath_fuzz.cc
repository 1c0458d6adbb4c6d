// The containment test on paths a server names: the input is a path, a
// newline, and a ";"-separated list of roots.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* p = (const char*)data;
    const char* nl = (const char*)memchr(p, '\n', size);
    size_t plen = nl ? (size_t)(nl - p) : size;
    StrBuf path, roots;
    path.Set(p, (p4size_t)plen);
    if (nl)
        roots.Set(nl + 1, (p4size_t)(size - plen - 1));

    FileSys* f = FileSys::Create(FST_BINARY);
    f->Set(path);
    f->IsUnderPath(roots);
    f->NeedMkDir();
    delete f;
    return 0;
}
