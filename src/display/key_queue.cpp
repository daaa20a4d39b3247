/*
 * A fixed ring of Key under one mutex. push overwrites the oldest when full, and pop returns Key{}
 * when empty.
 */
#include "display/key_queue.h"

namespace discsim {

void KeyQueue::push(const Key& key) {
    const std::lock_guard guard(lock_);
    if (count_ == capacity) {
        first_ = (first_ + 1) % capacity;
        --count_;
    }
    ring_[(first_ + count_) % capacity] = key;
    ++count_;
}

Key KeyQueue::pop() {
    const std::lock_guard guard(lock_);
    if (count_ == 0) return Key{};
    const Key key = ring_[first_];
    first_ = (first_ + 1) % capacity;
    --count_;
    return key;
}

}  // namespace discsim
