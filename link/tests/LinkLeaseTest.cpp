/*
 * Checks that a LinkLease sets the link's OnError and OnReceiver through Set and, when it ends,
 * puts each event back as it was before its first Set, whatever order leases end in. When an older
 * lease ends first, a newer one restores what the older one found. Raise fires both events once,
 * and each Owner records its calls in the shared string, so a test compares who answered.
 */
#include "LinkLease.h"
#include "TVgNetCommunication.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Handlers that write down who was called.
struct Owner {
    std::string name;
    std::string* calls;
    void Error(int n) { *calls += name + ":e" + std::to_string(n) + " "; }
    void Reply(uint8_t*, int size) { *calls += name + ":r" + std::to_string(size) + " "; }
};

struct Line {
    TVgNetCommunication link;
    std::string calls;
    // All four owners write to the one calls string, in call order.
    Owner base{"base", &calls}, a{"a", &calls}, b{"b", &calls}, c{"c", &calls};

    // Raises both events once and returns who answered.
    std::string Raise()
    {
        calls.clear();
        link.OnError(1);
        link.OnReceiver(nullptr, 2);
        return calls;
    }
};

TEST(LinkLease, PutsBackWhatEachEventHadInWhateverOrderLeasesEnd)
{
    Line line;
    line.link.OnError = {&line.base, &Owner::Error};
    {
        LinkLease first(line.link);
        first.Set(line.link.OnError, {&line.a, &Owner::Error}).Set(line.link.OnReceiver, {&line.a, &Owner::Reply});
        EXPECT_EQ(line.Raise(), "a:e1 a:r2 ");
        {
            LinkLease second(line.link);
            second.Set(line.link.OnError, {&line.b, &Owner::Error});
            // The second lease changed only OnError, so the receiver is still a's.
            EXPECT_EQ(line.Raise(), "b:e1 a:r2 ");
        }
        EXPECT_EQ(line.Raise(), "a:e1 a:r2 ");
    }
    // OnReceiver had no handler before the first lease, so it has none again.
    EXPECT_EQ(line.Raise(), "base:e1 ");

    // The older lease ends first: its handlers must not come back when the newer one ends.
    auto first = std::make_unique<LinkLease>(line.link);
    first->Set(line.link.OnError, {&line.a, &Owner::Error}).Set(line.link.OnReceiver, {&line.a, &Owner::Reply});
    auto second = std::make_unique<LinkLease>(line.link);
    second->Set(line.link.OnError, {&line.b, &Owner::Error});
    auto third = std::make_unique<LinkLease>(line.link);
    third->Set(line.link.OnReceiver, {&line.c, &Owner::Reply});
    // Ending the oldest lease first leaves the current handlers as they are.
    first.reset();
    EXPECT_EQ(line.Raise(), "b:e1 c:r2 ");
    // The receiver goes back not to a's, whose lease has ended, but to what the first lease found:
    // none.
    third.reset();
    EXPECT_EQ(line.Raise(), "b:e1 ") << "the receiver the ended first lease found, none";
    second.reset();
    EXPECT_EQ(line.Raise(), "base:e1 ");
}

TEST(LinkLease, SettingAgainOrToNoneKeepsWhatWasThereBefore)
{
    Line line;
    line.link.OnReceiver = {&line.base, &Owner::Reply};
    std::optional<LinkLease> lease;
    lease.emplace(line.link).Set(line.link.OnReceiver, {&line.a, &Owner::Reply});
    // Setting the same event again still restores the handler from before the first Set, base's.
    lease->Set(line.link.OnReceiver, {&line.b, &Owner::Reply});
    EXPECT_EQ(line.Raise(), "b:r2 ");
    lease->Set(line.link.OnReceiver, nullptr);
    EXPECT_EQ(line.Raise(), "");
    // emplace destroys the old lease before building the new one, so base's receiver is back
    // before c takes OnError.
    lease.emplace(line.link).Set(line.link.OnError, {&line.c, &Owner::Error});  // the old lease ends first
    EXPECT_EQ(line.Raise(), "c:e1 base:r2 ");
    lease.reset();
    EXPECT_EQ(line.Raise(), "base:r2 ");
}

TEST(LinkLease, OutlivesItsLinkHarmlessly)
{
    std::string calls;
    Owner a{"a", &calls};
    auto link = std::make_unique<TVgNetCommunication>();
    LinkLease older(*link);
    older.Set(link->OnError, {&a, &Owner::Error});
    {
        LinkLease newer(*link);
        // The link is destroyed while two leases still refer to it; both then report no link.
        link.reset();
        EXPECT_EQ(newer.Link(), nullptr);
    }
    EXPECT_EQ(older.Link(), nullptr);
}

}  // namespace
