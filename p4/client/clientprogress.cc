/*
 * Draws a text progress line: Description prints the label and resets the counters, each Update
 * erases the previous status with backspaces and writes the new one, and Done writes the final
 * word.
 */
#include "p4/client/clientprogress.h"

#include <string>

ClientProgressText::ClientProgressText(int type, FILE *o)
    : cnt(0), total(0), typeOfProgress(type), backup(0), out(o)
{
}

ClientProgressText::~ClientProgressText() {}

void ClientProgressText::Description(const StrPtr *description, int)
{
    desc.Set(description);
    fprintf(out, "%s ", desc.Text());
    cnt = 0;
    backup = 0;
    total = 0;
}

int ClientProgressText::Update(long position)
{
    // Every 40 updates the line is started again from the label with a carriage return.
    if (cnt == 40) {
        fprintf(out, "\r%s ", desc.Text());
        backup = 0;
        cnt = 0;
    }
    char status[64];
    if (total)
        snprintf(status, sizeof(status), "%d%%", static_cast<int>(position * 100.0 / total));
    else
        snprintf(status, sizeof(status), "%d",
            static_cast<int>(static_cast<unsigned int>(position)));
    std::string s(status);
    s += ' ';
    // The spinner character cycles through four symbols, one per update.
    s += "|/-\\"[cnt % 4];
    ++cnt;
    fprintf(out, "%s%s", std::string(backup, '\b').c_str(), s.c_str());
    backup = static_cast<int>(s.size());
    fflush(out);
    return 0;
}

void ClientProgressText::Done(int fail)
{
    if (backup) fputc('\b', out);
    fputs(fail == CPP_FAILDONE ? "failed!\n" : "finishing\n", out);
    fflush(out);
}
