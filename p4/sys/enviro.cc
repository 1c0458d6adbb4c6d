// The settings store.
//
// A value is resolved once: the first lookup of a name takes it from the
// environment (unless a file already set it) and expands "$home" in it;
// later lookups are served from the table.  Files set items directly with
// their source; within one source the first value read wins, so the
// nearest config file beats the ones above it.

#include "p4/sys/enviro.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "p4/msgs/msgsupp.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/strarray.h"
#include "p4/support/strops.h"
#include "p4/support/vararray.h"
#include "p4/sys/filesys.h"
#include "p4/sys/linkpath.h"
#include "p4/sys/pathsys.h"
#include "p4/sys/readlines.h"

Enviro enviro;

const StrPtr *Enviro::sServiceNameStrP = nullptr;

namespace {

const char *const envVars[] = { "P4ALIASES", "P4AUDIT", "P4AUTH", "P4BROKEROPTIONS", "P4CHANGE",
    "P4CHARSET", "P4CLIENT", "P4CLIENTPATH", "P4COMMANDCHARSET", "P4CONFIG", "P4DEBUG",
    "P4DESCRIPTION", "P4DIFF", "P4DIFFUNICODE", "P4EDITOR", "P4ENVIRO", "P4FTPCHANGE", "P4FTPDEBUG",
    "P4FTPLOG", "P4FTPOPTIONS", "P4FTPPORT", "P4FTPPREFIX", "P4FTPSYSLOG", "P4FTPTEMPLATE",
    "P4HOST", "P4IGNORE", "P4INITROOT", "P4JOURNAL", "P4LANGUAGE", "P4LOG", "P4LOGINSSO", "P4MERGE",
    "P4MERGEUNICODE", "P4NAME", "P4PAGER", "P4PASSWD", "P4PCACHE", "P4PFSIZE", "P4POPTIONS",
    "P4PORT", "P4ROOT", "P4SSLDIR", "P4TARGET", "P4TICKETS", "P4TRUST", "P4USER", "P4WEBPORT",
    "P4WEBSERVICEFLAGS", "P4WEBVIEWER", "P4ZEROSYNC", nullptr };
const int kKnownVars = 50;

// Text files of settings: lines end at LF, a CR before it is dropped.
// They are written with LF line ends.
const FileSysType kSettingsFile = FileSysType(FST_TEXT | FST_L_CRLF);
const FileSysType kSettingsOut = FST_TEXT;

// Every occurrence of `marker` in `value` replaced by `with`.
void ReplaceAll(StrBuf &value, const char *marker, const StrPtr &with)
{
    if (!strstr(value.Text(), marker)) return;
    StrBuf out;
    StrOps::Replace(out, value, StrRef(marker), with);
    value.Set(out);
}

}  // namespace

// ------------------------------------------------------------ EnviroTable

EnviroTable::EnviroTable() : items(new VarArray) {}

EnviroTable::~EnviroTable()
{
    for (int i = 0; i < items->Count(); ++i) delete (EnviroItem *)items->Get(i);
    delete items;
}

EnviroItem *EnviroTable::GetItem(const StrPtr &var)
{
    for (int i = 0; i < items->Count(); ++i) {
        EnviroItem *a = (EnviroItem *)items->Get(i);
        if (!StrPtr::SCompare(a->var.Text(), var.Text())) return a;
    }
    return nullptr;
}

EnviroItem *EnviroTable::PutItem(const StrPtr &var)
{
    if (EnviroItem *a = GetItem(var)) return a;
    EnviroItem *a = new EnviroItem;
    a->var.Set(var);
    a->type = Enviro::NEW;
    a->checked = 0;
    items->Put(a);
    return a;
}

void EnviroTable::RemoveType(Enviro::ItemType t)
{
    int kept = 0;
    for (int i = 0; i < items->Count(); ++i) {
        EnviroItem *a = (EnviroItem *)items->Get(i);
        if (a->type >= t)
            delete a;
        else
            items->ElemTab()[kept++] = a;
    }
    items->SetCount(kept);
}

// ------------------------------------------------------------------ Enviro

Enviro::Enviro() : symbolTab(nullptr), configFound(0), configFiles(new StrArray), enviroFileSet(0)
{
}

Enviro::~Enviro()
{
    delete symbolTab;
    delete configFiles;
}

void Enviro::Setup()
{
    if (symbolTab) return;
    symbolTab = new EnviroTable;
    LoadEnviro(0);
}

// One trailing slash or backslash off a home directory.
static void DropEndSeparator(StrBuf &home)
{
    int l = (int)home.Length();
    if (l && (home[l - 1] == '/' || home[l - 1] == '\\')) {
        home.SetLength(l - 1);
        home.Terminate();
    }
}

bool Enviro::EnviroPath(StrBuf &path)
{
    if (sServiceNameStrP) return false;
    if (!enviroFile.Length()) {
        // Finding the file builds no table: without one, HOME can only come
        // from the environment (the enviro file is found through it), so it
        // is read there; with a table, GetHome answers from it.
        StrBuf p;
        const char *env = getenv("P4ENVIRO");
        if (env && *env) {
            p.Set(env);
        } else {
            StrBuf home;
            if (symbolTab) {
                GetHome(home);
            } else {
                if (const char *h = getenv("HOME")) home.Set(h);
                DropEndSeparator(home);
            }
            if (!home.Length()) return false;
            p << home << "/.p4enviro";
        }
        enviroFile.Set(p);
    }
    path.Set(enviroFile);
    return true;
}

EnviroItem *Enviro::GetItem(const char *name)
{
    Setup();
    EnviroItem *a = symbolTab->PutItem(StrRef(name));

    if (a->type == NEW) {
        // Of the platform sources (service, environment, user, system)
        // only the environment exists here.
        const char *v = getenv(name);
        if (v) {
            a->value.Set(v);
            a->type = ENV;
        } else {
            a->type = UNSET;
            return a;
        }
    }

    if (!a->checked) {
        a->checked = 1;
        if (strcmp(name, "HOME") && strcmp(name, "USERPROFILE")) {
            StrBuf home;
            GetHome(home);
            ReplaceAll(a->value, "$home", home);
        }
    }
    return a;
}

char *Enviro::Get(const char *name)
{
    EnviroItem *a = GetItem(name);
    return a->value.Length() ? a->value.Text() : nullptr;
}

Enviro::ItemType Enviro::GetType(const char *name) { return GetItem(name)->type; }

int Enviro::FromRegistry(const char *name)
{
    ItemType t = GetType(name);
    return t == SVC || t == USER || t == SYS;
}

int Enviro::GetHome(StrBuf &home)
{
    if (const char *h = Get("HOME")) home.Set(h);
    DropEndSeparator(home);
    return home.Length() != 0;
}

int Enviro::IsKnown(const char *name)
{
    for (int i = 0; envVars[i]; ++i)
        if (!StrPtr::SCompare(envVars[i], name)) return 1;
    size_t l = strlen(name);
    const char *tail = "_CHARSET";
    return !strncmp(name, "P4_", 3) && l >= 3 + strlen(tail) &&
           !strcmp(name + l - strlen(tail), tail);
}

int Enviro::HasVariable(int i) { return i >= 0 && i < kKnownVars; }

void Enviro::GetVarName(int i, StrBuf &out)
{
    if (HasVariable(i)) out.Set(envVars[i]);
}

void Enviro::GetVarValue(int i, StrBuf &out)
{
    if (!HasVariable(i)) return;
    const char *v = Get(envVars[i]);
    out.Set(v ? v : "");
}

void Enviro::Format(const char *name, StrBuf *out, int quiet)
{
    out->Clear();
    out->Terminate();
    EnviroItem *a = GetItem(name);
    if (a->type == UPDATE || a->type == UNSET || a->type == NEW) return;

    *out << a->var << "=" << a->value;
    if (quiet) return;

    switch (a->type) {
    case CONFIG: *out << " (config '" << a->origin << "')"; break;
    case ENVIRO: *out << " (enviro)"; break;
    case SVC: *out << " (set -S)"; break;
    case USER: *out << " (set)"; break;
    case SYS: *out << " (set -s)"; break;
    default: break;
    }

    if (!StrPtr::SCompare(name, "P4CONFIG")) {
        if (configFiles->Count()) {
            *out << " (config '";
            for (int i = 0; i < configFiles->Count(); ++i) {
                if (i) *out << "', '";
                *out << configFiles->Get(i);
            }
            *out << "' )";
        } else {
            *out << " (config '" << GetConfig() << "')";
        }
    }
}

void Enviro::Print(const char *name, int quiet)
{
    StrBuf out;
    Format(name, &out, quiet);
    if (out.Length()) fprintf(stderr, "%s\n", out.Text());
}

void Enviro::List(int quiet)
{
    for (int i = 0; envVars[i]; ++i) Print(envVars[i], quiet);
}

int Enviro::FormatVariable(int i, StrBuf *out)
{
    if (!HasVariable(i)) return 0;
    Format(envVars[i], out, 0);
    return 1;
}

void Enviro::Update(const char *name, const char *value)
{
    EnviroItem *a = GetItem(name);
    a->value.Set(value ? value : "");
    a->type = UPDATE;
    a->origin.Clear();
    a->checked = 1;
}

// ------------------------------------------------------------------ files

void Enviro::ExpandConfigDir(StrBuf &value)
{
    // Only a config file that a walk found has a directory; the
    // "noconfig" placeholder of GetConfig has none, and expanding against
    // its empty parent would make "$configdir/x" the root's "/x".
    if (!configFound || !strstr(value.Text(), "$configdir")) return;
    PathSys *p = PathSys::Create();
    p->Set(configFile);
    p->ToParent();
    StrBuf dir(*p);
    delete p;
    ReplaceAll(value, "$configdir", dir);
}

void Enviro::ReadConfig(FileSys *file, Error *e, int checkSyntax, ItemType source)
{
    StrBuf line;
    while (ReadWholeLine(file, line, e)) {
        line.TruncateBlanks();
        const char *eq = strchr(line.Text(), '=');
        if (!eq) continue;

        p4debug.SetLevel(line.Text());

        StrBuf var;
        var.Set(line.Text(), (p4size_t)(eq - line.Text()));

        if (checkSyntax && var.Text()[0] != '#' && !IsKnown(var.Text()) &&
            !p4tunable.IsKnown(var.Text())) {
            Error se;
            se.Set(MsgSupp::NoSuchVariable) << var;
            StrBuf msg;
            se.Fmt(msg, Error::EF_NEWLINE);
            p4debug.printf("%s", msg.Text());
        }

        EnviroItem *a = GetItem(var.Text());
        if (a->type < source || (a->type == source && a->origin.Length())) continue;

        a->value.Set(eq + 1);
        ExpandConfigDir(a->value);
        a->type = source;
        a->origin.Set(*file->Path());
        a->checked = 0;
    }
}

void Enviro::LoadEnviro(int checkSyntax)
{
    StrBuf path;
    if (!EnviroPath(path)) return;
    FileSys *f = FileSys::Create(kSettingsFile);
    f->Set(path);
    Error e;
    if (OpenSettingsFile(f, &e) == SETTINGS_OPEN) {
        ReadConfig(f, &e, checkSyntax, ENVIRO);
        Error ce;
        f->Close(&ce);
    }
    delete f;
}

void Enviro::Config(const StrPtr &cwd) { LoadConfig(cwd, 0); }

void Enviro::LoadConfig(const StrPtr &cwd, int checkSyntax)
{
    const char *name = Get("P4CONFIG");
    if (!name) return;
    StrBuf configName(name);  // the table is rebuilt below

    Setup();
    symbolTab->RemoveType(CONFIG);
    LoadEnviro(0);
    configFile.Clear();
    configFound = 0;
    configFiles->Clear();

    PathSys *dir = PathSys::Create();
    PathSys *file = PathSys::Create();
    dir->Set(cwd);
    do {
        file->SetLocal(*dir, configName);
        FileSys *f = FileSys::Create(kSettingsFile);
        f->Set(*file);
        Error e;
        if (OpenSettingsFile(f, &e) == SETTINGS_OPEN) {
            configFile.Set(*file);
            configFound = 1;
            configFiles->Put()->Set(*file);
            ReadConfig(f, &e, checkSyntax, CONFIG);
            Error ce;
            f->Close(&ce);
        }
        delete f;
    } while (dir->ToParent());
    delete dir;
    delete file;
}

void Enviro::Reload()
{
    delete symbolTab;
    symbolTab = nullptr;
}

void Enviro::SetEnviroFile(const char *path)
{
    bool change;
    if (path) {
        change = !enviroFileSet || strcmp(enviroFile.Text(), path);
        enviroFile.Set(path);
        enviroFileSet = 1;
    } else {
        change = enviroFileSet;
        enviroFile.Clear();
        enviroFileSet = 0;
    }
    if (change && symbolTab) {
        symbolTab->RemoveType(ENVIRO);
        LoadEnviro(0);
    }
}

const StrPtr *Enviro::GetEnviroFile()
{
    StrBuf path;
    if (!EnviroPath(path)) return nullptr;
    return &enviroFile;
}

const StrPtr &Enviro::GetConfig()
{
    if (!configFile.Length()) configFile.Set("noconfig");
    return configFile;
}

const StrArray *Enviro::GetConfigs() { return configFiles; }

int Enviro::BeServer(const StrPtr *name, int)
{
    sServiceNameStrP = name;
    return 1;
}

const StrPtr *Enviro::GetCachedServerName() { return sServiceNameStrP; }

// ------------------------------------------------------------------ Set

void Enviro::Set(const char *name, const char *value, Error *e)
{
    if (!name || !StrPtr::CCompare(name, "P4PASSWD")) return;

    StrBuf path;
    if (!EnviroPath(path)) {
        e->Set(MsgSupp::NoUnixReg);
        return;
    }
    e->Clear();

    // A line "name=value" must read back as this very setting: no line
    // break anywhere, no '=' in the name, no name that reads as a comment.
    StrRef n(name), v(value ? value : "");
    if (!n.Length() || strpbrk(name, "=\r\n") || name[0] == '#' || strlen(name) != n.Length()) {
        e->Set(MsgSupp::CantStoreInLine) << "setting name" << path;
        e->Set(MsgSupp::NoUnixReg);
        return;
    }
    if (strpbrk(v.Text(), "\r\n")) {
        e->Set(MsgSupp::CantStoreInLine) << "setting value" << path;
        e->Set(MsgSupp::NoUnixReg);
        return;
    }

    bool written = WriteEnviro(path, name, value, e);

    if (symbolTab) {
        EnviroItem *a = GetItem(name);
        if (a->type >= ENVIRO) {
            a->value.Set(v);
            a->type = ENVIRO;
            a->origin.Set(path);
            a->checked = 0;
        }
    }

    if (value && getenv(name)) e->Set(MsgSupp::HidesVar) << name;

    // A warning about the environment does not undo a write that was made.
    if (!written || e->IsError()) e->Set(MsgSupp::NoUnixReg);
}

bool Enviro::WriteEnviro(const StrPtr &path, const char *name, const char *value, Error *e)
{
    StrRef v(value ? value : "");

    // A file kept as a link (perhaps through a chain of links) is written
    // where the links lead: created there, or replaced by a temporary made
    // beside it, so the links stay links.
    StrBuf real;
    if (!FollowLinks(path, real, e)) return false;

    // Create the file only when it is not there at all; any other failure
    // to open it (something that is not a regular file among them) is
    // reported and the file is left as it is.
    FileSys *in = FileSys::Create(kSettingsFile);
    in->Set(path);
    SettingsFileState state = OpenSettingsFile(in, e);
    if (state != SETTINGS_OPEN) delete in;
    if (state == SETTINGS_NOTFILE || state == SETTINGS_FAILED) return false;

    if (state == SETTINGS_ABSENT) {
        FileSys *f = FileSys::Create(FileSysType(kSettingsOut | FST_M_EXCL));
        f->Set(real);
        f->Perms(FPM_RW);
        f->Open(FOM_WRITE, e);
        if (!e->Test()) {
            StrBuf line;
            line << name << "=" << v << "\n";
            f->Write(line, e);
            f->Close(e);
        }
        delete f;
        return !e->Test();
    }
    FileSys *out = FileSys::Create(kSettingsOut);
    out->MakeLocalTemp(real.Text());
    out->SetDeleteOnClose();
    out->Perms(FPM_RW);
    out->Open(FOM_WRITE, e);

    bool changed = false;
    bool matched = false;
    StrBuf line;
    while (!e->Test() && ReadWholeLine(in, line, e)) {
        line.TruncateBlanks();
        const char *eq = strchr(line.Text(), '=');
        if (!matched && eq && line.Text()[0] != '#') {
            StrBuf var;
            var.Set(line.Text(), (p4size_t)(eq - line.Text()));
            if (!StrPtr::SCompare(var.Text(), name)) {
                matched = true;
                changed = true;
                if (v.Length()) {
                    StrBuf nl;
                    nl << name << "=" << v << "\n";
                    out->Write(nl, e);
                }
                continue;
            }
        }
        line << "\n";
        out->Write(line, e);
    }
    if (!e->Test() && !matched && v.Length()) {
        StrBuf nl;
        nl << name << "=" << v << "\n";
        out->Write(nl, e);
        changed = true;
    }

    Error ce;
    in->Close(&ce);
    out->Close(e);
    if (!e->Test() && changed) {
        FileSys *target = FileSys::Create(kSettingsFile);
        target->Set(real);
        out->Rename(target, e);
        delete target;
    }
    delete in;
    delete out;
    return changed && !e->Test();
}
