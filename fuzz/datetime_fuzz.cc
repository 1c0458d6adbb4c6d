// Date texts: parsing any bytes must end in a value or an InvalidDate
// error, and formatting the result must stay within the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "p4/support/datetime.h"
#include "p4/support/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Error e;
    DateTime d;
    d.Set(text.c_str(), &e);

    char buf[DateTime::DTBufSize];
    d.Fmt(buf);
    d.FmtUTC(buf);
    d.FmtDay(buf);
    d.FmtTz(buf);
    d.FmtUnifiedDiff(buf);
    d.FmtElapsed(buf, DateTime(d.Value() / 2));
    if (strlen(buf) >= sizeof buf) __builtin_trap();
    return 0;
}
