// The desktop's picture on Linux: opened here, read, planned, decoded and fitted in a child
// process that can reach nothing but the file and the pipe it answers on (decoding_process.h).

#include "decoding_process.h"
#include "address_space.h"
#include "decoders.h"
#include "platform.h"
#include "ripples.h"

#include <seccomp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- The limits --------------------------------------------------------------------------
// Beyond what a picture holds: the libraries' own tables, the threads' stacks (8 MB each, a
// video codec's one a core), the fit's sums and a row.
constexpr std::int64_t WORKING_MEMORY = std::int64_t(160) << 20;
// A picture given row by row holds at most what libjpeg (a progressive picture's coefficients)
// and libtiff (one strip or tile) may allocate: LARGEST_ROW_DECODER_MEMORY (picture.h).
// One held whole: the decoded picture and its conversion (SDL_image, libwebp), or a video
// codec's Y, Cb, Cr and alpha planes at up to 16 bits and the rows made from them.
constexpr std::int64_t HELD_BYTES_PER_PIXEL = 8;
// Time: a few seconds for any picture, and a second a megapixel more, several times what the
// slowest decoder (HEIC's) takes on one core of a small machine, but never more than a minute.
constexpr int LEAST_SECONDS = 10;
constexpr std::int64_t PIXELS_A_SECOND = 1'000'000;
constexpr int MOST_SECONDS = 60;
// Processor time: as much on each core, for a decoder's threads, up to eight of them.
constexpr long MOST_CORES = 8;
// Builds with the sanitizers run the same decoders several times slower, and larger, and
// report on stderr.
constexpr bool SANITIZED = RIPPLES_SANITIZED_BUILD;
constexpr int SLOWDOWN = SANITIZED ? 5 : 1;

// ---- The reply -----------------------------------------------------------------------------
// The child's reply on its pipe, ended by its exit: once its header is planned, its format and
// limits; then a kind and a reason of at most LONGEST_REASON bytes or a system call's number.
// Each is one write, which a pipe keeps whole. The window's pixels go into memory shared with
// the parent, which takes them once the child has ended and its reply says they are whole.
constexpr std::size_t PICTURE_BYTES = sizeof background;
constexpr std::size_t LONGEST_REASON = 1024;
enum Reply : char { PLANNED = 'H', PICTURE = 'P', REASON = 'R', OUT_OF_MEMORY = 'M', FORBIDDEN_CALL = 'S' };
struct Planned {
    char kind = PLANNED;
    char format[15] = {};
    DecodingLimits limits{};
};
constexpr std::size_t LONGEST_REPLY = sizeof(Planned) + 1 + LONGEST_REASON;

// The pipe to the parent, for the child's signal handler.
int reply_descriptor = -1;

bool write_all(int fd, const void* bytes, std::size_t size)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t done = write(fd, at, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        at += done;
        size -= std::size_t(done);
    }
    return true;
}

[[noreturn]] void reply_and_exit(Reply kind, const void* bytes, std::size_t size)
{
    char reply[1 + LONGEST_REASON];
    reply[0] = kind;
    size = std::min(size, LONGEST_REASON);
    if (size > 0) {
        std::memcpy(reply + 1, bytes, size);
    }
    _exit(write_all(reply_descriptor, reply, 1 + size) ? 0 : 1);
}

// ---- The child -----------------------------------------------------------------------------
// A call the filter does not allow ends the child here, with the call's number for the line.
void on_forbidden_call(int, siginfo_t* info, void*)
{
    char reply[1 + sizeof(int)] = {FORBIDDEN_CALL};
    std::memcpy(reply + 1, &info->si_syscall, sizeof(int));
    [[maybe_unused]] const ssize_t sent = write(reply_descriptor, reply, sizeof reply);
    _exit(0);
}

// The calls decoding needs, and nothing that reaches outside the process: reading the file it
// has, memory, threads and their locks, the clock. Opening a file or a socket fails as a file
// that may not be read would; anything else ends the child. Calls this architecture has not
// got are left out.
constexpr const char* ALLOWED_CALLS =
    "read readv pread64 preadv lseek _llseek write writev close fstat fstat64 newfstatat fstatat64 statx mmap "
    "mmap2 munmap mremap mprotect madvise brk futex futex_time64 set_robust_list rseq exit exit_group "
    "rt_sigprocmask rt_sigreturn rt_sigaction sigaltstack getpid gettid getuid geteuid getgid getegid "
    "sched_yield sched_getaffinity sched_getparam sched_getscheduler clock_gettime clock_gettime64 clock_getres "
    "gettimeofday clock_nanosleep clock_nanosleep_time64 nanosleep getrandom sysinfo uname getrlimit getrusage";
constexpr const char* REFUSED_CALLS = "open openat openat2 creat socket socketpair";
// The sanitizers' runtime tells whether memory may be read (an object's type, checked at a
// virtual call) by writing it into a pipe of its own, which needs two descriptors more.
constexpr const char* SANITIZER_CALLS = "pipe pipe2";
constexpr int SANITIZER_DESCRIPTORS = SANITIZED ? 2 : 0;

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            found.emplace_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return found;
}

// A rule on one call, where its argument number index compares as given with value.
bool add_rule(scmp_filter_ctx filter, std::uint32_t action, const char* name, unsigned index = 0,
              scmp_compare compare = _SCMP_CMP_MIN, scmp_datum_t value = 0, scmp_datum_t mask = 0)
{
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) {
        return true; // not on this architecture
    }
    if (compare == _SCMP_CMP_MIN) {
        return seccomp_rule_add(filter, action, call, 0) == 0;
    }
    const scmp_arg_cmp argument{index, compare, compare == SCMP_CMP_MASKED_EQ ? mask : value, value};
    return seccomp_rule_add_array(filter, action, call, 1, &argument) == 0;
}

bool install_filter()
{
    // A kernel without seccomp, or a program the child runs under that keeps it for itself
    // (qemu-user, valgrind: neither has the seccomp call, which every kernel since 3.17 has),
    // leaves the child behind its other walls: no descriptor to open, and its limits.
    if ((prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 && errno == EINVAL) || seccomp_api_get() < 2) {
        return true;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
    if (filter == nullptr) {
        return false;
    }
    bool made = true;
    for (const std::string& name : words(ALLOWED_CALLS)) {
        made = add_rule(filter, SCMP_ACT_ALLOW, name.c_str()) && made;
    }
    for (const std::string& name : words(SANITIZED ? SANITIZER_CALLS : "")) {
        made = add_rule(filter, SCMP_ACT_ALLOW, name.c_str()) && made;
    }
    for (const std::string& name : words(REFUSED_CALLS)) {
        made = add_rule(filter, SCMP_ACT_ERRNO(EACCES), name.c_str()) && made;
    }
    // Threads, but no process; clone3's flags are out of a filter's reach, so the C library is
    // told it is not there and uses clone. Signals to its own threads alone (abort), its threads
    // named, and its own limits, which without capabilities it may lower but not raise.
    made = add_rule(filter, SCMP_ACT_ALLOW, "clone", 0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD) &&
           add_rule(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3") &&
           add_rule(filter, SCMP_ACT_ALLOW, "tgkill", 0, SCMP_CMP_EQ, scmp_datum_t(getpid())) &&
           add_rule(filter, SCMP_ACT_ALLOW, "prctl", 0, SCMP_CMP_EQ, PR_SET_NAME) &&
           add_rule(filter, SCMP_ACT_ALLOW, "prctl", 0, SCMP_CMP_EQ, PR_GET_NAME) &&
           add_rule(filter, SCMP_ACT_ALLOW, "prlimit64", 0, SCMP_CMP_EQ, 0) && made;
    const bool loaded = made && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

// Lowers a limit to soft and hard, where it is not lower already: a limit the user set stays.
void lower_limit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0) {
        limit.rlim_max = std::min(limit.rlim_max, hard);
        limit.rlim_cur = std::min({limit.rlim_cur, soft, limit.rlim_max});
        setrlimit(resource, &limit);
    }
}

// The address space the child had when it began, from which its memory is counted.
std::int64_t address_space_at_start = 0;

void lower_limits(const DecodingLimits& limits)
{
    const rlim_t address_limit = rlim_t(address_space_at_start + limits.memory_bytes);
    lower_limit(RLIMIT_AS, address_limit, address_limit);
    lower_limit(RLIMIT_CPU, rlim_t(limits.processor_seconds), rlim_t(limits.processor_seconds) + 1);
}

// Leaves the child with the file and the pipe alone: every lower descriptor onto /dev/null
// (stderr kept where the sanitizers report on it), every higher one closed, and no room for
// another; no core, no capabilities, no new privileges, its memory and time limited to the
// largest picture's until it has its own plan, the filter last.
bool contain(int descriptor, const DecodingLimits& unplanned)
{
    address_space_at_start = address_space_now(); // before its descriptors are closed
    const int highest = std::max(descriptor, reply_descriptor);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || address_space_at_start == 0) {
        return false;
    }
    for (int fd = 0; fd <= highest; ++fd) {
        const bool kept =
            fd == descriptor || fd == reply_descriptor || fd == nothing || (fd == STDERR_FILENO && SANITIZED);
        if (!kept && dup2(nothing, fd) != fd) {
            return false;
        }
    }
    if (nothing > highest) {
        close(nothing);
    }
    if (close_range(unsigned(highest) + 1, ~0U, 0) != 0) {
        for (int fd = highest + 1; fd < 65536; ++fd) {
            close(fd);
        }
    }
    const rlim_t descriptors = rlim_t(highest) + 1 + SANITIZER_DESCRIPTORS;
    lower_limit(RLIMIT_NOFILE, descriptors, descriptors);
    lower_limit(RLIMIT_CORE, 0, 0);
    prctl(PR_SET_DUMPABLE, 0);
    lower_limits(unplanned);
    std::signal(SIGXCPU, SIG_DFL);
    // One heap for every thread: each further one reserves 64 MB of address space.
    mallopt(M_ARENA_MAX, 1);
    // Started by root, it keeps none of root's powers: no way past its limits or its files'
    // permissions.
    __user_cap_header_struct capabilities{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct no_capabilities[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &capabilities, no_capabilities) != 0) {
        return false;
    }
    struct sigaction forbidden {};
    forbidden.sa_sigaction = on_forbidden_call;
    forbidden.sa_flags = SA_SIGINFO;
    return sigaction(SIGSYS, &forbidden, nullptr) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           install_filter();
}

// The picture's whole road, once the child is shut in: its limits lowered to its plan's once
// it has one, which the parent is told, with its format, to name it and shorten its wait.
[[noreturn]] void take_the_road(const DecodingJob& job, Pixel* shared)
{
    std::string why;
    try {
        const std::unique_ptr<PictureDecoder> decoder = job.decoder(why);
        StoredPicture picture;
        PicturePlan plan;
        if (decoder == nullptr || !plan_background(*decoder, picture, plan, why)) {
            reply_and_exit(REASON, why.data(), why.size());
        }
        Planned planned{.limits = job.limits(picture, plan)};
        std::strncpy(planned.format, picture.format, sizeof planned.format - 1);
        lower_limits(planned.limits);
        if (!write_all(reply_descriptor, &planned, sizeof planned)) {
            _exit(1);
        }
        if (decode_background(*decoder, picture, plan, why, DECODING_THREAD)) {
            std::memcpy(shared, background, PICTURE_BYTES);
            reply_and_exit(PICTURE, nullptr, 0);
        }
    } catch (const std::bad_alloc&) {
        reply_and_exit(OUT_OF_MEMORY, nullptr, 0);
    } catch (...) {
        why = "the decoder failed";
    }
    reply_and_exit(REASON, why.data(), why.size());
}

[[noreturn]] void decode_as_child(const DecodingJob& job, pid_t parent, Pixel* shared)
{
    // Gone with the program, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(1);
    }
    // A HEIC's or AVIF's library is loaded now, while the child may still open files.
    char first[512];
    const ssize_t got = pread(job.descriptor, first, sizeof first, 0);
    load_video_library_for(std::string_view(first, got > 0 ? std::size_t(got) : 0));
    if (!contain(job.descriptor, job.unplanned)) {
        const std::string why = std::string("cannot shut the decoder in: ") + std::strerror(errno);
        reply_and_exit(REASON, why.data(), why.size());
    }
    take_the_road(job, shared);
}

// ---- The parent ----------------------------------------------------------------------------
std::string megabytes(std::int64_t bytes)
{
    return std::to_string(bytes >> 20) + " MB";
}

std::string signal_name(int number)
{
    const char* name = sigabbrev_np(number);
    return "signal " + std::to_string(number) + (name != nullptr ? std::string(", SIG") + name : "");
}

std::string call_name(int number)
{
    char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
    const std::string said = name != nullptr ? name : "system call " + std::to_string(number);
    std::free(name);
    return said;
}

// Reads the reply until the child closes the pipe (true), too much comes, or the deadline that
// deadline() gives after each piece passes.
bool read_reply(int fd, std::string& reply, bool& timed_out,
                const std::function<std::chrono::steady_clock::time_point()>& deadline)
{
    char piece[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline() - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            return false;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, int(std::min<long long>(left.count(), 60'000)));
        if (ready <= 0) {
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        const ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (reply.size() + std::size_t(got) > LONGEST_REPLY) {
            return false;
        }
        reply.append(piece, std::size_t(got));
    }
}

// Waits for the child to end by the deadline, and ends it where it has not.
int wait_for(pid_t child, std::chrono::steady_clock::time_point deadline, bool& timed_out)
{
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, timed_out ? 0 : WNOHANG);
        if (ended == child) {
            return status;
        }
        if (ended < 0 && errno != EINTR) {
            return 0;
        }
        if (ended == 0 && std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
        }
        if (timed_out) {
            kill(child, SIGKILL);
        } else if (ended == 0) {
            usleep(200);
        }
    }
}

} // namespace

DecodingLimits decoding_limits(const StoredPicture& picture, const PicturePlan& plan)
{
    using Holding = StoredPicture::Holding;
    const std::int64_t held = ((picture.width + plan.reduction - 1) / plan.reduction) *
                              ((picture.height + plan.reduction - 1) / plan.reduction);
    const std::int64_t memory =
        picture.holding == Holding::rows ? LARGEST_ROW_DECODER_MEMORY : held * HELD_BYTES_PER_PIXEL;
    // Each side is at most 1,000,000 (the plan's limit): the product fits in 64 bits.
    const std::int64_t seconds =
        std::min<std::int64_t>(LEAST_SECONDS + picture.width * picture.height / PIXELS_A_SECOND, MOST_SECONDS);
    // The cores it may run on, asked of the scheduler: the filter keeps /sys from it.
    cpu_set_t cpus;
    const long cores =
        std::clamp(long(sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1), 1L, MOST_CORES);
    return DecodingLimits{.memory_bytes = (WORKING_MEMORY + memory) * SLOWDOWN,
                          .seconds = int(seconds) * SLOWDOWN,
                          .processor_seconds = int(seconds * cores) * SLOWDOWN};
}

DecodingLimits largest_decoding_limits()
{
    const std::int64_t memory =
        std::max<std::int64_t>(LARGEST_ROW_DECODER_MEMORY, LARGEST_PLANES_PICTURE * HELD_BYTES_PER_PIXEL);
    return DecodingLimits{.memory_bytes = (WORKING_MEMORY + memory) * SLOWDOWN,
                          .seconds = MOST_SECONDS * SLOWDOWN,
                          .processor_seconds = int(MOST_SECONDS * MOST_CORES) * SLOWDOWN};
}

DecodingChild start_decoding(const DecodingJob& job)
{
    DecodingChild started;
    void* shared = mmap(nullptr, PICTURE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int ends[2];
    if (shared == MAP_FAILED || pipe2(ends, O_CLOEXEC) != 0) {
        started.pid = -1;
        started.error = errno;
        if (shared != MAP_FAILED) {
            munmap(shared, PICTURE_BYTES);
        }
        return started;
    }
    started.shared = static_cast<Pixel*>(shared);
    started.started = std::chrono::steady_clock::now();
    started.unplanned = job.unplanned;
    const pid_t parent = getpid();
    started.pid = fork();
    if (started.pid == 0) {
        close(ends[0]);
        reply_descriptor = ends[1];
        decode_as_child(job, parent, started.shared);
    }
    started.error = started.pid < 0 ? errno : 0;
    close(ends[1]);
    started.reply = ends[0];
    return started;
}

namespace {

// What the reply said: the plan's format and limits where it came, then how it ended.
struct ReadReply {
    std::string decoder = "the decoder";
    DecodingLimits limits;
    char kind = '\0';
    std::string said;
};

// The plan, where the reply begins with one, and its length; its limits no larger than those
// it had before and its format's name of letters and digits alone, for it comes from the
// child.
std::size_t read_plan(const std::string& reply, const DecodingLimits& largest, ReadReply& read)
{
    if (reply.size() < sizeof(Planned) || reply[0] != PLANNED) {
        return 0;
    }
    Planned planned;
    std::memcpy(&planned, reply.data(), sizeof planned);
    read.limits = {.memory_bytes = std::clamp<std::int64_t>(planned.limits.memory_bytes, 0, largest.memory_bytes),
                   .seconds = std::clamp(planned.limits.seconds, 0, largest.seconds),
                   .processor_seconds = std::clamp(planned.limits.processor_seconds, 0, largest.processor_seconds)};
    std::string format;
    for (std::size_t i = 0; i < sizeof planned.format && std::isalnum(static_cast<unsigned char>(planned.format[i]));
         ++i) {
        format += planned.format[i];
    }
    read.decoder = format.empty() ? "the decoder" : "the " + format + " decoder";
    return sizeof planned;
}

} // namespace

DecodingEnd finish_decoding(DecodingChild& child, std::string& why)
{
    if (child.pid <= 0) {
        why = std::string("cannot start the decoder: ") + std::strerror(child.error);
        const bool unstarted = child.error == EAGAIN;
        child.close();
        return unstarted ? DecodingEnd::unstarted : DecodingEnd::refused;
    }
    // Read until the child closes the pipe, too much comes or its time is out: the largest
    // picture's until its plan's comes.
    ReadReply read;
    read.limits = child.unplanned;
    std::string reply;
    bool timed_out = false;
    const auto deadline = [&] { return child.started + std::chrono::seconds(read.limits.seconds); };
    const bool whole = read_reply(child.reply, reply, timed_out, [&] {
        read_plan(reply, child.unplanned, read);
        return deadline();
    });
    if (!whole) {
        kill(child.pid, SIGKILL);
    }
    const int status = wait_for(child.pid, deadline(), timed_out);
    child.pid = 0;
    const std::size_t end_at = read_plan(reply, child.unplanned, read);
    read.kind = reply.size() > end_at ? reply[end_at] : '\0';
    read.said = reply.size() > end_at ? reply.substr(end_at + 1) : "";
    const std::string& decoder = read.decoder;
    const int signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    DecodingEnd end = DecodingEnd::broken_reply;
    if (timed_out || signal_number == SIGXCPU) {
        why = decoder + " took longer than the " +
              (timed_out ? std::to_string(read.limits.seconds) + " s"
                         : std::to_string(read.limits.processor_seconds) + " s of processor time") +
              " it may take";
        end = DecodingEnd::over_time;
    } else if (signal_number != 0) {
        why = decoder + " crashed on this file (" + signal_name(signal_number) + ")";
        end = DecodingEnd::crashed;
    } else if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || read.kind == '\0') {
        why = decoder + " ended without a word (status " + std::to_string(WEXITSTATUS(status)) + ")";
        end = DecodingEnd::crashed;
    } else if (read.kind == PICTURE && read.said.empty() && end_at > 0) {
        std::memcpy(background, child.shared, PICTURE_BYTES);
        end = DecodingEnd::shown;
    } else if (read.kind == REASON && !read.said.empty()) {
        why = one_line(read.said);
        end = DecodingEnd::refused;
    } else if (read.kind == OUT_OF_MEMORY && read.said.empty()) {
        why = decoder + " needed more than the " + megabytes(read.limits.memory_bytes) + " it may have";
        end = DecodingEnd::over_memory;
    } else if (read.kind == FORBIDDEN_CALL && read.said.size() == sizeof(int)) {
        int call = 0;
        std::memcpy(&call, read.said.data(), sizeof call);
        why = decoder + " was stopped asking for what it may not have (" + call_name(call) + ")";
        end = DecodingEnd::forbidden;
    } else {
        why = decoder + " gave back something other than the picture";
    }
    child.close();
    return end;
}

void DecodingChild::close()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        bool timed_out = true;
        wait_for(pid, std::chrono::steady_clock::now(), timed_out);
        pid = 0;
    }
    if (reply >= 0) {
        ::close(reply);
        reply = -1;
    }
    if (shared != nullptr) {
        munmap(shared, PICTURE_BYTES);
        shared = nullptr;
    }
}

namespace {

// The picture begun as the program starts, until the window is open.
struct BegunPicture {
    std::string why; // why it cannot be shown, found as it was opened
    std::unique_ptr<PictureInput> input;
    DecodingJob job;
    DecodingChild child;
} begun;

// The decoder of the begun file, made where the job is done.
std::unique_ptr<PictureDecoder> begun_decoder(std::string& why)
{
    return decoder_for(std::move(begun.input), sdl_image_decoder(), why);
}

} // namespace

void begin_picture(const char* file_name)
{
    begun.child.close();
    begun = BegunPicture{};
    begun.input = open_picture_input(file_name, begun.why);
    if (begun.input != nullptr) {
        begun.job = DecodingJob{.decoder = begun_decoder, .descriptor = begun.input->descriptor()};
        begun.child = start_decoding(begun.job);
    }
}

bool finish_picture(std::string& why)
{
    if (begun.job.decoder == nullptr) {
        why = begun.why;
        return false;
    }
    bool shown = false;
    switch (finish_decoding(begun.child, why)) {
    case DecodingEnd::shown:
        shown = true;
        break;
    case DecodingEnd::unstarted: {
        // A process limit (ulimit -u) that leaves no room for another: the picture is decoded
        // here, as on a system with no process to spare, rather than not shown at all.
        why.clear();
        const std::unique_ptr<PictureDecoder> decoder = begun.job.decoder(why);
        shown = decoder != nullptr && load_background(*decoder, why, DECODING_THREAD);
        break;
    }
    default:
        break;
    }
    begun = BegunPicture{}; // the file closed
    return shown;
}
