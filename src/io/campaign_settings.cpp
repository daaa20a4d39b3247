/*
 * Reads a campaign's TOML settings file into CampaignFileSettings and turns every mistake into
 * std::invalid_argument with a message naming the file, table and key. read_campaign_settings
 * parses the file, rejects unknown top-level names, then gives each table to a reader function
 * through a TableReader. The reader copies only the keys present over the defaults already in the
 * settings. TableReader rejects unknown keys when it is built and checks each value's type and
 * range as it is read. A missing table reads as empty, except [iccf]: its presence alone turns lag
 * measurement on and then requires its three lag keys.
 */
#include "io/campaign_settings.h"

#include <toml++/toml.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "campaign/light_curve_text.h"
#include "campaign/number_text.h"

namespace discsim {

namespace {

[[noreturn]] void fail(const std::string& problem) {
    throw std::invalid_argument(problem);
}

// Joins names with commas for messages; for example, {"a", "b"} gives "a, b".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

// What a TOML value is, in words for a message.
std::string kind_of(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "a whole number";
        case toml::node_type::floating_point:
            return "a number";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::table:
            return "a table";
        default:
            // Date, time and date-time are the TOML value types left once the cases above are
            // handled.
            return "a date or time";
    }
}

// What a number read from the file may be.
enum class Range { finite, positive, not_negative, fraction };

// One table of the file, its keys read one by one; every key it holds must be a known one.
class TableReader {
  public:
    // An absent table leaves table_ null, so every getter returns nullopt and the defaults stand.
    // A value under the name that is not a table fails. Every key in the table is checked against
    // known before any value is read.
    TableReader(const toml::table& root, const std::string& file, const std::string& name,
                std::vector<std::string> known)
        : file_(file), name_(name) {
        if (const toml::node* node = root.get(name)) {
            table_ = node->as_table();
            if (table_ == nullptr)
                fail(file + ": [" + name + "] must be a table, got " + kind_of(*node));
        }
        if (table_ == nullptr) return;
        for (const auto& [key, value] : *table_) {
            const std::string k(key.str());
            bool found = false;
            for (const auto& n : known)
                found = found || n == k;
            if (!found)
                fail(file + ": [" + name + "] has no setting '" + k +
                     "' (its settings: " + joined(known) + ")");
        }
    }

    bool present() const { return table_ != nullptr; }
    bool has(const char* key) const { return table_ != nullptr && table_->contains(key); }

    [[noreturn]] void refuse(const char* key, const std::string& problem) const {
        fail(file_ + ": [" + name_ + "] " + key + " " + problem);
    }

    // A number in the range its key takes, so that a bad value is named by its key.
    std::optional<double> number(const char* key, Range range = Range::finite) const {
        const toml::node* node = get(key);
        if (node == nullptr) return std::nullopt;
        if (!node->is_number()) refuse(key, "must be a number, got " + kind_of(*node));
        // toml++ converts an integer node to double here, so a key written as 3 reads as 3.0.
        const double v = *node->value<double>();
        const char* wanted = nullptr;
        // NaN and infinities are refused first, for every range; the later tests are written to
        // refuse the remaining out-of-range values. For example, with fraction, 0.5 and 1 pass
        // while 0 fails.
        if (!std::isfinite(v))
            wanted = "a finite number";
        else if (range == Range::positive && !(v > 0.0))
            wanted = "above 0";
        else if (range == Range::not_negative && v < 0.0)
            wanted = "0 or more";
        else if (range == Range::fraction && !(v > 0.0 && v <= 1.0))
            wanted = "above 0 and at most 1";
        if (wanted != nullptr)
            refuse(key, std::string("must be ") + wanted + ", got " + number_text(v));
        return v;
    }

    std::optional<std::uint64_t> whole(const char* key, std::uint64_t largest) const {
        const toml::node* node = get(key);
        if (node == nullptr) return std::nullopt;
        // value_exact accepts only integer nodes, so 3.0 is refused. Negative values and values
        // above largest are refused too; for example, the run's seed must fit in 32 bits, at most
        // 4294967295.
        const auto value = node->value_exact<std::int64_t>();
        if (!value || *value < 0 || static_cast<std::uint64_t>(*value) > largest)
            refuse(key, "must be a whole number from 0 to " + std::to_string(largest) + ", got " +
                            (value ? std::to_string(*value) : kind_of(*node)));
        return static_cast<std::uint64_t>(*value);
    }

    // A file's path, relative to the settings file's folder unless absolute.
    std::optional<std::string> path(const char* key) const {
        const toml::node* node = get(key);
        if (node == nullptr) return std::nullopt;
        const auto text = node->value_exact<std::string>();
        if (!text || text->empty())
            refuse(key,
                   "must be a file's path, got " + (text ? "an empty string" : kind_of(*node)));
        // A relative path is joined to the settings file's folder; for example, "c.txt" in
        // runs/a.toml becomes runs/c.txt.
        const std::filesystem::path p(*text);
        if (p.is_absolute()) return p.string();
        return (std::filesystem::path(file_).parent_path() / p).string();
    }

    // Times: an array of numbers, or the path of a file of them.
    std::optional<std::vector<double>> times(const char* key) const {
        const toml::node* node = get(key);
        if (node == nullptr) return std::nullopt;
        // A string is read as a path, resolved as in path(), and the times are read from that
        // file.
        if (node->is_string()) return read_times(*path(key));
        const toml::array* array = node->as_array();
        if (array == nullptr)
            refuse(key, "must be an array of times or a file's path, got " + kind_of(*node));
        std::vector<double> values;
        for (const toml::node& element : *array) {
            if (!element.is_number())
                refuse(key, "must hold numbers only, got " + kind_of(element));
            values.push_back(*element.value<double>());
        }
        return values;
    }

  private:
    const toml::node* get(const char* key) const {
        return table_ != nullptr ? table_->get(key) : nullptr;
    }

    // A time at the start of each line of the file, '#' comments and blank lines skipped.
    static std::vector<double> read_times(const std::string& path) {
        std::ifstream in(path);
        if (!in) fail(path + ": cannot read the file: " + std::strerror(errno));
        std::vector<double> times;
        std::string line;
        for (std::size_t number = 1; std::getline(in, line); ++number) {
            // When there is no '#', find returns npos and substr keeps the whole line.
            line = line.substr(0, line.find('#'));
            const std::size_t begin = line.find_first_not_of(" \t\r");
            if (begin == std::string::npos) continue;
            // A time ends at a space, tab, CR or comma, so "12.5, 3.1" reads as 12.5 and the rest
            // of the line is ignored.
            const std::size_t end = line.find_first_of(" \t\r,", begin);
            const std::string word = line.substr(begin, end - begin);
            char* stop = nullptr;
            const double t = std::strtod(word.c_str(), &stop);
            // strtod must consume the whole word, so "12x" is refused with its line number.
            if (word.empty() || *stop != '\0')
                fail(path + ": line " + std::to_string(number) + ": '" + word +
                     "' is not a time in days");
            times.push_back(t);
        }
        // A file made only of comments or blank lines is refused.
        if (times.empty()) fail(path + ": the file holds no times");
        return times;
    }

    const toml::table* table_ = nullptr;
    std::string file_, name_;
};

void read_run(const TableReader& t, CampaignFileSettings& s) {
    if (const auto seed = t.whole("seed", std::numeric_limits<std::uint32_t>::max()))
        s.seed = static_cast<std::uint32_t>(*seed);
    // steps accepts any non-negative 64-bit signed value.
    if (const auto steps = t.whole("steps", std::numeric_limits<std::int64_t>::max()))
        s.steps = *steps;
}

std::vector<std::string> echo_names() {
    std::vector<std::string> names;
    for (const auto& f : echo_fields())
        names.emplace_back(f.name);
    return names;
}

void read_disc(const TableReader& t, CampaignFileSettings& s) {
    // echo_fields pairs each key with a pointer to its member of disc; each key present is read as
    // a finite number and stored through that pointer. echo_names builds the known-key list from
    // the same fields, so the two agree.
    for (const auto& f : echo_fields()) {
        const std::string name(f.name);
        if (const auto v = t.number(name.c_str())) s.disc.*(f.value) = *v;
    }
}

void read_continuum(const TableReader& t, ContinuumSource& c) {
    if (const auto file = t.path("file")) {
        // When the continuum comes from a file, any random-walk key is refused rather than
        // silently ignored.
        for (const char* key : {"tau", "sigma", "mean", "seed", "step"})
            if (t.has(key))
                t.refuse(key,
                         "belongs to the damped random walk, and the continuum is read from "
                         "a file");
        c.given = read_light_curve_file(*file);
        c.given_name = *file;
        return;
    }
    if (const auto v = t.number("tau", Range::positive)) c.walk.damping_time = *v;
    if (const auto v = t.number("sigma", Range::not_negative)) c.walk.sigma = *v;
    if (const auto v = t.number("mean")) c.walk.mean = *v;
    if (const auto v = t.whole("seed", std::numeric_limits<std::uint64_t>::max())) c.walk.seed = *v;
    if (const auto v = t.number("step", Range::positive)) c.walk_step = *v;
}

void read_epochs(const TableReader& t, CampaignSettings& s) {
    EpochSettings& e = s.epochs;
    // Each entry lists a key, the field it sets and its range; every key is optional and an absent
    // one leaves its field as it was.
    for (auto [key, field, range] : {std::tuple{"start", &e.start, Range::finite},
                                     {"end", &e.end, Range::finite},
                                     {"cadence", &e.cadence, Range::positive},
                                     {"season_length", &e.season_length, Range::positive},
                                     {"gap_length", &e.gap_length, Range::positive},
                                     {"continuum_snr", &s.continuum_snr, Range::positive},
                                     {"line_snr", &s.line_snr, Range::positive}})
        if (const auto v = t.number(key, range)) *field = *v;
    // Assigned even when the key is absent, in which case the list becomes nullopt.
    e.continuum_epochs = t.times("continuum_epochs");
    e.line_epochs = t.times("line_epochs");
    if (const auto v = t.whole("seed", std::numeric_limits<std::uint64_t>::max())) s.seed = *v;
}

void read_iccf(const TableReader& t, CampaignSettings& s) {
    if (!t.present()) return;
    // The table's presence alone creates the lag settings; its keys then refine their defaults.
    LagSettings& l = s.lags.emplace();
    for (auto [key, field, range] : {std::tuple{"lag_min", &l.iccf.lag_min, Range::finite},
                                     {"lag_max", &l.iccf.lag_max, Range::finite},
                                     {"lag_step", &l.iccf.lag_step, Range::positive}}) {
        const auto v = t.number(key, range);
        // lag_min, lag_max and lag_step have no defaults, so each must be given once [iccf]
        // appears.
        if (!v) t.refuse(key, "is needed: the ICCF's lags are lag_min to lag_max by lag_step days");
        *field = *v;
    }
    if (const auto v = t.number("threshold", Range::fraction)) l.iccf.threshold = *v;
    if (const auto v = t.whole("realisations", std::numeric_limits<std::int64_t>::max()))
        l.realisations = *v;
    if (const auto v = t.whole("seed", std::numeric_limits<std::uint64_t>::max())) l.seed = *v;
    if (const auto v = t.whole("velocity_bins", std::numeric_limits<std::int64_t>::max()))
        l.velocity_bins = *v;
}

}  // namespace

CampaignFileSettings read_campaign_settings(const std::string& path) {
    // Opening the file first lets the message carry the system's error text; a parse error reports
    // the line where it begins.
    if (!std::ifstream(path)) fail(path + ": cannot read the file: " + std::strerror(errno));
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        std::ostringstream where;
        where << path << ": line " << e.source().begin.line << ": " << e.description();
        fail(where.str());
    }
    const std::vector<std::string> tables = {"run", "disc", "continuum", "campaign", "iccf"};
    // Every top-level name must be one of the five tables; whether its value really is a table is
    // checked by TableReader.
    for (const auto& [key, value] : root) {
        const std::string k(key.str());
        bool found = false;
        for (const auto& n : tables)
            found = found || n == k;
        if (!found)
            fail(path + ": '" + k + "' is no table of a campaign (its tables: " + joined(tables) +
                 ")");
    }
    // Starts from CampaignFileSettings' defaults, which the readers overwrite key by key in table
    // order.
    CampaignFileSettings s;
    read_run(TableReader(root, path, "run", {"seed", "steps"}), s);
    read_disc(TableReader(root, path, "disc", echo_names()), s);
    read_continuum(
        TableReader(root, path, "continuum", {"tau", "sigma", "mean", "seed", "step", "file"}),
        s.campaign.continuum);
    read_epochs(
        TableReader(root, path, "campaign",
                    {"start", "end", "cadence", "season_length", "gap_length", "continuum_epochs",
                     "line_epochs", "continuum_snr", "line_snr", "seed"}),
        s.campaign);
    read_iccf(TableReader(root, path, "iccf",
                          {"lag_min", "lag_max", "lag_step", "threshold", "realisations", "seed",
                           "velocity_bins"}),
              s.campaign);
    return s;
}

}  // namespace discsim
