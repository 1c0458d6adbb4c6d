// Options: the leading flags of a command's argument vector.
//
// Single-letter flags are described by a flag string: each letter
// optionally followed by one mark, none (a plain flag, value "true"), ':'
// (needs a value, attached or in the next argument), '#' (needs a
// non-negative integer), '.' (an optional value attached to the letter) or
// '+' (a sub-letter and then a value).  Long options ("--name[=value]")
// are chosen from the fixed table Options::list by the codes the caller
// permits; "--explain" answers with the usage message and the help texts
// instead of parsing.  Recorded values point into the caller's argument
// strings, which must outlive the Options.

#ifndef VARNEL_P4_SUPPORT_OPTIONS_H
#define VARNEL_P4_SUPPORT_OPTIONS_H

#include "p4/support/strbuf.h"

class Error;
struct ErrorId;

// One row of the long-option table.
struct OptionInfo {
    const char *name;  // without the leading "--"
    int optionCode;    // unique
    int shortForm;     // the letter it is recorded under; 0 for none
    int valueType;     // ':', '#', '?' or 0
    const ErrorId *help;
};

class Options {
public:
    // Argument-count flags (bits).
    enum {
        ONE = 1,      // exactly one argument may remain
        TWO = 2,      // two
        THREE = 4,    // three
        MORE = 8,     // more than three
        NONE = 16,    // none
        MAKEONE = 32  // with none remaining, act as if one null argument remained
    };

    // The long options' codes, named after their help rows.
    enum Codes {
        Change = 99,
        Port = 112,
        User = 117,
        Client = 1002,
        Preview = 110,
        Delete = 100,
        Force = 102,
        Input = 105,
        Output = 111,
        Max = 109,
        Quiet = 113,
        Short = 115,
        Long = 108,
        All = 97,
        Filetype = 116,
        Stream = 83,
        Shelf = 1003,
        DiffFlags = 1004,
        Tags = 84,
        Filter = 70,
        Parent = 80,
        Inherited = 1005,
        Shelved = 1046,
        ShowTime = 1042,
        Brief = 1041,
        ChangeStatus = 1043,
        ClientName = 1006,
        Host = 1015,
        Password = 1016,
        Charset = 1007,
        CmdCharset = 1008,
        Variable = 118,
        Help = 1009,
        Version = 1001,
        Batchsize = 1010,
        Blocksize = 1045,
        MessageType = 1011,
        Xargs = 1012,
        Exclusive = 1013,
        Progress = 1018,
        Compress = 122,
        Downgrade = 1020,
        Directory = 1014,
        Retries = 1017,
        NoIgnore = 1019,
        CentralUsers = 1023,
        ReplicaUsers = 1024,
        Branch = 1025,
        Reverse = 114,
        FullBranch = 1026,
        SpecFixStatus = 1027,
        ChangeType = 1028,
        ChangeUpdate = 1029,
        Original = 1030,
        ChangeUser = 1031,
        Template = 1032,
        Switch = 1033,
        Temporary = 1034,
        Owner = 1035,
        Administrator = 1036,
        Global = 1037,
        StreamType = 1039,
        VirtualStream = 1040,
        LimitClient = 1051,
        LabelName = 1052,
        Summary = 1047,
        RunOnMaster = 1053,
        Human1024 = 1049,
        Human1000 = 1050,
        OmitLazy = 1048,
        LeaveKeywords = 1054,
        OutputFile = 1055,
        InputFile = 2006,
        Archive = 65,
        Unload = 1021,
        UnloadLimit = 1022,
        Exists = 1044,
        Content = 1056,
        OmitPromoted = 1057,
        OmitMoved = 1058,
        KeepClient = 1059,
        FileCharset = 1060,
        Virtual = 1061,
        Generate = 1062,
        Configure = 1063,
        Usage = 1064,
        Job = 1065,
        Expression = 101,
        NoCaseExpr = 69,
        Increment = 1066,
        FixStatus = 1067,
        Replace = 1068,
        ShelveOpts = 1069,
        SubmitOpts = 1071,
        SubmitShelf = 1070,
        Reopen = 1072,
        Description = 1073,
        Date = 1075,
        Tamper = 1074,
        StreamName = 1076,
        Wipe = 119,
        Unchanged = 1077,
        Depot = 68,
        KeepHead = 1078,
        Purge = 1079,
        ForceText = 1080,
        BinaryAsText = 1081,
        BypassFlow = 1082,
        ShowChange = 1083,
        FollowBranch = 1084,
        FollowInteg = 1085,
        SourceFile = 1086,
        OutputFlags = 79,
        ResolveFlags = 1087,
        AcceptFlags = 1088,
        IntegFlags = 1089,
        DeleteFlags = 1090,
        RestrictFlags = 1091,
        SortFlags = 1092,
        ForceFlag = 1093,
        UseList = 1094,
        Publish = 1096,
        Safe = 1095,
        IsGroup = 1098,
        IsUser = 1099,
        IsOwner = 1100,
        Verbose = 1101,
        LineNumber = 1102,
        InvertMatch = 1103,
        FilesWithMatches = 1104,
        FilesWithoutMatch = 1105,
        NoMessages = 1106,
        FixedStrings = 1107,
        BasicRegexp = 1108,
        ExtendedRegexp = 1109,
        PerlRegexp = 1110,
        Regexp = 1111,
        AfterContext = 1112,
        BeforeContext = 1113,
        Context = 1114,
        IgnoreCase = 1115,
        JournalPrefix = 74,
        Repeat = 1116,
        Backoff = 1117,
        ArchiveData = 1118,
        Status = 1119,
        LoginStatus = 1131,
        LocalJournal = 1120,
        JournalPosition = 1121,
        PullServerid = 1122,
        ExcludeTables = 1123,
        File = 1124,
        Revision = 1125,
        Append = 1126,
        Sequence = 1127,
        Counter = 1128,
        HostName = 1129,
        Print = 1130,
        StartPosition = 1132,
        Encoded = 1133,
        LogName = 1134,
        CompressCkp = 1135,
        SpecType = 1136,
        MaxAccess = 1137,
        GroupName = 1138,
        ShowFiles = 1139,
        Name = 1140,
        Value = 1141,
        Propagating = 1142,
        OpenAdd = 1143,
        OpenEdit = 1144,
        OpenDelete = 1145,
        UseModTime = 1146,
        Local = 1147,
        OutputBase = 1148,
        System = 1149,
        Service = 1150,
        Histogram = 1151,
        TableNotUnlocked = 1152,
        TableName = 1153,
        AllClients = 1154,
        CheckSize = 1155,
        Transfer = 1156,
        Update = 1157,
        Verify = 1158,
        NoArchive = 1159,
        Serverid = 1160,
        Unified = 1161,
        PreviewNC = 1162,
        Estimates = 1163,
        Locked = 1164,
        UnloadAll = 1165,
        KeepHave = 1166,
        Yes = 1167,
        No = 1168,
        InputValue = 1169,
        Replacement = 1170,
        Rebuild = 1171,
        Equal = 1172,
        AttrPattern = 1173,
        DiffListFlag = 1174,
        Arguments = 1175,
        Environment = 1176,
        TaskStatus = 1177,
        AllUsers = 1178,
        Promote = 1179,
        Test = 1180,
        Active = 1181,
        GroupMode = 1182,
        Create = 1183,
        List = 1184,
        Mainline = 1185,
        MoveChanges = 1186,
        ReplicationStatus = 1187,
        DepotType = 1188,
        GlobalLock = 1038,
        Users = 1189,
        Tab = 1190,
        ForceDelete = 1097,
        NoRejournal = 2001,
        From = 2002,
        To = 2003,
        Parallel = 2004,
        ParallelSubmit = 2005,
        PidFile = 2007,
        NoRetransfer = 2008,
        ForceNoRetransfer = 2009,
        DurableOnly = 2010,
        NonAcknowledging = 2011,
        BypassExlusiveLock = 2012,
        RetainLbrRevisions = 2013,
        JavaProtocol = 2014,
        PullBatch = 2015,
        EnableDVCSTriggers = 2016,
        ConvertAdminComments = 2017,
        RemoteSpec = 2018,
        P4UserUser = 2019,
        Aliases = 2020,
        Field = 2021,
    };

    enum { kMaxOpts = 256 };

    Options();

    // ParseLong with no long options permitted.
    void Parse(int &argc, StrPtr *&argv, const char *flagString, int countFlags,
        const ErrorId &usage, Error *e);
    void Parse(int &argc, char **&argv, const char *flagString, int countFlags,
        const ErrorId &usage, Error *e);
    // Parses and consumes the leading flags; on return argv points at the
    // first remaining argument and argc counts the remaining arguments.
    // `longOptions` lists the permitted long options' codes, ended by 0.
    void ParseLong(int &argc, StrPtr *&argv, const char *flagString, const int *longOptions,
        int countFlags, const ErrorId &usage, Error *e);
    void ParseLong(int &argc, char **&argv, const char *flagString, const int *longOptions,
        int countFlags, const ErrorId &usage, Error *e);

    // The n-th recorded value of the letter (or long-only code) with the
    // sub-letter (0 for none), or null.
    StrPtr *GetValue(int flag, char subLetter, int n);
    StrPtr *GetValue(int flag, int n) { return GetValue(flag, 0, n); }
    StrPtr *operator[](int flag) { return GetValue(flag, 0, 0); }

    int HasOption(int i) { return i >= 0 && i < optc; }
    void GetOptionName(int i, StrBuf &out);
    void GetOptionValue(int i, StrBuf &out);
    // Appends "-<letter><sub-letter> <value>"; 0 for an i out of range.
    int FormatOption(int i, StrBuf &out);
    // Sets MsgSupp::OptionData; 0 for an i out of range.
    int FormatOption(int i, Error *e);

    // The long-option table, ended by a row with a null name.
    static const OptionInfo list[];
    // The row of a code, or null.
    static const OptionInfo *FindCode(int code);

private:
    // Records one flag; false (with MsgSupp::TooMany) when full.
    bool Record(int flag, char flag2, const StrRef &value, Error *e);

    int optc;
    int flags[kMaxOpts];
    char flags2[kMaxOpts];
    StrRef vals[kMaxOpts];
};

#endif
