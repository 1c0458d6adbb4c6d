// The resolve of an action rather than of content (a file's type, a move,
// a branch, a deletion): the server sends the whole dialogue as messages;
// this object shows them, asks the user and tells which option was
// chosen.

#ifndef VARNEL_P4_CLIENT_CLIENTRESOLVEA_H
#define VARNEL_P4_CLIENT_CLIENTRESOLVEA_H

#include "p4/client/clientmerge.h"
#include "p4/support/error.h"

class ClientUser;

class ClientResolveA {
public:
    explicit ClientResolveA(ClientUser *u) : ui(u), suggest(CMS_SKIP) {}

    // The suggestion at the given strength; a choice whose action the
    // server did not describe is never taken (skip instead).
    MergeStatus AutoResolve(MergeForce force) const;
    // Shows the descriptions and asks until an option is chosen; with
    // preview set only shows them.  Answers that choose nothing end the
    // dialogue with CMS_SKIP after a few rounds.
    MergeStatus Resolve(int preview, Error *e);

    const Error &GetType() const { return type; }
    const Error &GetMergeAction() const { return mergeA; }
    const Error &GetYoursAction() const { return yoursA; }
    const Error &GetTheirAction() const { return theirA; }
    const Error &GetMergePrompt() const { return mergeP; }
    const Error &GetYoursPrompt() const { return yoursP; }
    const Error &GetTheirPrompt() const { return theirP; }
    const Error &GetMergeOpt() const { return mergeO; }
    const Error &GetYoursOpt() const { return yoursO; }
    const Error &GetTheirOpt() const { return theirO; }
    const Error &GetSkipOpt() const { return skipO; }
    const Error &GetHelpOpt() const { return helpO; }
    const Error &GetAutoOpt() const { return autoO; }
    const Error &GetPrompt() const { return prompt; }
    const Error &GetTypePrompt() const { return typeP; }
    const Error &GetUsageError() const { return error; }
    const Error &GetHelp() const { return help; }

    void SetType(const Error &m) { type = m; }
    void SetMergeAction(const Error &m) { mergeA = m; }
    void SetYoursAction(const Error &m) { yoursA = m; }
    void SetTheirAction(const Error &m) { theirA = m; }
    void SetMergePrompt(const Error &m) { mergeP = m; }
    void SetYoursPrompt(const Error &m) { yoursP = m; }
    void SetTheirPrompt(const Error &m) { theirP = m; }
    void SetMergeOpt(const Error &m) { mergeO = m; }
    void SetYoursOpt(const Error &m) { yoursO = m; }
    void SetTheirOpt(const Error &m) { theirO = m; }
    void SetHelpOpt(const Error &m) { helpO = m; }
    void SetSkipOpt(const Error &m) { skipO = m; }
    void SetAutoOpt(const Error &m) { autoO = m; }
    void SetTypePrompt(const Error &m) { typeP = m; }
    void SetPrompt(const Error &m) { prompt = m; }
    void SetHelp(const Error &m) { help = m; }
    void SetUsageError(const Error &m) { error = m; }
    void SetAuto(MergeStatus s) { suggest = s; }

private:
    ClientUser *ui;
    Error mergeA, yoursA, theirA;
    Error mergeP, yoursP, theirP;
    Error mergeO, yoursO, theirO, helpO, skipO, autoO;
    Error type, typeP, help, prompt, error;
    MergeStatus suggest;
};

#endif
