// Character sets against their usual tools, on files in the page cache:
//   - UTF-8 validation (the read path of every "utf8" file) of 100 MB
//     against `iconv -f UTF-8 -t UTF-8 > /dev/null`;
//   - UTF-8 to UTF-16 and code page 936 to UTF-8 of 100 MB against iconv;
//   - file type detection over 10,000 files against `file --mime-encoding`.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "p4/i18n/charcvt.h"
#include "p4/support/error.h"
#include "p4/sys/fileio.h"

namespace {

typedef CharSetApi CS;

// Text of mostly ASCII words with some accented letters and CJK, ~100 MB.
std::string MakeUtf8(size_t total) {
    const char* pieces[] = { "the ", "quick ", "brown ", "fox ", "caf\xc3\xa9 ", "na\xc3\xafve ",
                             "\xe4\xb8\xad\xe6\x96\x87 ", "\xe6\x96\x87\xe4\xbb\xb6 ", "jumps\n",
                             "over ", "lazy ", "dog ", "r\xc3\xa9sum\xc3\xa9 " };
    std::string s;
    s.reserve(total + 64);
    unsigned x = 7;
    while (s.size() < total) s += pieces[((x = x * 1103515245 + 12345) >> 16 & 0xFFFF) % 13];
    return s;
}

bool WriteFile(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// Reads the file in 1 MiB pieces and converts each through `cvt`,
// carrying a cut character over to the next piece.  Bytes produced, or
// -1 on a conversion error.
long long ConvertFile(const std::string& path, CharSetCvt* cvt) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    std::vector<char> in((1 << 20) + 8), out(4 << 20);
    size_t have = 0;
    long long produced = 0;
    ssize_t n;
    while ((n = read(fd, in.data() + have, (1 << 20))) > 0) {
        have += (size_t)n;
        const char* s = in.data();
        char* t = out.data();
        cvt->ResetErr();
        cvt->Cvt(&s, in.data() + have, &t, out.data() + out.size());
        if (cvt->LastErr() == CharSetCvt::NOMAPPING) {
            close(fd);
            return -1;
        }
        produced += t - out.data();
        have = (size_t)(in.data() + have - s);
        memmove(in.data(), s, have);
    }
    close(fd);
    return have ? -1 : produced;
}

void Run(const std::string& cmd) {
    if (system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

void CompareConversion(const char* name, const std::string& path, CS::CharSet from, CS::CharSet to,
                       const char* iconvFrom, const char* iconvTo, double target) {
    CharSetCvt* cvt = CharSetCvt::FindCvt(from, to);
    long long got = 0;
    double tOurs = bench::BestOf(3, [&] { got = ConvertFile(path, cvt); });
    if (got < 0) std::fprintf(stderr, "%s: conversion failed\n", name);
    std::string cmd = std::string("iconv -f ") + iconvFrom + " -t " + iconvTo + " '" + path + "' > /dev/null";
    double tIconv = bench::BestOf(3, [&] { Run(cmd); });
    bench::Report(name, tOurs, tIconv, "s", false, target);
    delete cvt;
}

}  // namespace

int main() {
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-charset-bench-XXXXXX";
    if (!mkdtemp(&dir[0])) return 1;

    const size_t total = 100u << 20;
    std::string utf8 = MakeUtf8(total);
    std::string u8path = dir + "/utf8";
    if (!WriteFile(u8path, utf8)) return 1;

    CompareConversion("utf8_validate_100MB", u8path, CS::UTF_8_BOM, CS::UTF_8, "UTF-8", "UTF-8", 2.0);
    CompareConversion("utf8_to_utf16_100MB", u8path, CS::UTF_8, CS::UTF_16_LE, "UTF-8", "UTF-16LE", 1.0);

    // The same text in code page 936, made by our own writer.
    CharSetCvt* to936 = CharSetCvt::FindCvt(CS::UTF_8, CS::CP936);
    int len = 0;
    const char* gbk = to936->FastCvtQues(utf8.data(), (int)utf8.size(), &len);
    std::string gbkPath = dir + "/cp936";
    if (!gbk || !WriteFile(gbkPath, std::string(gbk, len))) return 1;
    delete to936;
    utf8.clear();
    utf8.shrink_to_fit();
    CompareConversion("cp936_to_utf8_100MB", gbkPath, CS::CP936, CS::UTF_8, "CP936", "UTF-8", 1.0);
    unlink(gbkPath.c_str());
    unlink(u8path.c_str());

    // 10,000 small files of mixed kinds.
    std::string listPath = dir + "/list";
    std::string list;
    std::vector<std::string> files;
    const std::string kinds[] = {
        "plain ascii text\nwith two lines\n",
        "caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9\n",
        std::string("\xff\xfe" "a\0 \0b\0", 8),
        std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03payload", 17),
        std::string("bin\0\x01\x02\x03\x04\x05\x06", 10),
        "caf\xe9 au lait\n",
    };
    std::string body(2000, 'x');
    for (int i = 0; i < 10000; ++i) {
        std::string p = dir + "/f" + std::to_string(i);
        WriteFile(p, kinds[i % 6] + body);
        files.push_back(p);
        list += p + "\n";
    }
    WriteFile(listPath, list);
    int sink = 0;
    double tOurs = bench::BestOf(3, [&] {
        for (const std::string& p : files) {
            FileIOBinary f;
            f.Set(p.c_str());
            f.SetContentCharSetPriv(CS::UTF_8);
            sink += f.CheckType();
        }
    });
    std::string cmd = "file --mime-encoding -f '" + listPath + "' > /dev/null";
    double tFile = bench::BestOf(3, [&] { Run(cmd); });
    bench::Report("checktype_10000_files", tOurs, tFile, "s", false, 2.0);

    for (const std::string& p : files) unlink(p.c_str());
    unlink(listPath.c_str());
    rmdir(dir.c_str());
    return sink ? 0 : 1;
}
