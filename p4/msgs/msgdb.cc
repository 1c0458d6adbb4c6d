// Message catalogue MsgDb.  Rows are ordered by sub-code.

#include "p4/msgs/msgdb.h"

// The %'...'% span is quoted literal text, not a parameter. That is why the last ErrorOf argument
// is 1, counting %arg% alone.
const ErrorId MsgDb::ExtraDots = { ErrorOf(ES_DB, 35, E_FAILED, GEN_USAGE, 1),
    "Only three %'...'% permitted in '%arg%'." };
const ErrorId MsgDb::ExtraStars = { ErrorOf(ES_DB, 36, E_FAILED, GEN_USAGE, 1),
    "Too many %'*'%'s in '%arg%'." };
const ErrorId MsgDb::Duplicate = { ErrorOf(ES_DB, 37, E_FAILED, GEN_USAGE, 1),
    "Duplicate wildcards in '%arg%'." };
// %arg% and %arg2% give a count of 2. The quoted %'<->'% span adds nothing.
const ErrorId MsgDb::WildMismatch = { ErrorOf(ES_DB, 38, E_FAILED, GEN_USAGE, 2),
    "Incompatible wildcards '%arg%' %'<->'% '%arg2%'." };
// The count is 0 even though the text contains %'...'%, which shows that quoted spans are never
// counted. Sub-codes jump from 38 to 73 here, and rows stay in sub-code order.
const ErrorId MsgDb::TooWild = { ErrorOf(ES_DB, 73, E_FAILED, GEN_TOOBIG, 0),
    "Excessive combinations of wildcard %'...'% in path and maps." };
const ErrorId MsgDb::Juxtaposed = { ErrorOf(ES_DB, 74, E_FAILED, GEN_TOOBIG, 1),
    "Senseless juxtaposition of wildcards in '%arg%'." };
const ErrorId MsgDb::TooWild2 = { ErrorOf(ES_DB, 79, E_FAILED, GEN_TOOBIG, 0),
    "Excessive combinations of wildcards in path and maps." };
