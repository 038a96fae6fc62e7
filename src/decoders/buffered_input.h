// A file read through a buffer of its own, for a library that asks for a few bytes at a time
// (libheif reads a box's fields so): each read of the file brings a piece of it, and what is
// asked for is copied from there.
#pragma once

#include "decoders.h"

#include <memory>
#include <vector>

class BufferedInput final : public PictureInput {
  public:
    explicit BufferedInput(std::unique_ptr<PictureInput> file) : file_(std::move(file)) {}

    std::size_t read(unsigned char* into, std::size_t most) override;
    // Only noted: the file is sought when a read needs what the buffer does not hold.
    bool seek_to(std::int64_t position) override;
    std::int64_t position() const override { return position_; }
    std::int64_t size() const override { return file_->size(); }

  private:
    bool fill();

    std::unique_ptr<PictureInput> file_;
    std::vector<unsigned char> buffer_;
    std::int64_t buffer_start_ = 0; // where in the file the buffer's bytes are from
    std::int64_t position_ = 0;
};
