// Decoding a picture in a process of its own (Linux). The libraries that read a picture are the
// largest code the program runs, and the picture is the one input anyone can hand it. Once the
// file is open, a child forked for the purpose takes the whole road (the format known by its
// first bytes, the header read, the plan made, the pixels decoded and fitted), holding nothing
// but the open file and a pipe back: no display connection, no way to open a file or a socket,
// hard limits on its memory and its time. What comes back is the window's fitted pixels, a
// fixed number of bytes, checked before any reaches background.
#pragma once

#include "decoders.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

// How far a decoding process may go.
struct DecodingLimits {
    std::int64_t memory_bytes; // address space it may take beyond what the program had at the fork
    int seconds;               // time from the fork to its end, by the clock
    int processor_seconds;     // processor time, its threads together
};

// The limits of a planned picture: its memory by how it is held, its time by its stored size.
DecodingLimits decoding_limits(const StoredPicture& picture, const PicturePlan& plan);

// The limits until the header is planned: those of the largest picture any plan allows.
DecodingLimits largest_decoding_limits();

// What the child decodes: the decoder of the file, made in the child (nullptr, with the reason,
// for a file in no format read here), the file's descriptor, which the child keeps (-1 where
// it is read otherwise), the limits of its plan, and those until it has one.
struct DecodingJob {
    std::function<std::unique_ptr<PictureDecoder>(std::string& why)> decoder;
    int descriptor = -1;
    std::function<DecodingLimits(const StoredPicture&, const PicturePlan&)> limits = decoding_limits;
    DecodingLimits unplanned = largest_decoding_limits(); // until the plan is made
};

// How a decoding process ended.
enum class DecodingEnd {
    shown,        // background now holds the picture
    refused,      // the decoder or the plan gave its reason, as in the program itself
    crashed,      // killed by a signal, or ended without a word
    over_memory,  // ran out of the memory it may have
    over_time,    // ran past its time, by the clock or the processor's
    forbidden,    // made a system call the filter does not allow
    broken_reply, // gave back something other than the picture or a reason
    unstarted,    // no process could be started for it (a process limit); the job is untouched
};

// A decoding process started and not yet finished with.
struct DecodingChild {
    std::chrono::steady_clock::time_point started{};
    DecodingLimits unplanned{}; // its limits until it says its plan's, which may only be lower
    pid_t pid = 0;              // 0 once it has ended; -1 where it could not be started
    int error = 0;              // why it could not be started
    int reply = -1;             // the pipe its reply comes on
    Pixel* shared = nullptr;    // the window's pixels, shared with it
    void close();               // ends it where it still runs, and frees what it holds
};

// Starts the job in a sandboxed child; the parent only waits for its end.
DecodingChild start_decoding(const DecodingJob& job);

// Waits for the child's end and fills background from what it gave back. Anything but shown
// comes with its one-line reason, and background is left as it was.
DecodingEnd finish_decoding(DecodingChild& child, std::string& why);

// What the desktop decodes whole with SDL_image (decode_sdl_image.cpp).
PlatformDecoder sdl_image_decoder();
