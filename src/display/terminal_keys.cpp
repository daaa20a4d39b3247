#include "display/terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display/terminal_mode.h"

namespace discsim {

namespace {

// The cursor keys, Home and End, whose final byte is the same in the "ESC O x" and "ESC [ x" forms.
unsigned char cursor_code(unsigned char final) {
    using namespace key_code;
    static constexpr struct {
        unsigned char final, code;
    } keys[] = {{'A', up}, {'B', down}, {'C', right}, {'D', left}, {'H', home}, {'F', end}};
    for (const auto& key : keys) {
        if (key.final == final) return key.code;
    }
    return unknown;
}

// The code of the key that ends an escape sequence "ESC O x" (sent by keypads in application
// mode and by F1..F4 as P..S).
unsigned char ss3_code(unsigned char final) {
    if (final >= 'P' && final <= 'S')
        return static_cast<unsigned char>(key_code::f1 + (final - 'P'));
    return cursor_code(final);
}

// The code of "ESC [ n ~", the form of editing keys and of F1..F12 in xterm-like terminals.
unsigned char tilde_code(int n) {
    using namespace key_code;
    // Indexed by n; unknown where n names no key.
    static constexpr unsigned char codes[] = {
        unknown, home,    insert, del,    end,     page_up, page_down, home,    end,
        unknown, unknown, f1,     f1 + 1, f1 + 2,  f1 + 3,  f1 + 4,    unknown, f1 + 5,
        f1 + 6,  f1 + 7,  f1 + 8, f10,    unknown, f11,     f12,
    };
    if (n < 0 || n >= static_cast<int>(std::size(codes))) return unknown;
    return codes[n];
}

// The code of "ESC [ params final" for a final byte other than '~'; modifiers are ignored.
unsigned char csi_code(unsigned char final) {
    if (final == 'Z') return key_code::shift_tab;
    return cursor_code(final);
}

}  // namespace

Key decode_terminal_key(const unsigned char* bytes, std::size_t count, std::size_t& used) {
    used = 1;
    if (bytes[0] != 27 || count == 1) return character_key(bytes[0]);
    if (bytes[1] == 'O') {
        used = count < 3 ? 2 : 3;
        return extended_key(count < 3 ? key_code::unknown : ss3_code(bytes[2]));
    }
    // An escape followed by anything but the two sequence introducers is the escape key itself.
    if (bytes[1] != '[') return escape_string;

    // The Linux console's F1..F5: ESC [ [ A..E.
    if (count >= 4 && bytes[2] == '[') {
        used = 4;
        const bool f1_to_f5 = bytes[3] >= 'A' && bytes[3] <= 'E';
        return extended_key(f1_to_f5 ? static_cast<unsigned char>(key_code::f1 + (bytes[3] - 'A'))
                                     : key_code::unknown);
    }

    // ESC [ parameters intermediates final: the first parameter picks the key of a '~' sequence.
    std::size_t i = 2;
    int first_parameter = 0;
    bool in_first_parameter = true;
    for (; i < count && bytes[i] >= 0x30 && bytes[i] <= 0x3F; ++i) {
        if (bytes[i] >= '0' && bytes[i] <= '9') {
            if (in_first_parameter && first_parameter < 1000) {
                first_parameter = first_parameter * 10 + (bytes[i] - '0');
            }
        } else {
            in_first_parameter = false;
        }
    }
    for (; i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F; ++i) {
    }
    if (i == count || bytes[i] < 0x40 || bytes[i] > 0x7E) {
        // Cut short or malformed: the whole of it is one unknown key, never the escape key.
        used = i == count ? count : i;
        return extended_key(key_code::unknown);
    }
    used = i + 1;
    return extended_key(bytes[i] == '~' ? tilde_code(first_parameter) : csi_code(bytes[i]));
}

void TerminalKeys::start(int fd) {
    restore();
    fd_ = fd;
    at_end_ = false;
    begin_ = end_ = 0;
    termios settings{};
    is_terminal_ = isatty(fd) == 1 && tcgetattr(fd, &settings) == 0;
    if (is_terminal_) take_terminal(fd);
}

void TerminalKeys::restore() {
    if (is_terminal_) give_terminal_back();
}

void TerminalKeys::refill() {
    if (at_end_ || fd_ < 0) return;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) return;
    if (is_terminal_ && !terminal_ready()) return;
    pollfd request{fd_, POLLIN, 0};
    if (::poll(&request, 1, 0) <= 0) return;
    if ((request.revents & POLLNVAL) != 0) {
        at_end_ = true;
        return;
    }
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) {
        end_ += static_cast<std::size_t>(n);
    } else if (n == 0) {
        // A terminal in this mode also reads 0 bytes when none are waiting; it has ended only
        // when it has hung up.
        if (!is_terminal_ || (request.revents & POLLHUP) != 0) at_end_ = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        at_end_ = true;
    }
}

Key TerminalKeys::poll() {
    // Topping up before decoding keeps an escape sequence from being cut at the buffer's end.
    if (end_ - begin_ < 8) refill();
    if (begin_ == end_) return Key{};
    if (!is_terminal_) return character_key(buffer_[begin_++]);
    std::size_t used = 1;
    const Key key = decode_terminal_key(buffer_.data() + begin_, end_ - begin_, used);
    begin_ += used;
    return key;
}

}  // namespace discsim
