/*
 * Runs Diff over texts written to the fixed names "old", "new" and "out" in the given directory,
 * so each call replaces the previous call's files. Units reads a text back as the Sequence's
 * units, and Quote quotes one word for the shell.
 */
#include "diff_util.h"

#include <memory>

#include "p4/diff/diff.h"
#include "p4/support/error.h"
#include "p4/sys/filesys.h"

namespace difftest {

namespace {

std::string Fmt(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text(), b.Length());
}

std::unique_ptr<FileSys> File(const std::string& path) {
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY));
    f->Set(path.c_str());
    return f;
}

}  // namespace

std::string RunDiff(const testsupport::TempDir& dir, const std::string& oldText,
                const std::string& newText, const char* flags, std::string* err) {
    auto fx = File(dir.Write("old", oldText));
    auto fy = File(dir.Write("new", newText));
    std::string outPath = dir / "out";
    DiffFlags f(flags);
    Error e;
    {
        Diff d;
        d.SetInput(fx.get(), fy.get(), f, &e);
        if (!e.Test()) {
            d.SetOutput(outPath.c_str(), &e);
            d.DiffWithFlags(f);
            d.CloseOutput(&e);
        }
    }
    if (err) *err = Fmt(e);
    return testsupport::TempDir::Read(outPath);
}

std::vector<std::string> Units(const testsupport::TempDir& dir, const std::string& text,
                               const char* flags) {
    auto f = File(dir.Write("units", text));
    DiffFlags fl(flags);
    Error e;
    Sequence s(f.get(), fl, &e);
    std::vector<std::string> out;
    // Each unit is the slice of text at the Sequence's offset and length for that line.
    for (LineNo l = 0; l < s.Lines(); ++l) out.push_back(text.substr(s.Off(l), s.Length(l)));
    return out;
}

// Closes the quote around each embedded quote and escapes it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace difftest
