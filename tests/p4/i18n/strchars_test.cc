// Character counts and copies by the global file-name charset.
#include "p4/support/strops.h"

#include <gtest/gtest.h>

#include "p4/i18n/i18n.h"
#include "p4/support/strbuf.h"

namespace {

TEST(StrOps, CharsetLengths)
{
    StrRef s("a\xc3\xa9z\xe3\x81");  // a, e-acute, z, then a cut 3-byte character
    EXPECT_EQ(StrOps::CharCnt(s), 6);
    EXPECT_EQ(StrOps::SafeLen(s), 6);

    GlobalCharSet::Set(CharSetApi::UTF_8);
    EXPECT_EQ(StrOps::CharCnt(s), 4);
    EXPECT_EQ(StrOps::SafeLen(s), 4);
    EXPECT_EQ(StrOps::SafeLen(StrRef("a\xc3\xa9")), 3);
    EXPECT_EQ(StrOps::SafeLen(StrRef("ab\x80")), 2);
    EXPECT_EQ(StrOps::SafeLen(StrRef("")), 0);
    StrBuf t;
    StrOps::CharCopy(StrRef("\xc3\xa9\xc3\xa9x"), t, 2);
    EXPECT_STREQ(t.Text(), "\xc3\xa9\xc3\xa9");

    GlobalCharSet::Set(CharSetApi::SHIFTJIS);
    EXPECT_EQ(StrOps::CharCnt(StrRef("\x82\xa0x")), 2);
    GlobalCharSet::Set(0);
    StrOps::CharCopy(StrRef("\xc3\xa9x"), t, 1);
    EXPECT_EQ(t.Length(), 1u);
}

}  // namespace
