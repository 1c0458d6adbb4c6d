// Message catalogue MsgSupp.  Rows are ordered by sub-code.

#include "p4/msgs/msgsupp.h"

// Each row pairs a code built by ErrorOf with its message text. The code is built from the ES_SUPP
// subsystem, a sub-code, a severity, a generic class and a count. In every row of this table, that
// count equals the number of distinct %name% placeholders in the text. Here it is 2, for %arg% and
// %value%, while a row such as TooMany has none and passes 0. Keep the count in step whenever a
// text gains or drops a placeholder.
const ErrorId MsgSupp::NoTransVar = { ErrorOf(ES_SUPP, 1, E_WARN, GEN_ILLEGAL, 2),
    "No Translation for parameter '%arg%' value '%value%'!" };
// Sub-codes in this table run from 1 to 278, and each is used exactly once, so a new row should
// take 279. Reusing a number would give two rows the same ES_SUPP and sub-code pair. Every
// GEN_USAGE row here is raised at E_FAILED and passes 0 or 1, so it names at most one offending
// input.
const ErrorId MsgSupp::InvalidDate = { ErrorOf(ES_SUPP, 2, E_FAILED, GEN_USAGE, 1),
    "Invalid date '%date%'." };
// In this table the E_FATAL rows are exactly the GEN_FAULT rows. They are TooMany, NoParm, BadOS,
// the six rows from Deflate to MagicHeader, BadMangleParams and TooManyLockTrys. None of them has
// more than one placeholder.
const ErrorId MsgSupp::TooMany = { ErrorOf(ES_SUPP, 3, E_FATAL, GEN_FAULT, 0),
    "Too many options on command!" };
// The text supplies the leading dash itself, so %option% should receive the bare letter. With
// option x, the text reads "Invalid option: -x.". Passing "-x" would print two dashes.
const ErrorId MsgSupp::Invalid = { ErrorOf(ES_SUPP, 4, E_FAILED, GEN_USAGE, 1),
    "Invalid option: -%option%." };
// NeedsArg uses the same %option% convention as Invalid and Needs2Arg. With option m, the text
// reads "Option: -m needs argument.".
const ErrorId MsgSupp::NeedsArg = { ErrorOf(ES_SUPP, 5, E_FAILED, GEN_USAGE, 1),
    "Option: -%option% needs argument." };
// ExtraArg and WrongArg both pass 0 and carry no placeholder. Their fixed texts cannot say which
// argument was unexpected or missing.
const ErrorId MsgSupp::ExtraArg = { ErrorOf(ES_SUPP, 6, E_FAILED, GEN_USAGE, 0),
    "Unexpected arguments." };
const ErrorId MsgSupp::WrongArg = { ErrorOf(ES_SUPP, 7, E_FAILED, GEN_USAGE, 0),
    "Missing/wrong number of arguments." };
// OptionShowFlags is a bare heading. It has no "--" flag and no newline-tab description. The
// Option rows that follow, apart from OptionData, share one layout: long name, an optional short
// letter in parentheses, an optional value word, then "\n\t" and one line of description.
const ErrorId MsgSupp::OptionShowFlags = { ErrorOf(ES_SUPP, 8, E_INFO, GEN_NONE, 0), "Options:" };
// NoParm names the required parameter through %arg%. It is filed as E_FATAL and GEN_FAULT, not
// GEN_USAGE, unlike the option-parsing rows around it.
const ErrorId MsgSupp::NoParm = { ErrorOf(ES_SUPP, 9, E_FATAL, GEN_FAULT, 1),
    "Required parameter '%arg%' not set!" };
// NoUnixReg, HidesVar and NoSuchVariable are the only E_WARN rows filed under GEN_NONE. The other
// warnings here (NoTransVar, NoTrans and ConvertFailed) are all GEN_ILLEGAL.
const ErrorId MsgSupp::NoUnixReg = { ErrorOf(ES_SUPP, 10, E_WARN, GEN_NONE, 0),
    "Can't set registry on UNIX." };
// HidesVar passes 1 for its single placeholder, %name%, which is the variable whose registry
// definition is being hidden.
const ErrorId MsgSupp::HidesVar = { ErrorOf(ES_SUPP, 11, E_WARN, GEN_NONE, 1),
    "Warning: environment variable hides registry definition of %name%." };
// ZCBrowseFailed sits at sub-code 12, apart from the other zeroconf rows at 24 to 28. The generic
// class splits this group three ways. Browse, registration and name-conflict failures are
// GEN_COMM. A missing or invalid name is GEN_USAGE. Loading the library is GEN_CONFIG.
const ErrorId MsgSupp::ZCBrowseFailed = { ErrorOf(ES_SUPP, 12, E_FAILED, GEN_COMM, 0),
    "Zeroconf browse failed." };
// PartialChar is the only E_INFO row whose generic class is not GEN_NONE. It shares GEN_ILLEGAL
// with the translation rows NoTransVar, NoTrans, ConvertFailed and CantStoreInLine.
const ErrorId MsgSupp::PartialChar = { ErrorOf(ES_SUPP, 13, E_INFO, GEN_ILLEGAL, 0),
    "Partial character in translation" };
// The count of 2 covers %arg% and %name%. It still counts %name% even though that placeholder sits
// inside the bracketed span "[ file %name%]".
const ErrorId MsgSupp::NoTrans = { ErrorOf(ES_SUPP, 14, E_WARN, GEN_ILLEGAL, 2),
    "Translation of file content failed near line %arg%[ file %name%]" };
// BadOS takes the operating-system name in %arg% and passes 1. As an E_FATAL, GEN_FAULT row, it is
// grouped with the internal faults rather than with the usage errors.
const ErrorId MsgSupp::BadOS = { ErrorOf(ES_SUPP, 15, E_FATAL, GEN_FAULT, 1),
    "Don't know how to translate paths for OS '%arg%'!" };
// Sub-codes 16 to 21 cover compression steps and a gzip header check. All six are E_FATAL and
// GEN_FAULT with a count of 0, so their texts carry no further detail about the failure.
const ErrorId MsgSupp::Deflate = { ErrorOf(ES_SUPP, 16, E_FATAL, GEN_FAULT, 0), "Deflate failed!" };
const ErrorId MsgSupp::DeflateEnd = { ErrorOf(ES_SUPP, 17, E_FATAL, GEN_FAULT, 0),
    "DeflateEnd failed!" };
const ErrorId MsgSupp::DeflateInit = { ErrorOf(ES_SUPP, 18, E_FATAL, GEN_FAULT, 0),
    "DeflateInit failed!" };
const ErrorId MsgSupp::Inflate = { ErrorOf(ES_SUPP, 19, E_FATAL, GEN_FAULT, 0), "Inflate failed!" };
const ErrorId MsgSupp::InflateInit = { ErrorOf(ES_SUPP, 20, E_FATAL, GEN_FAULT, 0),
    "InflateInit failed!" };
const ErrorId MsgSupp::MagicHeader = { ErrorOf(ES_SUPP, 21, E_FATAL, GEN_FAULT, 0),
    "Gzip magic header wrong!" };
// BadMangleParams has no placeholder. Its text therefore cannot show which parameter passed to the
// mangler was rejected.
const ErrorId MsgSupp::BadMangleParams = { ErrorOf(ES_SUPP, 22, E_FATAL, GEN_FAULT, 0),
    "Bad parameters passed to mangler!" };
// Needs2Arg follows the same bare-letter convention as NeedsArg. With option x, the text reads
// "Option: -x needs a flag and an argument.".
const ErrorId MsgSupp::Needs2Arg = { ErrorOf(ES_SUPP, 23, E_FAILED, GEN_USAGE, 1),
    "Option: -%option% needs a flag and an argument." };
const ErrorId MsgSupp::ZCRegistryFailed = { ErrorOf(ES_SUPP, 24, E_FAILED, GEN_COMM, 0),
    "Zeroconf registration failed." };
const ErrorId MsgSupp::ZCNameConflict = { ErrorOf(ES_SUPP, 25, E_FAILED, GEN_COMM, 1),
    "Zeroconf name conflict for '%name%'." };
// ZCRequireName has no placeholder, because no name was supplied to echo. ZCInvalidName and
// ZCNameConflict each pass 1 and repeat the rejected name through %name%.
const ErrorId MsgSupp::ZCRequireName = { ErrorOf(ES_SUPP, 26, E_FAILED, GEN_USAGE, 0),
    "Zeroconf registration requires a name." };
const ErrorId MsgSupp::ZCInvalidName = { ErrorOf(ES_SUPP, 27, E_FAILED, GEN_USAGE, 1),
    "Invalid zeroconf name '%name%'." };
// ZCLoadLibFailed is the only GEN_CONFIG row in the table.
const ErrorId MsgSupp::ZCLoadLibFailed = { ErrorOf(ES_SUPP, 28, E_FAILED, GEN_CONFIG, 0),
    "Failed to load the zeroconf library." };
// From here to OptionPreview at 267, plus OptionClient to OptionChange at 269 to 272, the Option
// rows are help texts. All are E_INFO and GEN_NONE, and all pass 0 except OptionData. Long names
// repeat across rows: --status appears five times and --global three times. The flag text alone
// therefore does not identify a row; each row is reached through its MsgSupp member.
const ErrorId MsgSupp::OptionForceDelete = { ErrorOf(ES_SUPP, 29, E_INFO, GEN_NONE, 0),
    "--force-delete (-F)\n\tForce the deletion." };
// OptionTab and OptionPidFile are the only rows that write their value word in brackets as
// "[value]". The other rows write a bare "value" or "number", or nothing when no argument follows.
const ErrorId MsgSupp::OptionTab = { ErrorOf(ES_SUPP, 30, E_INFO, GEN_NONE, 0),
    "--tab (-T) [value]\n\tTab width." };
// Its three placeholders are adjacent, so the text is assembled from its parts. With flag c, flag2
// x and value 12 substituted, it reads -cx='12'. That is why the count is 3.
const ErrorId MsgSupp::OptionData = { ErrorOf(ES_SUPP, 31, E_INFO, GEN_NONE, 3),
    "-%flag%%flag2%='%value%'" };
// OptionField has no short letter in parentheses. Rows without one include OptionAliases,
// OptionP4UserUser, OptionRemoteSpec, OptionPullBatch, OptionParallel, OptionTo, OptionFrom and
// OptionNoRejournal.
const ErrorId MsgSupp::OptionField = { ErrorOf(ES_SUPP, 32, E_INFO, GEN_NONE, 0),
    "--field value\n\tField to set." };
// NeedsNonNegArg takes the bare letter like NeedsArg. With option m, it reads "Option: -m needs a
// non-negative integer argument.". Its sub-code, 33, places it among the help rows rather than
// beside the parsing errors at 4 to 7 and 23.
const ErrorId MsgSupp::NeedsNonNegArg = { ErrorOf(ES_SUPP, 33, E_FAILED, GEN_USAGE, 1),
    "Option: -%option% needs a non-negative integer argument." };
// NoSuchVariable passes 1 for its single placeholder, %varName%. It is written in mixed case,
// unlike the other placeholder names in this table.
const ErrorId MsgSupp::NoSuchVariable = { ErrorOf(ES_SUPP, 34, E_WARN, GEN_NONE, 1),
    "Unrecognized variable name %varName%. Comment lines should contain '#' in column 1." };
const ErrorId MsgSupp::OptionAliases = { ErrorOf(ES_SUPP, 35, E_INFO, GEN_NONE, 0),
    "--aliases value\n\tAlias handling." };
// ConvertFailed passes 3 for %path%, %charset1% and %charset2%. With a.txt, utf8 and ascii
// substituted, it reads "Translation of a.txt from utf8 to ascii failed -- correct before
// proceeding.".
const ErrorId MsgSupp::ConvertFailed = { ErrorOf(ES_SUPP, 36, E_WARN, GEN_ILLEGAL, 3),
    "Translation of %path% from %charset1% to %charset2% failed -- correct before proceeding." };
// The long form here is --me, with no letter and no value word, so nothing identifying the user
// appears in the help text.
const ErrorId MsgSupp::OptionP4UserUser = { ErrorOf(ES_SUPP, 37, E_INFO, GEN_NONE, 0),
    "--me\n\tThe current user." };
const ErrorId MsgSupp::OptionRemoteSpec = { ErrorOf(ES_SUPP, 38, E_INFO, GEN_NONE, 0),
    "--remote value\n\tRemote spec to use." };
const ErrorId MsgSupp::OptionConvertAdminComments = { ErrorOf(ES_SUPP, 39, E_INFO, GEN_NONE, 0),
    "--convert-p4admin-comments\n\tConvert administrator comments." };
const ErrorId MsgSupp::OptionUsers = { ErrorOf(ES_SUPP, 40, E_INFO, GEN_NONE, 0),
    "--users (-u)\n\tApply to users." };
const ErrorId MsgSupp::OptionEnableDVCSTriggers = { ErrorOf(ES_SUPP, 41, E_INFO, GEN_NONE, 0),
    "--enable-dvcs-triggers\n\tEnable triggers for personal servers." };
// --global appears with -g here and in OptionGlobal, and with -M in OptionRunOnMaster. The letter
// -g is also used by OptionGroupMode, OptionGroupName, OptionIsGroup and OptionGenerate.
const ErrorId MsgSupp::OptionGlobalLock = { ErrorOf(ES_SUPP, 42, E_INFO, GEN_NONE, 0),
    "--global (-g)\n\tTake a global lock." };
const ErrorId MsgSupp::OptionDepotType = { ErrorOf(ES_SUPP, 43, E_INFO, GEN_NONE, 0),
    "--depot-type (-t) value\n\tDepot type." };
// Nine rows write "number" instead of "value": OptionPullBatch, OptionNoRetransfer,
// OptionStartPosition, OptionBackoff, OptionRepeat, OptionBlocksize, OptionRetries,
// OptionBatchsize and OptionMax.
const ErrorId MsgSupp::OptionPullBatch = { ErrorOf(ES_SUPP, 44, E_INFO, GEN_NONE, 0),
    "--batch number\n\tNumber of files per pull batch." };
const ErrorId MsgSupp::OptionJavaProtocol = { ErrorOf(ES_SUPP, 45, E_INFO, GEN_NONE, 0),
    "--java\n\tUse the Java protocol." };
const ErrorId MsgSupp::OptionMoveChanges = { ErrorOf(ES_SUPP, 46, E_INFO, GEN_NONE, 0),
    "--movechanges (-r)\n\tMove the changes." };
const ErrorId MsgSupp::OptionMainline = { ErrorOf(ES_SUPP, 47, E_INFO, GEN_NONE, 0),
    "--mainline (-m)\n\tMainline stream." };
const ErrorId MsgSupp::OptionList = { ErrorOf(ES_SUPP, 48, E_INFO, GEN_NONE, 0),
    "--list (-l)\n\tList the objects." };
const ErrorId MsgSupp::OptionCreate = { ErrorOf(ES_SUPP, 49, E_INFO, GEN_NONE, 0),
    "--create (-c)\n\tCreate the object." };
const ErrorId MsgSupp::OptionRetainLbrRevisions = { ErrorOf(ES_SUPP, 50, E_INFO, GEN_NONE, 0),
    "--retain-lbr-revisions\n\tRetain the archive revisions." };
const ErrorId MsgSupp::OptionBypassExlusiveLock = { ErrorOf(ES_SUPP, 51, E_INFO, GEN_NONE, 0),
    "--bypass-exclusive-lock\n\tBypass the exclusive lock." };
const ErrorId MsgSupp::OptionGroupMode = { ErrorOf(ES_SUPP, 52, E_INFO, GEN_NONE, 0),
    "--groups (-g)\n\tGroup mode." };
const ErrorId MsgSupp::OptionReplicationStatus = { ErrorOf(ES_SUPP, 53, E_INFO, GEN_NONE, 0),
    "--replication-status (-J)\n\tShow the replication status." };
const ErrorId MsgSupp::OptionNonAcknowledging = { ErrorOf(ES_SUPP, 54, E_INFO, GEN_NONE, 0),
    "--non-acknowledging\n\tDo not acknowledge." };
const ErrorId MsgSupp::OptionDurableOnly = { ErrorOf(ES_SUPP, 55, E_INFO, GEN_NONE, 0),
    "--durable-only\n\tOnly durable journal data." };
// OptionForceNoRetransfer takes no argument, while OptionNoRetransfer below takes a number.
// Otherwise the two texts differ only in "Never" versus "Do not".
const ErrorId MsgSupp::OptionForceNoRetransfer = { ErrorOf(ES_SUPP, 56, E_INFO, GEN_NONE, 0),
    "--forcenoretransfer\n\tNever transfer files already on the server." };
const ErrorId MsgSupp::OptionNoRetransfer = { ErrorOf(ES_SUPP, 57, E_INFO, GEN_NONE, 0),
    "--noretransfer number\n\tDo not transfer files already on the server." };
// -A is shared by OptionActive, OptionAllUsers, OptionAttrPattern, OptionAfterContext,
// OptionResolveFlags, OptionArchive and OptionAdministrator. Of these, only OptionAttrPattern,
// OptionAfterContext and OptionResolveFlags take a value.
const ErrorId MsgSupp::OptionActive = { ErrorOf(ES_SUPP, 58, E_INFO, GEN_NONE, 0),
    "--active (-A)\n\tOnly active items." };
// -t is shared by OptionDepotType, OptionTest, OptionTransfer, OptionTableName, OptionCounter,
// OptionBinaryAsText, OptionForceText, OptionTamper, OptionShowTime, OptionStreamType,
// OptionTemplate, OptionChangeType and OptionFiletype.
const ErrorId MsgSupp::OptionTest = { ErrorOf(ES_SUPP, 59, E_INFO, GEN_NONE, 0),
    "--test (-t) value\n\tRun in test mode." };
const ErrorId MsgSupp::OptionLocalJournal = { ErrorOf(ES_SUPP, 60, E_INFO, GEN_NONE, 0),
    "--local-journal (-L)\n\tUse the local journal." };
const ErrorId MsgSupp::OptionPidFile = { ErrorOf(ES_SUPP, 61, E_INFO, GEN_NONE, 0),
    "--pid-file [value]\n\tWrite the process id to the given file." };
const ErrorId MsgSupp::OptionInputFile = { ErrorOf(ES_SUPP, 62, E_INFO, GEN_NONE, 0),
    "--input-file (-i) value\n\tRead the input from the given file." };
const ErrorId MsgSupp::OptionPromote = { ErrorOf(ES_SUPP, 63, E_INFO, GEN_NONE, 0),
    "--promote (-p)\n\tPromote the shelved changelist." };
// OptionParallelSubmit and OptionParallel print the identical flag "--parallel value" and differ
// only in their description line. Choosing the member therefore decides whether submit or transfer
// settings are described.
const ErrorId MsgSupp::OptionParallelSubmit = { ErrorOf(ES_SUPP, 64, E_INFO, GEN_NONE, 0),
    "--parallel value\n\tParallel submit settings." };
const ErrorId MsgSupp::OptionParallel = { ErrorOf(ES_SUPP, 65, E_INFO, GEN_NONE, 0),
    "--parallel value\n\tParallel transfer settings." };
const ErrorId MsgSupp::OptionAllUsers = { ErrorOf(ES_SUPP, 66, E_INFO, GEN_NONE, 0),
    "--all-users (-A)\n\tApply to all users." };
const ErrorId MsgSupp::OptionTaskStatus = { ErrorOf(ES_SUPP, 67, E_INFO, GEN_NONE, 0),
    "--status (-s) value\n\tTask status." };
const ErrorId MsgSupp::OptionEnvironment = { ErrorOf(ES_SUPP, 68, E_INFO, GEN_NONE, 0),
    "--environment (-e)\n\tShow the environment." };
const ErrorId MsgSupp::OptionArguments = { ErrorOf(ES_SUPP, 69, E_INFO, GEN_NONE, 0),
    "--arguments (-a)\n\tShow the arguments." };
const ErrorId MsgSupp::OptionDiffListFlag = { ErrorOf(ES_SUPP, 70, E_INFO, GEN_NONE, 0),
    "--diff-list-flag (-s) value\n\tDiff list flags." };
const ErrorId MsgSupp::OptionAttrPattern = { ErrorOf(ES_SUPP, 71, E_INFO, GEN_NONE, 0),
    "--attribute-pattern (-A) value\n\tAttribute pattern." };
const ErrorId MsgSupp::OptionEqual = { ErrorOf(ES_SUPP, 72, E_INFO, GEN_NONE, 0),
    "--equal (-e) value\n\tShow equal items." };
const ErrorId MsgSupp::OptionRebuild = { ErrorOf(ES_SUPP, 73, E_INFO, GEN_NONE, 0),
    "--rebuild (-R)\n\tRebuild the object." };
// OptionTo and OptionFrom have no short letter, and both take a value. Together they bound a
// range, with OptionFrom as its start.
const ErrorId MsgSupp::OptionTo = { ErrorOf(ES_SUPP, 74, E_INFO, GEN_NONE, 0),
    "--to value\n\tEnd of the range." };
const ErrorId MsgSupp::OptionFrom = { ErrorOf(ES_SUPP, 75, E_INFO, GEN_NONE, 0),
    "--from value\n\tStart of the range." };
const ErrorId MsgSupp::OptionReplacement = { ErrorOf(ES_SUPP, 76, E_INFO, GEN_NONE, 0),
    "--replacement (-r)\n\tReplacement text." };
// OptionInputValue and OptionValue share the long name --value but use -i and -v. The letter -i is
// also used by OptionInputFile, OptionRepeat, OptionIgnoreCase, OptionFollowBranch,
// OptionIncrement, OptionInherited and OptionInput.
const ErrorId MsgSupp::OptionInputValue = { ErrorOf(ES_SUPP, 77, E_INFO, GEN_NONE, 0),
    "--value (-i) value\n\tRead the value from standard input." };
// -n is shared by OptionNo, OptionLineNumber, OptionName and OptionPreview, while -y appears only
// in OptionYes.
const ErrorId MsgSupp::OptionNo = { ErrorOf(ES_SUPP, 78, E_INFO, GEN_NONE, 0),
    "--no (-n)\n\tAnswer no to every prompt." };
const ErrorId MsgSupp::OptionYes = { ErrorOf(ES_SUPP, 79, E_INFO, GEN_NONE, 0),
    "--yes (-y)\n\tAnswer yes to every prompt." };
// -h is shared by OptionKeepHave, OptionHistogram, OptionHostName, OptionKeepHead, OptionContent,
// OptionHuman1024 and OptionHelp.
const ErrorId MsgSupp::OptionKeepHave = { ErrorOf(ES_SUPP, 80, E_INFO, GEN_NONE, 0),
    "--keep-have (-h)\n\tKeep the have list." };
const ErrorId MsgSupp::OptionUnloadAll = { ErrorOf(ES_SUPP, 81, E_INFO, GEN_NONE, 0),
    "--unload-all (-a) value\n\tUnload all objects." };
const ErrorId MsgSupp::OptionLocked = { ErrorOf(ES_SUPP, 82, E_INFO, GEN_NONE, 0),
    "--locked (-L)\n\tOnly locked files." };
// OptionEstimates and OptionPreviewNC both use -N and take no value.
const ErrorId MsgSupp::OptionEstimates = { ErrorOf(ES_SUPP, 83, E_INFO, GEN_NONE, 0),
    "--estimates (-N)\n\tShow estimates." };
const ErrorId MsgSupp::OptionPreviewNC = { ErrorOf(ES_SUPP, 84, E_INFO, GEN_NONE, 0),
    "--preview-noncontent (-N)\n\tPreview without file content." };
const ErrorId MsgSupp::OptionUnified = { ErrorOf(ES_SUPP, 85, E_INFO, GEN_NONE, 0),
    "--unified (-u)\n\tShow a unified diff." };
// --serverid appears here with -s and in OptionPullServerid with -P. Both take a value.
const ErrorId MsgSupp::OptionServerid = { ErrorOf(ES_SUPP, 86, E_INFO, GEN_NONE, 0),
    "--serverid (-s) value\n\tServer ID." };
const ErrorId MsgSupp::OptionNoArchive = { ErrorOf(ES_SUPP, 87, E_INFO, GEN_NONE, 0),
    "--no-archive (-X)\n\tDo not archive." };
const ErrorId MsgSupp::OptionVerify = { ErrorOf(ES_SUPP, 88, E_INFO, GEN_NONE, 0),
    "--verify (-v)\n\tVerify the files." };
const ErrorId MsgSupp::OptionUpdate = { ErrorOf(ES_SUPP, 89, E_INFO, GEN_NONE, 0),
    "--update (-u)\n\tUpdate the object." };
const ErrorId MsgSupp::OptionTransfer = { ErrorOf(ES_SUPP, 90, E_INFO, GEN_NONE, 0),
    "--transfer (-t)\n\tTransfer the files." };
// The member is OptionCheckSize, but its flag text is --size (-s).
const ErrorId MsgSupp::OptionCheckSize = { ErrorOf(ES_SUPP, 91, E_INFO, GEN_NONE, 0),
    "--size (-s)\n\tCheck file sizes." };
// -C is shared by OptionAllClients, OptionContext, OptionLimitClient, OptionCharset and
// OptionClientName. Of these, only OptionContext, OptionCharset and OptionClientName take a value.
const ErrorId MsgSupp::OptionAllClients = { ErrorOf(ES_SUPP, 92, E_INFO, GEN_NONE, 0),
    "--all-clients (-C)\n\tApply to all client workspaces." };
const ErrorId MsgSupp::OptionTableName = { ErrorOf(ES_SUPP, 93, E_INFO, GEN_NONE, 0),
    "--table (-t) value\n\tTable name." };
const ErrorId MsgSupp::OptionTableNotUnlocked = { ErrorOf(ES_SUPP, 94, E_INFO, GEN_NONE, 0),
    "--table-not-unlocked (-U)\n\tTables that are not unlocked." };
const ErrorId MsgSupp::OptionHistogram = { ErrorOf(ES_SUPP, 95, E_INFO, GEN_NONE, 0),
    "--histogram (-h)\n\tShow a histogram." };
const ErrorId MsgSupp::OptionService = { ErrorOf(ES_SUPP, 96, E_INFO, GEN_NONE, 0),
    "--service (-S) value\n\tService to use." };
const ErrorId MsgSupp::OptionSystem = { ErrorOf(ES_SUPP, 97, E_INFO, GEN_NONE, 0),
    "--system (-s)\n\tApply system-wide." };
const ErrorId MsgSupp::OptionOutputBase = { ErrorOf(ES_SUPP, 98, E_INFO, GEN_NONE, 0),
    "--output-base (-o)\n\tShow the base revision." };
const ErrorId MsgSupp::OptionLocal = { ErrorOf(ES_SUPP, 99, E_INFO, GEN_NONE, 0),
    "--local (-l)\n\tWork on the local copy only." };
const ErrorId MsgSupp::OptionUseModTime = { ErrorOf(ES_SUPP, 100, E_INFO, GEN_NONE, 0),
    "--modtime (-m)\n\tCompare by modification time." };
// OptionOpenDelete, OptionOpenEdit and OptionOpenAdd use -d, -e and -a. --delete (-d) also appears
// in OptionDelete, with a description that deletes the named object instead.
const ErrorId MsgSupp::OptionOpenDelete = { ErrorOf(ES_SUPP, 101, E_INFO, GEN_NONE, 0),
    "--delete (-d)\n\tOpen files for delete." };
const ErrorId MsgSupp::OptionOpenEdit = { ErrorOf(ES_SUPP, 102, E_INFO, GEN_NONE, 0),
    "--edit (-e)\n\tOpen files for edit." };
const ErrorId MsgSupp::OptionOpenAdd = { ErrorOf(ES_SUPP, 103, E_INFO, GEN_NONE, 0),
    "--add (-a)\n\tOpen files for add." };
const ErrorId MsgSupp::OptionPropagating = { ErrorOf(ES_SUPP, 104, E_INFO, GEN_NONE, 0),
    "--propagating (-p)\n\tThe setting propagates." };
const ErrorId MsgSupp::OptionValue = { ErrorOf(ES_SUPP, 105, E_INFO, GEN_NONE, 0),
    "--value (-v) value\n\tValue to use." };
const ErrorId MsgSupp::OptionName = { ErrorOf(ES_SUPP, 106, E_INFO, GEN_NONE, 0),
    "--name (-n) value\n\tName to use." };
const ErrorId MsgSupp::OptionShowFiles = { ErrorOf(ES_SUPP, 107, E_INFO, GEN_NONE, 0),
    "--show-files (-f)\n\tShow the files." };
const ErrorId MsgSupp::OptionGroupName = { ErrorOf(ES_SUPP, 108, E_INFO, GEN_NONE, 0),
    "--group (-g) value\n\tGroup name." };
// -m is shared by OptionMainline, OptionUseModTime, OptionMaxAccess and OptionMax, and only
// OptionMax takes an argument.
const ErrorId MsgSupp::OptionMaxAccess = { ErrorOf(ES_SUPP, 109, E_INFO, GEN_NONE, 0),
    "--max-access (-m)\n\tShow the maximum access level." };
const ErrorId MsgSupp::OptionSpecType = { ErrorOf(ES_SUPP, 110, E_INFO, GEN_NONE, 0),
    "--spec (-s) value\n\tKind of form (client, branch, label, ...)." };
// Letter case separates -Z in OptionCompressCkp from -z in OptionCompress and OptionOmitLazy.
const ErrorId MsgSupp::OptionCompressCkp = { ErrorOf(ES_SUPP, 111, E_INFO, GEN_NONE, 0),
    "--compress-ckp (-Z)\n\tCompress the checkpoint." };
const ErrorId MsgSupp::OptionLoginStatus = { ErrorOf(ES_SUPP, 112, E_INFO, GEN_NONE, 0),
    "--status (-s)\n\tShow the login status." };
const ErrorId MsgSupp::OptionLogName = { ErrorOf(ES_SUPP, 113, E_INFO, GEN_NONE, 0),
    "--log (-l) value\n\tLog name." };
const ErrorId MsgSupp::OptionEncoded = { ErrorOf(ES_SUPP, 114, E_INFO, GEN_NONE, 0),
    "--encoded (-e)\n\tThe value is encoded." };
const ErrorId MsgSupp::OptionStartPosition = { ErrorOf(ES_SUPP, 115, E_INFO, GEN_NONE, 0),
    "--start (-s) number\n\tPosition to start from." };
const ErrorId MsgSupp::OptionPrint = { ErrorOf(ES_SUPP, 116, E_INFO, GEN_NONE, 0),
    "--print (-p)\n\tPrint the result." };
const ErrorId MsgSupp::OptionHostName = { ErrorOf(ES_SUPP, 117, E_INFO, GEN_NONE, 0),
    "--host (-h) value\n\tHost name." };
const ErrorId MsgSupp::OptionCounter = { ErrorOf(ES_SUPP, 118, E_INFO, GEN_NONE, 0),
    "--counter (-t) value\n\tCounter name." };
const ErrorId MsgSupp::OptionSequence = { ErrorOf(ES_SUPP, 119, E_INFO, GEN_NONE, 0),
    "--sequence (-c) value\n\tSequence number." };
const ErrorId MsgSupp::OptionAppend = { ErrorOf(ES_SUPP, 120, E_INFO, GEN_NONE, 0),
    "--append (-a)\n\tAppend to the existing data." };
const ErrorId MsgSupp::OptionNoRejournal = { ErrorOf(ES_SUPP, 121, E_INFO, GEN_NONE, 0),
    "--no-rejournal\n\tDo not rotate the journal." };
const ErrorId MsgSupp::OptionRevision = { ErrorOf(ES_SUPP, 122, E_INFO, GEN_NONE, 0),
    "--revision (-r) value\n\tRevision to use." };
const ErrorId MsgSupp::OptionFile = { ErrorOf(ES_SUPP, 123, E_INFO, GEN_NONE, 0),
    "--file (-f) value\n\tFile to use." };
const ErrorId MsgSupp::OptionExcludeTables = { ErrorOf(ES_SUPP, 124, E_INFO, GEN_NONE, 0),
    "--exclude-tables (-T) value\n\tTables to exclude." };
const ErrorId MsgSupp::OptionPullServerid = { ErrorOf(ES_SUPP, 125, E_INFO, GEN_NONE, 0),
    "--serverid (-P) value\n\tServer ID to pull for." };
const ErrorId MsgSupp::OptionJournalPosition = { ErrorOf(ES_SUPP, 126, E_INFO, GEN_NONE, 0),
    "--journal-position (-j)\n\tShow the journal position." };
// This --status row uses -l. Every other --status row uses -s: OptionTaskStatus,
// OptionLoginStatus, OptionChangeStatus and OptionSpecFixStatus.
const ErrorId MsgSupp::OptionStatus = { ErrorOf(ES_SUPP, 127, E_INFO, GEN_NONE, 0),
    "--status (-l)\n\tShow the status." };
const ErrorId MsgSupp::OptionArchiveData = { ErrorOf(ES_SUPP, 128, E_INFO, GEN_NONE, 0),
    "--archive-data (-u)\n\tInclude archive data." };
const ErrorId MsgSupp::OptionBackoff = { ErrorOf(ES_SUPP, 129, E_INFO, GEN_NONE, 0),
    "--backoff (-b) number\n\tBackoff interval." };
const ErrorId MsgSupp::OptionRepeat = { ErrorOf(ES_SUPP, 130, E_INFO, GEN_NONE, 0),
    "--repeat (-i) number\n\tRepeat interval." };
const ErrorId MsgSupp::OptionJournalPrefix = { ErrorOf(ES_SUPP, 131, E_INFO, GEN_NONE, 0),
    "--journal-prefix (-J) value\n\tPrefix of the journal files." };
// Sub-codes 132 to 145 form a run of pattern-search help rows. They use the letters -i, -C, -B,
// -A, -e, -P, -E, -G, -F, -s, -L, -l, -v and -n.
const ErrorId MsgSupp::OptionIgnoreCase = { ErrorOf(ES_SUPP, 132, E_INFO, GEN_NONE, 0),
    "--ignore-case (-i)\n\tIgnore case when matching." };
const ErrorId MsgSupp::OptionContext = { ErrorOf(ES_SUPP, 133, E_INFO, GEN_NONE, 0),
    "--context (-C) value\n\tLines of context around each match." };
const ErrorId MsgSupp::OptionBeforeContext = { ErrorOf(ES_SUPP, 134, E_INFO, GEN_NONE, 0),
    "--before-context (-B) value\n\tLines of context before each match." };
const ErrorId MsgSupp::OptionAfterContext = { ErrorOf(ES_SUPP, 135, E_INFO, GEN_NONE, 0),
    "--after-context (-A) value\n\tLines of context after each match." };
const ErrorId MsgSupp::OptionRegexp = { ErrorOf(ES_SUPP, 136, E_INFO, GEN_NONE, 0),
    "--regexp (-e) value\n\tPattern to search for." };
// The four pattern-syntax rows use -P, -E, -G and -F. Their texts do not say whether they can be
// combined.
const ErrorId MsgSupp::OptionPerlRegexp = { ErrorOf(ES_SUPP, 137, E_INFO, GEN_NONE, 0),
    "--perl-regexp (-P)\n\tPatterns are Perl regular expressions." };
const ErrorId MsgSupp::OptionExtendedRegexp = { ErrorOf(ES_SUPP, 138, E_INFO, GEN_NONE, 0),
    "--extended-regexp (-E)\n\tPatterns are extended regular expressions." };
const ErrorId MsgSupp::OptionBasicRegexp = { ErrorOf(ES_SUPP, 139, E_INFO, GEN_NONE, 0),
    "--basic-regexp (-G)\n\tPatterns are basic regular expressions." };
const ErrorId MsgSupp::OptionFixedStrings = { ErrorOf(ES_SUPP, 140, E_INFO, GEN_NONE, 0),
    "--fixed-strings (-F)\n\tPatterns are fixed strings." };
const ErrorId MsgSupp::OptionNoMessages = { ErrorOf(ES_SUPP, 141, E_INFO, GEN_NONE, 0),
    "--no-messages (-s)\n\tSuppress error messages." };
const ErrorId MsgSupp::OptionFilesWithoutMatch = { ErrorOf(ES_SUPP, 142, E_INFO, GEN_NONE, 0),
    "--files-without-match (-L)\n\tShow only names of files without matches." };
const ErrorId MsgSupp::OptionFilesWithMatches = { ErrorOf(ES_SUPP, 143, E_INFO, GEN_NONE, 0),
    "--files-with-matches (-l)\n\tShow only names of files with matches." };
const ErrorId MsgSupp::OptionInvertMatch = { ErrorOf(ES_SUPP, 144, E_INFO, GEN_NONE, 0),
    "--invert-match (-v)\n\tSelect lines that do not match." };
const ErrorId MsgSupp::OptionLineNumber = { ErrorOf(ES_SUPP, 145, E_INFO, GEN_NONE, 0),
    "--line-number (-n)\n\tShow line numbers." };
const ErrorId MsgSupp::OptionVerbose = { ErrorOf(ES_SUPP, 146, E_INFO, GEN_NONE, 0),
    "--verbose (-v)\n\tShow verbose output." };
// OptionIsOwner, OptionIsUser and OptionIsGroup take no value. --user (-u) also appears in
// OptionUser with a value, and --group (-g) appears in OptionGroupName with a value.
const ErrorId MsgSupp::OptionIsOwner = { ErrorOf(ES_SUPP, 147, E_INFO, GEN_NONE, 0),
    "--owner (-o)\n\tName is an owner." };
const ErrorId MsgSupp::OptionIsUser = { ErrorOf(ES_SUPP, 148, E_INFO, GEN_NONE, 0),
    "--user (-u)\n\tName is a user." };
const ErrorId MsgSupp::OptionIsGroup = { ErrorOf(ES_SUPP, 149, E_INFO, GEN_NONE, 0),
    "--group (-g)\n\tName is a group." };
const ErrorId MsgSupp::OptionSafe = { ErrorOf(ES_SUPP, 150, E_INFO, GEN_NONE, 0),
    "--safe (-s)\n\tRun in safe mode." };
const ErrorId MsgSupp::OptionPublish = { ErrorOf(ES_SUPP, 151, E_INFO, GEN_NONE, 0),
    "--publish (-p)\n\tPublish the object." };
const ErrorId MsgSupp::OptionUseList = { ErrorOf(ES_SUPP, 152, E_INFO, GEN_NONE, 0),
    "--use-list (-L)\n\tUse the given list." };
// The flag rows from OptionForceFlag to OptionOutputFlags all take a value. -R is shared by
// OptionRestrictFlags and OptionIntegFlags, and also by OptionRebuild.
const ErrorId MsgSupp::OptionForceFlag = { ErrorOf(ES_SUPP, 153, E_INFO, GEN_NONE, 0),
    "--force-flag (-F) value\n\tForce flags." };
const ErrorId MsgSupp::OptionSortFlags = { ErrorOf(ES_SUPP, 154, E_INFO, GEN_NONE, 0),
    "--sort-flags (-S) value\n\tSort flags." };
const ErrorId MsgSupp::OptionRestrictFlags = { ErrorOf(ES_SUPP, 155, E_INFO, GEN_NONE, 0),
    "--restrict-flags (-R) value\n\tRestriction flags." };
const ErrorId MsgSupp::OptionDeleteFlags = { ErrorOf(ES_SUPP, 156, E_INFO, GEN_NONE, 0),
    "--delete-flags (-D) value\n\tDelete flags." };
const ErrorId MsgSupp::OptionIntegFlags = { ErrorOf(ES_SUPP, 157, E_INFO, GEN_NONE, 0),
    "--integ-flags (-R) value\n\tIntegration flags." };
const ErrorId MsgSupp::OptionAcceptFlags = { ErrorOf(ES_SUPP, 158, E_INFO, GEN_NONE, 0),
    "--accept-flags (-a) value\n\tAccept flags." };
const ErrorId MsgSupp::OptionResolveFlags = { ErrorOf(ES_SUPP, 159, E_INFO, GEN_NONE, 0),
    "--resolve-flags (-A) value\n\tResolve flags." };
const ErrorId MsgSupp::OptionOutputFlags = { ErrorOf(ES_SUPP, 160, E_INFO, GEN_NONE, 0),
    "--output-flags (-O) value\n\tOutput flags." };
const ErrorId MsgSupp::OptionSourceFile = { ErrorOf(ES_SUPP, 161, E_INFO, GEN_NONE, 0),
    "--source-file (-s) value\n\tSource file." };
// OptionFollowInteg uses -I and OptionFollowBranch uses -i. -I is also used by OptionNoIgnore and
// OptionProgress.
const ErrorId MsgSupp::OptionFollowInteg = { ErrorOf(ES_SUPP, 162, E_INFO, GEN_NONE, 0),
    "--follow-integ (-I)\n\tFollow integration history." };
const ErrorId MsgSupp::OptionFollowBranch = { ErrorOf(ES_SUPP, 163, E_INFO, GEN_NONE, 0),
    "--follow-branch (-i)\n\tFollow branch history." };
const ErrorId MsgSupp::OptionShowChange = { ErrorOf(ES_SUPP, 164, E_INFO, GEN_NONE, 0),
    "--show-change (-c)\n\tShow the changelist of each line." };
const ErrorId MsgSupp::OptionBypassFlow = { ErrorOf(ES_SUPP, 165, E_INFO, GEN_NONE, 0),
    "--bypass-flow (-F)\n\tBypass the stream flow rules." };
const ErrorId MsgSupp::OptionBinaryAsText = { ErrorOf(ES_SUPP, 166, E_INFO, GEN_NONE, 0),
    "--binary-as-text (-t)\n\tTreat binary files as text." };
const ErrorId MsgSupp::OptionForceText = { ErrorOf(ES_SUPP, 167, E_INFO, GEN_NONE, 0),
    "--force-text (-t)\n\tTreat the files as text." };
const ErrorId MsgSupp::OptionPurge = { ErrorOf(ES_SUPP, 168, E_INFO, GEN_NONE, 0),
    "--purge (-p)\n\tPurge the archive files." };
const ErrorId MsgSupp::OptionKeepHead = { ErrorOf(ES_SUPP, 169, E_INFO, GEN_NONE, 0),
    "--keep-head (-h)\n\tKeep the head revision." };
const ErrorId MsgSupp::OptionDepot = { ErrorOf(ES_SUPP, 170, E_INFO, GEN_NONE, 0),
    "--depot (-D) value\n\tDepot name." };
const ErrorId MsgSupp::OptionUnchanged = { ErrorOf(ES_SUPP, 171, E_INFO, GEN_NONE, 0),
    "--unchanged (-a)\n\tOnly unchanged files." };
// The member is OptionWipe, but its flag text is --erase (-w).
const ErrorId MsgSupp::OptionWipe = { ErrorOf(ES_SUPP, 172, E_INFO, GEN_NONE, 0),
    "--erase (-w)\n\tErase the data." };
const ErrorId MsgSupp::OptionReverse = { ErrorOf(ES_SUPP, 173, E_INFO, GEN_NONE, 0),
    "--reverse (-r)\n\tReverse the direction." };
const ErrorId MsgSupp::OptionStreamName = { ErrorOf(ES_SUPP, 174, E_INFO, GEN_NONE, 0),
    "--stream (-s) value\n\tStream name." };
const ErrorId MsgSupp::OptionDate = { ErrorOf(ES_SUPP, 175, E_INFO, GEN_NONE, 0),
    "--date (-d) value\n\tDate to use." };
const ErrorId MsgSupp::OptionCompress = { ErrorOf(ES_SUPP, 176, E_INFO, GEN_NONE, 0),
    "--compress (-z)\n\tCompress the data." };
const ErrorId MsgSupp::OptionTamper = { ErrorOf(ES_SUPP, 177, E_INFO, GEN_NONE, 0),
    "--tamper-check (-t)\n\tCheck files for tampering." };
const ErrorId MsgSupp::OptionDescription = { ErrorOf(ES_SUPP, 178, E_INFO, GEN_NONE, 0),
    "--description (-d) value\n\tDescription to use." };
// In the submit and shelve rows, --shelf appears twice: with -e in OptionSubmitShelf and with -s
// in OptionShelf. -r is shared by OptionReopen and OptionReplace.
const ErrorId MsgSupp::OptionReopen = { ErrorOf(ES_SUPP, 179, E_INFO, GEN_NONE, 0),
    "--reopen (-r)\n\tReopen the files after submitting." };
const ErrorId MsgSupp::OptionSubmitOpts = { ErrorOf(ES_SUPP, 180, E_INFO, GEN_NONE, 0),
    "--submit-options (-f) value\n\tSubmit options." };
const ErrorId MsgSupp::OptionSubmitShelf = { ErrorOf(ES_SUPP, 181, E_INFO, GEN_NONE, 0),
    "--shelf (-e) value\n\tSubmit the given shelved changelist." };
const ErrorId MsgSupp::OptionBranch = { ErrorOf(ES_SUPP, 182, E_INFO, GEN_NONE, 0),
    "--branch (-b) value\n\tBranch spec to use." };
const ErrorId MsgSupp::OptionShelveOpts = { ErrorOf(ES_SUPP, 183, E_INFO, GEN_NONE, 0),
    "--shelve-options (-a) value\n\tShelve options." };
const ErrorId MsgSupp::OptionReplace = { ErrorOf(ES_SUPP, 184, E_INFO, GEN_NONE, 0),
    "--replace (-r)\n\tReplace the existing object." };
const ErrorId MsgSupp::OptionShelf = { ErrorOf(ES_SUPP, 185, E_INFO, GEN_NONE, 0),
    "--shelf (-s) value\n\tShelved changelist to use." };
// OptionFixStatus takes a value, while OptionSpecFixStatus has the same description but no value
// word and a different long name.
const ErrorId MsgSupp::OptionFixStatus = { ErrorOf(ES_SUPP, 186, E_INFO, GEN_NONE, 0),
    "--fix-status (-s) value\n\tStatus to set on fixed jobs." };
const ErrorId MsgSupp::OptionDiffFlags = { ErrorOf(ES_SUPP, 187, E_INFO, GEN_NONE, 0),
    "--diff-flags (-d) value\n\tFlags passed to the diff." };
const ErrorId MsgSupp::OptionIncrement = { ErrorOf(ES_SUPP, 188, E_INFO, GEN_NONE, 0),
    "--increment (-i)\n\tIncrement the value." };
// OptionNoCaseExpr and OptionExpression differ in letter case, -E versus -e, and both take a
// value.
const ErrorId MsgSupp::OptionNoCaseExpr = { ErrorOf(ES_SUPP, 189, E_INFO, GEN_NONE, 0),
    "--no-case-expression (-E) value\n\tExpression to select with, ignoring case." };
const ErrorId MsgSupp::OptionExpression = { ErrorOf(ES_SUPP, 190, E_INFO, GEN_NONE, 0),
    "--expression (-e) value\n\tExpression to select with." };
const ErrorId MsgSupp::OptionJob = { ErrorOf(ES_SUPP, 191, E_INFO, GEN_NONE, 0),
    "--job (-j) value\n\tJob name." };
const ErrorId MsgSupp::OptionFilter = { ErrorOf(ES_SUPP, 192, E_INFO, GEN_NONE, 0),
    "--filter (-F) value\n\tFilter expression for the output." };
const ErrorId MsgSupp::OptionTags = { ErrorOf(ES_SUPP, 193, E_INFO, GEN_NONE, 0),
    "--tags (-T) value\n\tTagged fields to show." };
const ErrorId MsgSupp::OptionUsage = { ErrorOf(ES_SUPP, 194, E_INFO, GEN_NONE, 0),
    "--usage (-u)\n\tShow usage." };
const ErrorId MsgSupp::OptionConfigure = { ErrorOf(ES_SUPP, 195, E_INFO, GEN_NONE, 0),
    "--configure (-c) value\n\tConfiguration to set." };
const ErrorId MsgSupp::OptionGenerate = { ErrorOf(ES_SUPP, 196, E_INFO, GEN_NONE, 0),
    "--generate (-g)\n\tGenerate the object." };
const ErrorId MsgSupp::OptionVirtual = { ErrorOf(ES_SUPP, 197, E_INFO, GEN_NONE, 0),
    "--virtual (-v)\n\tUse a virtual object." };
// OptionFileCharset and OptionCmdCharset both use -Q, while OptionCharset uses -C.
const ErrorId MsgSupp::OptionFileCharset = { ErrorOf(ES_SUPP, 198, E_INFO, GEN_NONE, 0),
    "--file-charset (-Q) value\n\tCharacter set of the file." };
const ErrorId MsgSupp::OptionKeepClient = { ErrorOf(ES_SUPP, 199, E_INFO, GEN_NONE, 0),
    "--keep-client (-k)\n\tKeep the client workspace." };
// The short flag of OptionOmitMoved is the digit 1, not a letter.
const ErrorId MsgSupp::OptionOmitMoved = { ErrorOf(ES_SUPP, 200, E_INFO, GEN_NONE, 0),
    "--omit-moved (-1)\n\tOmit moved files." };
const ErrorId MsgSupp::OptionOmitPromoted = { ErrorOf(ES_SUPP, 201, E_INFO, GEN_NONE, 0),
    "--omit-promoted (-p)\n\tOmit promoted shelves." };
const ErrorId MsgSupp::OptionContent = { ErrorOf(ES_SUPP, 202, E_INFO, GEN_NONE, 0),
    "--content (-h)\n\tShow the file content." };
const ErrorId MsgSupp::OptionExists = { ErrorOf(ES_SUPP, 203, E_INFO, GEN_NONE, 0),
    "--exists (-e)\n\tOnly files that exist." };
// --file appears here with -o and in OptionFile with -f. Both take a value.
const ErrorId MsgSupp::OptionOutputFile = { ErrorOf(ES_SUPP, 204, E_INFO, GEN_NONE, 0),
    "--file (-o) value\n\tWrite the output to the given file." };
const ErrorId MsgSupp::OptionLeaveKeywords = { ErrorOf(ES_SUPP, 205, E_INFO, GEN_NONE, 0),
    "--leave-keywords (-k)\n\tLeave keywords unexpanded." };
const ErrorId MsgSupp::OptionOmitLazy = { ErrorOf(ES_SUPP, 206, E_INFO, GEN_NONE, 0),
    "--omit-lazy (-z)\n\tOmit lazy copies." };
// Letter case separates OptionUnloadLimit (-u) from OptionUnload (-U).
const ErrorId MsgSupp::OptionUnloadLimit = { ErrorOf(ES_SUPP, 207, E_INFO, GEN_NONE, 0),
    "--unload-limit (-u)\n\tLimit to unloaded objects." };
const ErrorId MsgSupp::OptionUnload = { ErrorOf(ES_SUPP, 208, E_INFO, GEN_NONE, 0),
    "--unload (-U)\n\tUnload the object." };
const ErrorId MsgSupp::OptionShelved = { ErrorOf(ES_SUPP, 209, E_INFO, GEN_NONE, 0),
    "--shelved (-S)\n\tInclude shelved files." };
const ErrorId MsgSupp::OptionSummary = { ErrorOf(ES_SUPP, 210, E_INFO, GEN_NONE, 0),
    "--summary (-s)\n\tShow a summary." };
// OptionHuman1000 uses -H and OptionHuman1024 uses -h, and the 1024 row's long name is plain
// --human. -H is also used by OptionHost.
const ErrorId MsgSupp::OptionHuman1000 = { ErrorOf(ES_SUPP, 211, E_INFO, GEN_NONE, 0),
    "--human-1000 (-H)\n\tShow sizes in human-readable units of 1000." };
const ErrorId MsgSupp::OptionHuman1024 = { ErrorOf(ES_SUPP, 212, E_INFO, GEN_NONE, 0),
    "--human (-h)\n\tShow sizes in human-readable units of 1024." };
const ErrorId MsgSupp::OptionBlocksize = { ErrorOf(ES_SUPP, 213, E_INFO, GEN_NONE, 0),
    "--blocksize (-b) number\n\tBlock size for size reports." };
const ErrorId MsgSupp::OptionArchive = { ErrorOf(ES_SUPP, 214, E_INFO, GEN_NONE, 0),
    "--archive (-A)\n\tArchive the files." };
// This row reuses the long name --global but with -M.
const ErrorId MsgSupp::OptionRunOnMaster = { ErrorOf(ES_SUPP, 215, E_INFO, GEN_NONE, 0),
    "--global (-M)\n\tRun the command on the master server." };
const ErrorId MsgSupp::OptionLabelName = { ErrorOf(ES_SUPP, 216, E_INFO, GEN_NONE, 0),
    "--label (-l) value\n\tLabel name." };
// --client appears three times: here with -C and no value, in OptionClientName with -C and a
// value, and in OptionClient with -c and a value.
const ErrorId MsgSupp::OptionLimitClient = { ErrorOf(ES_SUPP, 217, E_INFO, GEN_NONE, 0),
    "--client (-C)\n\tLimit to the current client workspace." };
const ErrorId MsgSupp::OptionChangeStatus = { ErrorOf(ES_SUPP, 218, E_INFO, GEN_NONE, 0),
    "--status (-s) value\n\tLimit to changelists with the given status." };
const ErrorId MsgSupp::OptionShowTime = { ErrorOf(ES_SUPP, 219, E_INFO, GEN_NONE, 0),
    "--show-time (-t)\n\tShow times as well as dates." };
const ErrorId MsgSupp::OptionInherited = { ErrorOf(ES_SUPP, 220, E_INFO, GEN_NONE, 0),
    "--inherited (-i)\n\tInclude inherited items." };
const ErrorId MsgSupp::OptionBrief = { ErrorOf(ES_SUPP, 221, E_INFO, GEN_NONE, 0),
    "--brief (-L)\n\tShow brief output." };
// --virtual (-v) appears both here and in OptionVirtual, which takes no value either.
const ErrorId MsgSupp::OptionVirtualStream = { ErrorOf(ES_SUPP, 222, E_INFO, GEN_NONE, 0),
    "--virtual (-v)\n\tCreate a virtual stream." };
const ErrorId MsgSupp::OptionStreamType = { ErrorOf(ES_SUPP, 223, E_INFO, GEN_NONE, 0),
    "--type (-t) value\n\tStream type." };
const ErrorId MsgSupp::OptionGlobal = { ErrorOf(ES_SUPP, 224, E_INFO, GEN_NONE, 0),
    "--global (-g)\n\tApply globally." };
const ErrorId MsgSupp::OptionAdministrator = { ErrorOf(ES_SUPP, 225, E_INFO, GEN_NONE, 0),
    "--administrator (-A)\n\tRun with administrator rights." };
const ErrorId MsgSupp::OptionOwner = { ErrorOf(ES_SUPP, 226, E_INFO, GEN_NONE, 0),
    "--owner (-a)\n\tLimit to objects owned by the user." };
const ErrorId MsgSupp::OptionTemporary = { ErrorOf(ES_SUPP, 227, E_INFO, GEN_NONE, 0),
    "--temporary (-x)\n\tCreate a temporary object." };
const ErrorId MsgSupp::OptionSwitch = { ErrorOf(ES_SUPP, 228, E_INFO, GEN_NONE, 0),
    "--switch (-s)\n\tSwitch to the given stream." };
const ErrorId MsgSupp::OptionTemplate = { ErrorOf(ES_SUPP, 229, E_INFO, GEN_NONE, 0),
    "--template (-t) value\n\tTemplate to use." };
// The changelist rows use -U, -O, -u and -t, and only OptionChangeType takes a value.
// OptionChangeUpdate repeats the --update (-u) text of OptionUpdate, apart from its description.
const ErrorId MsgSupp::OptionChangeUser = { ErrorOf(ES_SUPP, 230, E_INFO, GEN_NONE, 0),
    "--new-user (-U)\n\tNew owner of the changelist." };
const ErrorId MsgSupp::OptionOriginal = { ErrorOf(ES_SUPP, 231, E_INFO, GEN_NONE, 0),
    "--original (-O)\n\tUse the original changelist number." };
const ErrorId MsgSupp::OptionChangeUpdate = { ErrorOf(ES_SUPP, 232, E_INFO, GEN_NONE, 0),
    "--update (-u)\n\tUpdate the changelist." };
const ErrorId MsgSupp::OptionChangeType = { ErrorOf(ES_SUPP, 233, E_INFO, GEN_NONE, 0),
    "--type (-t) value\n\tChangelist type (public or restricted)." };
const ErrorId MsgSupp::OptionSpecFixStatus = { ErrorOf(ES_SUPP, 234, E_INFO, GEN_NONE, 0),
    "--status (-s)\n\tStatus to set on fixed jobs." };
const ErrorId MsgSupp::OptionFullBranch = { ErrorOf(ES_SUPP, 235, E_INFO, GEN_NONE, 0),
    "--full-branch (-r)\n\tUse the full branch view." };
// OptionReplicaUsers uses -r and OptionCentralUsers uses -c, and neither takes a value.
const ErrorId MsgSupp::OptionReplicaUsers = { ErrorOf(ES_SUPP, 236, E_INFO, GEN_NONE, 0),
    "--replica-only (-r)\n\tOnly users of replica servers." };
const ErrorId MsgSupp::OptionCentralUsers = { ErrorOf(ES_SUPP, 237, E_INFO, GEN_NONE, 0),
    "--central-only (-c)\n\tOnly users of the central server." };
const ErrorId MsgSupp::OptionNoIgnore = { ErrorOf(ES_SUPP, 238, E_INFO, GEN_NONE, 0),
    "--no-ignore (-I)\n\tDo not apply the ignore rules." };
const ErrorId MsgSupp::OptionRetries = { ErrorOf(ES_SUPP, 239, E_INFO, GEN_NONE, 0),
    "--retries (-r) number\n\tNumber of retries." };
const ErrorId MsgSupp::OptionDirectory = { ErrorOf(ES_SUPP, 240, E_INFO, GEN_NONE, 0),
    "--directory (-d) value\n\tDirectory to work in." };
const ErrorId MsgSupp::OptionDowngrade = { ErrorOf(ES_SUPP, 241, E_INFO, GEN_NONE, 0),
    "--downgrade (-d)\n\tDowngrade the server." };
const ErrorId MsgSupp::OptionProgress = { ErrorOf(ES_SUPP, 242, E_INFO, GEN_NONE, 0),
    "--progress (-I)\n\tShow progress indicators." };
// -x is shared by OptionExclusive, OptionXargs and OptionTemporary, and only OptionXargs takes a
// value.
const ErrorId MsgSupp::OptionExclusive = { ErrorOf(ES_SUPP, 243, E_INFO, GEN_NONE, 0),
    "--exclusive (-x)\n\tTake an exclusive lock." };
const ErrorId MsgSupp::OptionXargs = { ErrorOf(ES_SUPP, 244, E_INFO, GEN_NONE, 0),
    "--xargs (-x) value\n\tRead further arguments from the given file." };
const ErrorId MsgSupp::OptionMessageType = { ErrorOf(ES_SUPP, 245, E_INFO, GEN_NONE, 0),
    "--message-type (-s)\n\tShow the message type with each message." };
const ErrorId MsgSupp::OptionBatchsize = { ErrorOf(ES_SUPP, 246, E_INFO, GEN_NONE, 0),
    "--batchsize (-b) number\n\tNumber of items per batch." };
// OptionVersion uses -V, which no other row uses. OptionVariable's -v is shared with several rows,
// including OptionVerify and OptionVerbose.
const ErrorId MsgSupp::OptionVersion = { ErrorOf(ES_SUPP, 247, E_INFO, GEN_NONE, 0),
    "--version (-V)\n\tShow the program version." };
const ErrorId MsgSupp::OptionHelp = { ErrorOf(ES_SUPP, 248, E_INFO, GEN_NONE, 0),
    "--help (-h)\n\tShow help." };
const ErrorId MsgSupp::OptionVariable = { ErrorOf(ES_SUPP, 249, E_INFO, GEN_NONE, 0),
    "--variable (-v) value\n\tName of the variable to set." };
const ErrorId MsgSupp::OptionCmdCharset = { ErrorOf(ES_SUPP, 250, E_INFO, GEN_NONE, 0),
    "--command-charset (-Q) value\n\tCharacter set of the command line." };
const ErrorId MsgSupp::OptionCharset = { ErrorOf(ES_SUPP, 251, E_INFO, GEN_NONE, 0),
    "--charset (-C) value\n\tCharacter set of the workspace files." };
// OptionPassword uses -P, which is shared with OptionPullServerid, OptionPerlRegexp and
// OptionParent.
const ErrorId MsgSupp::OptionPassword = { ErrorOf(ES_SUPP, 252, E_INFO, GEN_NONE, 0),
    "--password (-P) value\n\tPassword or ticket." };
const ErrorId MsgSupp::OptionHost = { ErrorOf(ES_SUPP, 253, E_INFO, GEN_NONE, 0),
    "--host (-H) value\n\tClient host name." };
const ErrorId MsgSupp::OptionClientName = { ErrorOf(ES_SUPP, 254, E_INFO, GEN_NONE, 0),
    "--client (-C) value\n\tClient workspace name." };
const ErrorId MsgSupp::OptionParent = { ErrorOf(ES_SUPP, 255, E_INFO, GEN_NONE, 0),
    "--parent (-P) value\n\tParent stream." };
const ErrorId MsgSupp::OptionStream = { ErrorOf(ES_SUPP, 256, E_INFO, GEN_NONE, 0),
    "--stream (-S) value\n\tStream to use." };
const ErrorId MsgSupp::OptionFiletype = { ErrorOf(ES_SUPP, 257, E_INFO, GEN_NONE, 0),
    "--filetype (-t) value\n\tFile type to use." };
const ErrorId MsgSupp::OptionAll = { ErrorOf(ES_SUPP, 258, E_INFO, GEN_NONE, 0),
    "--all (-a)\n\tInclude all items." };
const ErrorId MsgSupp::OptionLong = { ErrorOf(ES_SUPP, 259, E_INFO, GEN_NONE, 0),
    "--long (-l)\n\tShow long output." };
const ErrorId MsgSupp::OptionShort = { ErrorOf(ES_SUPP, 260, E_INFO, GEN_NONE, 0),
    "--short (-s)\n\tShow short output." };
const ErrorId MsgSupp::OptionQuiet = { ErrorOf(ES_SUPP, 261, E_INFO, GEN_NONE, 0),
    "--quiet (-q)\n\tSuppress informational messages." };
const ErrorId MsgSupp::OptionMax = { ErrorOf(ES_SUPP, 262, E_INFO, GEN_NONE, 0),
    "--max (-m) number\n\tLimit the output to the given number of items." };
const ErrorId MsgSupp::OptionOutput = { ErrorOf(ES_SUPP, 263, E_INFO, GEN_NONE, 0),
    "--output (-o)\n\tWrite the form to standard output." };
const ErrorId MsgSupp::OptionInput = { ErrorOf(ES_SUPP, 264, E_INFO, GEN_NONE, 0),
    "--input (-i)\n\tRead the form from standard input." };
const ErrorId MsgSupp::OptionForce = { ErrorOf(ES_SUPP, 265, E_INFO, GEN_NONE, 0),
    "--force (-f)\n\tForce the operation." };
const ErrorId MsgSupp::OptionDelete = { ErrorOf(ES_SUPP, 266, E_INFO, GEN_NONE, 0),
    "--delete (-d)\n\tDelete the named object." };
const ErrorId MsgSupp::OptionPreview = { ErrorOf(ES_SUPP, 267, E_INFO, GEN_NONE, 0),
    "--preview (-n)\n\tShow what would be done without doing it." };
// TooManyLockTrys is the eleventh E_FATAL, GEN_FAULT row. It passes 1 for %file%, the lock being
// sought.
const ErrorId MsgSupp::TooManyLockTrys = { ErrorOf(ES_SUPP, 268, E_FATAL, GEN_FAULT, 1),
    "Too many trys to get lock %file%." };
// CantStoreInLine holds sub-code 278, the highest in the table, so the next new row takes 279. It
// is E_FAILED and GEN_ILLEGAL, and it passes 2 for %field% and %file%.
const ErrorId MsgSupp::CantStoreInLine = {
    ErrorOf(ES_SUPP, 278, E_FAILED, GEN_ILLEGAL, 2),
    "Can't store this %field% in %file%: it holds a line break or a separator that the file's lines cannot carry."
};
// OptionClient, OptionUser, OptionPort and OptionChange take sub-codes 269 to 272. Like the other
// help rows, each is E_INFO and GEN_NONE with a count of 0.
const ErrorId MsgSupp::OptionClient = { ErrorOf(ES_SUPP, 269, E_INFO, GEN_NONE, 0),
    "--client (-c) value\n\tClient workspace to run the command in." };
const ErrorId MsgSupp::OptionUser = { ErrorOf(ES_SUPP, 270, E_INFO, GEN_NONE, 0),
    "--user (-u) value\n\tUser name to run the command as." };
const ErrorId MsgSupp::OptionPort = { ErrorOf(ES_SUPP, 271, E_INFO, GEN_NONE, 0),
    "--port (-p) value\n\tServer address to connect to." };
const ErrorId MsgSupp::OptionChange = { ErrorOf(ES_SUPP, 272, E_INFO, GEN_NONE, 0),
    "--change (-c) value\n\tLimit the command to the given changelist." };
// RegexError passes 1 for %text%, which is printed directly after the colon.
const ErrorId MsgSupp::RegexError = { ErrorOf(ES_SUPP, 273, E_FAILED, GEN_USAGE, 1),
    "Bad regular expression: %text%" };
// VariableData is an E_INFO row whose text is nothing but two placeholders joined by "=". With
// NAME and abc substituted, it reads NAME=abc.
const ErrorId MsgSupp::VariableData = { ErrorOf(ES_SUPP, 274, E_INFO, GEN_NONE, 2),
    "%variable%=%value%" };
// NoP4Config is E_INFO and GEN_NONE with no placeholder, so its text is fixed.
const ErrorId MsgSupp::NoP4Config = { ErrorOf(ES_SUPP, 275, E_INFO, GEN_NONE, 0),
    "No configuration file was found." };
// Usage is E_FAILED and GEN_USAGE. With command "cmd -x" substituted, it reads "Usage: cmd -x".
const ErrorId MsgSupp::Usage = { ErrorOf(ES_SUPP, 276, E_FAILED, GEN_USAGE, 1),
    "Usage: %command%" };
// InvalidCharset passes 1 for %charset%, which appears inside single quotes in the text.
const ErrorId MsgSupp::InvalidCharset = { ErrorOf(ES_SUPP, 277, E_FAILED, GEN_USAGE, 1),
    "Character set '%charset%' is not valid." };
