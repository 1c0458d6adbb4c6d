#include "Common/CommandLine.h"

#include <cstdlib>
#include <cstring>
#include <new>

char** CommandLineToArgv(const char* commandLine, int* argc) {
    if (!commandLine) commandLine = "";
    size_t len = std::strlen(commandLine);

    // Every argument but the last needs at least two bytes of the line (one
    // character and a separator), so len / 2 + 1 arguments and the null
    // entry always fit; the texts never grow, since escapes only shrink.
    size_t slots = len / 2 + 2;
    size_t bytes = slots * sizeof(char*) + len + 2;
    char** argv = static_cast<char**>(std::malloc(bytes));
    if (!argv) throw std::bad_alloc();
    char* out = reinterpret_cast<char*>(argv + slots);

    int count = 0;
    bool inQuotes = false;
    bool atSeparator = true;
    bool inArgument = false;

    auto startArgumentIfNeeded = [&]() {
        if (atSeparator) {
            argv[count++] = out;
            atSeparator = false;
            inArgument = true;
        }
    };

    for (size_t i = 0; i < len; ++i) {
        char c = commandLine[i];

        if (c == '\\') {
            size_t run = 0;
            while (i + run < len && commandLine[i + run] == '\\') ++run;
            size_t next = i + run;
            startArgumentIfNeeded();
            if (next < len && commandLine[next] == '"') {
                for (size_t k = 0; k < run / 2; ++k) *out++ = '\\';
                if (run % 2) {
                    *out++ = '"';
                    i = next;  // the escaped quote is consumed
                } else {
                    i = next - 1;  // the quote is handled on the next turn
                }
            } else {
                for (size_t k = 0; k < run; ++k) *out++ = '\\';
                i = next - 1;
            }
            continue;
        }

        if (inQuotes) {
            if (c == '"')
                inQuotes = false;
            else
                *out++ = c;
            continue;
        }

        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inArgument) {
                *out++ = '\0';
                inArgument = false;
            }
            atSeparator = true;
            continue;
        }

        startArgumentIfNeeded();
        if (c == '"')
            inQuotes = true;
        else
            *out++ = c;
    }

    if (inArgument) *out++ = '\0';
    argv[count] = nullptr;
    if (argc) *argc = count;
    return argv;
}

void CommandLineFreeArgs(char** argv) { std::free(argv); }
