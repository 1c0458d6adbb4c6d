// The action-resolve dialogue.

#include "p4/client/clientresolvea.h"

#include "p4/client/clientuser.h"

namespace {

// A message counts as sent by the server when its severity is not E_EMPTY; an option, description
// or text the server left out stays empty and is never shown or accepted.
bool Present(const Error &m) { return m.GetSeverity() != E_EMPTY; }

StrBuf Text(const Error &m)
{
    StrBuf t;
    if (Present(m)) m.Fmt(t);
    return t;
}

// Shows the message with one argument, when the server sent it.
void ShowWith(ClientUser *ui, const Error &m, const StrPtr &arg)
{
    if (!Present(m)) return;
    // The argument goes into a copy, so the stored message takes no arguments and each round
    // formats it afresh with exactly one.
    Error shown(m);
    shown << arg;
    ui->Message(&shown);
}

}  // namespace

// Worked cases: CMF_SAFE with a suggestion of CMS_MERGED gives CMS_SKIP, and CMF_FORCE with a
// suggestion of CMS_SKIP gives CMS_MERGED, which still drops to CMS_SKIP when mergeA is empty.
MergeStatus ClientResolveA::AutoResolve(MergeForce force) const
{
    MergeStatus s = CMS_SKIP;
    switch (force) {
    case CMF_AUTO: s = suggest; break;
    case CMF_SAFE: s = suggest == CMS_THEIRS || suggest == CMS_YOURS ? suggest : CMS_SKIP; break;
    case CMF_FORCE: s = suggest == CMS_SKIP ? CMS_MERGED : suggest; break;
    }
    // Never answer with an option the server did not offer.
    if ((s == CMS_MERGED && !Present(mergeA)) || (s == CMS_THEIRS && !Present(theirA)) ||
        (s == CMS_YOURS && !Present(yoursA)))
        s = CMS_SKIP;
    return s;
}

MergeStatus ClientResolveA::Resolve(int preview, Error *e)
{
    // Each option's word is formatted once, and answers are compared with these words as whole
    // strings.
    StrBuf autoW = Text(autoO), skipW = Text(skipO), helpW = Text(helpO);
    StrBuf theirW = Text(theirO), yoursW = Text(yoursO), mergeW = Text(mergeO);
    StrBuf typeText = Text(type);

    // The word of the automatic choice is filled into the prompt and taken as the answer when the
    // user just presses enter.
    MergeStatus autoStat = AutoResolve(CMF_AUTO);
    const StrBuf &suggestW = autoStat == CMS_MERGED   ? mergeW
                             : autoStat == CMS_THEIRS ? theirW
                             : autoStat == CMS_YOURS  ? yoursW
                                                      : skipW;

    // Each round shows the descriptions again; after MergeIdleRounds rounds that choose nothing,
    // the dialogue ends as a skip.
    for (int idle = 0; idle < MergeIdleRounds; ++idle) {
        ShowWith(ui, typeP, typeText);
        ShowWith(ui, theirP, Text(theirA));
        ShowWith(ui, yoursP, Text(yoursA));
        ShowWith(ui, mergeP, Text(mergeA));
        if (preview) return CMS_SKIP;

        Error q(prompt);
        q << suggestW;
        StrBuf question, answer;
        if (Present(prompt)) q.Fmt(question);
        ui->Prompt(question, answer, 0, e);
        // A failing prompt returns CMS_QUIT, not a skip, so the caller can tell the user did not
        // answer.
        if (e->Test()) return CMS_QUIT;
        if (!answer.Length()) answer.Set(suggestW);

        if (answer == skipW) return CMS_SKIP;
        // "auto" is accepted only when the automatic choice is not a skip; an option whose action
        // is missing is likewise not accepted, and the answer falls through to help or the usage
        // error.
        if (answer == autoW && autoStat != CMS_SKIP) return autoStat;
        if (answer == theirW && Present(theirA)) return CMS_THEIRS;
        if (answer == yoursW && Present(yoursA)) return CMS_YOURS;
        if (answer == mergeW && Present(mergeA)) return CMS_MERGED;
        // The help text is shown for the help word or a plain "h"; any other answer gets the usage
        // error with the answer as its argument, and the loop asks again.
        if (answer == helpW || answer == "h")
            ShowWith(ui, help, typeText);
        else
            ShowWith(ui, error, answer);
    }
    return CMS_SKIP;
}
