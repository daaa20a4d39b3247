// MT19937 (the 32-bit Mersenne Twister) that makes its output a whole state of 624 words at a time,
// with the twist in vector lanes, each word tempered as it is read: exactly std::mt19937's
// sequence.
#pragma once

#include <cstdint>
#include <random>

#include "model/instruction_set.h"
#include "model/mt19937_temper.h"
#include "model/vector_kernels.h"

namespace discsim {

class Mt19937Block {
  public:
    static constexpr int block_size = mt_block_words;  // words per state, and so per refill

    // Seeds with the standard initialisation of the 624-word state, as std::mt19937(seed).
    explicit Mt19937Block(std::uint32_t seed_value = 5489u);

    // Same as the constructor: the next word is the first of a fresh state.
    void seed(std::uint32_t seed_value);

    // The next output word.
    std::uint32_t operator()() {
        if (next_ == block_size) refill();
        return temper_word(words_[next_++]);
    }

    // Skips n output words.
    void discard(unsigned long long n);

    // Twists the state into the next 624 words (or makes the block that look_ahead made
    // current).
    void refill();

    // Makes the next block's words visible at words[block_size .. 2 * block_size) of the cursor
    // without taking any, so that a vector step can read across the end of the block; the
    // sequence stays the same. Twists the state once, as the next refill would have.
    void look_ahead();

    // Refills with this vector path from now on (tests run every path the processor has).
    void use(InstructionSet set);

    // The vector step's view: words[*next .. block_size) are the next outputs, in order and
    // untempered (temper_word of each is the output; after look_ahead, words[*next .. 2 *
    // block_size)); it takes some by advancing *next and calls refill() when it has taken the
    // block's last.
    struct Cursor {
        const std::uint32_t* words;
        int* next;
    };
    Cursor cursor() { return Cursor{words_, &next_}; }

    // The same future sequence.
    friend bool operator==(const Mt19937Block& a, const Mt19937Block& b);

  private:
    using Twist = void (*)(const std::uint32_t* from, std::uint32_t* to);
    static Twist twist_for(InstructionSet set);
    // The state, untempered as the recurrence runs on it: this block's words, then (after
    // look_ahead) the next block's, twisted from them.
    alignas(64) std::uint32_t words_[2 * block_size];
    int next_ = block_size;
    bool ahead_ = false;  // the second half of words_ holds the next block
    Twist twist_;
};

// True when both give the same future sequence (compares the next 624 words, which fix the state).
bool operator==(const Mt19937Block& a, const std::mt19937& b);

// The plain twist of one block: the 624 untempered words of the block after `from` into `to`
// (which may be `from`).
void twist_plain(const std::uint32_t* from, std::uint32_t* to);

}  // namespace discsim
