// Cross-checks against GNU diffutils and patch: byte agreement on inputs
// with one alignment, patch reproducing the new file from our normal,
// unified and RCS output, minimal change counts, and the white-space and
// line-end flags.  Each check writes all its cases first and runs the
// tools over them in one shell.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "diff_util.h"
#include "testsupport/tempdir.h"

using difftest::Quote;
using difftest::RunDiff;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

// One comparison: the old text `a` and the new text `b`, each held as the exact bytes written to
// disk.
struct Case {
    std::string a, b;
};

// Builds file bytes from lines. For example, {"x","y"} with "\n" gives "x\ny" when finalEol is
// false and "x\ny\n" when it is true. An empty list gives "" either way, so an empty file never
// becomes a lone line end.
std::string Join(const std::vector<std::string>& lines, const std::string& eol, bool finalEol) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i) {
        s += lines[i];
        // The separator follows every line but the last, and follows the last one too only when
        // finalEol is set.
        if (i + 1 < lines.size() || finalEol) s += eol;
    }
    return s;
}

// A random edit of `a`: runs deleted, inserted and replaced anywhere,
// the start and the end included.  New lines come from `fresh`.
std::vector<std::string> Edit(std::mt19937& rng, std::vector<std::string> a,
                              const std::function<std::string()>& fresh) {
    // Makes zero to four edits, so some cases leave `a` unchanged and both files are identical.
    int edits = rng() % 5;
    for (int i = 0; i < edits; ++i) {
        // The position runs from 0 to a.size(), so a run can also go in after the last line.
        size_t pos = rng() % (a.size() + 1);
        // One time in four the edit is pushed to an end of the file, so hunks at the first and
        // last line occur often.
        if (rng() % 4 == 0) pos = rng() % 2 ? 0 : a.size();
        // The delete count is clamped to the lines left after pos, so the erase stays inside `a`.
        // With 3 lines and pos 3, del is 0.
        size_t del = std::min<size_t>(rng() % 4, a.size() - pos);
        size_t ins = rng() % 4;
        // One time in three the edit becomes a pure insertion. Of the rest, one in three becomes a
        // pure deletion. The others replace lines, though del or ins may still be zero by chance.
        if (rng() % 3 == 0) del = 0;
        else if (rng() % 3 == 0) ins = 0;
        a.erase(a.begin() + pos, a.begin() + pos + del);
        // Every new line goes in at the same pos, so the fresh lines end up in the reverse of the
        // order they were made.
        for (size_t k = 0; k < ins; ++k) a.insert(a.begin() + pos, fresh());
    }
    return a;
}

// Gives the file "c<i>.<name>" inside dir. This is the name the tests pass to dir.Write, so the
// shell script, the writes and the reads all meet at the same files.
std::string Path(const TempDir& dir, size_t i, const char* name) {
    return dir / ("c" + std::to_string(i) + "." + name);
}

// Cases with distinct lines: their alignment is unique.
std::vector<Case> UniqueCases(std::mt19937& rng, int n, bool allowEmpty) {
    // The counter is shared by every case and by both sides. Every line of a and b is therefore
    // distinct, and the longest common subsequence, and with it the hunk layout, is unique.
    std::vector<Case> cases;
    int id = 0;
    auto fresh = [&] { return "line " + std::to_string(id++); };
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> a;
        // The old file has 0 to 24 lines when empty files are allowed, and 1 to 25 otherwise.
        int len = rng() % 25 + (allowEmpty ? 0 : 1);
        for (int k = 0; k < len; ++k) a.push_back(fresh());
        std::vector<std::string> b = Edit(rng, a, fresh);
        if (!allowEmpty && b.empty()) b.push_back(fresh());
        // Each side lacks its final newline about one time in five, independently of the other
        // side.
        bool fa = rng() % 5 != 0, fb = rng() % 5 != 0;
        cases.push_back({Join(a, "\n", fa), Join(b, "\n", fb)});
    }
    return cases;
}

// GNU's hunk headers with both numbers, as ours always have them, and
// without the file headers.
std::string Normalise(std::string gnu, bool headers) {
    // With headers set, the two file-name lines GNU writes first are dropped. If no newline is
    // found, npos + 1 wraps to 0 and nothing is erased.
    if (headers) {
        for (int i = 0; i < 2; ++i) gnu.erase(0, gnu.find('\n') + 1);
    }
    // GNU leaves out ",count" when the count is 1. For example, "@@ -3 +4,2 @@" is rewritten to
    // "@@ -3,1 +4,2 @@". A count of 0 is written by both and is kept as it is.
    static const std::regex uni(R"(^@@ -(\d+)(,\d+)? \+(\d+)(,\d+)? @@$)");
    // A context range that GNU writes as one number, such as "*** 5 ****", is rewritten to the
    // pair "*** 5,5 ****".
    static const std::regex ctx(R"(^(\*\*\*|---) (\d+) (\*\*\*\*|----)$)");
    std::string out;
    size_t p = 0;
    while (p < gnu.size()) {
        size_t e = gnu.find('\n', p);
        // A last line without a newline runs to the end of the text, and its body is that whole
        // rest. Other lines lose their '\n' before matching.
        size_t end = e == std::string::npos ? gnu.size() : e + 1;
        std::string line = gnu.substr(p, end - p);
        std::string body = line.substr(0, line.size() - (e == std::string::npos ? 0 : 1));
        std::smatch m;
        if (std::regex_match(body, m, uni)) {
            line = "@@ -" + m[1].str() + (m[2].matched ? m[2].str() : ",1") + " +" + m[3].str() +
                   (m[4].matched ? m[4].str() : ",1") + " @@\n";
        } else if (std::regex_match(body, m, ctx)) {
            line = m[1].str() + " " + m[2].str() + "," + m[2].str() + " " + m[3].str() + "\n";
        }
        out += line;
        p = end;
    }
    return out;
}

// Applies our RCS form to the lines of `a`.
std::string ApplyRcs(const std::string& a, const std::string& script) {
    std::vector<std::string> lines;
    for (size_t p = 0; p < a.size();) {
        size_t e = a.find('\n', p);
        size_t end = e == std::string::npos ? a.size() : e + 1;
        lines.push_back(a.substr(p, end - p));
        p = end;
    }
    std::vector<bool> gone(lines.size(), false);
    // One slot more than the number of lines, so after[lines.size()] can hold lines appended at
    // the end.
    std::vector<std::string> after(lines.size() + 1);  // after[k]: added after line k
    size_t p = 0;
    while (p < script.size()) {
        size_t e = script.find('\n', p);
        // Every command must end with a newline; a command cut off at the end of the script is
        // rejected.
        if (e == std::string::npos) return "<bad script>";
        char cmd = script[p];
        int at = 0, count = 0;
        // Parsing starts one character past the command letter and needs both numbers; `at` is the
        // line, `count` how many.
        if (sscanf(script.c_str() + p + 1, "%d %d", &at, &count) != 2) return "<bad command>";
        p = e + 1;
        if (cmd == 'd') {
            // .at() throws std::out_of_range for a line outside `a`, rather than writing past the
            // vector.
            for (int k = 0; k < count; ++k) gone.at(at - 1 + k) = true;
        } else if (cmd == 'a') {
            for (int k = 0; k < count; ++k) {
                size_t le = script.find('\n', p);
                size_t end = le == std::string::npos ? script.size() : le + 1;
                // The appended text is copied with its own terminators. The last line may lack
                // one, in which case it takes the rest of the script.
                after.at(at) += script.substr(p, end - p);
                p = end;
            }
        } else {
            return "<bad command>";
        }
    }
    std::string out = after[0];
    for (size_t k = 0; k < lines.size(); ++k) out += (gone[k] ? "" : lines[k]) + after[k + 1];
    return out;
}

}  // namespace

// The fixed seed makes all 40 cases the same on every run, and each case runs in six output forms.
TEST(GnuDiff, SameOutputOnUniqueAlignments) {
    TempDir dir;
    std::mt19937 rng(14);
    std::vector<Case> cases = UniqueCases(rng, 40, true);
    // `ours` is the flag string given to RunDiff and `gnu` the matching diff options. `headers`
    // says the GNU output starts with two file-name lines that Normalise must strip.
    struct Form {
        const char* ours;
        const char* gnu;
        bool headers;
        bool needsText;  // the context form writes empty ranges its own way
    } forms[] = {{"", "", false, false},        {"c", "-c", true, true},
                 {"u", "-u", true, false},      {"U1", "-U 1", true, false},
                 {"u0", "-U 0", true, false},   {"n", "-n", false, false}};

    // One shell line per case and form writes GNU's output to c<i>.g<f>, so a single Shell call
    // does all 240 runs.
    std::string script;
    for (size_t i = 0; i < cases.size(); ++i) {
        dir.Write("c" + std::to_string(i) + ".a", cases[i].a);
        dir.Write("c" + std::to_string(i) + ".b", cases[i].b);
        for (size_t f = 0; f < sizeof(forms) / sizeof(forms[0]); ++f)
            script += "diff " + std::string(forms[f].gnu) + " " + Path(dir, i, "a") + " " +
                      Path(dir, i, "b") + " > " + Path(dir, i, ("g" + std::to_string(f)).c_str()) + "\n";
    }
    Shell(script);

    // RunDiff gets its own directory, so its files cannot overwrite the c<i> files that GNU output
    // is read from.
    TempDir work;
    for (size_t i = 0; i < cases.size(); ++i) {
        for (size_t f = 0; f < sizeof(forms) / sizeof(forms[0]); ++f) {
            // Only the context form with an empty side is skipped. Files without a final newline
            // are still compared in every form.
            if (forms[f].needsText && (cases[i].a.empty() || cases[i].b.empty())) continue;
            std::string gnu = TempDir::Read(Path(dir, i, ("g" + std::to_string(f)).c_str()));
            // Our output is compared as it stands; only GNU's output is rewritten by Normalise.
            EXPECT_EQ(RunDiff(work, cases[i].a, cases[i].b, forms[f].ours), Normalise(gnu, forms[f].headers))
                << "case " << i << " form " << forms[f].gnu << "\n--a\n" << cases[i].a << "\n--b\n" << cases[i].b;
        }
    }
}

// Random edits, repeated lines, empty files, files without a final
// newline, CR LF files under each line flag: patch and our RCS applier
// turn the old file into the new one.
TEST(GnuDiff, PatchReproducesTheNewFile) {
    TempDir dir, work;
    std::mt19937 rng(2158);
    // Cases cycle through the flags by index, so each of the four gets 80 of the 320 cases.
    const char* lineFlags[] = {"", "l", "b", "w"};
    struct Item {
        Case c;
        const char* flag;
    };
    std::vector<Item> items;
    for (int i = 0; i < 320; ++i) {
        const char* flag = lineFlags[i % 4];
        bool crlf = rng() % 2;
        std::string eol = crlf ? "\r\n" : "\n";
        // Only six distinct lines exist, so repeats abound and the alignment is ambiguous. That is
        // why this test checks the patched result rather than the bytes of the output.
        auto fresh = [&] { return "x" + std::to_string(rng() % 6); };
        std::vector<std::string> a;
        // Old files have 0 to 11 lines, which includes empty files.
        int len = rng() % 12;
        for (int k = 0; k < len; ++k) a.push_back(fresh());
        std::vector<std::string> b = Edit(rng, a, fresh);
        // Under the tolerant readers a missing last newline matches a
        // present one, which no patch can carry; they get whole lines.
        bool fa = true, fb = true;
        // An empty flag string means the plain reader, the only one whose cases may lack a final
        // newline.
        if (!*flag) {
            fa = rng() % 4 != 0;
            fb = rng() % 4 != 0;
        }
        items.push_back({{Join(a, eol, fa), Join(b, eol, fb)}, flag});
    }

    // Two patch runs in all: each case is one file of a multi-file patch.
    std::string normals, unifieds;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // Each case gets two copies of the old text, so the normal and the unified patch each
        // change their own file.
        std::string name = "c" + std::to_string(i);
        dir.Write(name + ".n", it.c.a);
        dir.Write(name + ".u", it.c.a);
        // Normal output has no file names, so an "Index:" line tells patch which file each part
        // belongs to; -p0 uses the name as written.
        normals += "Index: " + name + ".n\n" + RunDiff(work, it.c.a, it.c.b, it.flag);
        // The unified part names the same file on both header lines, which makes patch edit c<i>.u
        // in place.
        unifieds += "--- " + name + ".u\n+++ " + name + ".u\n" +
                    RunDiff(work, it.c.a, it.c.b, (std::string(it.flag) + "u").c_str());
        // Adding "n" to the flag asks for the RCS form, which is checked here through ApplyRcs
        // rather than through patch.
        std::string rcs = RunDiff(work, it.c.a, it.c.b, (std::string(it.flag) + "n").c_str());
        EXPECT_EQ(ApplyRcs(it.c.a, rcs), it.c.b) << "case " << i << " rcs\n" << rcs;
    }
    dir.Write("all.n", normals);
    dir.Write("all.u", unifieds);
    // Each patch is followed by `|| echo`, so each brace group succeeds and the unified run
    // happens even when the normal one fails. A failure shows up as text in the result.
    std::string failed = Shell("cd " + Quote(dir.Path()) +
                               " && { patch -s -f -p0 < all.n || echo normal failed; }"
                               " && { patch -s -f -p0 < all.u || echo unified failed; } 2>&1");
    EXPECT_EQ(failed, "");
    // After both runs, c<i>.n and c<i>.u must both hold exactly the new text.
    for (size_t i = 0; i < items.size(); ++i) {
        for (const char* form : {"n", "u"}) {
            std::string got = TempDir::Read(Path(dir, i, form));
            EXPECT_EQ(got, items[i].c.b) << "case " << i << " form " << form << " flag '"
                                         << items[i].flag << "'\n--a\n" << items[i].c.a;
        }
    }
}

// Below the cut-off the analysis is minimal: as many changed lines as
// diff --minimal finds.
TEST(GnuDiff, MinimalBelowTheCutOff) {
    TempDir dir, work;
    std::mt19937 rng(2159);
    std::vector<Case> cases;
    for (int i = 0; i < 100; ++i) {
        // Lines are single letters from an alphabet of two to five, so many lines repeat and a
        // merely good alignment would often differ from a minimal one.
        int alphabet = 2 + rng() % 4;
        auto fresh = [&] { return std::string(1, (char)('a' + rng() % alphabet)); };
        std::vector<std::string> a, b;
        // Each side has 0 to 20 lines, always with final newlines.
        int la = rng() % 21, lb = rng() % 21;
        for (int k = 0; k < la; ++k) a.push_back(fresh());
        for (int k = 0; k < lb; ++k) b.push_back(fresh());
        // Every third case makes b an edit of a. The others pair two unrelated random files.
        if (i % 3 == 0) b = Edit(rng, a, fresh);
        cases.push_back({Join(a, "\n", true), Join(b, "\n", true)});
    }
    std::string script;
    for (size_t i = 0; i < cases.size(); ++i) {
        dir.Write("c" + std::to_string(i) + ".a", cases[i].a);
        dir.Write("c" + std::to_string(i) + ".b", cases[i].b);
        script += "diff --minimal " + Path(dir, i, "a") + " " + Path(dir, i, "b") + " > " +
                  Path(dir, i, "g") + "\n";
    }
    Shell(script);
    // Counts the lines that start with '<' or '>', the removed and added lines of the normal form.
    // Only this count is compared, since several minimal alignments may exist.
    auto changed = [](const std::string& out) {
        int n = 0;
        for (size_t k = 0; k < out.size(); ++k)
            if ((k == 0 || out[k - 1] == '\n') && (out[k] == '<' || out[k] == '>')) ++n;
        return n;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        int gnu = changed(TempDir::Read(Path(dir, i, "g")));
        // The empty flag string gives our normal form, the one that matches GNU's default output.
        int n = changed(RunDiff(work, cases[i].a, cases[i].b, ""));
        EXPECT_EQ(n, gnu) << "case " << i << "\n--a\n" << cases[i].a << "--b\n" << cases[i].b;
    }
}

// -b, -w and --strip-trailing-cr where they mean what our b, w and l do:
// blanks changed inside and at the end of lines, CR LF against LF.
TEST(GnuDiff, WhiteSpaceAndLineEndFlags) {
    TempDir dir, work;
    std::mt19937 rng(2160);
    // A blank run is one to three copies of either a space or a tab.
    auto blanks = [&] { return std::string(1 + rng() % 3, rng() % 2 ? ' ' : '\t'); };
    struct Flag {
        const char* ours;
        const char* gnu;
        bool headersOnly;  // GNU writes lines with the CR stripped
    } flags[] = {{"b", "-b", false}, {"w", "-w", false}, {"l", "--strip-trailing-cr", true}};

    std::string script;
    std::vector<std::pair<Case, size_t>> cases;
    // The flag rotates by index, so -b, -w and --strip-trailing-cr get 20 cases each.
    for (int i = 0; i < 60; ++i) {
        size_t f = i % 3;
        int id = 0;
        std::vector<std::string> a, b;
        int len = 1 + rng() % 15;
        // Old lines look like "w<id><blanks>z<k>", with one blank run between two words. The id
        // keeps every line distinct.
        for (int k = 0; k < len; ++k) a.push_back("w" + std::to_string(id++) + blanks() + "z" + std::to_string(k));
        // Inserted lines "n<id>" continue the same counter and contain no blanks.
        auto fresh = [&] { return "n" + std::to_string(id++); };
        b = Edit(rng, a, fresh);
        for (std::string& line : b) {
            // About one line in three of b is changed; the rest stay as Edit left them.
            if (rng() % 3) continue;
            if (f == 0) {
                // For -b, the first blank character is replaced by a new run and blanks are added
                // at the end. Only the amount of white space changes. A line without blanks gets
                // only the trailing run.
                size_t sp = line.find_first_of(" \t");
                if (sp != std::string::npos) line.replace(sp, 1, blanks());
                line += blanks();
            } else if (f == 1) {
                // For -w, blanks go in at any position but the first, often inside a word, which
                // only -w ignores. Every line has at least two characters, so the modulus is never
                // zero.
                line.insert(1 + rng() % (line.size() - 1), blanks());
            }
        }
        // For the line-end flag, half the cases write b with CR LF, and then half of those swap
        // the sides. CR LF thus turns up in either file.
        Case c{Join(a, "\n", true), Join(b, f == 2 && rng() % 2 ? "\r\n" : "\n", true)};
        if (f == 2 && rng() % 2) std::swap(c.a, c.b);
        // `n` equals the case's index in `cases`, so the file names match `i` in the check loop
        // below.
        size_t n = cases.size();
        dir.Write("c" + std::to_string(n) + ".a", c.a);
        dir.Write("c" + std::to_string(n) + ".b", c.b);
        script += std::string("diff ") + flags[f].gnu + " " + Path(dir, n, "a") + " " + Path(dir, n, "b") +
                  " > " + Path(dir, n, "g") + "\n";
        cases.push_back({c, f});
    }
    Shell(script);
    // Keeps only the lines that start with a digit, the change commands of the normal form such as
    // "3c3", and drops the quoted text lines.
    auto headers = [](const std::string& s) {
        std::string h;
        for (size_t p = 0; p < s.size();) {
            size_t e = s.find('\n', p);
            size_t end = e == std::string::npos ? s.size() : e + 1;
            if (isdigit((unsigned char)s[p])) h += s.substr(p, end - p);
            p = end;
        }
        return h;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Flag& f = flags[cases[i].second];
        std::string gnu = TempDir::Read(Path(dir, i, "g"));
        std::string ours = RunDiff(work, cases[i].first.a, cases[i].first.b, f.ours);
        if (f.headersOnly) {
            gnu = headers(gnu);
            ours = headers(ours);
        }
        EXPECT_EQ(ours, gnu) << "case " << i << " " << f.gnu << "\n--a\n" << cases[i].first.a << "--b\n"
                             << cases[i].first.b;
    }
}
