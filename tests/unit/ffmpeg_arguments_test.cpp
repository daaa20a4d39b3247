// ffmpeg's command line for a movie, read as ffmpeg reads it: input options before -i, output
// options after it, the file last.
#include "io/ffmpeg_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace discsim {
namespace {

using Arguments = std::vector<std::string>;

// The value after the first `option` in [from, to), or "(missing)".
std::string value_of(Arguments::const_iterator from, Arguments::const_iterator to,
                     const std::string& option) {
    const auto at = std::find(from, to, option);
    return at == to || at + 1 == to ? "(missing)" : *(at + 1);
}

TEST(FfmpegArguments, ReadRawFramesFromStdinAndEncodeForTheContainer) {
    struct Case {
        MovieContainer container;
        unsigned fps;
        const char* format;
        const char* codec;  // -c:v, or "(missing)" for the GIF's own
    };
    const Case cases[] = {
        {MovieContainer::mp4, 30, "mp4", "libx264"},
        {MovieContainer::webm, 7, "webm", "libvpx-vp9"},
        {MovieContainer::gif, 50, "gif", "(missing)"},
    };
    for (const Case& c : cases) {
        const Arguments args = ffmpeg_arguments(c.container, c.fps, "/tmp/out/.m.tmp");
        const auto input = std::find(args.begin(), args.end(), "-i");
        ASSERT_NE(input, args.end()) << c.format;
        ASSERT_NE(input + 1, args.end()) << c.format;
        EXPECT_EQ(*(input + 1), "pipe:0") << c.format;
        // What the frames are: 1280 x 768 words of blue, green, red and an unused byte.
        EXPECT_EQ(value_of(args.begin(), input, "-f"), "rawvideo") << c.format;
        EXPECT_EQ(value_of(args.begin(), input, "-s"), "1280x768") << c.format;
        EXPECT_EQ(value_of(args.begin(), input, "-pix_fmt"), "bgr0") << c.format;
        EXPECT_EQ(value_of(args.begin(), input, "-framerate"), std::to_string(c.fps)) << c.format;
        // What is made of them.
        EXPECT_EQ(value_of(input, args.end(), "-f"), c.format) << c.format;
        EXPECT_EQ(value_of(input, args.end(), "-c:v"), c.codec) << c.format;
        if (c.container != MovieContainer::gif) {
            EXPECT_EQ(value_of(input, args.end(), "-pix_fmt"), "yuv420p") << c.format;
        } else {
            EXPECT_EQ(value_of(input, args.end(), "-loop"), "0") << c.format;
        }
        // Quiet but for errors, which name the problem if ffmpeg fails.
        EXPECT_EQ(value_of(args.begin(), args.end(), "-loglevel"), "error") << c.format;
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[args.size() - 2], "-y") << c.format;
        EXPECT_EQ(args.back(), "file:/tmp/out/.m.tmp") << c.format;
    }
}

TEST(FfmpegArguments, ANameWithAColonIsStillAFile) {
    const Arguments args = ffmpeg_arguments(MovieContainer::mp4, 30, "http:x.mp4");
    EXPECT_EQ(args.back(), "file:http:x.mp4");
}

}  // namespace
}  // namespace discsim
