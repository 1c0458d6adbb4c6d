// The protocol keys whose wire text is not simply their member name.

#include <gtest/gtest.h>

#include <string>

#include "p4/msgs/p4tag.h"

// Converting to std::string compares each key's characters, not its pointer.
TEST(P4Tag, WireTexts)
{
    struct Case {
        const char *key;
        const char *text;
    };
    // Keys here differ from their member names in case, spelling or separators, or, for the l_
    // keys, are digit strings.
    const Case cases[] = {
        { P4Tag::c_Message, "client-Message" },
        { P4Tag::c_OpenFile, "client-OpenFile" },
        { P4Tag::v_lbrReplication, "lbr.replication" },
        { P4Tag::v_descKey, "oldChange" },
        { P4Tag::v_author, "Author" },
        { P4Tag::v_leof_num, "leofNum" },
        { P4Tag::v_leof_sequence, "leofSequence" },
        { P4Tag::v_permmax, "permMax" },
        { P4Tag::v_tagJnl, "tagjnl" },
        { P4Tag::z_genNum, "generationNum" },
        { P4Tag::z_jnlnum, "journalnumber" },
        { P4Tag::z_jnloffst, "journaloffset" },
        { P4Tag::l_client, "80" },
        { P4Tag::l_server2, "41" },
        { P4Tag::l_xfiles, "7" },
        { P4Tag::v_func, "func" },
        { P4Tag::v_code, "code" },
        { P4Tag::v_fmt, "fmt" },
        { P4Tag::p_funcHandler, "funcHandler" },
        { P4Tag::p_release2, "release2" },
        { P4Tag::u_diff2, "diff2" },
    };
    // A key's text must match exactly, including case.
    for (const Case &c : cases)
        EXPECT_EQ(std::string(c.key), c.text);
}
