// The option parser.

#include "p4/support/options.h"

#include <string.h>

#include <vector>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"

// Rows are scanned in order by FindCode, and a long option's name is matched only among the codes
// a caller permits. So a name may sit on several rows ("client", "status", "global", "type"), and
// when a caller permits more than one of them the one listed first in the caller's codes wins. A
// nonzero shortForm records the option under that letter. The rows without one all have codes of
// 2001 and up, clear of the values below 256 that GetOptionName reads as letters. The null-name
// row ends every scan.
const OptionInfo Options::list[] = { { "change", 99, 'c', ':', &MsgSupp::OptionChange },
    { "port", 112, 'p', ':', &MsgSupp::OptionPort },
    { "user", 117, 'u', ':', &MsgSupp::OptionUser },
    { "client", 1002, 'c', ':', &MsgSupp::OptionClient },
    { "preview", 110, 'n', 0, &MsgSupp::OptionPreview },
    { "delete", 100, 'd', 0, &MsgSupp::OptionDelete },
    { "force", 102, 'f', 0, &MsgSupp::OptionForce },
    { "input", 105, 'i', 0, &MsgSupp::OptionInput },
    { "output", 111, 'o', 0, &MsgSupp::OptionOutput },
    { "max", 109, 'm', '#', &MsgSupp::OptionMax }, { "quiet", 113, 'q', 0, &MsgSupp::OptionQuiet },
    { "short", 115, 's', 0, &MsgSupp::OptionShort }, { "long", 108, 'l', 0, &MsgSupp::OptionLong },
    { "all", 97, 'a', 0, &MsgSupp::OptionAll },
    { "filetype", 116, 't', ':', &MsgSupp::OptionFiletype },
    { "stream", 83, 'S', ':', &MsgSupp::OptionStream },
    { "shelf", 1003, 's', ':', &MsgSupp::OptionShelf },
    { "diff-flags", 1004, 'd', ':', &MsgSupp::OptionDiffFlags },
    { "tags", 84, 'T', ':', &MsgSupp::OptionTags },
    { "filter", 70, 'F', ':', &MsgSupp::OptionFilter },
    { "parent", 80, 'P', ':', &MsgSupp::OptionParent },
    { "inherited", 1005, 'i', 0, &MsgSupp::OptionInherited },
    { "shelved", 1046, 'S', 0, &MsgSupp::OptionShelved },
    { "show-time", 1042, 't', 0, &MsgSupp::OptionShowTime },
    { "brief", 1041, 'L', 0, &MsgSupp::OptionBrief },
    { "status", 1043, 's', ':', &MsgSupp::OptionChangeStatus },
    { "client", 1006, 'C', ':', &MsgSupp::OptionClientName },
    { "host", 1015, 'H', ':', &MsgSupp::OptionHost },
    { "password", 1016, 'P', ':', &MsgSupp::OptionPassword },
    { "charset", 1007, 'C', ':', &MsgSupp::OptionCharset },
    { "command-charset", 1008, 'Q', ':', &MsgSupp::OptionCmdCharset },
    { "variable", 118, 'v', ':', &MsgSupp::OptionVariable },
    { "help", 1009, 'h', 0, &MsgSupp::OptionHelp },
    { "version", 1001, 'V', 0, &MsgSupp::OptionVersion },
    { "batchsize", 1010, 'b', '#', &MsgSupp::OptionBatchsize },
    { "blocksize", 1045, 'b', '#', &MsgSupp::OptionBlocksize },
    { "message-type", 1011, 's', 0, &MsgSupp::OptionMessageType },
    { "xargs", 1012, 'x', ':', &MsgSupp::OptionXargs },
    { "exclusive", 1013, 'x', 0, &MsgSupp::OptionExclusive },
    { "progress", 1018, 'I', 0, &MsgSupp::OptionProgress },
    { "compress", 122, 'z', 0, &MsgSupp::OptionCompress },
    { "downgrade", 1020, 'd', 0, &MsgSupp::OptionDowngrade },
    { "directory", 1014, 'd', ':', &MsgSupp::OptionDirectory },
    { "retries", 1017, 'r', '#', &MsgSupp::OptionRetries },
    { "no-ignore", 1019, 'I', 0, &MsgSupp::OptionNoIgnore },
    { "central-only", 1023, 'c', 0, &MsgSupp::OptionCentralUsers },
    { "replica-only", 1024, 'r', 0, &MsgSupp::OptionReplicaUsers },
    { "branch", 1025, 'b', ':', &MsgSupp::OptionBranch },
    { "reverse", 114, 'r', 0, &MsgSupp::OptionReverse },
    { "full-branch", 1026, 'r', 0, &MsgSupp::OptionFullBranch },
    { "status", 1027, 's', 0, &MsgSupp::OptionSpecFixStatus },
    { "type", 1028, 't', ':', &MsgSupp::OptionChangeType },
    { "update", 1029, 'u', 0, &MsgSupp::OptionChangeUpdate },
    { "original", 1030, 'O', 0, &MsgSupp::OptionOriginal },
    { "new-user", 1031, 'U', 0, &MsgSupp::OptionChangeUser },
    { "template", 1032, 't', ':', &MsgSupp::OptionTemplate },
    { "switch", 1033, 's', 0, &MsgSupp::OptionSwitch },
    { "temporary", 1034, 'x', 0, &MsgSupp::OptionTemporary },
    { "owner", 1035, 'a', 0, &MsgSupp::OptionOwner },
    { "administrator", 1036, 'A', 0, &MsgSupp::OptionAdministrator },
    { "global", 1037, 'g', 0, &MsgSupp::OptionGlobal },
    { "type", 1039, 't', ':', &MsgSupp::OptionStreamType },
    { "virtual", 1040, 'v', 0, &MsgSupp::OptionVirtualStream },
    { "client", 1051, 'C', 0, &MsgSupp::OptionLimitClient },
    { "label", 1052, 'l', ':', &MsgSupp::OptionLabelName },
    { "summary", 1047, 's', 0, &MsgSupp::OptionSummary },
    { "global", 1053, 'M', 0, &MsgSupp::OptionRunOnMaster },
    { "human", 1049, 'h', 0, &MsgSupp::OptionHuman1024 },
    { "human-1000", 1050, 'H', 0, &MsgSupp::OptionHuman1000 },
    { "omit-lazy", 1048, 'z', 0, &MsgSupp::OptionOmitLazy },
    { "leave-keywords", 1054, 'k', 0, &MsgSupp::OptionLeaveKeywords },
    { "file", 1055, 'o', ':', &MsgSupp::OptionOutputFile },
    { "input-file", 2006, 'i', ':', &MsgSupp::OptionInputFile },
    { "archive", 65, 'A', 0, &MsgSupp::OptionArchive },
    { "unload", 1021, 'U', 0, &MsgSupp::OptionUnload },
    { "unload-limit", 1022, 'u', 0, &MsgSupp::OptionUnloadLimit },
    { "exists", 1044, 'e', 0, &MsgSupp::OptionExists },
    { "content", 1056, 'h', 0, &MsgSupp::OptionContent },
    { "omit-promoted", 1057, 'p', 0, &MsgSupp::OptionOmitPromoted },
    { "omit-moved", 1058, '1', 0, &MsgSupp::OptionOmitMoved },
    { "keep-client", 1059, 'k', 0, &MsgSupp::OptionKeepClient },
    { "file-charset", 1060, 'Q', ':', &MsgSupp::OptionFileCharset },
    { "virtual", 1061, 'v', 0, &MsgSupp::OptionVirtual },
    { "generate", 1062, 'g', 0, &MsgSupp::OptionGenerate },
    { "configure", 1063, 'c', ':', &MsgSupp::OptionConfigure },
    { "usage", 1064, 'u', 0, &MsgSupp::OptionUsage },
    { "job", 1065, 'j', ':', &MsgSupp::OptionJob },
    { "expression", 101, 'e', ':', &MsgSupp::OptionExpression },
    { "no-case-expression", 69, 'E', ':', &MsgSupp::OptionNoCaseExpr },
    { "increment", 1066, 'i', 0, &MsgSupp::OptionIncrement },
    { "fix-status", 1067, 's', ':', &MsgSupp::OptionFixStatus },
    { "replace", 1068, 'r', 0, &MsgSupp::OptionReplace },
    { "shelve-options", 1069, 'a', ':', &MsgSupp::OptionShelveOpts },
    { "submit-options", 1071, 'f', ':', &MsgSupp::OptionSubmitOpts },
    { "shelf", 1070, 'e', ':', &MsgSupp::OptionSubmitShelf },
    { "reopen", 1072, 'r', 0, &MsgSupp::OptionReopen },
    { "description", 1073, 'd', ':', &MsgSupp::OptionDescription },
    { "date", 1075, 'd', ':', &MsgSupp::OptionDate },
    { "tamper-check", 1074, 't', 0, &MsgSupp::OptionTamper },
    { "stream", 1076, 's', ':', &MsgSupp::OptionStreamName },
    { "erase", 119, 'w', 0, &MsgSupp::OptionWipe },
    { "unchanged", 1077, 'a', 0, &MsgSupp::OptionUnchanged },
    { "depot", 68, 'D', ':', &MsgSupp::OptionDepot },
    { "keep-head", 1078, 'h', 0, &MsgSupp::OptionKeepHead },
    { "purge", 1079, 'p', 0, &MsgSupp::OptionPurge },
    { "force-text", 1080, 't', 0, &MsgSupp::OptionForceText },
    { "binary-as-text", 1081, 't', 0, &MsgSupp::OptionBinaryAsText },
    { "bypass-flow", 1082, 'F', 0, &MsgSupp::OptionBypassFlow },
    { "show-change", 1083, 'c', 0, &MsgSupp::OptionShowChange },
    { "follow-branch", 1084, 'i', 0, &MsgSupp::OptionFollowBranch },
    { "follow-integ", 1085, 'I', 0, &MsgSupp::OptionFollowInteg },
    { "source-file", 1086, 's', ':', &MsgSupp::OptionSourceFile },
    { "output-flags", 79, 'O', ':', &MsgSupp::OptionOutputFlags },
    { "resolve-flags", 1087, 'A', ':', &MsgSupp::OptionResolveFlags },
    { "accept-flags", 1088, 'a', ':', &MsgSupp::OptionAcceptFlags },
    { "integ-flags", 1089, 'R', ':', &MsgSupp::OptionIntegFlags },
    { "delete-flags", 1090, 'D', ':', &MsgSupp::OptionDeleteFlags },
    { "restrict-flags", 1091, 'R', ':', &MsgSupp::OptionRestrictFlags },
    { "sort-flags", 1092, 'S', ':', &MsgSupp::OptionSortFlags },
    { "force-flag", 1093, 'F', ':', &MsgSupp::OptionForceFlag },
    { "use-list", 1094, 'L', 0, &MsgSupp::OptionUseList },
    { "publish", 1096, 'p', 0, &MsgSupp::OptionPublish },
    { "safe", 1095, 's', 0, &MsgSupp::OptionSafe },
    { "group", 1098, 'g', 0, &MsgSupp::OptionIsGroup },
    { "user", 1099, 'u', 0, &MsgSupp::OptionIsUser },
    { "owner", 1100, 'o', 0, &MsgSupp::OptionIsOwner },
    { "verbose", 1101, 'v', 0, &MsgSupp::OptionVerbose },
    { "line-number", 1102, 'n', 0, &MsgSupp::OptionLineNumber },
    { "invert-match", 1103, 'v', 0, &MsgSupp::OptionInvertMatch },
    { "files-with-matches", 1104, 'l', 0, &MsgSupp::OptionFilesWithMatches },
    { "files-without-match", 1105, 'L', 0, &MsgSupp::OptionFilesWithoutMatch },
    { "no-messages", 1106, 's', 0, &MsgSupp::OptionNoMessages },
    { "fixed-strings", 1107, 'F', 0, &MsgSupp::OptionFixedStrings },
    { "basic-regexp", 1108, 'G', 0, &MsgSupp::OptionBasicRegexp },
    { "extended-regexp", 1109, 'E', 0, &MsgSupp::OptionExtendedRegexp },
    { "perl-regexp", 1110, 'P', 0, &MsgSupp::OptionPerlRegexp },
    { "regexp", 1111, 'e', ':', &MsgSupp::OptionRegexp },
    { "after-context", 1112, 'A', ':', &MsgSupp::OptionAfterContext },
    { "before-context", 1113, 'B', ':', &MsgSupp::OptionBeforeContext },
    { "context", 1114, 'C', ':', &MsgSupp::OptionContext },
    { "ignore-case", 1115, 'i', 0, &MsgSupp::OptionIgnoreCase },
    { "journal-prefix", 74, 'J', ':', &MsgSupp::OptionJournalPrefix },
    { "repeat", 1116, 'i', '#', &MsgSupp::OptionRepeat },
    { "backoff", 1117, 'b', '#', &MsgSupp::OptionBackoff },
    { "archive-data", 1118, 'u', 0, &MsgSupp::OptionArchiveData },
    { "status", 1119, 'l', 0, &MsgSupp::OptionStatus },
    { "status", 1131, 's', 0, &MsgSupp::OptionLoginStatus },
    { "local-journal", 1120, 'L', 0, &MsgSupp::OptionLocalJournal },
    { "journal-position", 1121, 'j', 0, &MsgSupp::OptionJournalPosition },
    { "serverid", 1122, 'P', ':', &MsgSupp::OptionPullServerid },
    { "exclude-tables", 1123, 'T', ':', &MsgSupp::OptionExcludeTables },
    { "file", 1124, 'f', ':', &MsgSupp::OptionFile },
    { "revision", 1125, 'r', ':', &MsgSupp::OptionRevision },
    { "append", 1126, 'a', 0, &MsgSupp::OptionAppend },
    { "sequence", 1127, 'c', ':', &MsgSupp::OptionSequence },
    { "counter", 1128, 't', ':', &MsgSupp::OptionCounter },
    { "host", 1129, 'h', ':', &MsgSupp::OptionHostName },
    { "print", 1130, 'p', 0, &MsgSupp::OptionPrint },
    { "start", 1132, 's', '#', &MsgSupp::OptionStartPosition },
    { "encoded", 1133, 'e', 0, &MsgSupp::OptionEncoded },
    { "log", 1134, 'l', ':', &MsgSupp::OptionLogName },
    { "compress-ckp", 1135, 'Z', 0, &MsgSupp::OptionCompressCkp },
    { "spec", 1136, 's', ':', &MsgSupp::OptionSpecType },
    { "max-access", 1137, 'm', 0, &MsgSupp::OptionMaxAccess },
    { "group", 1138, 'g', ':', &MsgSupp::OptionGroupName },
    { "show-files", 1139, 'f', 0, &MsgSupp::OptionShowFiles },
    { "name", 1140, 'n', ':', &MsgSupp::OptionName },
    { "value", 1141, 'v', ':', &MsgSupp::OptionValue },
    { "propagating", 1142, 'p', 0, &MsgSupp::OptionPropagating },
    { "add", 1143, 'a', 0, &MsgSupp::OptionOpenAdd },
    { "edit", 1144, 'e', 0, &MsgSupp::OptionOpenEdit },
    { "delete", 1145, 'd', 0, &MsgSupp::OptionOpenDelete },
    { "modtime", 1146, 'm', 0, &MsgSupp::OptionUseModTime },
    { "local", 1147, 'l', 0, &MsgSupp::OptionLocal },
    { "output-base", 1148, 'o', 0, &MsgSupp::OptionOutputBase },
    { "system", 1149, 's', 0, &MsgSupp::OptionSystem },
    { "service", 1150, 'S', ':', &MsgSupp::OptionService },
    { "histogram", 1151, 'h', 0, &MsgSupp::OptionHistogram },
    { "table-not-unlocked", 1152, 'U', 0, &MsgSupp::OptionTableNotUnlocked },
    { "table", 1153, 't', ':', &MsgSupp::OptionTableName },
    { "all-clients", 1154, 'C', 0, &MsgSupp::OptionAllClients },
    { "size", 1155, 's', 0, &MsgSupp::OptionCheckSize },
    { "transfer", 1156, 't', 0, &MsgSupp::OptionTransfer },
    { "update", 1157, 'u', 0, &MsgSupp::OptionUpdate },
    { "verify", 1158, 'v', 0, &MsgSupp::OptionVerify },
    { "no-archive", 1159, 'X', 0, &MsgSupp::OptionNoArchive },
    { "serverid", 1160, 's', ':', &MsgSupp::OptionServerid },
    { "unified", 1161, 'u', 0, &MsgSupp::OptionUnified },
    { "preview-noncontent", 1162, 'N', 0, &MsgSupp::OptionPreviewNC },
    { "estimates", 1163, 'N', 0, &MsgSupp::OptionEstimates },
    { "locked", 1164, 'L', 0, &MsgSupp::OptionLocked },
    { "unload-all", 1165, 'a', ':', &MsgSupp::OptionUnloadAll },
    { "keep-have", 1166, 'h', 0, &MsgSupp::OptionKeepHave },
    { "yes", 1167, 'y', 0, &MsgSupp::OptionYes }, { "no", 1168, 'n', 0, &MsgSupp::OptionNo },
    { "value", 1169, 'i', ':', &MsgSupp::OptionInputValue },
    { "replacement", 1170, 'r', 0, &MsgSupp::OptionReplacement },
    { "rebuild", 1171, 'R', 0, &MsgSupp::OptionRebuild },
    { "equal", 1172, 'e', ':', &MsgSupp::OptionEqual },
    { "attribute-pattern", 1173, 'A', ':', &MsgSupp::OptionAttrPattern },
    { "diff-list-flag", 1174, 's', ':', &MsgSupp::OptionDiffListFlag },
    { "arguments", 1175, 'a', 0, &MsgSupp::OptionArguments },
    { "environment", 1176, 'e', 0, &MsgSupp::OptionEnvironment },
    { "status", 1177, 's', ':', &MsgSupp::OptionTaskStatus },
    { "all-users", 1178, 'A', 0, &MsgSupp::OptionAllUsers },
    { "promote", 1179, 'p', 0, &MsgSupp::OptionPromote },
    { "test", 1180, 't', ':', &MsgSupp::OptionTest },
    { "active", 1181, 'A', 0, &MsgSupp::OptionActive },
    { "groups", 1182, 'g', 0, &MsgSupp::OptionGroupMode },
    { "create", 1183, 'c', 0, &MsgSupp::OptionCreate },
    { "list", 1184, 'l', 0, &MsgSupp::OptionList },
    { "mainline", 1185, 'm', 0, &MsgSupp::OptionMainline },
    { "movechanges", 1186, 'r', 0, &MsgSupp::OptionMoveChanges },
    { "replication-status", 1187, 'J', 0, &MsgSupp::OptionReplicationStatus },
    { "depot-type", 1188, 't', ':', &MsgSupp::OptionDepotType },
    { "global", 1038, 'g', 0, &MsgSupp::OptionGlobalLock },
    { "users", 1189, 'u', 0, &MsgSupp::OptionUsers },
    { "tab", 1190, 'T', '?', &MsgSupp::OptionTab },
    { "force-delete", 1097, 'F', 0, &MsgSupp::OptionForceDelete },
    { "no-rejournal", 2001, 0, 0, &MsgSupp::OptionNoRejournal },
    { "from", 2002, 0, ':', &MsgSupp::OptionFrom }, { "to", 2003, 0, ':', &MsgSupp::OptionTo },
    { "parallel", 2004, 0, ':', &MsgSupp::OptionParallel },
    { "parallel", 2005, 0, ':', &MsgSupp::OptionParallelSubmit },
    { "pid-file", 2007, 0, '?', &MsgSupp::OptionPidFile },
    { "noretransfer", 2008, 0, '#', &MsgSupp::OptionNoRetransfer },
    { "forcenoretransfer", 2009, 0, 0, &MsgSupp::OptionForceNoRetransfer },
    { "durable-only", 2010, 0, 0, &MsgSupp::OptionDurableOnly },
    { "non-acknowledging", 2011, 0, 0, &MsgSupp::OptionNonAcknowledging },
    { "bypass-exclusive-lock", 2012, 0, 0, &MsgSupp::OptionBypassExlusiveLock },
    { "retain-lbr-revisions", 2013, 0, 0, &MsgSupp::OptionRetainLbrRevisions },
    { "java", 2014, 0, 0, &MsgSupp::OptionJavaProtocol },
    { "batch", 2015, 0, '#', &MsgSupp::OptionPullBatch },
    { "enable-dvcs-triggers", 2016, 0, 0, &MsgSupp::OptionEnableDVCSTriggers },
    { "convert-p4admin-comments", 2017, 0, 0, &MsgSupp::OptionConvertAdminComments },
    { "remote", 2018, 0, ':', &MsgSupp::OptionRemoteSpec },
    { "me", 2019, 0, 0, &MsgSupp::OptionP4UserUser },
    { "aliases", 2020, 0, ':', &MsgSupp::OptionAliases },
    { "field", 2021, 0, ':', &MsgSupp::OptionField }, { nullptr, 0, 0, 0, nullptr } };

namespace {

// Value recorded for a flag that takes none, so a caller can test for the flag through GetValue
// and still get a non-null text.
const char kTrue[] = "true";
// Value of a '?' long option written without "=", for example "--tab" alone; "--tab=4" records
// "4".
const char kEmpty[] = "";

// The mark after `letter` in the flag string (0 for a plain flag); -1 when
// the letter is not in it.
int MarkOf(const char *flagString, char letter)
{
    // The flag string is read as pairs: a letter, then at most one mark character that is consumed
    // with it. Tracing "ab:c#" for 'c': 'a' has no mark, 'b' takes ':', then 'c' takes '#' and '#'
    // is returned. If a letter appears twice, its first occurrence decides. A null or empty flag
    // string gives -1 for every letter.
    for (const char *f = flagString; f && *f;) {
        char c = *f++;
        int mark = (*f == ':' || *f == '#' || *f == '.' || *f == '+') ? *f++ : 0;
        if (c == letter) return mark;
    }
    return -1;
}

// Values for '#' options must read as a number of zero or more. The strchr test also refuses any
// value holding a minus sign, so a value like "-0" is refused whatever IsNumeric and Atoi64 make
// of it.
bool NonNegative(const StrPtr &v)
{
    return v.IsNumeric() && v.Atoi64() >= 0 && !strchr(v.Text(), '-');
}

}  // namespace

Options::Options() : optc(0)
{
    // Only flags and flags2 are cleared; vals keep default StrRefs, and no getter reads a slot at
    // or beyond optc.
    memset(flags, 0, sizeof(flags));
    memset(flags2, 0, sizeof(flags2));
}

// A linear scan that stops at the null-name row. The header declares codes unique, so the first
// match is the only one; a code with no row, such as 0, gives null.
const OptionInfo *Options::FindCode(int code)
{
    for (const OptionInfo *r = list; r->name; ++r)
        if (r->optionCode == code) return r;
    return nullptr;
}

bool Options::Record(int flag, char flag2, const StrRef &value, Error *e)
{
    // At most kMaxOpts (256) flags are kept per Options. The 257th fails with MsgSupp::TooMany and
    // stores nothing, and the parse then stops with argc and argv still at the argument holding
    // that flag.
    if (optc >= kMaxOpts) {
        e->Set(MsgSupp::TooMany);
        return false;
    }
    // The three arrays are parallel: slot optc holds the letter or long-only code, the sub-letter
    // (0 when none) and the value.
    flags[optc] = flag;
    flags2[optc] = flag2;
    vals[optc] = value;
    ++optc;
    return true;
}

void Options::Parse(int &argc, StrPtr *&argv, const char *flagString, int countFlags,
    const ErrorId &usage, Error *e)
{
    // With longOptions null, every "--name" other than "--explain" ends in MsgSupp::Invalid, and
    // "--explain" can only set the usage message.
    ParseLong(argc, argv, flagString, nullptr, countFlags, usage, e);
}

void Options::Parse(int &argc, char **&argv, const char *flagString, int countFlags,
    const ErrorId &usage, Error *e)
{
    // Same as the StrPtr form: no long option is permitted.
    ParseLong(argc, argv, flagString, nullptr, countFlags, usage, e);
}

void Options::ParseLong(int &argc, char **&argv, const char *flagString, const int *longOptions,
    int countFlags, const ErrorId &usage, Error *e)
{
    std::vector<StrPtr> views;
    // The char* arguments are wrapped in StrPtr views sized by strlen, so one parser serves both
    // argument forms; the views live only for this call.
    for (int i = 0; i < argc; ++i) views.emplace_back(argv[i], (p4size_t)strlen(argv[i]));
    // v starts at the first view; how far the inner parse moves it is how many arguments were
    // consumed.
    StrPtr *v = views.data();
    ParseLong(argc, v, flagString, longOptions, countFlags, usage, e);
    // The inner parse sets v to null only in the MAKEONE case, and argv is then made null too, so
    // callers of both forms test argv the same way. Otherwise argv moves by the consumed count:
    // with "-f", "a" and "b" and 'f' a plain flag, v moves one view, argv moves one pointer and
    // argc ends at 2.
    if (v)
        argv += v - views.data();
    else
        argv = nullptr;
}

void Options::ParseLong(int &argc, StrPtr *&argv, const char *flagString, const int *longOptions,
    int countFlags, const ErrorId &usage, Error *e)
{
    // Becomes true at the first "--explain". From then on the first flag met is answered with help
    // text, and nothing further is recorded or consumed.
    bool explain = false;

    // The failure ending: the usage message, and in explain mode the help
    // of every permitted long option.
    auto fail = [&]() {
        // Every failure passes through here, so the usage message is set after the specific error
        // (Invalid, NeedsArg and so on) chosen just before the call.
        e->Set(usage);
        // In explain mode the help of each permitted long option is added in the caller's order;
        // codes with no table row are skipped.
        if (explain && longOptions)
            for (const int *c = longOptions; *c; ++c)
                if (const OptionInfo *r = FindCode(*c)) e->Set(*r->help);
    };

    while (argc > 0) {
        const StrPtr &arg = argv[0];
        const char *a = arg.Text();
        // Parsing stops at the first argument that does not begin with '-' or is exactly "-". That
        // argument and everything after it are left as operands, and flags after an operand are
        // never parsed.
        if (a[0] != '-' || !a[1]) break;

        int used = 1;  // arguments consumed by this flag

        if (a[1] == '-') {
            // A long option: "--name", "--name=value".
            const char *name = a + 2;
            // The name runs up to the first '=', so "--user=a=b" gives the name "user" and the
            // value "a=b". A bare "--" gives an empty name, which matches no row.
            const char *eq = strchr(name, '=');
            size_t nameLen = eq ? (size_t)(eq - name) : strlen(name);

            // Recognised before the table search and only once. "--explain=x" counts too, because
            // only the name is compared, and the argument is consumed without recording anything.
            if (!explain && nameLen == 7 && !strncmp(name, "explain", 7)) {
                explain = true;
                --argc;
                ++argv;
                continue;
            }

            const OptionInfo *row = nullptr;
            // Only the caller's permitted codes are searched, in their order. The length test
            // makes the match exact; without it "--stat" would match "status".
            for (const int *c = longOptions; c && *c && !row; ++c) {
                const OptionInfo *r = FindCode(*c);
                if (r && strlen(r->name) == nameLen && !strncmp(r->name, name, nameLen)) row = r;
            }
            if (!row) {
                StrBuf shown;
                // The message shows the name with a single dash, the same form GetOptionName gives
                // long-only options.
                shown << "-";
                shown.Append(name, (p4size_t)nameLen);
                e->Set(MsgSupp::Invalid) << shown;
                fail();
                return;
            }

            // Explaining a known long option ends the parse at once with the usage message and
            // just that option's help, leaving argc and argv at that argument.
            if (explain) {
                e->Set(usage);
                e->Set(*row->help);
                return;
            }

            StrBuf shown;
            shown << "-" << row->name;
            StrRef value;
            switch (row->valueType) {
            // ':' and '#' take the text after '=', or else the whole next argument, even one
            // beginning with '-'. So "--user -x" records "-x" and consumes two arguments, while
            // "--port=" records an empty value without looking further.
            case ':':
            case '#':
                if (eq) {
                    value.Set(eq + 1);
                } else if (argc > 1) {
                    value.Set(argv[1]);
                    used = 2;
                } else {
                    e->Set(MsgSupp::NeedsArg) << shown;
                    fail();
                    return;
                }
                // The non-negative check runs only once a value is found, so "--max" at the end of
                // the arguments reports NeedsArg, not NeedsNonNegArg.
                if (row->valueType == '#' && !NonNegative(value)) {
                    e->Set(MsgSupp::NeedsNonNegArg) << shown;
                    fail();
                    return;
                }
                break;
            // A '?' value comes only through '='; the next argument is never taken. So "--tab 4"
            // records "" and leaves "4" to end the flags as an operand.
            case '?': value.Set(eq ? eq + 1 : kEmpty); break;
            default:
                // Plain long options refuse '=' outright, so "--force=yes" fails with ExtraArg.
                if (eq) {
                    e->Set(MsgSupp::ExtraArg);
                    fail();
                    return;
                }
                value.Set(kTrue);
                break;
            }

            // A row with a shortForm is recorded under that letter with no sub-letter, so
            // "--change 5" and "-c 5" read back alike through GetValue('c'). Long-only rows are
            // recorded under their code.
            if (!Record(row->shortForm ? row->shortForm : row->optionCode, 0, value, e)) return;
            argc -= used;
            argv += used;
            continue;
        }

        // Single letters: "-abc", "-ivalue", "-i value", "-Ax value".
        const char *p = a + 1;
        // Letters are read left to right from one argument, so "-abc" records three flags. A
        // letter that takes a value uses up the rest of the argument or the next argument, so at
        // most one letter per argument can take a value.
        while (*p) {
            char letter = *p;
            int mark = MarkOf(flagString, letter);
            // The error shows the argument from the unknown letter on: for "-aqz" with 'q'
            // unknown, it reports "qz".
            if (mark < 0) {
                e->Set(MsgSupp::Invalid) << p;
                fail();
                return;
            }

            // Only letters in the flag string reach here. The help given is that of the permitted
            // long option recorded under this letter. A letter with no such option gets Invalid
            // instead, and only when some long options are permitted at all.
            if (explain) {
                const OptionInfo *row = nullptr;
                for (const int *c = longOptions; c && *c && !row; ++c) {
                    const OptionInfo *r = FindCode(*c);
                    if (r && r->shortForm == letter) row = r;
                }
                e->Set(usage);
                if (row)
                    e->Set(*row->help);
                else if (longOptions)
                    e->Set(MsgSupp::Invalid) << p;
                return;
            }

            // shown names the letter alone in the messages below, where p would carry the rest of
            // the argument.
            char shown[2] = { letter, 0 };
            char sub = 0;
            StrRef value;
            const char *rest = p + 1;

            switch (mark) {
            case 0: value.Set(kTrue); break;
            // '.' takes whatever follows the letter in the same argument, possibly nothing: "-d"
            // records "" and "-dfoo" records "foo". The next argument is never taken.
            case '.':
                value.Set(rest);
                rest += strlen(rest);
                break;
            // '+' needs a sub-letter right after the letter. For "-Ax value" the sub-letter is 'x'
            // and the value "value"; "-Axvalue" gives the same from one argument, and "-A" alone
            // fails with Needs2Arg. The sub-letter is not checked against anything.
            case '+':
                if (!*rest) {
                    e->Set(MsgSupp::Needs2Arg) << shown;
                    fail();
                    return;
                }
                sub = *rest++;
                [[fallthrough]];  // the value as for ':'
            case ':':
            case '#':
                // An attached value wins over the next argument: "-ivalue" uses one argument and
                // "-i value" uses two. The next argument is taken even if it looks like a flag.
                if (*rest) {
                    value.Set(rest);
                } else if (argc > 1) {
                    value.Set(argv[1]);
                    used = 2;
                } else {
                    e->Set(MsgSupp::NeedsArg) << shown;
                    fail();
                    return;
                }
                // Moving rest to the end stops the letter loop, because the value used up the rest
                // of this argument.
                rest += strlen(rest);
                if (mark == '#' && !NonNegative(value)) {
                    e->Set(MsgSupp::NeedsNonNegArg) << shown;
                    fail();
                    return;
                }
                break;
            }

            // Recorded with the letter itself as the flag. That value is below 256, which is how
            // GetOptionName tells it apart from long-only codes.
            if (!Record(letter, sub, value, e)) return;
            p = rest;
        }

        // Arguments are consumed only once the whole argument is parsed. A failure part-way leaves
        // argc and argv at that argument, even though earlier letters in it were recorded.
        argc -= used;
        argv += used;
    }

    // "--explain" with no flag after it explains the whole command, giving the usage and each
    // permitted long option's help. This is checked before any count test.
    if (explain) {
        fail();
        return;
    }

    // The number of operands left must match a set bit: with ONE|TWO, one or two operands pass and
    // three fail. MORE covers every count above three.
    if ((argc == 0 && (countFlags & NONE)) || (argc == 1 && (countFlags & ONE)) ||
        (argc == 2 && (countFlags & TWO)) || (argc == 3 && (countFlags & THREE)) ||
        (argc > 3 && (countFlags & MORE)))
        return;

    // MAKEONE applies only when no operand remains and NONE is not set, since NONE would already
    // have returned. argc becomes 1 with argv null, so a caller must check argv before reading its
    // single operand.
    if (argc == 0 && (countFlags & MAKEONE)) {
        argc = 1;
        argv = nullptr;
        return;
    }

    // When NONE is allowed, reaching here means operands were given where none fit, reported as
    // ExtraArg; otherwise the count is wrong and WrongArg is set.
    e->Set((countFlags & NONE) ? MsgSupp::ExtraArg : MsgSupp::WrongArg);
    fail();
}

StrPtr *Options::GetValue(int flag, char subLetter, int n)
{
    // n counts matches from 0 in recording order, and n-- is tested before it drops, so n = 1
    // skips the first matching slot and returns the second. A different sub-letter never matches,
    // so GetValue('A', 0) misses "-Ax value". The pointer is into this object's own slots.
    for (int i = 0; i < optc; ++i)
        if (flags[i] == flag && flags2[i] == subLetter && n-- == 0) return &vals[i];
    return nullptr;
}

void Options::GetOptionName(int i, StrBuf &out)
{
    // out is left unchanged for an i out of range. Letters come out bare ("c", "Ax") and long-only
    // codes as "-" plus the name ("-from"); FormatOption puts one more dash before both.
    if (!HasOption(i)) return;
    out.Clear();
    // Values below 256 are letters. Any other value is a long-only code looked up in the table,
    // and a code with no row gives no name, only the sub-letter if there is one.
    if (flags[i] < 256) {
        out.Extend((char)flags[i]);
    } else if (const OptionInfo *r = FindCode(flags[i])) {
        out << "-" << r->name;
    }
    if (flags2[i]) out.Extend(flags2[i]);
    out.Terminate();
}

void Options::GetOptionValue(int i, StrBuf &out)
{
    // Replaces out's text with the recorded value; out is left as it was for an i out of range.
    if (HasOption(i)) out.Set(vals[i]);
}

int Options::FormatOption(int i, StrBuf &out)
{
    if (!HasOption(i)) return 0;
    StrBuf name;
    GetOptionName(i, name);
    // Traced: letter 'c' with "5" appends "-c 5", a long-only "from" option with "x" appends
    // "--from x", and a plain flag 'f' appends "-f true".
    out << "-" << name << " " << vals[i];
    return 1;
}

int Options::FormatOption(int i, Error *e)
{
    if (!HasOption(i)) return 0;
    // The letter and the sub-letter go to the message as separate arguments.
    char letter[2] = { (char)flags[i], 0 };
    char sub[2] = { flags2[i], 0 };
    StrBuf name;
    // For long-only codes the name comes from GetOptionName with any trailing sub-letter cut off,
    // so code 2002 gives "-from" and an empty sub. A letter flag 'A' with sub-letter 'x' gives "A"
    // and "x".
    if (flags[i] >= 256) {
        GetOptionName(i, name);
        name.SetLength(name.Length() - (flags2[i] ? 1 : 0));
        name.Terminate();
    } else {
        name.Set(letter);
    }
    e->Set(MsgSupp::OptionData) << name << sub << vals[i];
    return 1;
}
