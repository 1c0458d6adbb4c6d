// Message catalogue MsgServer.  Rows are ordered by sub-code.

#include "p4/msgs/msgserver.h"

// Sub-codes here are sparse: 26, 124, 323 and 672. BadCommand has a count of 0 because its %'...'%
// span is literal text, while ErrorInSpec and PortMissing each have one parameter.
const ErrorId MsgServer::BadCommand = { ErrorOf(ES_SERVER, 26, E_FAILED, GEN_USAGE, 0),
    "Unknown command.  Try '%'p4 help'%' for info." };
const ErrorId MsgServer::SpecNotCorrect = { ErrorOf(ES_SERVER, 124, E_INFO, GEN_NONE, 0),
    "Specification not corrected -- giving up." };
const ErrorId MsgServer::ErrorInSpec = { ErrorOf(ES_SERVER, 323, E_FAILED, GEN_ILLEGAL, 1),
    "Error in %domain% specification." };
const ErrorId MsgServer::PortMissing = { ErrorOf(ES_SERVER, 672, E_FAILED, GEN_USAGE, 1),
    "This network address '%addr%' does not include a port name or number." };
