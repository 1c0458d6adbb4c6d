// The plugin's entry point: the editor starts this program in the project's
// root and speaks the host protocol on its standard input and output.
#include "Source/P4Task.h"

int main() {
    P4Task task;
    return task.Run();
}
