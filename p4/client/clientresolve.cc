// The resolve services.

#include "p4/client/clientresolve.h"

#include <memory>

#include "p4/client/client.h"
#include "p4/client/clientmerge.h"
#include "p4/client/clientresolvea.h"
#include "p4/client/clientservice.h"
#include "p4/client/clientuser.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgos.h"
#include "p4/msgs/msgsupp.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"

namespace {

// How often an interactive resolve is asked again after the chosen file
// could not be moved into place.
enum { SelectRounds = 3 };

// Returns the type named by the first non-null of a, b, c, d, in that order; when all four are
// null, null is what is passed to LookupType.
FileSysType TypeOf(StrPtr *a, StrPtr *b, StrPtr *c, StrPtr *d)
{
    StrPtr *t = a ? a : b ? b : c ? c : d;
    return LookupType(t);
}

// Marking the merge as failed is what makes later writes on the same handle stop at their IsError
// check, so one failure drops the rest of that file's data.
void Fail(Client *client, ClientMerge *m, Error *e)
{
    m->SetError();
    client->OutputError(e);
}

// The merge under the handle, or null.  A merge that is gone (closed) is
// reported on its handle; a name that never held one is passed over, as
// its open already said why.
ClientMerge *FindMerge(Client *client, const StrPtr *handle)
{
    Error fe;
    ClientMerge *m = FindHandle<ClientMerge>(client->handles, handle, &fe);
    // Only a Deleted lookup failure is reported; any other failure returns null silently.
    if (!m && fe.CheckId(MsgOs::Deleted)) client->OutputError(&fe);
    return m;
}

}  // namespace

void clientOpenMerge(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    StrPtr *func = client->GetVar(P4Tag::v_func, e);
    // The handle and the function name are required; a missing one sets e and nothing is opened.
    if (e->Test()) return;

    // The path is checked (and confined) as every path the server names;
    // the merge acts where the check walked to.
    std::unique_ptr<FileSys> check(ClientSvc::File(client, e));
    if (!check) {
        // A fatal error is left in e for the caller; a non-fatal one is shown here, and then the
        // open is abandoned.
        if (e->Test() && !e->IsFatal()) client->OutputError(e);
        return;
    }

    client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *t1 = client->GetVar(P4Tag::v_type);
    StrPtr *t2 = client->GetVar(P4Tag::v_type2);
    StrPtr *t3 = client->GetVar(P4Tag::v_type3);
    StrPtr *t4 = client->GetVar(P4Tag::v_type4);
    StrPtr *showAll = client->GetVar(P4Tag::v_showAll);
    StrPtr *diffFlags = client->GetVar(P4Tag::v_diffFlags);
    StrPtr *noBase = client->GetVar(P4Tag::v_noBase);
    StrPtr *digest = client->GetVar(P4Tag::v_digest);
    StrPtr *theirTime = client->GetVar(P4Tag::v_theirTime);
    if (e->Test()) return;

    // Each type falls back to an earlier one when its own tag is absent: with only type and type2
    // sent, theirType comes from type2 and baseType from type.
    FileSysType type = TypeOf(t1, nullptr, nullptr, nullptr);
    FileSysType resType = TypeOf(t2, t1, nullptr, nullptr);
    FileSysType theirType = TypeOf(t3, t2, t1, nullptr);
    FileSysType baseType = TypeOf(t4, t1, nullptr, nullptr);

    // The OpenMerge2 function always makes a binary merge; otherwise the mere presence of noBase
    // picks a two-way merge over a three-way one.
    MergeType mt = *func == P4Tag::c_OpenMerge2 ? CMT_BINARY : noBase ? CMT_2WAY : CMT_3WAY;
    ClientMerge *m = ClientMerge::Create(client->GetUi(), type, resType, theirType, baseType, mt);

    if (showAll) m->SetShowAll();
    if (diffFlags) m->SetDiffFlags(diffFlags);
    // The digest is kept only when the server's protocol level is above 15; a copy failure sets e,
    // which later stops OpenNamed and ends in Fail.
    if (digest && client->protocolServer > 15) m->CopyDigest(digest, e);
    if (theirTime) m->SetTheirModTime(theirTime);

    Error ie;
    client->handles.Install(handle, m, &ie);
    // If the handle cannot be installed, the merge is deleted and the error in ie is not reported.
    if (ie.Test()) {
        delete m;
        return;
    }

    // Files of the unicode type take their three display names from the client's own variables;
    // all others take them from transfname.
    StrDict *names = (type & FST_MASK) == FST_UNICODE ? static_cast<StrDict *>(client)
                                                      : client->transfname;
    m->SetNames(names->GetVar(P4Tag::v_baseName), names->GetVar(P4Tag::v_theirName),
        names->GetVar(P4Tag::v_yourName));

    if (!e->Test())
        m->OpenNamed(check.get(), e, ClientSvc::XCharset(client, FromServer),
            client->ContentCharset());
    // The merge stays installed under its handle, but marked as failed, so the later write and
    // close calls on it see IsError.
    if (e->Test()) Fail(client, m, e);
}

void clientWriteMerge(Client *client, Error *e)
{
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    StrPtr *data = client->GetVar(P4Tag::v_data, e);
    StrPtr *bits = client->GetVar(P4Tag::v_bits);
    if (e->Test()) return;
    ClientMerge *m = FindMerge(client, handle);
    // A missing or already failed merge drops this chunk without a further error.
    if (!m || m->IsError()) return;
    m->Write(data, bits, e);
    if (e->Test()) Fail(client, m, e);
}

void clientCloseMerge(Client *client, Error *e)
{
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    StrPtr *confirm = client->GetVar(P4Tag::v_mergeConfirm);
    StrPtr *decline = client->GetVar(P4Tag::v_mergeDecline);
    StrPtr *perms = client->GetVar(P4Tag::v_mergePerms);
    StrPtr *mergeAuto = client->GetVar(P4Tag::v_mergeAuto);
    if (e->Test()) return;
    ClientMerge *m = FindMerge(client, handle);
    // From here on, the merge found under the handle is deleted before return on every path.
    if (!m) return;

    m->Close(e);
    // A close failure leaves its error in e; it ends in a decline and is reported after the reply.
    if (e->Test()) m->SetError();

    // The result goes into place in this call, a call after the open: its
    // target (an Apple pair's header too) is checked again as it stands
    // now (the folders on its way, the protected files as their settings
    // name them now), and acted on where this check walked to.
    if (!m->IsError() && confirm) {
        FileSys *yours = m->GetYourFile();
        // What goes into place may be of another type than yours: an
        // Apple pair brings its header beside it.
        bool apple = false;
        // Null files are skipped; any one of the three carrying the Apple bit requires the header
        // check too.
        for (FileSys *put : { m->GetTheirFile(), m->GetResultFile(), m->GetBaseFile() })
            apple = apple || (put && (put->GetType() & FST_M_APPLE));
        if (yours && (ClientSvc::CheckPath(client, *yours->Path(), yours) ||
                         (apple && ClientSvc::CheckHeader(client, *yours->Path())))) {
            // A true result from either check rejects the target; the merge is marked failed, so
            // the reply becomes decline.
            e->Set(MsgClient::NotUnderPath) << *yours->Path() << client->GetClientPath();
            m->SetError();
        }
    }

    // With no error and no confirm reply to send, nothing is confirmed.
    StrPtr *reply = nullptr;
    if (m->IsError()) {
        reply = decline;
    } else if (confirm) {
        for (int round = 0;; ++round) {
            reply = confirm;
            // The file is made writable before the resolve, and set to the sent permissions only
            // after Select succeeds.
            if (perms) m->Chmod("rw", e);

            bool interactive = false;
            MergeStatus status;
            // Only the values safe, force and auto resolve without asking; any other or absent
            // value asks the user, and with no user interface the result is quit.
            if (mergeAuto && *mergeAuto == "safe")
                status = m->AutoResolve(CMF_SAFE);
            else if (mergeAuto && *mergeAuto == "force")
                status = m->AutoResolve(CMF_FORCE);
            else if (mergeAuto && *mergeAuto == "auto")
                status = m->AutoResolve(CMF_AUTO);
            else {
                interactive = true;
                ClientUser *ui = client->GetUi();
                status = ui ? static_cast<MergeStatus>(ui->Resolve(m, e)) : CMS_QUIT;
            }

            // Servers at protocol level 10 or below are told "merged" for an edit.
            if (status == CMS_EDIT && client->protocolServer <= 10) status = CMS_MERGED;

            const StrPtr *digest = nullptr;
            switch (status) {
            case CMS_MERGED:
                digest = m->GetMergeDigest();
                client->SetVar(P4Tag::v_mergeHow, "merged");
                break;
            case CMS_EDIT: client->SetVar(P4Tag::v_mergeHow, "edit"); break;
            case CMS_THEIRS:
                digest = m->GetTheirDigest();
                client->SetVar(P4Tag::v_mergeHow, "theirs");
                // For example, 0 yours chunks, 0 conflicts and 2 theirs chunks give "theirs"; any
                // yours or conflict chunk gives "yes"; no chunks at all give "no".
                client->SetVar(P4Tag::v_force, m->GetYourChunks() > 0 || m->GetConflictChunks() > 0
                                                   ? "yes"
                                               : m->GetTheirChunks() > 0 ? "theirs"
                                                                         : "no");
                break;
            case CMS_YOURS:
                digest = m->GetYourDigest();
                client->SetVar(P4Tag::v_mergeHow, "yours");
                break;
            case CMS_QUIT:
            // Quit and skip still go on to Select below, but the reply is the decline tag.
            case CMS_SKIP: reply = decline; break;
            }
            if (digest) client->SetVar(P4Tag::v_digest, digest);

            bool permsFailed = false;
            if (!e->Test()) {
                m->Select(status, e);
                if (!e->Test() && perms) {
                    m->Chmod(perms->Text(), e);
                    // This records whether the error came from the final permission change, which
                    // stops any retry.
                    permsFailed = e->Test();
                }
            }

            if (!e->Test()) break;
            // With SelectRounds at 3, rounds 0, 1 and 2 give an interactive resolve up to three
            // tries; each retry drops the reported mergeHow and shows the error before asking
            // again.
            if (interactive && reply != decline && !permsFailed && round + 1 < SelectRounds) {
                client->RemoveVar(P4Tag::v_mergeHow);
                client->OutputError(e);
                continue;
            }
            // An automatic resolve, a failed permission change, or an
            // interactive one that kept failing: the file is declined.
            reply = decline;
            break;
        }
    }

    // Exactly one reply is sent per close, unless neither the error path nor confirm chose one.
    if (reply) client->Confirm(reply);

    if (e->Test()) {
        m->SetError();
        client->OutputError(e);
    }
    // Any remaining error is reported with the merge marked failed before it is freed.
    delete m;
}

namespace {

// Pairs a tag name with the ClientResolveA setter that receives that tag's unmarshalled message.
struct ActionVar {
    const char *name;
    void (ClientResolveA::*set)(const Error &);
};

const ActionVar actionVars[] = {
    { P4Tag::v_rActionMerge, &ClientResolveA::SetMergeAction },
    { P4Tag::v_rActionTheirs, &ClientResolveA::SetTheirAction },
    { P4Tag::v_rActionYours, &ClientResolveA::SetYoursAction },
    { P4Tag::v_rActionType, &ClientResolveA::SetType },
    { P4Tag::v_rOptAuto, &ClientResolveA::SetAutoOpt },
    { P4Tag::v_rOptHelp, &ClientResolveA::SetHelpOpt },
    { P4Tag::v_rOptMerge, &ClientResolveA::SetMergeOpt },
    { P4Tag::v_rOptSkip, &ClientResolveA::SetSkipOpt },
    { P4Tag::v_rOptTheirs, &ClientResolveA::SetTheirOpt },
    { P4Tag::v_rOptYours, &ClientResolveA::SetYoursOpt },
    { P4Tag::v_rPromptMerge, &ClientResolveA::SetMergePrompt },
    { P4Tag::v_rPromptTheirs, &ClientResolveA::SetTheirPrompt },
    { P4Tag::v_rPromptYours, &ClientResolveA::SetYoursPrompt },
    { P4Tag::v_rPromptType, &ClientResolveA::SetTypePrompt },
    { P4Tag::v_rUserError, &ClientResolveA::SetUsageError },
    { P4Tag::v_rUserHelp, &ClientResolveA::SetHelp },
    { P4Tag::v_rUserPrompt, &ClientResolveA::SetPrompt },
};

}  // namespace

void clientActionResolve(Client *client, Error *e)
{
    // The action type and auto result are required; autoResult is dereferenced below without a
    // null test.
    client->GetVar(P4Tag::v_rActionType, e);
    StrPtr *autoResult = client->GetVar(P4Tag::v_rAutoResult, e);
    StrPtr *preview = client->GetVar(P4Tag::v_preview);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm);
    StrPtr *decline = client->GetVar(P4Tag::v_decline);
    // Both reply tags are needed unless this is only a preview.
    if (!e->Test() && !preview && (!confirm || !decline))
        e->Set(MsgSupp::NoParm) << "confirm/decline";
    if (e->Test()) {
        client->OutputError(e);
        return;
    }

    ClientUser *ui = client->GetUi();
    ClientResolveA r(ui);
    // Each tag present in the request is unmarshalled into an Error and handed to its setter;
    // absent tags leave the setter uncalled.
    for (const ActionVar &v : actionVars) {
        StrPtr *packed = client->GetVar(v.name);
        if (!packed) continue;
        Error m;
        m.UnMarshall2(*packed);
        (r.*v.set)(m);
    }
    // An auto result matching none of the three option tags defaults to skip.
    r.SetAuto(*autoResult == P4Tag::v_rOptTheirs  ? CMS_THEIRS
              : *autoResult == P4Tag::v_rOptMerge ? CMS_MERGED
              : *autoResult == P4Tag::v_rOptYours ? CMS_YOURS
                                                  : CMS_SKIP);

    MergeStatus status = CMS_QUIT;
    if (ui) {
        status = static_cast<MergeStatus>(ui->Resolve(&r, preview != nullptr, e));
        // A failure in the user's resolve is shown as a message, cleared, and treated as quit, so
        // the server still gets a decline.
        if (e->Test()) {
            ui->Message(e);
            e->Clear();
            status = CMS_QUIT;
        }
    }
    // A preview sends no reply and no result.
    if (preview) return;

    StrPtr *reply = confirm;
    const char *chosen = P4Tag::v_rOptSkip;
    switch (status) {
    case CMS_MERGED: chosen = P4Tag::v_rOptMerge; break;
    case CMS_THEIRS: chosen = P4Tag::v_rOptTheirs; break;
    case CMS_YOURS: chosen = P4Tag::v_rOptYours; break;
    // Quit, skip and edit all decline and report the skip option as the user's result.
    default: reply = decline; break;
    }
    client->SetVar(P4Tag::v_rUserResult, chosen);
    client->Confirm(reply);
}
