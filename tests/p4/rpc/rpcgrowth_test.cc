// Tables that a partner's message fills grow geometrically: parsing a
// frame of many variables takes a handful of allocations, not one per few
// entries (which made a 600 KB frame of 100,000 positional arguments take
// 14 s).  Allocations are counted by this program's own operator new.
#include <gtest/gtest.h>

#include <string>

#include "p4/rpc/rpcbuffer.h"
#include "p4/support/error.h"
#include "rpctest_util.h"
#include "testsupport/countingnew.h"

using testsupport::allocations;

TEST(RpcGrowth, PositionalArgumentsParseWithFewAllocations) {
    const int kArgs = 100000;
    std::string payload;
    for (int i = 0; i < kArgs; ++i) payload += rpctest::Var("", std::to_string(i % 10));
    payload += rpctest::Var("func", "x");
    StrRef p(payload.data(), (p4size_t)payload.size());

    RpcRecvBuffer buf;
    buf.CopyBuffer(&p);
    Error e;
    long before = allocations;
    buf.Parse(&e);
    long used = allocations - before;
    ASSERT_FALSE(e.Test());
    ASSERT_EQ(buf.GetArgc(), kArgs);
    EXPECT_LT(used, 100) << "allocations for " << kArgs << " arguments";
    for (int i : {0, 1, 12345, kArgs - 1})
        EXPECT_EQ(std::string(buf.GetArgv()[i].Text()), std::to_string(i % 10)) << i;

    // Parsed again into the same buffer: the table is reused.
    before = allocations;
    buf.Parse(&e);
    EXPECT_EQ(allocations - before, 0);
    EXPECT_EQ(buf.GetArgc(), kArgs);
}
