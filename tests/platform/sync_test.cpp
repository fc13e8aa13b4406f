#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvimo {
namespace {

using namespace std::chrono_literals;

TEST(Event, KeepsItsNameAndStartsAsCreated) {
    Event stopped("Stopped", false);
    Event audio("AUDIO", true);
    EXPECT_EQ(stopped.name(), "Stopped");
    EXPECT_EQ(audio.name(), "AUDIO");
    EXPECT_FALSE(stopped.wait(0));
    EXPECT_TRUE(audio.wait(0));
    EXPECT_FALSE(audio.wait(0)) << "the initial signal is consumed by one wait";
}

TEST(Event, AutoResetOneSignalSatisfiesOneWait) {
    Event e("StoppedRead", false);
    e.set();
    e.set();  // signals do not add up
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(INFINITE));
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(0)) << "reset clears a signal nobody consumed";
}

TEST(Event, WaitTimesOutWithoutSignal) {
    Event e("StoppedAudio", false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Event, SetWakesAWaitingThreadAndOnlyOne) {
    Event e("AUDIO", false);
    std::atomic<int> woken{0};
    std::thread a([&] { woken += e.wait(2000); });
    std::thread b([&] { woken += e.wait(200); });
    std::this_thread::sleep_for(20ms);
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
}

// How the engine starts a thread whose end it waits for: reset() hands out a round, the thread
// signals its end with that round. The earlier thread signals late, after the next one has
// started: its signal must not end the wait meant for the later thread.
TEST(Event, SignalOfAnEarlierThreadNeverSatisfiesTheWaitForALaterOne) {
    Event stopped("Stopped", false);

    Event::Round first = stopped.reset();
    std::atomic<bool> first_may_end{false};
    std::thread earlier([&, first] {
        while (!first_may_end) sleep_ms(1);
        stopped.set(first);
    });

    Event::Round second = stopped.reset();  // the next thread starts while the first still runs
    std::atomic<bool> second_ended{false};
    std::atomic<bool> second_may_end{false};
    std::thread later([&, second] {
        while (!second_may_end) sleep_ms(1);
        second_ended = true;
        stopped.set(second);
    });

    first_may_end = true;
    earlier.join();
    EXPECT_FALSE(stopped.wait(50)) << "the earlier thread's late signal was ignored";

    second_may_end = true;
    EXPECT_TRUE(stopped.wait(5000));
    EXPECT_TRUE(second_ended);
    later.join();
}

// A thread that ended by itself left its signal, and nobody waited for it. The reset before the
// next thread starts clears it.
TEST(Event, ResetBeforeStartClearsASignalLeftBehind) {
    Event stopped_read("StoppedRead", false);
    std::thread([&, round = stopped_read.reset()] { stopped_read.set(round); }).join();

    Event::Round round = stopped_read.reset();
    std::atomic<bool> may_end{false};
    std::thread reader([&, round] {
        while (!may_end) sleep_ms(1);
        stopped_read.set(round);
    });
    EXPECT_FALSE(stopped_read.wait(30));
    may_end = true;
    EXPECT_TRUE(stopped_read.wait(5000));
    reader.join();
}

// A Worker is running until its body returns, and the Wakeup it was given is notified then:
// a waiter that looked at running() before the end is woken, whatever the time-out.
TEST(Worker, RunsUntilItsBodyReturnsAndWakesTheWaiterThen) {
    Wakeup ended;
    Worker worker(&ended);
    EXPECT_FALSE(worker.running());
    worker.join();  // none started: returns at once
    std::atomic<bool> may_end{false};
    std::atomic<bool> on_itself{false};
    worker.start([&](std::stop_token) {
        on_itself = worker.on_this_thread();
        worker.join();  // on the thread itself: returns at once
        while (!may_end) sleep_ms(1);
    });
    const Wakeup::Ticket ticket = ended.ticket();
    EXPECT_TRUE(worker.running());
    EXPECT_FALSE(worker.on_this_thread());
    may_end = true;
    EXPECT_TRUE(ended.wait(ticket, 60000));
    EXPECT_FALSE(worker.running());
    worker.join();
    EXPECT_TRUE(on_itself);
}

// Starting again waits for the thread started before, so the two never overlap; a Worker
// destroyed while its thread runs asks it to stop and waits for it (never detaches it).
TEST(Worker, AStartWaitsForTheEarlierThreadAndTheDestructorStopsAndJoins) {
    std::atomic<int> first_state{0};  // 1 running, 2 ended
    std::atomic<bool> overlapped{false};
    std::atomic<bool> stopped_by_token{false};
    {
        Worker worker;
        worker.start([&](std::stop_token) {
            first_state = 1;
            sleep_ms(50);
            first_state = 2;
        });
        while (first_state == 0) sleep_ms(1);
        worker.start([&](std::stop_token stop) {
            overlapped = first_state != 2;
            while (!stop.stop_requested()) sleep_ms(1);
            stopped_by_token = true;
        });
        EXPECT_EQ(first_state, 2) << "start() returned before the earlier thread ended";
    }
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(stopped_by_token) << "the destructor returned before the thread ended";
}

TEST(TickCount, WrapsAt32BitsAndDifferencesStayRight) {
    using ms = std::chrono::milliseconds;
    constexpr int64_t wrap = int64_t(1) << 32;
    EXPECT_EQ(tick_count_of(ms(0)), 0u);
    EXPECT_EQ(tick_count_of(ms(wrap - 1)), 0xFFFFFFFFu);
    EXPECT_EQ(tick_count_of(ms(wrap)), 0u);
    EXPECT_EQ(tick_count_of(ms(wrap + 5)), 5u);
    EXPECT_EQ(tick_count_of(std::chrono::microseconds(1999)), 1u) << "whole milliseconds";
    uint32_t start = tick_count_of(ms(wrap - 10));
    uint32_t now = tick_count_of(ms(wrap + 15));
    EXPECT_EQ(uint32_t(now - start), 25u);
}

TEST(TickCount, FollowsTheSteadyClock) {
    uint32_t start = tick_count();
    sleep_ms(20);
    uint32_t elapsed = tick_count() - start;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 60000u);
}

TEST(SleepMs, ZeroOnlyYields) {
    // Many yields must not add up to real sleeps.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000; ++i) sleep_ms(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s)
        << "10,000 yields took as long as 10,000 ms sleeps";
}

}  // namespace
}  // namespace corvimo
