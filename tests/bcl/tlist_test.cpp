/*
 * Pins down how BCL_Cnr_TList moves its cursor, reports errors and orders its elements, using a
 * list of ULONG. The list has a single built-in cursor that nearly every operation reads or moves,
 * so the tests check the position as well as the content. Fill builds a list and leaves the cursor
 * on the tail, Values reads the content without disturbing the cursor, and Current reads the
 * element under it. The later tests cover the operations built on others: copying between lists,
 * dispatch to overrides, and lists of pointers.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "bcltlist.h"

namespace {

using List = BCL_Cnr_TList<ULONG>;

// Append moves the cursor to the element it adds, so a filled list starts its test with the cursor
// on the last value. A failed ASSERT_TRUE leaves this helper only; the calling test runs on.
void Fill(List& list, std::initializer_list<ULONG> values)
{
    for (ULONG v : values)
        ASSERT_TRUE(list.Append(v));
}

// The values head to tail, walked with the list's own cursor; the cursor
// is put back afterwards on the position it had before.
std::vector<ULONG> Values(List& list)
{
    std::vector<ULONG> out;
    // The position is -1 for an empty list, which is why it is put back only when it is 0 or more.
    // On such a list the failing GotoHead also sets the error word to BERR_CNR_EMPTY.
    INT pos = list.QueryPos();
    if (list.GotoHead()) {
        do {
            ULONG v = 0;
            list.QueryData(&v);
            out.push_back(v);
        } while (list.GotoNext());
    }
    if (pos >= 0)
        list.GotoPos(pos);
    return out;
}

ULONG Current(List& list)
{
    // Starts from a value these tests do not store, so a QueryData that leaves v unwritten also
    // fails the caller's comparison.
    ULONG v = 0xDEAD;
    EXPECT_TRUE(list.QueryData(&v));
    return v;
}

TEST(TList, EmptyListOperationsFailWithTheirCodes)
{
    struct Case {
        const char* name;
        INT (*op)(List&);
        ULONG code;
    };
    const Case cases[] = {
        {"GotoHead", [](List& l) { return l.GotoHead(); }, BERR_CNR_EMPTY},
        {"GotoTail", [](List& l) { return l.GotoTail(); }, BERR_CNR_EMPTY},
        {"GotoNext", [](List& l) { return l.GotoNext(); }, BERR_CNR_EMPTY},
        {"GotoPrev", [](List& l) { return l.GotoPrev(); }, BERR_CNR_EMPTY},
        {"Update", [](List& l) { return l.Update(1); }, BERR_CNR_EMPTY},
        {"Delete", [](List& l) { return l.Delete(); }, BERR_CNR_EMPTY},
        {"DeleteAll", [](List& l) { return l.DeleteAll(); }, BERR_CNR_EMPTY},
        {"QueryData", [](List& l) { ULONG v; return l.QueryData(&v); }, BERR_CNR_EMPTY},
        {"Find", [](List& l) { return l.Find(1); }, BERR_CNR_NOT_FOUND},
        {"Remove", [](List& l) { return l.Remove(1); }, BERR_CNR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // A new list per case keeps the code left by one operation from passing for the result of
        // the next. The searches differ from the rest: on an empty list they report
        // BERR_CNR_NOT_FOUND, not BERR_CNR_EMPTY.
        List list;
        EXPECT_EQ(c.op(list), 0) << c.name;
        EXPECT_EQ(list.QueryError(), c.code) << c.name;
        EXPECT_EQ(list.QueryPos(), -1) << c.name;
    }
    List list;
    // With no element there is no position to compare, and both questions are answered with yes.
    EXPECT_TRUE(list.IsHead());
    EXPECT_TRUE(list.IsTail());
}

TEST(TList, InsertPutsTheNewElementBeforeTheCurrentOne)
{
    List list;
    ASSERT_TRUE(list.Insert(20));
    EXPECT_EQ(list.QueryPos(), 0);
    ASSERT_TRUE(list.Insert(10)); // cursor on the head: new head
    EXPECT_EQ(list.QueryPos(), 0);
    EXPECT_TRUE(list.IsHead());
    EXPECT_EQ(Current(list), 10u);
    ASSERT_TRUE(list.GotoTail());
    // GotoTail has put the cursor on 20 at index 1. The new 15 takes that index and the cursor,
    // and 20 moves on to index 2.
    ASSERT_TRUE(list.Insert(15)); // between 10 and 20, takes index 1
    EXPECT_EQ(list.QueryPos(), 1);
    EXPECT_EQ(Values(list), (std::vector<ULONG>{10, 15, 20}));
}

TEST(TList, AppendAddsAtTheTailWhateverTheCursor)
{
    List list;
    Fill(list, {1, 2, 3});
    list.GotoHead();
    ASSERT_TRUE(list.Append(4));
    EXPECT_EQ(list.QueryPos(), 3);
    EXPECT_TRUE(list.IsTail());
    EXPECT_EQ(Values(list), (std::vector<ULONG>{1, 2, 3, 4}));
}

TEST(TList, DeleteMovesTheCursorToANeighbour)
{
    List list;
    Fill(list, {1, 2, 3});
    list.GotoPos(1);
    ASSERT_TRUE(list.Delete()); // middle: following element, same position
    EXPECT_EQ(list.QueryPos(), 1);
    EXPECT_EQ(Current(list), 3u);
    ASSERT_TRUE(list.Delete()); // tail: new tail, position - 1
    EXPECT_EQ(list.QueryPos(), 0);
    EXPECT_EQ(Current(list), 1u);
    ASSERT_TRUE(list.Delete()); // only element: empty
    EXPECT_EQ(list.QueryPos(), -1);
    EXPECT_FALSE(list.GotoHead());
}

TEST(TList, StepsPastTheEndsFailAndKeepTheCursor)
{
    List list;
    Fill(list, {1, 2, 3});
    // Fill left the cursor on 3, at index 2, so the first step forward already runs off the end.
    EXPECT_FALSE(list.GotoNext());
    EXPECT_EQ(list.QueryError(), BERR_CNR_END);
    EXPECT_EQ(list.QueryPos(), 2);
    ASSERT_TRUE(list.GotoHead());
    EXPECT_EQ(list.QueryError(), BERR_CNR_END) << "success leaves the word as it was";
    EXPECT_FALSE(list.GotoPrev());
    EXPECT_EQ(list.QueryPos(), 0);
    EXPECT_TRUE(list.Next());
    EXPECT_TRUE(list.Prev());
    EXPECT_EQ(list.QueryPos(), 0);
}

TEST(TList, GotoPosClampsToHeadAndStopsAtTail)
{
    List list;
    Fill(list, {1, 2, 3});
    EXPECT_TRUE(list.GotoPos(0));
    EXPECT_EQ(list.QueryPos(), 0);
    EXPECT_TRUE(list.GotoPos(-5));
    EXPECT_EQ(list.QueryPos(), 0);
    EXPECT_TRUE(list.GotoPos(2));
    EXPECT_EQ(Current(list), 3u);
    // Index 3 is one past the last of three elements. Unlike a negative index, which counts as 0
    // and succeeds, this fails, with the cursor on the tail.
    EXPECT_FALSE(list.GotoPos(3));
    EXPECT_EQ(list.QueryError(), BERR_CNR_END);
    EXPECT_EQ(list.QueryPos(), 2);
}

TEST(TList, FindSearchesFromTheCursorOn)
{
    List list;
    Fill(list, {10, 20, 30, 20});
    list.GotoHead();
    ASSERT_TRUE(list.Find(20));
    EXPECT_EQ(list.QueryPos(), 1);
    ASSERT_TRUE(list.Find(20)) << "the current element is included";
    EXPECT_EQ(list.QueryPos(), 1);
    // Without this step the search would find the 20 at index 1 once more. From index 2 it passes
    // 30 and stops at index 3.
    list.GotoNext();
    ASSERT_TRUE(list.Find(20));
    EXPECT_EQ(list.QueryPos(), 3);
    list.GotoPos(2);
    // The 10 is at index 0, before the cursor at 2. The search does not wrap round to the head,
    // and a failed one leaves the cursor in place.
    EXPECT_FALSE(list.Find(10));
    EXPECT_EQ(list.QueryError(), BERR_CNR_NOT_FOUND);
    EXPECT_EQ(list.QueryPos(), 2);
}

TEST(TList, RemoveDeletesTheFirstMatchAtOrAfterTheCursor)
{
    List list;
    Fill(list, {10, 20, 30, 20});
    list.GotoHead();
    // The match at index 1 goes, and 30 moves up into its index and under the cursor. The second
    // 20 stays, as one call removes one element.
    ASSERT_TRUE(list.Remove(20));
    EXPECT_EQ(list.QueryPos(), 1);
    EXPECT_EQ(Current(list), 30u);
    EXPECT_EQ(Values(list), (std::vector<ULONG>{10, 30, 20}));
}

TEST(TList, UpdateAndSetReplaceTheCurrentValue)
{
    List list;
    Fill(list, {1, 2});
    // The cursor is on the tail after Fill, so 7 replaces 2, not 1.
    ASSERT_TRUE(list.Update(7));
    ASSERT_TRUE(list.GotoHead());
    ASSERT_TRUE(list.Set(6));
    EXPECT_EQ(Values(list), (std::vector<ULONG>{6, 7}));
}

TEST(TList, AppendListWalksTheOtherListsCursor)
{
    List from, to, empty;
    Fill(from, {1, 2, 3});
    from.GotoHead();
    Fill(to, {9});
    ASSERT_TRUE(to.AppendList(from));
    EXPECT_EQ(Values(to), (std::vector<ULONG>{9, 1, 2, 3}));
    // The source is walked with its own cursor, so the call changes it: it ends on the tail, with
    // BERR_CNR_END from the step that found nothing more. A caller in the middle of a walk over
    // the source loses its place.
    EXPECT_TRUE(from.IsTail());
    EXPECT_EQ(from.QueryError(), BERR_CNR_END);

    // Appending an empty list succeeds and adds nothing; the failed GotoHead shows only in the
    // source's error word.
    ASSERT_TRUE(to.AddList(empty));
    EXPECT_EQ(empty.QueryError(), BERR_CNR_EMPTY);
    EXPECT_EQ(Values(to).size(), 4u);
}

TEST(TList, CopyFromReplacesTheContent)
{
    List from, to, fresh;
    Fill(from, {4, 5});
    Fill(to, {1, 2, 3});
    // Fill left the source's cursor on 5, yet 4 is copied too: the copy covers the whole list
    // wherever the cursor stands.
    ASSERT_TRUE(to.CopyFrom(from));
    EXPECT_EQ(Values(to), (std::vector<ULONG>{4, 5}));
    ASSERT_TRUE(fresh.Assign(from));
    EXPECT_EQ(fresh.QueryError(), BERR_CNR_EMPTY) << "from the DeleteAll of an empty list";
    EXPECT_EQ(Values(fresh), (std::vector<ULONG>{4, 5}));
}

TEST(TList, DeleteAllEmptiesTheList)
{
    List list;
    Fill(list, {1, 2, 3});
    list.GotoPos(1);
    ASSERT_TRUE(list.DeleteAll());
    EXPECT_EQ(list.QueryPos(), -1);
    EXPECT_FALSE(list.GotoHead());
    EXPECT_TRUE(list.Add(8));
    EXPECT_EQ(Values(list), (std::vector<ULONG>{8}));
}

// Composite operations reach the others through the virtual table.
class CountingList : public List {
public:
    INT Append(ULONG v) override
    {
        // Counted before the call is passed on, so a call that fails counts too. The sum in the
        // test below relies on the same order in Delete.
        ++appends;
        return List::Append(v);
    }
    INT Delete() override
    {
        ++deletes;
        return List::Delete();
    }
    int appends = 0, deletes = 0;
};

TEST(TList, CompositesDispatchToOverrides)
{
    CountingList list;
    List other;
    Fill(other, {1, 2});
    list.AddList(other);
    list.Add(3);
    // Two calls come from AddList, one for each element of the other list, and one from Add.
    EXPECT_EQ(list.appends, 3);
    list.GotoHead();
    list.Remove(1);
    list.DeleteAll();
    // Remove(1) takes the head and leaves 2 and 3. DeleteAll then calls Delete until it fails:
    // twice with success and once on the empty list.
    EXPECT_EQ(list.deletes, 1 + 3) << "Remove's delete, then two deletes and the failing one";
}

struct Thing {
    int n;
};

TEST(TList, PointerListsNeverDeleteTheirReferents)
{
    Thing a{1}, b{2};
    {
        BCL_Cnr_TList<CFGFIELD*> list; // any pointer instance behaves alike
        // The list stores and compares the addresses without looking behind them, so pointers to
        // an unrelated type will do here.
        auto* pa = reinterpret_cast<CFGFIELD*>(&a);
        auto* pb = reinterpret_cast<CFGFIELD*>(&b);
        list.Append(pa);
        list.Append(pb);
        list.GotoHead();
        ASSERT_TRUE(list.Find(pb));
        EXPECT_EQ(list.QueryPos(), 1);
    }
    // The inner block has ended and destroyed the list. Both objects live on the stack, so a list
    // that deleted what its pointers refer to would already have failed before this sum.
    EXPECT_EQ(a.n + b.n, 3);
}

} // namespace
