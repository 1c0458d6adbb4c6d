/*
 * Opens and reads settings files. OpenSettingsFile takes the path's status before opening, so a
 * FIFO or device is never opened, and opens only regular files. After a failed open it checks the
 * status again to tell an absent path or a changed one from a real failure. Anything that is not a
 * file is reported once per path through ReportSettingsFileOnce, whose set of reported paths is
 * shared by the whole process under a mutex. ReadWholeLine joins ReadLine pieces, and ReadBounded
 * reads buffer-sized chunks up to a limit.
 */
#include "p4/sys/readlines.h"

#include <errno.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>

#include "p4/msgs/msgos.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/errorlog.h"
#include "p4/sys/filesys.h"

int ReadWholeLine(FileSys *f, StrBuf &line, Error *e)
{
    line.Clear();
    StrBuf piece;
    int any = 0;
    for (;;) {
        // 0 ends the file and 1 ends the line; any other result is a piece of a longer line, so
        // the loop appends the next piece.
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

namespace {

// What a status that is not a regular file's shows, for the report.
const char *Kind(mode_t m)
{
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m)) return "a character device";
    if (S_ISBLK(m)) return "a block device";
    if (S_ISSOCK(m)) return "a socket";
    if (S_ISDIR(m)) return "a directory";
    if (S_ISLNK(m)) return "a symbolic link";
    return "not a regular file";
}

// The path's status as the open would see it: 0, or -1 with errno.
int StatAsOpened(FileSys *f, struct stat *sb)
{
    const char *p = f->Path()->Text();
    return f->IsNoFollow() ? lstat(p, sb) : stat(p, sb);
}

}  // namespace

SettingsFileState OpenSettingsFile(FileSys *f, Error *e)
{
    struct stat sb;
    int st = StatAsOpened(f, &sb);
    if (st < 0 && errno == ENOENT) return SETTINGS_ABSENT;

    // A status failure other than ENOENT still tries the open, so the open's own error is what `e`
    // reports.
    if (st < 0 || S_ISREG(sb.st_mode)) {
        // The open itself takes a regular file only and does not wait:
        // the path may have changed since its status was taken.
        f->RegularOnly();
        f->Open(FOM_READ, e);
        if (!e->Test()) return SETTINGS_OPEN;
        // The path may have vanished or become a non-file between the first status and the open.
        st = StatAsOpened(f, &sb);
        if (st < 0 && errno == ENOENT) {
            e->Clear();
            return SETTINGS_ABSENT;
        }
        if (st < 0 || S_ISREG(sb.st_mode)) return SETTINGS_FAILED;
        e->Clear();
    }

    const StrPtr &path = *f->Path();
    e->Set(MsgOs::Sys) << "open for read" << path << "not a regular file";
    Error notice;
    notice.Set(E_WARN, "%file% is %kind%, not a regular file; it is left unread.")
        << path << Kind(sb.st_mode);
    ReportSettingsFileOnce(path, notice);
    return SETTINGS_NOTFILE;
}

bool ReadBounded(FileSys *f, StrBuf &text, long long limit, Error *e)
{
    text.Clear();
    int size = f->BufferSize();
    long long total = 0;
    while (!e->Test()) {
        char *p = text.Alloc(size);
        int l = f->Read(p, size, e);
        // Alloc grew the length by size; this trims it to the bytes actually read: size 4096, l
        // 100 adds only 100.
        text.SetLength(text.Length() - size + (l > 0 ? l : 0));
        if (l < 1) break;
        total += l;
        // A file of exactly limit bytes passes; one byte more fails.
        if (total > limit) {
            text.Clear();
            text.Terminate();
            return false;
        }
    }
    text.Terminate();
    if (e->Test()) {
        text.Clear();
        text.Terminate();
        return false;
    }
    return true;
}

void ReportSettingsFileOnce(const StrPtr &path, const Error &notice)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> hold(lock);
        // insert reports false for a path already seen, so only the first caller logs; the report
        // itself runs outside the lock.
        if (!reported.insert(std::string(path.Text(), path.Length())).second) return;
    }
    AssertLog.Report(&notice, ErrorLog::REPORT_HOOKED);
}
