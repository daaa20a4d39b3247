#include "io/ffmpeg_arguments.h"

#include <bit>

#include "render/surface.h"

namespace discsim {

namespace {

// The ffmpeg arguments after the input that encode for the container: settings every common
// player plays (H.264 in 4:2:0 at x264's default quality with its index at the front, VP9 in
// 4:2:0, a looping GIF). The GIF gets a palette of each frame's own colours, exact for the few
// colours of the picture, so that no frame is held back for a palette of the whole movie.
std::vector<std::string> encoder_arguments(MovieContainer container) {
    switch (container) {
        case MovieContainer::mp4:
            return {"-c:v",     "libx264", "-preset",   "medium",     "-crf", "23",
                    "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f",   "mp4"};
        case MovieContainer::webm:
            // The real-time speed: some seven times faster than "good" for this picture of
            // scattered dots, at the same look and size.
            return {"-c:v",      "libvpx-vp9", "-crf",      "30",  "-b:v",    "0",
                    "-deadline", "realtime",   "-cpu-used", "8",   "-row-mt", "1",
                    "-pix_fmt",  "yuv420p",    "-f",        "webm"};
        case MovieContainer::gif:
            // Without marking unchanged pixels transparent: with every dot moving, a third
            // symbol among black and the dots makes each frame nearly twice as large.
            return {"-vf",
                    "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:"
                    "dither=none",
                    "-gifflags",
                    "-transdiff",
                    "-loop",
                    "0",
                    "-f",
                    "gif"};
    }
    return {};
}

}  // namespace

std::vector<std::string> ffmpeg_arguments(MovieContainer container, unsigned fps,
                                          const std::string& write_path) {
    const std::string size = std::to_string(surface_width) + "x" + std::to_string(surface_height);
    // The surface's words 0xAARRGGBB as bytes in memory; the alpha byte is not part of the picture.
    const char* pixel_format = std::endian::native == std::endian::little ? "bgr0" : "0rgb";
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error",      "-nostats",
                                  "-f",           "rawvideo",  "-pix_fmt",   pixel_format,
                                  "-s",           size,        "-framerate", std::to_string(fps),
                                  "-i",           "pipe:0"};
    for (auto& a : encoder_arguments(container))
        args.push_back(std::move(a));
    // The muxer can seek in the file (+faststart rereads it); "file:" keeps a name with a colon
    // from being taken for a protocol.
    args.insert(args.end(), {"-y", "file:" + write_path});
    return args;
}

}  // namespace discsim
