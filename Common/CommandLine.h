// Splitting of a Vorn command line (verb, flags, quoted paths) into an
// argument vector for the client library.
#pragma once

// Splits `commandLine` at blanks, tabs, carriage returns and line feeds.
// Double quotes group a stretch (blanks included) into one argument and are
// dropped; quoted and unquoted stretches that touch form one argument, and
// "" alone is an empty argument.  Backslashes are ordinary characters except
// in front of a double quote: there 2n backslashes give n backslashes and the
// quote keeps its grouping role, 2n+1 give n backslashes and a literal quote.
// This is the inverse of Quote().
//
// The result is one block from malloc: the pointer array (ended by a null
// entry) followed by the argument texts.  `*argc` receives the number of
// arguments.  Release the block with CommandLineFreeArgs.
char** CommandLineToArgv(const char* commandLine, int* argc);

// Releases a block made by CommandLineToArgv; a null pointer is ignored.
void CommandLineFreeArgs(char** argv);
