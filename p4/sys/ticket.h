// Ticket: the tickets file and the trust file.
//
// Both hold one entry per line: port, '=', user, ':', value.  The value is
// a login ticket or, in the trust file, a key fingerprint.  A Ticket reads
// the file for one operation (a lookup, a listing or an update) and is
// then spent: make a fresh one for the next.  Updates rewrite the whole
// file under its lock file, through an owner-only temporary file, and
// leave it owner read-only.  A path that is a symbolic link (or leads
// through links) has the file the links lead to rewritten, the links left
// as they are; the lock file stays beside the path as given.  A path that
// is not a regular file (a FIFO, a device) is never waited on: it holds no
// entries and refuses updates.

#ifndef VARNEL_P4_SYS_TICKET_H
#define VARNEL_P4_SYS_TICKET_H

#include "p4/support/strbuf.h"

class Error;
class FileSys;
class VarArray;

struct TicketItem {
    StrBuf port;
    StrBuf user;
    StrBuf ticket;  // the value
    int deleted;    // left out when the file is written
};

// The entries of a file, in file order.
class TicketTable {
public:
    TicketTable();
    ~TicketTable();
    TicketTable(const TicketTable &) = delete;
    TicketTable &operator=(const TicketTable &) = delete;

    // The first entry of the port (ASCII case ignored) whose user field
    // equals `user`; "******" on either side matches any user.
    TicketItem *GetItem(const StrPtr &port, const StrPtr &user);
    void AddItem(const StrPtr &port, const StrPtr &user, const StrPtr &value);
    // Replaces a matching entry's user and value in place, else appends.
    void PutItem(const StrPtr &port, const StrPtr &user, const StrPtr &value);
    // Marks the first matching entry deleted.
    void DeleteItem(const StrPtr &port, const StrPtr &user);

    int Count() const;
    TicketItem *Get(int i) const;

    // Splits one line into an entry; false for a line the format skips.
    static bool ParseLine(const StrPtr &line, StrRef &port, StrRef &user, StrRef &value);

private:
    VarArray *items;
};

class Ticket {
public:
    // The path is borrowed: it must outlive the Ticket.
    explicit Ticket(const StrPtr *path);
    ~Ticket();
    Ticket(const Ticket &) = delete;
    Ticket &operator=(const Ticket &) = delete;

    // The stored value for the port and user, or null.  A port without
    // ':' is looked up under "localhost:<port>".
    char *GetTicket(StrPtr &port, StrPtr &user);
    // Under the lock: stores (remove 0) or removes (remove 1) the entry
    // and rewrites the file.
    void UpdateTicket(const StrPtr &port, StrPtr &user, StrPtr &value, int remove, Error *e);
    void ReplaceTicket(const StrPtr &port, StrPtr &user, StrPtr &value, Error *e)
    {
        UpdateTicket(port, user, value, 0, e);
    }
    void DeleteTicket(const StrPtr &port, StrPtr &user, Error *e)
    {
        StrRef none("");
        UpdateTicket(port, user, none, 1, e);
    }
    // Appends "port value\n" for every entry whose user field is `user`
    // byte for byte.
    void ListUser(const StrPtr &user, StrBuf &out);
    // Appends "port (user) value\n" for every entry.
    void List(StrBuf &out);

    // The markers of the user field.
    static const char *const TrustedMarker;      // "**++**"
    static const char *const ReplacementMarker;  // "++++++"
    static const char *const AnyUserMarker;      // "******"

    // True when port, user and value read back unchanged from one line.
    static bool LineCarries(const StrPtr &port, const StrPtr &user, const StrPtr &value);

private:
    // First operation only: the table and the file object; false when
    // there is nothing to do.
    bool Init();
    void ReadTicketFile(Error *e);
    // Init and read the file, for the operations that only read; false
    // when there is nothing to answer.
    bool Load();
    void WriteTicketFile(Error *e);
    // The port, or "localhost:" and the port when it has no ':'.
    static void PortKey(const StrPtr &port, StrBuf &key);

    TicketTable *ticketTab;
    FileSys *ticketFile;
    const StrPtr *path;
    int used;
};

#endif
