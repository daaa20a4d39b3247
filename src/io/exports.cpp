#include "io/exports.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace discsim {

bool write_state_csv(std::FILE* out, const ParticleSet& p) {
    std::fputs(
        "index,radius,phase,angular_speed,sin_incl,cos_incl,sin_node,cos_node,screen_x,screen_y,"
        "source_dist\n",
        out);
    for (int k = 1; k <= p.count; ++k) {
        std::fprintf(out, "%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", k,
                     static_cast<double>(p.radius[k]), static_cast<double>(p.phase[k]),
                     static_cast<double>(p.angular_speed[k]), static_cast<double>(p.sin_incl[k]),
                     static_cast<double>(p.cos_incl[k]), static_cast<double>(p.sin_node[k]),
                     static_cast<double>(p.cos_node[k]), static_cast<double>(p.screen_x[k]),
                     static_cast<double>(p.screen_y[k]), static_cast<double>(p.source_dist[k]));
    }
    return std::ferror(out) == 0;
}

namespace {

// libpng's own handlers print to stderr; the caller names the problem in one line instead.
[[noreturn]] void quiet_png_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void quiet_png_warning(png_structp, png_const_charp) {}

// The libpng calls, in a function of their own so that a longjmp out of libpng skips no
// constructor and clobbers no local of the caller. False when libpng reported an error.
bool encode_png(png_structp png, png_infop info, std::FILE* out, const Surface& surface,
                std::vector<png_text>& chunks, std::vector<png_byte>& row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, out);
    png_set_IHDR(png, info, surface_width, surface_height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
    png_write_info(png, info);
    for (int y = 0; y < surface_height; ++y) {
        surface.copy_row_rgb(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_frame_png(std::FILE* out, const Surface& surface,
                     const std::vector<std::pair<std::string, std::string>>& text) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_png_error, quiet_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(surface_width) * 3);
    // libpng keeps pointers to the texts until png_write_info has written them.
    std::vector<png_text> chunks(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(text[i].first.c_str());
        chunks[i].text = const_cast<char*>(text[i].second.c_str());
        chunks[i].text_length = text[i].second.size();
    }
    const bool encoded = encode_png(png, info, out, surface, chunks, row);
    png_destroy_write_struct(&png, &info);
    return encoded && std::ferror(out) == 0;
}

}  // namespace discsim
