#include "io/plot_drawing.h"

#include <png.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "io/child_process.h"
#include "io/find_program.h"

namespace discsim {

std::optional<std::string> find_gnuplot() {
    return find_program("gnuplot");
}

namespace {

namespace fs = std::filesystem;

// The last line of gnuplot's messages with more in it than the spaces and carets that point
// at a column, or an empty string.
std::string last_telling_line(const std::string& said) {
    std::string last;
    std::size_t line_start = 0;
    while (line_start < said.size()) {
        std::size_t line_end = said.find('\n', line_start);
        if (line_end == std::string::npos) line_end = said.size();
        const std::string line = said.substr(line_start, line_end - line_start);
        // Indented under the command it names, when the command came from gnuplot's input.
        if (const auto text = line.find_first_not_of(" \t^"); text != std::string::npos)
            last = line.substr(line.find_first_not_of(" \t"));
        line_start = line_end + 1;
    }
    return last;
}

// Which of `count` gnuplots draws the script.
std::size_t drawer_of(const PlotScript& script, std::size_t count) {
    return std::min(script.gnuplot, count - 1);
}

// What the gnuplot numbered `drawer` of `count` is told on its input: each of its scripts loaded
// in turn after its entry, settings reset between two, and an end at the first error (read from
// its input, gnuplot would go on to the next command).
std::string gnuplot_commands(std::span<const PlotScript> scripts, std::size_t drawer,
                             std::size_t count) {
    std::string commands;
    for (const PlotScript& script : scripts) {
        if (drawer_of(script, count) != drawer) continue;
        if (!commands.empty()) commands += "reset session\n";
        if (!script.entry.empty()) commands += script.entry + "\n";
        commands += "load \"" + script.name + "\"\nif (GPVAL_ERRNO != 0) exit status 1\n";
    }
    return commands;
}

// The reason libpng cannot decode the picture at path to its last row, or why it is cut short
// after that (no end chunk); an empty string when it is whole.
std::string undecodable(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return image.message;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
        return image.message;
    static constexpr unsigned char end_chunk[12] = {0,   0,   0,    0,    'I',  'E',
                                                    'N', 'D', 0xae, 0x42, 0x60, 0x82};
    unsigned char tail[sizeof end_chunk] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const bool ended = file != nullptr && std::fseek(file, -12, SEEK_END) == 0 &&
                       std::fread(tail, 1, sizeof tail, file) == sizeof tail &&
                       std::memcmp(tail, end_chunk, sizeof tail) == 0;
    if (file != nullptr) std::fclose(file);
    return ended ? std::string() : "no end chunk";
}

// A picture's file as it stood: any write to it after that changes its size or its times.
struct FileSign {
    bool exists = false;
    off_t size = 0;
    ino_t inode = 0;
    timespec modified{}, changed{};

    bool operator==(const FileSign& o) const {
        return exists == o.exists && size == o.size && inode == o.inode &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileSign sign_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_size, info.st_ino, info.st_mtim, info.st_ctim};
}

// One picture, and what checking it found.
struct Picture {
    fs::path path;
    const char* name = nullptr;
    std::size_t drawer = 0;           // the gnuplot that draws it
    std::optional<FileSign> checked;  // the file as it stood when checked
    std::string problem;              // what the check found; empty when the picture is whole
};

// Checks the picture: missing, empty or cut short, as one line; the file's sign taken first, so
// that a write during the check shows as a change.
void check(Picture& p, const std::string& output_folder) {
    p.checked = sign_of(p.path);
    if (!p.checked->exists || p.checked->size == 0) {
        p.problem = std::string("gnuplot did not draw ") + p.name + " in " + output_folder;
    } else if (const std::string why = undecodable(p.path); !why.empty()) {
        p.problem = std::string("gnuplot drew ") + p.name + " in " + output_folder +
                    " but it cannot be read back whole (" + why + ")";
    } else {
        p.problem.clear();
    }
}

// Beside the gnuplots: the other work first, then each picture checked once the next of the same
// gnuplot has begun to appear (gnuplot writes a picture whole and closes it before it starts the
// next), until told to stop. What is checked here is checked again afterwards if its file
// changed meanwhile.
void check_while_drawing(std::stop_token stop, std::vector<Picture>& pictures, std::size_t drawers,
                         const std::string& output_folder, const std::function<void()>& meanwhile) {
    if (meanwhile) meanwhile();
    std::vector<std::vector<Picture*>> drawn_by(drawers);
    for (Picture& p : pictures)
        drawn_by[p.drawer].push_back(&p);
    std::vector<std::size_t> next(drawers, 0);
    while (!stop.stop_requested()) {
        bool waiting = false;
        bool checked = false;
        for (std::size_t d = 0; d < drawers; ++d) {
            const std::vector<Picture*>& own = drawn_by[d];
            if (next[d] + 1 >= own.size()) continue;
            if (sign_of(own[next[d] + 1]->path).size > 0) {
                check(*own[next[d]++], output_folder);
                checked = true;
            } else {
                waiting = true;
            }
        }
        if (!waiting && !checked) return;  // every picture but each gnuplot's last checked
        if (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The thread beside gnuplot, started with every signal blocked so that signals go on reaching
// this thread alone; none (not joinable) when no thread can be started.
std::jthread start_beside(std::vector<Picture>& pictures, std::size_t drawers,
                          const std::string& output_folder,
                          const std::function<void()>& meanwhile) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::jthread beside;
    try {
        beside = std::jthread(check_while_drawing, std::ref(pictures), drawers,
                              std::cref(output_folder), std::cref(meanwhile));
    } catch (const std::system_error&) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return beside;
}

}  // namespace

std::size_t gnuplots_named(std::span<const PlotScript> scripts) {
    std::size_t count = 1;
    for (const PlotScript& script : scripts)
        count = std::max(count, script.gnuplot + 1);
    return count;
}

void Gnuplot::start(const std::string& program, const std::string& folder, std::size_t count) {
    program_ = program;
    folder_ = folder;
    start_problem_.clear();
    children_.clear();
    ChildSpec spec;
    spec.command = {program};
    spec.input = ChildStream::pipe();
    spec.output = ChildStream::pipe();
    spec.errors = ChildStream::same_as_output();
    spec.folder = folder;
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
        children_.push_back(std::make_unique<ChildProcess>());
        const std::string problem = children_.back()->start(spec);
        if (start_problem_.empty()) start_problem_ = problem;
    }
}

std::string Gnuplot::draw(std::span<const PlotScript> scripts, const std::string& output_folder,
                          std::chrono::milliseconds quiet_limit,
                          const std::function<void()>& meanwhile) {
    if (!start_problem_.empty()) return "cannot run " + program_ + ": " + start_problem_;
    const std::size_t drawers = children_.size();
    std::vector<Picture> pictures;
    for (const PlotScript& script : scripts) {
        for (const char* name : script.pictures)
            pictures.push_back(
                {fs::path(folder_) / name, name, drawer_of(script, drawers), std::nullopt, {}});
    }
    for (std::size_t d = 0; d < drawers; ++d) {
        // Besides its CPU time and what it says: its pictures growing.
        children_[d]->limit_quiet(quiet_limit, [&pictures, d] {
            std::uint64_t sign = 0;
            for (const Picture& p : pictures) {
                if (p.drawer == d) sign += static_cast<std::uint64_t>(sign_of(p.path).size);
            }
            return sign;
        });
        // A gnuplot that ended before reading them tells how below.
        const std::string commands = gnuplot_commands(scripts, d, drawers);
        children_[d]->write_input(commands.data(), commands.size());
        children_[d]->close_input();
    }
    std::jthread beside = start_beside(pictures, drawers, output_folder, meanwhile);
    std::string problem;
    for (std::size_t d = 0; d < drawers && problem.empty(); ++d) {
        // gnuplot's own messages: kept to name the problem if it fails, dropped otherwise.
        const std::string said = children_[d]->read_output();
        const ChildEnd end = children_[d]->wait();
        if (!end.succeeded()) {
            const std::string last = last_telling_line(said);
            problem = "gnuplot failed drawing the plots in " + output_folder + " (" +
                      describe(end) + ")" + (last.empty() ? std::string() : ": " + last);
            // The others' pictures are of no use now.
            for (const auto& child : children_)
                child->kill();
        }
    }
    if (beside.joinable()) {
        beside.request_stop();
        beside.join();
    } else if (meanwhile) {
        meanwhile();
    }
    if (!problem.empty()) return problem;
    // The first picture left missing, empty or cut short, in the order of the scripts.
    for (Picture& p : pictures) {
        if (!p.checked || !(*p.checked == sign_of(p.path))) check(p, output_folder);
        if (!p.problem.empty()) return p.problem;
    }
    return {};
}

std::string draw_plots(const std::string& gnuplot, const std::string& folder,
                       std::span<const PlotScript> scripts, const std::string& output_folder,
                       std::chrono::milliseconds quiet_limit,
                       const std::function<void()>& meanwhile) {
    Gnuplot drawer;
    drawer.start(gnuplot, folder, gnuplots_named(scripts));
    return drawer.draw(scripts, output_folder, quiet_limit, meanwhile);
}

std::string draw_set_plots(OutputSet& set, Gnuplot& gnuplot, std::span<const PlotScript> scripts,
                           std::span<OutputFile* const> pictures, const std::string& output_folder,
                           std::chrono::milliseconds quiet_limit, bool& plotted) {
    std::string problem;
    plotted = false;
    if (!pictures.empty() && !gnuplot.begun()) {
        if (const auto program = find_gnuplot())
            gnuplot.start(*program, fs::path(pictures.front()->write_path()).parent_path().string(),
                          gnuplots_named(scripts));
    }
    if (gnuplot.begun()) {
        // gnuplot reads the data files and scripts: every byte of theirs written first.
        set.flush();
        problem = gnuplot.draw(scripts, output_folder, quiet_limit,
                               [&set, pictures] { set.finish_all_but(pictures); });
        plotted = problem.empty();
    }
    if (!plotted) {
        for (OutputFile* picture : pictures)
            picture->withdraw();
    }
    return problem;
}

}  // namespace discsim
