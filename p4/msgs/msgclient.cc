// Message catalogue MsgClient.  Rows are ordered by sub-code.

#include "p4/msgs/msgclient.h"

// Each row gives ErrorOf the subsystem, a sub-code running 1 to 85 down this table, a severity, a
// generic class and a final number that in every row here equals the count of %name% placeholders
// in the text: 0 here, 4 in MergeMsg3. A new row goes at the end with sub-code 86 and keeps that
// match.
const ErrorId MsgClient::Connect = { ErrorOf(ES_CLIENT, 1, E_FAILED, GEN_COMM, 0),
    "Connect to server failed; check $P4PORT." };
// Only three rows are E_FATAL: this one, UnknownCharset and Memory; all others are E_FAILED or
// E_INFO.
const ErrorId MsgClient::Fatal = { ErrorOf(ES_CLIENT, 2, E_FATAL, GEN_CLIENT, 0),
    "Fatal client error; disconnecting!" };
// GEN_USAGE is given to the flag, alias and clone-path rows, where the input as written is at
// fault; GEN_CLIENT mostly to rows about local files and programs.
const ErrorId MsgClient::BadFlag = { ErrorOf(ES_CLIENT, 3, E_FAILED, GEN_USAGE, 0),
    "Unknown flag.  Try ? for help." };
// One placeholder, %file%, so the final count is 1.
const ErrorId MsgClient::ClobberFile = { ErrorOf(ES_CLIENT, 4, E_FAILED, GEN_CLIENT, 1),
    "Can't clobber writable file %file%" };
const ErrorId MsgClient::MkDir = { ErrorOf(ES_CLIENT, 5, E_FAILED, GEN_CLIENT, 1),
    "can't create directory for %file%" };
const ErrorId MsgClient::Eof = { ErrorOf(ES_CLIENT, 6, E_FAILED, GEN_CLIENT, 0),
    "EOF reading terminal." };
const ErrorId MsgClient::CantEdit = { ErrorOf(ES_CLIENT, 7, E_FAILED, GEN_CLIENT, 1),
    "%type% - can't edit this type of file!" };
const ErrorId MsgClient::NoMerger = { ErrorOf(ES_CLIENT, 8, E_FAILED, GEN_CLIENT, 0),
    "No merge program specified with $P4MERGE or $MERGE." };
// Two placeholders, name and then port, matching the final 2.
const ErrorId MsgClient::ZCResolve = { ErrorOf(ES_CLIENT, 9, E_FAILED, GEN_CLIENT, 2),
    "Zeroconf resolved '%name%' to '%port%'." };
const ErrorId MsgClient::AliasEmptyPattern = { ErrorOf(ES_CLIENT, 10, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' has an empty pattern." };
// Every GEN_NONE row in this table is E_INFO: this one, NoAliasesFound, LoginPrintTicket,
// CloneFetchCounts and CloneStart.
const ErrorId MsgClient::CommandNotAliased = { ErrorOf(ES_CLIENT, 11, E_INFO, GEN_NONE, 1),
    "Command '%command%' is not aliased." };
const ErrorId MsgClient::AliasSyntaxError = { ErrorOf(ES_CLIENT, 12, E_FAILED, GEN_USAGE, 1),
    "Syntax error in alias definition '%alias%'." };
const ErrorId MsgClient::AliasSubstOutput = { ErrorOf(ES_CLIENT, 13, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' redirects output more than once." };
const ErrorId MsgClient::AliasSubstInput = { ErrorOf(ES_CLIENT, 14, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' redirects input more than once." };
// The only alias row with two placeholders: the alias and the argument number it refers to.
const ErrorId MsgClient::AliasSubstArgs = { ErrorOf(ES_CLIENT, 15, E_FAILED, GEN_USAGE, 2),
    "Alias '%alias%' refers to argument %arg% which was not given." };
const ErrorId MsgClient::AliasPartial = { ErrorOf(ES_CLIENT, 16, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' is only partially defined." };
const ErrorId MsgClient::AliasEmptyTransform = { ErrorOf(ES_CLIENT, 17, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' has an empty transformation." };
const ErrorId MsgClient::ResolveManually = { ErrorOf(ES_CLIENT, 18, E_INFO, GEN_CLIENT, 0),
    "Must resolve manually." };
const ErrorId MsgClient::NonTextFileMerge = { ErrorOf(ES_CLIENT, 19, E_INFO, GEN_CLIENT, 0),
    "Non-text file merge." };
// Four counts in the order yours, theirs, both, conflicting; MergeMsg2 below takes the same four
// in the same order.
const ErrorId MsgClient::MergeMsg3 = { ErrorOf(ES_CLIENT, 20, E_INFO, GEN_CLIENT, 4),
    "Diff chunks: %yours% yours + %theirs% theirs + %both% both + %conflicting% conflicting" };
const ErrorId MsgClient::MergeMsg32 = { ErrorOf(ES_CLIENT, 21, E_INFO, GEN_CLIENT, 1),
    "Diff chunks: %chunks% between yours and theirs (no common base)" };
// The prompt ends in a space after the colon so the reply follows on the same line; %mergeDefault%
// fills the bracketed default choice.
const ErrorId MsgClient::MergePrompt = { ErrorOf(ES_CLIENT, 22, E_INFO, GEN_CLIENT, 1),
    "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [%mergeDefault%]: " };
const ErrorId MsgClient::ConfirmMarkers = { ErrorOf(ES_CLIENT, 23, E_INFO, GEN_CLIENT, 0),
    "There are still change markers: confirm accept (y/n)? " };
const ErrorId MsgClient::ConfirmEdit = { ErrorOf(ES_CLIENT, 24, E_INFO, GEN_CLIENT, 0),
    "Use 'ae' to indicate original edits: confirm accept merge (y/n)? " };
const ErrorId MsgClient::Confirm = { ErrorOf(ES_CLIENT, 25, E_INFO, GEN_CLIENT, 0),
    "This overrides your changes: confirm accept (y/n)? " };
// MergePrompt2 and MergePrompt2Edit differ only in the Edit choices; both carry the single
// %mergeDefault% placeholder.
const ErrorId MsgClient::MergePrompt2 = { ErrorOf(ES_CLIENT, 26, E_INFO, GEN_CLIENT, 1),
    "Accept (at/ay) Skip (s) Help (?) [%mergeDefault%]: " };
const ErrorId MsgClient::MergePrompt2Edit = { ErrorOf(ES_CLIENT, 27, E_INFO, GEN_CLIENT, 1),
    "Accept (at/ay) Edit (et/ey) Skip (s) Help (?) [%mergeDefault%]: " };
const ErrorId MsgClient::MergeMsg2 = { ErrorOf(ES_CLIENT, 28, E_INFO, GEN_CLIENT, 4),
    "Non-text diff: %yours% yours + %theirs% theirs + %both% both + %conflicting% conflicting" };
const ErrorId MsgClient::AliasNoTransform = { ErrorOf(ES_CLIENT, 29, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' has no transformation." };
// %type% and %type2% are two separate placeholders; CheckFileAssumeWild adds %modified% after
// them, making its count 4.
const ErrorId MsgClient::CheckFileAssume = { ErrorOf(ES_CLIENT, 30, E_INFO, GEN_CLIENT, 3),
    "%file% - %type%, assuming %type2%." };
const ErrorId MsgClient::CheckFileSubst = { ErrorOf(ES_CLIENT, 31, E_INFO, GEN_CLIENT, 3),
    "%file% - using %type% instead of %type2%" };
const ErrorId MsgClient::CheckFileCant = { ErrorOf(ES_CLIENT, 32, E_INFO, GEN_CLIENT, 2),
    "%file% - %type% file can't be added." };
const ErrorId MsgClient::NoAliasesFound = { ErrorOf(ES_CLIENT, 33, E_INFO, GEN_NONE, 0),
    "No aliases are defined." };
const ErrorId MsgClient::FileExists = { ErrorOf(ES_CLIENT, 34, E_FAILED, GEN_CLIENT, 1),
    "%file% - can't overwrite existing file." };
const ErrorId MsgClient::NoSuchFile = { ErrorOf(ES_CLIENT, 35, E_FAILED, GEN_CLIENT, 1),
    "%file% - file does not exist." };
// The text is the placeholder alone, so the message prints nothing but its one argument.
const ErrorId MsgClient::LoginPrintTicket = { ErrorOf(ES_CLIENT, 36, E_INFO, GEN_NONE, 1),
    "%ticket%" };
// The row spans three lines; its three placeholders are the client file and the client and server
// digests.
const ErrorId MsgClient::DigestMisMatch = {
    ErrorOf(ES_CLIENT, 37, E_FAILED, GEN_CLIENT, 3),
    "%clientFile% corrupted during transfer (or bad on the server) %clientDigest% vs %serverDigest%"
};
const ErrorId MsgClient::NotUnderPath = { ErrorOf(ES_CLIENT, 38, E_FAILED, GEN_CLIENT, 2),
    "File %clientFile% is not inside permitted filesystem path %clientPath%" };
const ErrorId MsgClient::AliasRedirection = { ErrorOf(ES_CLIENT, 39, E_FAILED, GEN_USAGE, 1),
    "Redirection is not allowed in alias '%alias%'." };
const ErrorId MsgClient::FileOpenError = { ErrorOf(ES_CLIENT, 40, E_FAILED, GEN_CLIENT, 0),
    "Error opening file." };
const ErrorId MsgClient::CheckFileAssumeWild = { ErrorOf(ES_CLIENT, 41, E_INFO, GEN_CLIENT, 4),
    "%file% - %type%, assuming %type2% (%modified%)." };
// E_FATAL like Fatal and Memory, with the rejected name as its one argument.
const ErrorId MsgClient::UnknownCharset = { ErrorOf(ES_CLIENT, 42, E_FATAL, GEN_CLIENT, 1),
    "Unknown P4CHARSET %charset%." };
const ErrorId MsgClient::FileKept = { ErrorOf(ES_CLIENT, 43, E_FAILED, GEN_CLIENT, 1),
    "Edited File %file% kept due to errors." };
// Texts close to AliasSubstOutput and AliasSubstInput, but these are distinct rows with their own
// sub-codes 44 and 45.
const ErrorId MsgClient::AliasOutputMultiple = { ErrorOf(ES_CLIENT, 44, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' names more than one output file." };
const ErrorId MsgClient::AliasInputMultiple = { ErrorOf(ES_CLIENT, 45, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' names more than one input file." };
const ErrorId MsgClient::AliasIOSyntax = { ErrorOf(ES_CLIENT, 46, E_FAILED, GEN_USAGE, 1),
    "Bad input/output redirection in alias '%alias%'." };
const ErrorId MsgClient::AliasArgSyntax = { ErrorOf(ES_CLIENT, 47, E_FAILED, GEN_USAGE, 1),
    "Bad argument reference in alias '%alias%'." };
const ErrorId MsgClient::AliasMissingCommand = { ErrorOf(ES_CLIENT, 48, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' has no command." };
const ErrorId MsgClient::AliasTooComplex = { ErrorOf(ES_CLIENT, 49, E_FAILED, GEN_USAGE, 1),
    "Alias '%alias%' expands too many times." };
const ErrorId MsgClient::AliasMissingEquals = { ErrorOf(ES_CLIENT, 50, E_FAILED, GEN_USAGE, 1),
    "Alias definition '%alias%' is missing '='." };
const ErrorId MsgClient::AliasTooManyEquals = { ErrorOf(ES_CLIENT, 51, E_FAILED, GEN_USAGE, 1),
    "Alias definition '%alias%' has more than one '='." };
// The same two placeholders appear in the opposite order in LocalRemoteMismatch; GEN_CONFIG is
// used only by these two rows and by 55 and 56.
const ErrorId MsgClient::RemoteLocalMismatch = { ErrorOf(ES_CLIENT, 52, E_FAILED, GEN_CONFIG, 2),
    "Remote server '%remote%' and local server '%local%' do not match." };
const ErrorId MsgClient::LocalRemoteMismatch = { ErrorOf(ES_CLIENT, 53, E_FAILED, GEN_CONFIG, 2),
    "Local server '%local%' and remote server '%remote%' do not match." };
// Two counts, changes then files, with no other arguments.
const ErrorId MsgClient::CloneFetchCounts = { ErrorOf(ES_CLIENT, 54, E_INFO, GEN_NONE, 2),
    "Fetched %changes% change(s) and %files% file(s)." };
const ErrorId MsgClient::InitUnicodeUnset = { ErrorOf(ES_CLIENT, 55, E_FAILED, GEN_CONFIG, 0),
    "Unicode setting of the new server could not be determined." };
const ErrorId MsgClient::InitCaseFlagUnset = { ErrorOf(ES_CLIENT, 56, E_FAILED, GEN_CONFIG, 0),
    "Case-handling setting of the new server could not be determined." };
const ErrorId MsgClient::NoRemoteToSet = { ErrorOf(ES_CLIENT, 57, E_FAILED, GEN_USAGE, 0),
    "No remote to set for this server." };
const ErrorId MsgClient::RemoteAlreadySet = { ErrorOf(ES_CLIENT, 58, E_FAILED, GEN_USAGE, 1),
    "Remote '%remote%' is already set." };
const ErrorId MsgClient::ClonePathHasIllegal = { ErrorOf(ES_CLIENT, 59, E_FAILED, GEN_USAGE, 1),
    "Clone path '%path%' contains illegal characters." };
const ErrorId MsgClient::ClonePathHasWild = { ErrorOf(ES_CLIENT, 60, E_FAILED, GEN_USAGE, 1),
    "Clone path '%path%' contains wildcards." };
const ErrorId MsgClient::ClonePathTooWide = { ErrorOf(ES_CLIENT, 61, E_FAILED, GEN_USAGE, 1),
    "Clone path '%path%' covers too much of the depot." };
const ErrorId MsgClient::ClonePathNoMap = { ErrorOf(ES_CLIENT, 62, E_FAILED, GEN_USAGE, 1),
    "Clone path '%path%' does not map to a depot." };
const ErrorId MsgClient::CloneNoRemote = { ErrorOf(ES_CLIENT, 63, E_FAILED, GEN_USAGE, 1),
    "Remote '%remote%' does not exist." };
const ErrorId MsgClient::CloneTooManyDepots = { ErrorOf(ES_CLIENT, 64, E_FAILED, GEN_USAGE, 0),
    "The clone would span more than one depot." };
const ErrorId MsgClient::CloneRemoteInvalid = { ErrorOf(ES_CLIENT, 65, E_FAILED, GEN_USAGE, 1),
    "Remote '%remote%' is not valid for cloning." };
const ErrorId MsgClient::CloneTooWide = { ErrorOf(ES_CLIENT, 66, E_FAILED, GEN_USAGE, 0),
    "The remote's view is too wide to clone." };
// CloneNeedLogin2 names the server port as a second argument; CloneNeedLogin1 carries only the
// user.
const ErrorId MsgClient::CloneNeedLogin2 = { ErrorOf(ES_CLIENT, 67, E_FAILED, GEN_USAGE, 2),
    "User %user% must log in to server %port% before cloning." };
const ErrorId MsgClient::CloneNeedLogin1 = { ErrorOf(ES_CLIENT, 68, E_FAILED, GEN_USAGE, 1),
    "User %user% must log in before cloning." };
const ErrorId MsgClient::CloneStart = { ErrorOf(ES_CLIENT, 69, E_INFO, GEN_NONE, 1),
    "Cloning from '%port%'..." };
const ErrorId MsgClient::NotValidStreamName = { ErrorOf(ES_CLIENT, 70, E_FAILED, GEN_USAGE, 1),
    "'%stream%' is not a valid stream name." };
const ErrorId MsgClient::CloneCantFetch = { ErrorOf(ES_CLIENT, 71, E_FAILED, GEN_CLIENT, 1),
    "Can't fetch from remote '%remote%'." };
const ErrorId MsgClient::InitServerFail = { ErrorOf(ES_CLIENT, 72, E_FAILED, GEN_CLIENT, 0),
    "Failed to initialize the personal server." };
const ErrorId MsgClient::NoDvcsServer = { ErrorOf(ES_CLIENT, 73, E_FAILED, GEN_CLIENT, 0),
    "No personal server was found in this directory." };
const ErrorId MsgClient::InitRootExists = { ErrorOf(ES_CLIENT, 74, E_FAILED, GEN_USAGE, 1),
    "Server root '%root%' already exists." };
const ErrorId MsgClient::ChdirFail = { ErrorOf(ES_CLIENT, 75, E_FAILED, GEN_CLIENT, 1),
    "Can't change directory to '%dir%'." };
const ErrorId MsgClient::LockCheckFail = { ErrorOf(ES_CLIENT, 76, E_FAILED, GEN_CLIENT, 1),
    "Lock check failed for '%file%'." };
// %max% is the single argument, the byte limit the input line exceeded.
const ErrorId MsgClient::LineTooLong = { ErrorOf(ES_CLIENT, 77, E_FAILED, GEN_USAGE, 1),
    "Input line longer than %max% bytes." };
const ErrorId MsgClient::BadMarshalInput = { ErrorOf(ES_CLIENT, 78, E_FAILED, GEN_USAGE, 0),
    "Malformed marshalled input." };
const ErrorId MsgClient::BadSignature = { ErrorOf(ES_CLIENT, 79, E_FAILED, GEN_CLIENT, 1),
    "Signature check failed for '%file%'." };
const ErrorId MsgClient::CantFindApp = { ErrorOf(ES_CLIENT, 80, E_FAILED, GEN_CLIENT, 1),
    "Can't find application '%app%'." };
const ErrorId MsgClient::Memory = { ErrorOf(ES_CLIENT, 81, E_FATAL, GEN_CLIENT, 0),
    "Out of memory." };
// GEN_COMM is used only by Connect and by ToolCmdSend, ToolServer and ToolServer2.
const ErrorId MsgClient::ToolCmdSend = { ErrorOf(ES_CLIENT, 82, E_FAILED, GEN_COMM, 1),
    "Failed to send command to tool '%tool%'." };
const ErrorId MsgClient::ToolCmdCreate = { ErrorOf(ES_CLIENT, 83, E_FAILED, GEN_CLIENT, 1),
    "Failed to create command for tool '%tool%'." };
const ErrorId MsgClient::ToolServer = { ErrorOf(ES_CLIENT, 84, E_FAILED, GEN_COMM, 1),
    "Tool server '%tool%' is not running." };
// The last row, sub-code 85; its two placeholders are the tool and the reported error text.
const ErrorId MsgClient::ToolServer2 = { ErrorOf(ES_CLIENT, 85, E_FAILED, GEN_COMM, 2),
    "Tool server '%tool%' reported: %error%" };
