// The plugin's entry point: the editor starts this program in the project's
// root and speaks the host protocol on its standard input and output.
#include "Source/P4Task.h"

#ifdef VARNEL_TEST_SERVER_WAIT
#include "p4/net/nettransport.h"
#endif

int main() {
    P4Task task;
#ifdef VARNEL_TEST_SERVER_WAIT
    // A test build: the default bound on a silent server, shortened.
    NetTransport::SetDefaultMaxWait(VARNEL_TEST_SERVER_WAIT);
#endif
    return task.Run();
}
