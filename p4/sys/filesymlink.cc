/*
 * Presents a symbolic link as a file whose content is its target. Open for reading reads the
 * target with readlinkat, in the folder and name that At gives, and adds a newline; Read then
 * hands those bytes out from offset. Writes only gather bytes, and Close after an open for writing
 * makes the link.
 */
#include "p4/sys/filesymlink.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p4/support/error.h"
#include "p4/support/tunable.h"

FileIOSymlink::FileIOSymlink() : offset(0) { type = FST_SYMLINK; }

FileIOSymlink::~FileIOSymlink() { Cleanup(); }

void FileIOSymlink::Open(FileOpenMode m, Error *e)
{
    value.Clear();
    offset = 0;
    mode = m;

    if (m != FOM_READ) return;

    int max = p4tunable.Get(P4TUNE_FILESYS_MAXSYMLINK);
    // Even a tunable of zero or less leaves readlinkat room for one byte.
    if (max < 1) max = 1;
    char *p = value.Alloc(max);
    int d;
    const char *n;
    // When At fails, l is -1 and the open reports a readlink error on path.
    ssize_t l = At(&d, &n) ? readlinkat(d, n, p, max) : -1;
    if (l < 0) {
        value.Clear();
        e->Sys("readlink", path);
        return;
    }
    value.SetLength((p4size_t)l);
    value.Append("\n");
}

void FileIOSymlink::Write(const char *buf, int len, Error *e)
{
    if (len > 0) value.Append(buf, len);
}

int FileIOSymlink::Read(char *buf, int len, Error *e)
{
    int l = (int)value.Length() - offset;
    if (l > len) l = len;
    if (l <= 0) return 0;
    memcpy(buf, value.Text() + offset, l);
    offset += l;
    return l;
}

void FileIOSymlink::Close(Error *e)
{
    if (mode == FOM_WRITE && value.Length()) {
        const char *nl = (const char *)memchr(value.Text(), '\n', value.Length());
        // The target is the text before the first newline, so the newline that reading adds is
        // dropped again.
        if (nl) value.SetLength((p4size_t)(nl - value.Text()));
        value.Terminate();
        int d;
        const char *n;
        if (!At(&d, &n) || symlinkat(value.Text(), d, n) < 0) e->Sys("symlink", path);
    }
    value.Clear();
    offset = 0;
}
