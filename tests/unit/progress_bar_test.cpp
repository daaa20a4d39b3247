// The progress bar against a clock the test moves by hand.
#include "headless/progress_bar.h"

#include <gtest/gtest.h>

#include <string>

namespace discsim {
namespace {

using namespace std::chrono_literals;

// The bar reads time only through now(), so each test sets fake_now to the clock's epoch before
// building a bar and then moves it by hand.
ProgressBar::Clock::time_point fake_now;
ProgressBar::Clock::time_point now() {
    return fake_now;
}

// What the bar wrote into a temporary file.
std::string text_of(std::FILE* f) {
    // Reads from the start each time, so the result holds everything the bar has written so far
    // and each comparison is cumulative.
    std::rewind(f);
    std::string text;
    char buffer[1024];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    return text;
}

TEST(ProgressBar, ShowsNothingForTheFirstTwoSecondsThenTheStepsRateAndTimeLeft) {
    std::FILE* out = std::tmpfile();
    fake_now = ProgressBar::Clock::time_point{};
    {
        ProgressBar bar(1024, out, true, &now);
        fake_now += 1999ms;
        bar.update(256);
        EXPECT_EQ(text_of(out), "");
        fake_now += 1ms;  // two seconds in: 512 of 1024 steps, 256 a second, 2 s left
        bar.update(511);  // not a multiple of 256: the clock is not even read
        EXPECT_EQ(text_of(out), "");
        bar.update(512);
        // Thirty cells, so 50% fills 15; the trailing space follows the time left.
        const std::string half =
            "\r[###############...............]  50%  512/1024 steps  256 steps/s  2 s left ";
        EXPECT_EQ(text_of(out), half);
        fake_now += 100ms;  // within the 200 ms between redraws
        bar.update(768);
        EXPECT_EQ(text_of(out), half);
        fake_now += 1900ms;  // four seconds in, all done
        bar.update(1024);
        const std::string all =
            half +
            "\r[##############################] 100%  1024/1024 steps  256 steps/s  0 s left ";
        EXPECT_EQ(text_of(out), all);
        // Finishing returns to the line start and clears it with the escape \033[K.
        bar.finish();
        EXPECT_EQ(text_of(out), all + "\r\033[K");
        bar.finish();  // once only
        EXPECT_EQ(text_of(out), all + "\r\033[K");
    }
    std::fclose(out);
}

TEST(ProgressBar, FinishingShowsAFullBarWithTheWorkLeftOnlyWhenABarIsShown) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "not shown yet");
        std::FILE* out = std::tmpfile();
        fake_now = ProgressBar::Clock::time_point{};
        {
            ProgressBar bar(512, out, true, &now);
            // At 3 s the update at 256 draws a bar, since two seconds have passed; at 1 s nothing
            // has been shown yet.
            fake_now += shown ? 3s : 1s;
            bar.update(256);
            // Kept so that only what finishing writes is compared.
            const std::string before = text_of(out);
            bar.finishing("making the movie");
            // When a bar is shown, finishing clears the line and draws a full bar with the message
            // where the rate and time left were.
            EXPECT_EQ(text_of(out).substr(before.size()),
                      shown ? "\r\033[K[##############################] 100%  512/512 steps  "
                              "making the movie "
                            : "");
        }
        std::fclose(out);
    }
}

TEST(ProgressBar, StaysSilentWithoutATerminalOrWithoutSteps) {
    struct Case {
        const char* name;
        std::uint64_t total;
        bool terminal;
    };
    for (const Case c : {Case{"not a terminal", 1000, false}, Case{"no steps", 0, true}}) {
        SCOPED_TRACE(c.name);
        std::FILE* out = std::tmpfile();
        fake_now = ProgressBar::Clock::time_point{};
        {
            ProgressBar bar(c.total, out, c.terminal, &now);
            // Sixteen updates a second apart, running past two seconds and past the total of 1000,
            // must still write nothing.
            for (std::uint64_t done = 256; done <= 4096; done += 256) {
                fake_now += 1s;
                bar.update(done);
            }
        }  // the destructor finishes it
        EXPECT_EQ(text_of(out), "");
        std::fclose(out);
    }
}

}  // namespace
}  // namespace discsim
