// SPDX-License-Identifier: GPL-3.0-or-later
// A buffer of bytes that starts on a page boundary, for memory handed to the kernel's reads and
// writes. On some processors the kernel's copies to and from user memory slow down sharply when
// the user buffer does not share the page cache's alignment (a pread of 1 MiB into a buffer 16
// bytes past a page boundary measured over four times slower), and std::vector's storage starts
// 16 bytes into its allocation.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

inline constexpr std::size_t page_alignment = 4096;

// byte: any one-byte trivial type (unsigned char, or an enum over it).
template <typename byte>
class aligned_buffer {
  static_assert(sizeof(byte) == 1 && std::is_trivial_v<byte>);

 public:
  aligned_buffer() = default;
  explicit aligned_buffer(std::size_t n) { assign(n); }
  ~aligned_buffer() { release(); }
  aligned_buffer(const aligned_buffer&) = delete;
  aligned_buffer& operator=(const aligned_buffer&) = delete;
  aligned_buffer(aligned_buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  aligned_buffer& operator=(aligned_buffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  // n bytes of value; what the buffer held before is gone. The memory is kept when n is the size.
  void assign(std::size_t n, byte value = byte{}) {
    if (n != size_) {
      release();
      if (n > 0) data_ = static_cast<byte*>(::operator new(n, std::align_val_t(page_alignment)));
      size_ = n;
    }
    if (n > 0) std::memset(data_, static_cast<int>(value), n);
  }

  byte* data() { return data_; }
  const byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  void release() {
    if (data_ != nullptr) ::operator delete(data_, std::align_val_t(page_alignment));
    data_ = nullptr;
    size_ = 0;
  }

  byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
