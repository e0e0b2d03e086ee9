// A byte buffer that is never cleared. Every buffer of the record layer is
// written before it is read, so clearing one would only cost time: on these
// machines each page first touched costs more than the bytes in it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace wfmerge {

class RawBuffer {
 public:
  RawBuffer() = default;
  explicit RawBuffer(std::size_t size) { reset(size); }
  RawBuffer(RawBuffer&& o) noexcept : bytes_(std::move(o.bytes_)), size_(o.size_) { o.size_ = 0; }
  RawBuffer& operator=(RawBuffer&& o) noexcept {
    bytes_ = std::move(o.bytes_);
    size_ = o.size_;
    o.size_ = 0;
    return *this;
  }

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

  // New storage of `size` bytes; the old contents are not kept.
  void reset(std::size_t size) {
    bytes_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }
  // New storage of `size` bytes that starts with the `keep` bytes at `from`
  // (which may lie in the old storage).
  void replace(std::size_t size, const char* from, std::size_t keep) {
    auto bytes = std::make_unique_for_overwrite<char[]>(size);
    if (keep > 0) std::memcpy(bytes.get(), from, keep);
    bytes_ = std::move(bytes);
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace wfmerge
