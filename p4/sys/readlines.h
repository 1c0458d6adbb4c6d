// Whole lines of a text file opened for reading.

#ifndef VARNEL_P4_SYS_READLINES_H
#define VARNEL_P4_SYS_READLINES_H

class Error;
class FileSys;
class StrBuf;

// Reads the next line of `f` into `line` without its line end, however
// long it is (FileSys::ReadLine hands long lines out in pieces).  1 when a
// line was read (the last one may lack its line end), 0 at the end of the
// file or on a read error (then in `e`).
int ReadWholeLine(FileSys *f, StrBuf &line, Error *e);

#endif
