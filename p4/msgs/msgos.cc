// Message catalogue MsgOs.  Rows are ordered by sub-code.

#include "p4/msgs/msgos.h"

// The last argument, 3, counts %operation%, %arg% and %errmsg%. With values open, a path and a
// system error text, the message reads "open: path: text".
const ErrorId MsgOs::Sys = { ErrorOf(ES_OS, 1, E_FAILED, GEN_FAULT, 3),
    "%operation%: %arg%: %errmsg%" };
// SysUn has the same shape as Sys but puts a number in %errno% where Sys puts message text, so it
// also keeps a count of 3.
const ErrorId MsgOs::SysUn = { ErrorOf(ES_OS, 2, E_FAILED, GEN_FAULT, 3),
    "%operation%: %arg%: unknown errno %errno%" };
// TooMany, Deleted and NoSuch take E_FATAL in the third slot, where neighbouring rows take
// E_FAILED. Each has the single parameter %handle%.
const ErrorId MsgOs::TooMany = { ErrorOf(ES_OS, 5, E_FATAL, GEN_FAULT, 1),
    "%handle%: too many handles!" };
const ErrorId MsgOs::Deleted = { ErrorOf(ES_OS, 6, E_FATAL, GEN_FAULT, 1),
    "%handle%: deleted handled!" };
const ErrorId MsgOs::NoSuch = { ErrorOf(ES_OS, 7, E_FATAL, GEN_FAULT, 1),
    "%handle%: no such handle!" };
const ErrorId MsgOs::EmptyFork = { ErrorOf(ES_OS, 8, E_FAILED, GEN_CLIENT, 1),
    "Resource fork for %file% from server is empty." };
// Sys2 and SysUn2 repeat Sys and SysUn with parameter names that end in 2. Their counts stay at 3,
// and their sub-codes 9 and 10 follow EmptyFork's 8.
const ErrorId MsgOs::Sys2 = { ErrorOf(ES_OS, 9, E_FAILED, GEN_FAULT, 3),
    "%operation2%: %arg2%: %errmsg2%" };
const ErrorId MsgOs::SysUn2 = { ErrorOf(ES_OS, 10, E_FAILED, GEN_FAULT, 3),
    "%operation2%: %arg2%: unknown errno %errno2%" };
// ChmodBetrayal is split over several source lines only for layout. Its count of 4 covers
// %oldname%, %newname%, %perms% and %inode%.
const ErrorId MsgOs::ChmodBetrayal = {
    ErrorOf(ES_OS, 11, E_FATAL, GEN_FAULT, 4),
    "File mode modification failed! File %oldname% was successfully renamed to %newname% but the file permissions were not correctly changed to read-only. The current permissions are %perms% and the file inode number is %inode%."
};
// NameTooLong has a count of 3 for %filename%, %actual% and %maxlen%. Both numbers reach the text
// only as values supplied by the caller.
const ErrorId MsgOs::NameTooLong = {
    ErrorOf(ES_OS, 12, E_FAILED, GEN_FAULT, 3),
    "Filename '%filename%' is length %actual% which exceeds the internal length limit of %maxlen%."
};
// The Zip rows take sub-codes 13 to 20 in sequence. Each count matches its parameters, for example
// 2 for %errorcode% and %entry%, or 1 for %file%.
const ErrorId MsgOs::ZipExists = { ErrorOf(ES_OS, 13, E_FAILED, GEN_FAULT, 1),
    "Output zip file %file% already exists." };
const ErrorId MsgOs::ZipOpenEntryFailed = { ErrorOf(ES_OS, 14, E_FAILED, GEN_FAULT, 2),
    "Error %errorcode% creating new entry %entry% in zip" };
const ErrorId MsgOs::ZipCloseEntryFailed = { ErrorOf(ES_OS, 15, E_FAILED, GEN_FAULT, 1),
    "Error %errorcode% closing entry in zip" };
const ErrorId MsgOs::ZipWriteFailed = { ErrorOf(ES_OS, 16, E_FAILED, GEN_FAULT, 2),
    "Error %errorcode% writing buffer of length %len% in zip" };
const ErrorId MsgOs::ZipMissing = { ErrorOf(ES_OS, 17, E_FAILED, GEN_FAULT, 1),
    "Input zip file %file% is missing." };
const ErrorId MsgOs::ZipNoEntry = { ErrorOf(ES_OS, 18, E_FAILED, GEN_FAULT, 2),
    "Error %errorcode% locating entry %entry% in zip." };
const ErrorId MsgOs::ZipOpenEntry = { ErrorOf(ES_OS, 19, E_FAILED, GEN_FAULT, 2),
    "Error %errorcode% opening entry %entry% in zip." };
const ErrorId MsgOs::ZipReadFailed = { ErrorOf(ES_OS, 20, E_FAILED, GEN_FAULT, 2),
    "Error %errorcode% reading buffer of length %len% from zip." };
