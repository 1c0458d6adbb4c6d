// Path forms: a local path held as text, with the moves between a local
// path, a path relative to a root, and the canonical "/"-separated form
// of a path below that root.

#ifndef VARNEL_P4_SYS_PATHSYS_H
#define VARNEL_P4_SYS_PATHSYS_H

#include "p4/support/strbuf.h"

class Error;

class PathSys : public StrBuf {
public:
    virtual ~PathSys();

    // Path = root, "/", canonical path.
    virtual void SetCanon(const StrPtr &root, const StrPtr &canon) = 0;
    // Path = local when absolute, else local resolved against root.
    virtual void SetLocal(const StrPtr &root, const StrPtr &local) = 0;
    // Appends the canonical remainder below root to target; 0 when the
    // path is not under root.
    virtual int GetCanon(const StrPtr &root, StrBuf &target) = 0;
    // Strips the last component (into *file when given); 0 when nothing
    // was left to strip.
    virtual int ToParent(StrBuf *file = nullptr) = 0;
    // 1 when the path equals root or lies below it.
    virtual int IsUnderRoot(const StrPtr &root) = 0;
    virtual void SetCharSet(int charset = 0);

    // Decodes "%xx" escapes of the path characters "@#%*".
    void Expand();

    PathSys &operator=(const StrPtr &s)
    {
        Set(s);
        return *this;
    }
    PathSys &operator=(const char *s)
    {
        Set(s);
        return *this;
    }

    // A new, empty path of this platform's syntax (owned by the caller).
    static PathSys *Create();
    // By operating-system number: 0 UNIX, 1 VMS, 2 NT, 3 Mac; else null.
    static PathSys *Create(int os);
    // By operating-system name ("UNIX", "vms", "NT", "Mac"); else null and
    // MsgSupp::BadOS.
    static PathSys *Create(const StrPtr &os, Error *e);
    // The name of the platform the program was built for: "UNIX".
    static const char *GetOS();
};

#endif
