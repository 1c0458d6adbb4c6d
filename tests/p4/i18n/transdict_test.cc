// Translating dictionaries over a plain dictionary in UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "p4/i18n/charcvt.h"
#include "p4/i18n/transdict.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

namespace {

typedef CharSetApi CS;

std::string S(const StrPtr *p) { return p ? std::string(p->Text(), p->Length()) : "(null)"; }

TEST(TransDict, GetsConvertAndCache)
{
    StrBufDict utf8;
    utf8.SetVar("name", "caf\xc3\xa9");
    utf8.SetVar("euro", "\xe2\x82\xac");
    TransDict t(&utf8, CharSetCvt::FindCvt(CS::UTF_8, CS::ISO8859_1));

    EXPECT_EQ(S(t.GetVar("name")), "caf\xe9");
    // A value once cached is what later gets return, even after the
    // other dictionary changes.
    utf8.Clear();
    utf8.SetVar("name", "other");
    EXPECT_EQ(S(t.GetVar("name")), "caf\xe9");
    t.SetVar("name", "x");
    EXPECT_EQ(S(t.GetVar("name")), "caf\xe9");
    EXPECT_EQ(S(utf8.GetVar("name")), "other");  // the set went to the first "name" there

    // An untranslatable value: null, and the error names it in hex.
    utf8.SetVar("euro", "\xe2\x82\xac");
    EXPECT_EQ(t.GetVar("euro"), nullptr);
    Error e;
    EXPECT_EQ(t.GetVar("euro", &e), nullptr);
    ASSERT_TRUE(e.Test());
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_EQ(std::string(msg.Text()), "No Translation for parameter 'euro' value 'E282AC'!");

    // A missing variable after a success is the ordinary error.
    EXPECT_EQ(S(t.GetVar("name")), "caf\xe9");
    Error e2;
    t.GetVar("missing", &e2);
    StrBuf msg2;
    e2.Fmt(msg2);
    EXPECT_EQ(std::string(msg2.Text()), "Required parameter 'missing' not set!");

    // Names are converted too: a local name reaches the UTF-8 one.
    utf8.SetVar("gr\xc3\xbc\xc3\x9f", "hi");
    EXPECT_EQ(S(t.GetVar("gr\xfc\xdf")), "hi");
}

TEST(TransDict, SetsConvertToUTF8)
{
    StrBufDict utf8;
    TransDict t(&utf8, CharSetCvt::FindCvt(CS::UTF_8, CS::WIN_US_ANSI));
    t.SetVar("v", "\x80");
    EXPECT_EQ(S(utf8.GetVar("v")), "\xe2\x82\xac");
    EXPECT_EQ(S(t.GetVar("v")), "\x80");

    // A byte without a character: the other dictionary is not changed.
    t.SetVar("w", "\x81");
    EXPECT_EQ(utf8.GetVar("w"), nullptr);
    EXPECT_EQ(t.GetVar("w"), nullptr);
}

TEST(TransDict, WalkListsEveryVariableWithSubstitutes)
{
    StrBufDict utf8;
    utf8.SetVar("a", "1");
    utf8.SetVar("b", "\xe4\xb8\x80");  // no ISO 8859-1 form
    utf8.SetVar("c", "\xc3\xa9");
    utf8.SetVar("\xe4\xb8\x80", "x");
    TransDict t(&utf8, CharSetCvt::FindCvt(CS::UTF_8, CS::ISO8859_1));
    std::string walk;
    StrRef var, val;
    for (int i = 0; t.GetVar(i, var, val); ++i)
        walk += std::string(var.Text(), var.Length()) + "=" + std::string(val.Text(), val.Length()) + ";";
    EXPECT_EQ(walk, "a=1;b=untranslatable;c=\xe9;variable3=x;");
}

TEST(TransDictQues, QuestionMarks)
{
    StrBufDict utf8;
    utf8.SetVar("m", "a\xe2\x82\xac" "b");
    utf8.SetVar("cut", "a\xe2\x82");
    CharSetCvt *cvt = CharSetCvt::FindCvt(CS::UTF_8, CS::ISO8859_1);
    {
        TransDictQues q(&utf8, cvt);
        EXPECT_EQ(S(q.GetVar("m")), "a?b");
        EXPECT_EQ(q.GetVar("cut"), nullptr);
        EXPECT_EQ(q.GetVar("none"), nullptr);
    }
    delete cvt;  // the caller keeps the converter
}

}  // namespace
