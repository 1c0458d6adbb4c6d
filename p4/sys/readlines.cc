#include "p4/sys/readlines.h"

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"

int ReadWholeLine(FileSys *f, StrBuf &line, Error *e)
{
    line.Clear();
    StrBuf piece;
    int any = 0;
    for (;;) {
        int r = f->ReadLine(&piece, e);
        if (e->Test()) return 0;
        if (r == 0) break;
        line.Append(piece);
        any = 1;
        if (r == 1) break;
    }
    line.Terminate();
    return any;
}
