#include "MeterLine.h"
#include "TK57Net.h"

#include <gtest/gtest.h>

namespace {

constexpr int kInterval = 1000;  // the password interval, shortened for the test

// The command layer on a link opened on a simulated line with one meter at 7.
class TK57NetTest : public ::testing::Test {
protected:
    void Start(k57sim::MeterConfig config = {})
    {
        meter.Open(config);
        link.SetTimeOut(400);
        net.SetLink(&link);
        link.OnReceiver = {this, &TK57NetTest::Reply};
    }

    void Reply(uint8_t* buf, int size) { replies.emplace_back(reinterpret_cast<char*>(buf), size); }
    bool RepliesComeHere() const { return link.OnReceiver == TK57Net::Receiver(const_cast<TK57NetTest*>(this), &TK57NetTest::Reply); }
    bool WaitReplies(size_t n, int limitMs = 3000)
    {
        return WaitUntil([&] { return replies.size() >= n; }, limitMs);
    }
    std::vector<int> Commands() const { return meter.Commands(); }

    MeterLine meter;
    TVgNetCommunication& link = meter.link;
    TK57Net net{kInterval};
    std::vector<QByteArray> replies;
};

}  // namespace

TEST_F(TK57NetTest, MemoryRequestFrame)
{
    Start();
    net.SetAddress(3104);
    net.SetRecordSize(10);
    net.ForgetPassword();
    net.SendPassword();  // fresh: the memory request goes out directly
    ASSERT_TRUE(WaitReplies(1));
    net.RequestMemory();
    const QByteArray request(reinterpret_cast<const char*>(link.FrameBuffer), 9);
    EXPECT_EQ(request.left(7).toHex(' '), "07 f0 03 03 20 0c 09");
    ASSERT_TRUE(WaitReplies(2));
    EXPECT_EQ(replies[1].size(), 10 + 5);
    EXPECT_EQ(replies[1].mid(3, 10), meter.line->MemoryImage(7).mid(3104, 10));
}

TEST_F(TK57NetTest, PasswordAtMostOncePerInterval)
{
    Start();
    net.SetParameter(5);
    net.RequestParameter();
    ASSERT_TRUE(WaitReplies(1));
    net.SetParameter(17);
    net.RequestParameterText();
    ASSERT_TRUE(WaitReplies(2));
    net.RequestState();
    ASSERT_TRUE(WaitReplies(3));
    EXPECT_EQ(Commands(), (std::vector<int>{0x80, 0x0C, 0x0E, 0x01}));
    const uint32_t clock = uint8_t(replies[0][3]) | uint8_t(replies[0][4]) << 8 | uint8_t(replies[0][5]) << 16 |
                           uint32_t(uint8_t(replies[0][6])) << 24;
    EXPECT_NEAR(double(clock), double(meter.line->Clock(7)), 2.0);
    EXPECT_EQ(TK57Net::BodyText(reinterpret_cast<uint8_t*>(replies[1].data()), int(replies[1].size())), "1049");

    // After the interval the next request is preceded by a new password; a state request never is.
    WaitUntil([] { return false; }, kInterval + 100);
    net.RequestState();
    ASSERT_TRUE(WaitReplies(4));
    net.SetParameter(5);
    net.RequestParameter();
    ASSERT_TRUE(WaitReplies(5));
    EXPECT_EQ(Commands(), (std::vector<int>{0x80, 0x0C, 0x0E, 0x01, 0x01, 0x80, 0x0C}));
    // Replies to passwords never reach the caller's handler.
    for (const QByteArray& r : replies)
        EXPECT_NE(r.size(), 6) << r.toHex(' ').toStdString();
}

TEST_F(TK57NetTest, RefusedPasswordAnsweredLateIsRepeated)
{
    Start();
    meter.line->SetReplyDelay(kInterval + 150);  // every reply arrives after the interval
    link.SetTimeOut(3000);
    link.SetPassword(kMeterPassword + 1);
    net.SetParameter(5);
    net.RequestParameter();
    ASSERT_TRUE(WaitUntil([&] { return Commands().size() >= 3; }, 10000));
    EXPECT_EQ(Commands(), (std::vector<int>{0x80, 0x80, 0x80}));
    EXPECT_TRUE(replies.empty());

    // With the right password the request follows its (late, examined) reply.
    link.SetPassword(kMeterPassword);
    ASSERT_TRUE(WaitReplies(1, 10000));
    const std::vector<int> commands = Commands();
    EXPECT_EQ(commands.back(), 0x0C);
    EXPECT_EQ(replies[0].size(), 4 + 5);
}

// A request dropped while its password is out (a run or test that ends):
// the password's reply goes to the caller's receiver and nothing follows it.
TEST_F(TK57NetTest, ARequestCancelledWhileItsPasswordIsOutSendsNothing)
{
    Start();
    net.SetParameter(5);
    net.RequestParameter();
    EXPECT_TRUE(net.PasswordPending());
    EXPECT_FALSE(RepliesComeHere());
    net.CancelPending();
    EXPECT_FALSE(net.PasswordPending());
    EXPECT_TRUE(RepliesComeHere());
    ASSERT_TRUE(WaitReplies(1));
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(Commands(), (std::vector<int>{0x80}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(uint8_t(replies[0][3]), 0xFF) << "the password's own reply";
}
