// The tickets file and the trust file.
//
// An update takes the file's lock, rereads the file, changes one entry and
// writes every entry into a temporary file beside it.  That file is
// owner-only from the moment it exists (MakeLocalTemp claims it 0600), is
// closed owner read-only, and only then renamed over the old file, so a
// ticket is never readable by others and readers, which take no lock, see
// the old file or the new one, never a mixture.  A file kept as a link
// (perhaps through a chain of links) is written where the links lead, so
// the links stay links.

#include "p4/sys/ticket.h"

#include <string.h>

#include <initializer_list>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/vararray.h"
#include "p4/sys/filesys.h"
#include "p4/sys/linkpath.h"
#include "p4/sys/readlines.h"

const char *const Ticket::TrustedMarker = "**++**";
const char *const Ticket::ReplacementMarker = "++++++";
const char *const Ticket::AnyUserMarker = "******";

namespace {

// Read with LF or CR LF line ends, written with LF.
const FileSysType kTicketFile = FileSysType(FST_TEXT | FST_L_LFCRLF);
const FileSysType kTicketOut = FST_TEXT;

bool BeginsWithMarker(const char *p, const char *end)
{
    const char *markers[] = { Ticket::TrustedMarker, Ticket::ReplacementMarker,
        Ticket::AnyUserMarker };
    for (const char *m : markers)
        if ((size_t)(end - p) >= strlen(m) && !memcmp(p, m, strlen(m))) return true;
    return false;
}

bool IsAnyUser(const StrPtr &user) { return !strcmp(user.Text(), Ticket::AnyUserMarker); }

}  // namespace

// ------------------------------------------------------------ TicketTable

TicketTable::TicketTable() : items(new VarArray) {}

TicketTable::~TicketTable()
{
    for (int i = 0; i < items->Count(); ++i) delete (TicketItem *)items->Get(i);
    delete items;
}

int TicketTable::Count() const { return items->Count(); }

TicketItem *TicketTable::Get(int i) const { return (TicketItem *)items->Get(i); }

bool TicketTable::ParseLine(const StrPtr &line, StrRef &port, StrRef &user, StrRef &value)
{
    const char *s = line.Text();
    const char *end = s + line.Length();
    const char *eq = (const char *)memchr(s, '=', line.Length());
    if (!eq) return false;
    const char *rest = eq + 1;

    // Trust entries carry fingerprints full of ':' behind a marker: split
    // those at the first ':'.  Otherwise at the last, so that a user name
    // may hold ':' itself.
    const char *colon = nullptr;
    if (BeginsWithMarker(rest, end)) {
        colon = (const char *)memchr(rest, ':', end - rest);
    } else {
        for (const char *p = end; p > rest; --p)
            if (p[-1] == ':') {
                colon = p - 1;
                break;
            }
    }
    if (!colon) return false;

    port.Set(s, (p4size_t)(eq - s));
    user.Set(rest, (p4size_t)(colon - rest));
    value.Set(colon + 1, (p4size_t)(end - colon - 1));
    return true;
}

TicketItem *TicketTable::GetItem(const StrPtr &port, const StrPtr &user)
{
    for (int i = 0; i < items->Count(); ++i) {
        TicketItem *t = Get(i);
        if (StrPtr::CCompare(t->port.Text(), port.Text())) continue;
        if (!StrPtr::SCompare(t->user.Text(), user.Text()) || IsAnyUser(t->user) || IsAnyUser(user))
            return t;
    }
    return nullptr;
}

void TicketTable::AddItem(const StrPtr &port, const StrPtr &user, const StrPtr &value)
{
    TicketItem *t = new TicketItem;
    t->port.Set(port);
    t->user.Set(user);
    t->ticket.Set(value);
    t->deleted = 0;
    items->Put(t);
}

void TicketTable::PutItem(const StrPtr &port, const StrPtr &user, const StrPtr &value)
{
    if (TicketItem *t = GetItem(port, user)) {
        t->user.Set(user);
        t->ticket.Set(value);
        return;
    }
    AddItem(port, user, value);
}

void TicketTable::DeleteItem(const StrPtr &port, const StrPtr &user)
{
    if (TicketItem *t = GetItem(port, user)) t->deleted = 1;
}

// ------------------------------------------------------------------ Ticket

Ticket::Ticket(const StrPtr *p) : ticketTab(nullptr), ticketFile(nullptr), path(p), used(0) {}

Ticket::~Ticket()
{
    delete ticketTab;
    delete ticketFile;
}

bool Ticket::Init()
{
    if (used) return false;
    used = 1;
    ticketTab = new TicketTable;
    if (!path || !path->Length()) return false;
    ticketFile = FileSys::Create(kTicketFile);
    ticketFile->Set(*path);
    if (ticketFile->Stat() & FSS_DIRECTORY) {
        delete ticketFile;
        ticketFile = nullptr;
        return false;
    }
    return true;
}

void Ticket::PortKey(const StrPtr &port, StrBuf &key)
{
    if (strchr(port.Text(), ':'))
        key.Set(port);
    else
        key << "localhost:" << port;
}

bool Ticket::LineCarries(const StrPtr &port, const StrPtr &user, const StrPtr &value)
{
    for (const StrPtr *s : { &port, &user, &value })
        if (memchr(s->Text(), '\n', s->Length()) || memchr(s->Text(), '\r', s->Length()) ||
            memchr(s->Text(), 0, s->Length()))
            return false;

    StrBuf line;
    line << port << "=" << user << ":" << value;
    StrRef p, u, v;
    return TicketTable::ParseLine(line, p, u, v) && p.Length() == port.Length() &&
           u.Length() == user.Length() && v.Length() == value.Length();
}

void Ticket::ReadTicketFile(Error *e)
{
    // A missing file holds no entries; one that is not a regular file (a
    // FIFO, a device) is never waited on: reading fails, and so does an
    // update, which would replace it.
    if (OpenSettingsFile(ticketFile, e) != SETTINGS_OPEN) return;
    StrBuf line;
    StrRef p, u, v;
    while (ReadWholeLine(ticketFile, line, e))
        if (TicketTable::ParseLine(line, p, u, v)) ticketTab->AddItem(p, u, v);
    Error ce;
    ticketFile->Close(&ce);
}

bool Ticket::Load()
{
    if (!Init()) return false;
    Error e;
    ReadTicketFile(&e);
    return !e.Test();
}

char *Ticket::GetTicket(StrPtr &port, StrPtr &user)
{
    if (!Load()) return nullptr;
    StrBuf key;
    PortKey(port, key);
    TicketItem *t = ticketTab->GetItem(key, user);
    return t ? t->ticket.Text() : nullptr;
}

void Ticket::ListUser(const StrPtr &user, StrBuf &out)
{
    if (!Load()) return;
    for (int i = 0; i < ticketTab->Count(); ++i) {
        TicketItem *t = ticketTab->Get(i);
        if (t->user.Length() == user.Length() &&
            !memcmp(t->user.Text(), user.Text(), user.Length()))
            out << t->port << " " << t->ticket << "\n";
    }
}

void Ticket::List(StrBuf &out)
{
    if (!Load()) return;
    for (int i = 0; i < ticketTab->Count(); ++i) {
        TicketItem *t = ticketTab->Get(i);
        out << t->port << " (" << t->user << ") " << t->ticket << "\n";
    }
}

void Ticket::UpdateTicket(const StrPtr &port, StrPtr &user, StrPtr &value, int remove, Error *e)
{
    if (!Init()) return;

    StrBuf key;
    PortKey(port, key);

    // One entry per line: what would add a line or read back differently
    // (a line break in a server's ticket, '=' in a port, ...) is refused
    // before anything is touched.
    const char *bad = nullptr;
    if (!LineCarries(key, StrRef("u"), StrRef("v")))
        bad = "port";
    else if (!LineCarries(key, user, StrRef("v")))
        bad = "user";
    else if (!remove && !LineCarries(key, user, value))
        bad = "ticket";
    if (bad) {
        e->Set(MsgSupp::CantStoreInLine) << bad << *path;
        return;
    }

    FileSys *lock = FileSys::CreateLock(ticketFile, e);
    if (!lock) return;

    ReadTicketFile(e);
    if (!e->Test()) {
        if (remove)
            ticketTab->DeleteItem(key, user);
        else
            ticketTab->PutItem(key, user, value);
        WriteTicketFile(e);
    }
    delete lock;
}

void Ticket::WriteTicketFile(Error *e)
{
    // A path that is a link, or leads through links, is written where the
    // links lead: the temporary beside that file and renamed over it, so
    // the links stay as they are.  The lock stays on the path as given.
    StrBuf real;
    if (!FollowLinks(*path, real, e)) return;
    FileSys *target = FileSys::Create(kTicketFile);
    target->Set(real);

    FileSys *tmp = FileSys::Create(kTicketOut);
    tmp->MakeLocalTemp(real.Text());
    tmp->SetDeleteOnClose();
    // Closed owner read-only, so it is never open to others, neither now
    // nor once renamed into place.
    tmp->Perms(FPM_ROO);
    tmp->Open(FOM_WRITE, e);

    StrBuf line;
    for (int i = 0; !e->Test() && i < ticketTab->Count(); ++i) {
        TicketItem *t = ticketTab->Get(i);
        if (t->deleted) continue;
        line.Clear();
        line << t->port << "=" << t->user << ":" << t->ticket << "\n";
        tmp->Write(line, e);
    }

    if (e->Test()) {
        Error ce;
        tmp->Close(&ce);
    } else {
        tmp->Close(e);
    }
    if (!e->Test()) tmp->Rename(target, e);
    if (!e->Test()) target->Chmod(FPM_ROO, e);
    delete tmp;
    delete target;
}
