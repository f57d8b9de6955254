// SPDX-License-Identifier: Apache-2.0
// The NATS bus in quiet times: what the bundle relies on of any bus, over a real server.

#include "platform/messaging/nats/nats_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/messaging/nats/bus_at_server.h"
#include "tests/support/process_state.h"

namespace platform::messaging {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

TEST(NatsBus, DeliversWhatIsPublishedToItsOwnAndToOtherClients) {
    const test::NatsServer server;
    BusAtServer one(server);
    BusAtServer other(server);
    Inbox<std::string> own;
    Inbox<std::string> others;
    const auto first = one.collect("/some/channel", own);
    const auto second = other.collect("/some/channel", others);
    one.publish("/some/channel", "{\"a\":1}");
    EXPECT_THAT(own.waitFor(1), ElementsAre("{\"a\":1}"));
    EXPECT_THAT(others.waitFor(1), ElementsAre("{\"a\":1}"));
}

TEST(NatsBus, TellsTheChannelOfAMessage) {
    const test::NatsServer server;
    BusAtServer bus(server);
    Inbox<std::string> channels;
    const auto subscription =
        bus.subscribe("/zpr/service/readResponse/name.7f-\xC3\xA9",
                      [&](const JsonMessage& m) { channels.add(std::string(m.channel())); });
    bus.publish("/zpr/service/readResponse/name.7f-\xC3\xA9", "x");
    EXPECT_THAT(channels.waitFor(1), ElementsAre("/zpr/service/readResponse/name.7f-\xC3\xA9"));
}

TEST(NatsBus, CarriesEmptyMessagesAndAnyBytes) {
    const test::NatsServer server;
    BusAtServer bus(server);
    Inbox<std::string> texts;
    const auto subscription = bus.collect("bytes", texts);
    std::string bytes("\r\n\0PUB x 1\r\ny\r\n", 15);
    for (int c = 0; c < 256; ++c) {
        bytes += static_cast<char>(c);
    }
    bus.publish("bytes", "");
    bus.publish("bytes", bytes);
    EXPECT_THAT(texts.waitFor(2), ElementsAre("", bytes));
}

TEST(NatsBus, KeepsTheOrderOfAChannel) {
    const test::NatsServer server;
    BusAtServer publisher(server);
    BusAtServer bus(server);
    Inbox<std::string> texts;
    const auto subscription = bus.collect("order", texts);
    std::vector<std::string> sent;
    for (int i = 0; i < 5000; ++i) {
        sent.push_back(std::to_string(i));
        publisher.publish("order", sent.back());
    }
    EXPECT_EQ(texts.waitFor(sent.size()), sent);
}

TEST(NatsBus, RunsTheHandlerOfASubscriptionOneAtATime) {
    const test::NatsServer server;
    BusAtServer bus(server);
    std::atomic<int> running = 0;
    Inbox<int> counts;
    const auto subscription = bus.subscribe("one", [&](const JsonMessage&) {
        const int now = ++running;
        std::this_thread::yield();
        --running;
        counts.add(now);
    });
    for (int i = 0; i < 200; ++i) {
        bus.publish("one", "x");
    }
    EXPECT_THAT(counts.waitFor(200), testing::AllOf(testing::SizeIs(200), testing::Each(1)));
}

TEST(NatsBus, RunsTheHandlerSeveralTimesAtOnceOnAConcurrentChannel) {
    const test::NatsServer server;
    NatsOptions options = optionsFor(server);
    options.concurrentChannels = {"many"};
    options.concurrency = 3;
    BusAtServer bus(options);
    std::latch together(3);
    Inbox<int> done;
    const auto subscription = bus.subscribe("many", [&](const JsonMessage&) {
        together.arrive_and_wait();
        done.add(1);
    });
    for (int i = 0; i < 3; ++i) {
        bus.publish("many", "x");
    }
    EXPECT_THAT(done.waitFor(3), testing::SizeIs(3));
}

TEST(NatsBus, ASlowHandlerHoldsUpNoOtherSubscription) {
    const test::NatsServer server;
    BusAtServer bus(server);
    std::latch release(1);
    Inbox<std::string> slow;
    Inbox<std::string> quick;
    const auto first = bus.subscribe("slow", [&](const JsonMessage& m) {
        release.wait();
        slow.add(textOf(m));
    });
    const auto second = bus.collect("quick", quick);
    bus.publish("slow", "s");
    bus.publish("quick", "q");
    EXPECT_THAT(quick.waitFor(1), ElementsAre("q"));
    release.count_down();
    EXPECT_THAT(slow.waitFor(1), ElementsAre("s"));
}

TEST(NatsBus, AMessageStaysValidAsLongAsACopyOfItLives) {
    const test::NatsServer server;
    Inbox<JsonMessage> kept;
    {
        BusAtServer bus(server);
        const auto subscription = bus.subscribe("kept", [&](const JsonMessage& m) { kept.add(m); });
        bus.publish("kept", "still here");
        kept.waitFor(1);
    }
    ASSERT_THAT(kept.items(), testing::SizeIs(1));
    EXPECT_EQ(kept.items()[0].payload(), "still here");
    EXPECT_EQ(kept.items()[0].channel(), "kept");
}

TEST(NatsBus, AReleasedSubscriptionGetsNothingMore) {
    const test::NatsServer server;
    BusAtServer bus(server);
    Inbox<std::string> released;
    Inbox<std::string> staying;
    auto first = bus.collect("x", released);
    const auto second = bus.collect("x", staying);
    bus.publish("x", "1");
    released.waitFor(1);
    first.reset();
    bus.publish("x", "2");
    EXPECT_THAT(staying.waitFor(2), ElementsAre("1", "2"));
    EXPECT_THAT(released.items(), ElementsAre("1"));
}

TEST(NatsBus, AReleasedSubscriptionOfASeparateChannelGetsNothingMore) {
    const test::NatsServer server;
    NatsOptions options = optionsFor(server);
    options.separateChannels = {"x"};
    BusAtServer bus(options);
    Inbox<std::string> released;
    Inbox<std::string> staying;
    auto first = bus.collect("x", released);
    const auto second = bus.collect("x", staying);
    bus.publish("x", "1");
    released.waitFor(1);
    first.reset();
    bus.publish("x", "2");
    EXPECT_THAT(staying.waitFor(2), ElementsAre("1", "2"));
    EXPECT_THAT(released.items(), ElementsAre("1"));
}

TEST(NatsBus, ReleaseWaitsForTheHandlerThatRuns) {
    const test::NatsServer server;
    BusAtServer bus(server);
    std::latch running(1);
    std::atomic<bool> ended = false;
    auto subscription = bus.subscribe("x", [&](const JsonMessage&) {
        running.count_down();
        // Time for a release that does not wait to come back.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
    });
    bus.publish("x", "1");
    running.wait();
    subscription.reset();
    EXPECT_TRUE(ended);
}

TEST(NatsBus, AHandlerMayReleaseItsOwnSubscription) {
    const test::NatsServer server;
    BusAtServer bus(server);
    Inbox<std::string> texts;
    std::shared_ptr<Subscription> subscription;
    std::latch stored(1);
    subscription = bus.subscribe("x", [&](const JsonMessage& m) {
        stored.wait();
        subscription.reset();
        texts.add(textOf(m));
    });
    stored.count_down();
    bus.publish("x", "1");
    bus.publish("x", "2");
    EXPECT_THAT(texts.waitFor(1), ElementsAre("1"));
    Inbox<std::string> later;
    const auto other = bus.collect("x", later);
    bus.publish("x", "3");
    later.waitFor(1);
    EXPECT_THAT(texts.items(), ElementsAre("1"));
}

TEST(NatsBus, LogsAndDropsWhatAHandlerThrows) {
    BusLog& log = BusLog::start();
    const test::NatsServer server;
    BusAtServer bus(server);
    Inbox<std::string> texts;
    const auto subscription = bus.subscribe("/failing", [&](const JsonMessage& m) {
        texts.add(textOf(m));
        throw std::runtime_error("no such document");
    });
    bus.publish("/failing", "1");
    bus.publish("/failing", "2");
    EXPECT_THAT(texts.waitFor(2), ElementsAre("1", "2"));
    EXPECT_TRUE(log.waitFor("no such document"));
    EXPECT_TRUE(log.waitFor("/failing"));
}

TEST(NatsBus, AHandlerMayPublishAndSubscribe) {
    const test::NatsServer server;
    BusAtServer bus(server);
    Inbox<std::string> answers;
    std::shared_ptr<Subscription> inner;
    const auto outer = bus.subscribe("ask", [&](const JsonMessage& m) {
        inner = bus.collect("answer", answers);
        bus.publish("answer", "to " + textOf(m));
    });
    bus.publish("ask", "1");
    EXPECT_THAT(answers.waitFor(1), ElementsAre("to 1"));
}

TEST(NatsBus, ClientsShareTheConnection) {
    const test::NatsServer server;
    BusAtServer bus(server);
    const auto second = bus.bus->connect("second").get();
    Inbox<std::string> texts;
    const auto subscription = bus.collect("x", texts);
    publish(*second, "x", "hello");
    EXPECT_THAT(texts.waitFor(1), ElementsAre("hello"));
}

TEST(NatsBus, ClientsAndSubscriptionsWorkOnWithoutTheBus) {
    const test::NatsServer server;
    BusAtServer bus(server);
    bus.bus.reset();
    Inbox<std::string> texts;
    const auto subscription = bus.collect("x", texts);
    bus.publish("x", "1");
    EXPECT_THAT(texts.waitFor(1), ElementsAre("1"));
}

TEST(NatsBus, RefusesASubscriptionWithoutAHandler) {
    const test::NatsServer server;
    BusAtServer bus(server);
    EXPECT_THROW(bus.subscribe("x", nullptr), std::invalid_argument);
}

TEST(NatsBus, AQueueGroupGivesEachMessageToOneWorker) {
    const test::NatsServer server;
    NatsOptions options = optionsFor(server);
    options.queueGroup = "workers";
    options.queueChannels = {"requests"};
    BusAtServer one(options);
    BusAtServer other(options);
    BusAtServer client(server);
    Inbox<std::string> all;
    Inbox<std::string> ofOne;
    Inbox<std::string> ofOther;
    const auto first = one.subscribe("requests", [&](const JsonMessage& m) {
        ofOne.add(textOf(m));
        all.add(textOf(m));
    });
    const auto second = other.subscribe("requests", [&](const JsonMessage& m) {
        ofOther.add(textOf(m));
        all.add(textOf(m));
    });
    std::vector<std::string> sent;
    for (int i = 100; i < 400; ++i) {
        sent.push_back(std::to_string(i));
        client.publish("requests", sent.back());
    }
    all.waitFor(sent.size());
    // What has come twice would have come before this.
    client.publish("requests", "last");
    sent.emplace_back("last");
    EXPECT_THAT(all.waitFor(sent.size()), testing::UnorderedElementsAreArray(sent));
    EXPECT_THAT(ofOne.items(), testing::Not(IsEmpty()));
    EXPECT_THAT(ofOther.items(), testing::Not(IsEmpty()));
}

TEST(NatsBus, OnlyTheChannelsOfTheQueueJoinTheGroup) {
    const test::NatsServer server;
    NatsOptions options = optionsFor(server);
    options.queueGroup = "workers";
    options.queueChannels = {"requests"};
    BusAtServer one(options);
    BusAtServer other(options);
    Inbox<std::string> ofOne;
    Inbox<std::string> ofOther;
    const auto first = one.collect("news", ofOne);
    const auto second = other.collect("news", ofOther);
    one.publish("news", "1");
    EXPECT_THAT(ofOne.waitFor(1), ElementsAre("1"));
    EXPECT_THAT(ofOther.waitFor(1), ElementsAre("1"));
}

// A host confines the thread that connects, and with it those that meet anything from outside.
TEST(NatsBus, StartsNoThreadBeforeItConnects) {
    NatsOptions options;
    options.servers = {"nats://127.0.0.1:1"};
    options.longMessages.answerPrefixes = {{"/ask", "/answer/"}};
    const std::size_t before = test::settledThreads();
    const auto bus = NatsBus::create(options);
    EXPECT_EQ(test::settledThreads(), before);
}

TEST(NatsBus, FailsToConnectWhereThereIsNoServer) {
    NatsOptions options;
    options.servers = {"nats://someone:secret@127.0.0.1:" + std::to_string(test::freePort())};
    const auto bus = NatsBus::create(options);
    const std::string failure = failureOf([&] { bus->connect("client").get(); });
    EXPECT_THAT(failure, HasSubstr("Cannot connect to NATS at nats://127.0.0.1:"));
    EXPECT_THAT(failure, testing::Not(HasSubstr("secret")));
    EXPECT_FALSE(bus->isConnected());
}

TEST(NatsBus, FailsToConnectWithoutServers) {
    const auto bus = NatsBus::create({});
    EXPECT_NE(failureOf([&] { bus->connect("client").get(); }), "");
}

TEST(NatsBus, TakesTheServerThatIsThereOfSeveral) {
    const test::NatsServer server;
    for (int i = 0; i < 5; ++i) {  // they are tried in random order
        NatsOptions options;
        options.servers = {"nats://127.0.0.1:" + std::to_string(test::freePort()), server.url(),
                           "nats://127.0.0.1:" + std::to_string(test::freePort())};
        const BusAtServer bus(options);
        EXPECT_TRUE(bus.bus->isConnected());
    }
}

}  // namespace
}  // namespace platform::messaging
