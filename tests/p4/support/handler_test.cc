// Handles: install, find, errors left behind, deletion order.

#include <gtest/gtest.h>

#include <memory>

#include "p4/msgs/msgos.h"
#include "p4/support/error.h"
#include "p4/support/handler.h"
#include "p4/support/strbuf.h"

namespace {

// Counts its deletions so that tests see who deleted what.
struct Obj : LastChance {
    explicit Obj(int *deleted = nullptr) : deleted(deleted) {}
    ~Obj() override
    {
        if (deleted)
            ++*deleted;
    }
    int *deleted;
};

struct HandlersTest : ::testing::Test {
    Handlers h;
    Error e;

    Obj *Install(const char *name, Error *err = nullptr)
    {
        Obj *o = new Obj;
        StrRef n(name);
        h.Install(&n, o, err ? err : &e);
        return o;
    }
    LastChance *Get(const char *name, Error *err)
    {
        StrRef n(name);
        return h.Get(&n, err);
    }
    int AnyErrors(const char *name)
    {
        StrRef n(name);
        return h.AnyErrors(&n);
    }
};

TEST_F(HandlersTest, FailedObjectLeavesItsErrorUntilAsked)
{
    Obj *a = Install("a");
    EXPECT_EQ(Get("a", &e), a);
    EXPECT_FALSE(e.Test());

    a->SetError();
    EXPECT_EQ(a->IsError(), 1);
    delete a;
    EXPECT_EQ(AnyErrors("a"), 1);
    EXPECT_EQ(AnyErrors("a"), 0);

    // The entry is free again: any name takes it.
    Obj *b = Install("b");
    Error err;
    EXPECT_EQ(Get("a", &err), nullptr);
    EXPECT_TRUE(err.CheckId(MsgOs::NoSuch));
    StrBuf text;
    err.Fmt(text);
    EXPECT_STREQ(text.Text(), "a: no such handle!");
    EXPECT_EQ(Get("b", &e), b);
    EXPECT_EQ(AnyErrors("never"), 0);
}

TEST_F(HandlersTest, AskingForADeletedObject)
{
    Obj *a = Install("a");
    Error none;
    a->SetError(&none);  // an empty error is no failure
    EXPECT_EQ(a->IsError(), 0);
    delete a;

    Error err;
    EXPECT_EQ(Get("a", &err), nullptr);
    EXPECT_TRUE(err.CheckId(MsgOs::Deleted));
    EXPECT_EQ(err.GetSeverity(), E_FATAL);
    EXPECT_EQ(AnyErrors("a"), 1);  // the failed Get counts

    EXPECT_EQ(Get("a", nullptr), nullptr);  // no error object: no crash
}

// Finding an object by its kind: the one of that kind, else null with the
// reason (none, deleted, or bound to an object of another kind).
TEST_F(HandlersTest, FindHandleChecksTheKind)
{
    struct Other : LastChance {};
    Obj *a = Install("a");
    StrRef an("a"), bn("b"), cn("c");
    h.Install(&bn, new Other, &e);
    ASSERT_FALSE(e.Test());

    EXPECT_EQ(FindHandle<Obj>(h, &an, &e), a);
    EXPECT_FALSE(e.Test());

    Error other;
    EXPECT_EQ(FindHandle<Obj>(h, &bn, &other), nullptr);
    EXPECT_TRUE(other.CheckId(MsgOs::NoSuch));
    StrBuf text;
    other.Fmt(text);
    EXPECT_STREQ(text.Text(), "b: no such handle!");

    Error none;
    EXPECT_EQ(FindHandle<Obj>(h, &cn, &none), nullptr);
    EXPECT_TRUE(none.CheckId(MsgOs::NoSuch));

    delete a;
    Error deleted;
    EXPECT_EQ(FindHandle<Obj>(h, &an, &deleted), nullptr);
    EXPECT_TRUE(deleted.CheckId(MsgOs::Deleted));
}

TEST_F(HandlersTest, ReinstallingANameEndsTheReplacedObjectAsAFailure)
{
    int deleted = 0;
    Obj *first = new Obj(&deleted);
    StrRef a("a");
    h.Install(&a, first, &e);
    h.Install(&a, first, &e);  // the same object again: kept
    EXPECT_EQ(deleted, 0);

    Obj *second = Install("a");
    EXPECT_EQ(deleted, 1);  // freed by the install
    EXPECT_EQ(Get("a", &e), second);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(AnyErrors("a"), 1);  // its exchange never finished
    delete second;
    EXPECT_EQ(AnyErrors("a"), 0);
}

// The end of a command: what is still installed is deleted as a failure,
// and no name or error outlives it.
TEST_F(HandlersTest, EndAllDeletesEveryObjectAndForgetsTheNames)
{
    int deleted = 0;
    StrRef a("a"), b("b");
    h.Install(&a, new Obj(&deleted), &e);
    h.Install(&b, new Obj(&deleted), &e);
    Obj *c = Install("c");
    c->SetError();
    delete c;  // "c" remembers a failure

    h.EndAll();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(AnyErrors("a"), 0);
    EXPECT_EQ(AnyErrors("c"), 0);
    Error err;
    EXPECT_EQ(Get("a", &err), nullptr);
    EXPECT_TRUE(err.CheckId(MsgOs::NoSuch));

    Obj *again = Install("a");
    EXPECT_EQ(Get("a", &e), again);
    EXPECT_EQ(AnyErrors("a"), 0);
    delete again;
}

TEST_F(HandlersTest, ReinstallKeepsTheErrorsOfTheName)
{
    Obj *a = Install("a");
    a->SetError();
    delete a;  // "a" now remembers a failure
    Obj *a2 = Install("a");
    EXPECT_EQ(AnyErrors("a"), 1);
    delete a2;
}

TEST_F(HandlersTest, FreeEntryDoesNotHideAnEarlierFailure)
{
    Obj *x = Install("x");  // entry 0
    Obj *a = Install("a");  // entry 1
    delete x;               // entry 0 is free
    a->SetError();
    delete a;               // entry 1 remembers the failure of "a"

    Obj *again = Install("a");
    EXPECT_EQ(AnyErrors("a"), 1);
    EXPECT_EQ(Get("a", &e), again);
    delete again;
}

TEST_F(HandlersTest, TenNamesAtATime)
{
    Obj *objs[10];
    char names[10][4];
    for (int i = 0; i < 10; i++) {
        snprintf(names[i], sizeof names[i], "h%d", i);
        objs[i] = Install(names[i]);
    }
    EXPECT_FALSE(e.Test());

    Error err;
    std::unique_ptr<Obj> eleventh(new Obj);
    StrRef n("h10");
    h.Install(&n, eleventh.get(), &err);
    EXPECT_TRUE(err.CheckId(MsgOs::TooMany));
    StrBuf text;
    err.Fmt(text);
    EXPECT_STREQ(text.Text(), "h10: too many handles!");
    EXPECT_EQ(Get("h10", nullptr), nullptr);

    delete objs[3];
    Error ok;
    h.Install(&n, eleventh.release(), &ok);
    EXPECT_FALSE(ok.Test());
    EXPECT_NE(Get("h10", &ok), nullptr);
}

TEST(Handlers, DestructionDeletesInstalledObjects)
{
    int deleted = 0;
    Error e;
    Obj *gone = new Obj(&deleted);
    {
        Handlers h;
        StrRef a("a"), b("b"), c("c");
        h.Install(&a, new Obj(&deleted), &e);
        h.Install(&b, new Obj(&deleted), &e);
        h.Install(&c, gone, &e);
        delete gone;  // deleted by its owner first: not deleted again
        EXPECT_EQ(deleted, 1);

        // SetError marks a name that has no object.
        StrRef z("z");
        h.SetError(&z, &e);
        EXPECT_EQ(h.AnyErrors(&z), 1);
    }
    EXPECT_EQ(deleted, 3);
    EXPECT_FALSE(e.Test());
}

}  // namespace
