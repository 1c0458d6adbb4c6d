// Input sequences of the diff engine.
//
// A Sequence reads one file once through a ReadFile and cuts it into units
// (lines, words, character-class tokens, or lines compared with tolerance
// for line endings and white space).  For every unit it keeps a 32-bit
// hash and the file offset where the unit starts; the bytes themselves
// stay in the file (mapped or re-read) and are copied out by offset.

#ifndef VARNEL_P4_DIFF_DIFFSP_H
#define VARNEL_P4_DIFF_DIFFSP_H

#include <stdio.h>

#include "p4/support/error.h"
#include "p4/sys/filesys.h"
#include "p4/sys/readfile.h"

class DiffFlags;
class Sequence;

typedef int LineNo;
typedef unsigned int HashVal;

// One record of the unit table.
struct VarInfo {
    HashVal hash;
    offL_t offset;
};

// The unit reader: fills a Sequence and compares units whose hashes agree.
class Sequencer {
public:
    Sequencer(Sequence *a, ReadFile *s) : A(a), src(s) {}
    virtual ~Sequencer() {}

    // 1 when unit a of this sequence equals unit b of B for this reader.
    // Called only for units whose hashes are equal.
    virtual int Equal(LineNo a, Sequence *B, LineNo b) = 0;
    // Reads the whole file into units.
    virtual void Load(Error *e) = 0;

protected:
    Sequence *A;
    ReadFile *src;
};

class Sequence {
public:
    Sequence(FileSys *f, const DiffFlags &flags, Error *e);
    ~Sequence();

    Sequence(const Sequence &) = delete;
    Sequence &operator=(const Sequence &) = delete;

    LineNo Lines() const { return lineCount; }
    HashVal Hash(LineNo l) const { return line[l].hash; }
    offL_t Off(LineNo l) const { return line[l].offset; }
    offL_t Length(LineNo l) const { return line[l + 1].offset - line[l].offset; }
    void SeekLine(LineNo l) { readfile->Seek(line[l].offset); }

    // Equal hashes confirmed by the unit reader.
    int Equal(LineNo a, Sequence *B, LineNo b)
    {
        return line[a].hash == B->line[b].hash && sequencer->Equal(a, B, b);
    }

    // Appends one unit ending at the reader's current position.
    void StoreLine(HashVal h, Error *e);
    void GrowLineBuf(Error *e);

    // Copies, from the current position, at most len bytes up to the end
    // of unit min(m, Lines()) - 1, translated by lt; when that end is
    // reached, l becomes min(m, Lines()).  The count written.
    int CopyLines(LineNo &l, LineNo m, char *buf, int len, LineType lt);

    // Writes units l to m - 1 from the current position (the caller seeks
    // to l).  True when nothing was written or the last byte was LF.
    // Stops at the first failed write (ferror(out) then tells).
    bool Dump(FILE *out, LineNo l, LineNo m, LineType lt);

    ReadFile *File() { return readfile; }

private:
    VarInfo *line;
    LineNo lineCount;
    LineNo lineMax;
    int reallocCount;
    Sequencer *sequencer;
    ReadFile *readfile;
};

#endif
