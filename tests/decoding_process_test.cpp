// The decoding process on Linux: decoders that misbehave on purpose, each run in the child as a
// hostile picture's decoder would be, and what the program says of each.

#include "decoding_process.h"
#include "pictures.h"

#include <gtest/gtest.h>
#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr Pixel FILL = 0x123456;
constexpr Pixel POISON = 0xABABAB;

// A 500 x 300 "HEIC" picture whose rows come from the case's own function.
class Scripted final : public PictureDecoder {
  public:
    explicit Scripted(std::function<const Pixel*(std::string&)> row) : row_(std::move(row)) {}
    bool read_header(StoredPicture& picture, std::string&) override
    {
        picture.format = "HEIC";
        picture.width = GRID_WIDTH;
        picture.height = GRID_HEIGHT;
        return true;
    }
    bool start(const PicturePlan&, int& width, int& height, std::string&) override
    {
        width = GRID_WIDTH;
        height = GRID_HEIGHT;
        return true;
    }
    const Pixel* read_row(std::string& why) override { return row_(why); }

  private:
    std::function<const Pixel*(std::string&)> row_;
};

const Pixel* filled_row(std::string&)
{
    static const std::vector<Pixel> row(GRID_WIDTH, FILL);
    return row.data();
}

[[noreturn]] void spin()
{
    volatile unsigned long turns = 0;
    for (;;) {
        turns = turns + 1;
    }
}

// Address space taken until there is no more, as a decoder's allocations would.
const Pixel* take_all_memory(std::string&)
{
    for (;;) {
        if (mmap(nullptr, std::size_t(16) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
            MAP_FAILED) {
            throw std::bad_alloc();
        }
    }
}

// Whether an address-space limit holds here: a child limited to 64 MB more than it has cannot
// map 256 MB (under qemu-user, which maps the guest's memory from its own reserve, it can).
bool address_limits_hold()
{
    const pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "re");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
            _exit(2);
        }
        const rlim_t most = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        const rlimit lowered{most, most};
        _exit(setrlimit(RLIMIT_AS, &lowered) == 0 && mmap(nullptr, std::size_t(256) << 20, PROT_READ | PROT_WRITE,
                                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether this system lets a process filter its own system calls (an emulator may not).
bool filters_available()
{
    const pid_t child = fork();
    if (child == 0) {
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        _exit(filter != nullptr && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && seccomp_load(filter) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The scripted decoder's job in the child, with the case's limits for its plan.
DecodingEnd decode(const std::function<const Pixel*(std::string&)>& row, const DecodingLimits& limits, std::string& why,
                   int descriptor = -1)
{
    std::fill(std::begin(background), std::end(background), POISON);
    const DecodingJob job{.decoder = [&](std::string&) { return std::make_unique<Scripted>(row); },
                          .descriptor = descriptor,
                          .limits = [&](const StoredPicture&, const PicturePlan&) { return limits; }};
    DecodingChild child = start_decoding(job);
    return finish_decoding(child, why);
}

constexpr DecodingLimits ROOMY{.memory_bytes = std::int64_t(512) << 20, .seconds = 60, .processor_seconds = 60};

} // namespace

TEST(DecodingProcess, EachEndGivesItsLineAndLeavesTheBackgroundAsItWas)
{
    const bool filtered = filters_available(), limited = address_limits_hold();
    struct Case {
        const char* what;
        std::function<const Pixel*(std::string&)> row;
        DecodingLimits limits;
        DecodingEnd end;
        std::string line;
    };
    const Case cases[] = {
        {"a refusal", [](std::string& why) -> const Pixel* { return why = "the picture is cut short", nullptr; }, ROOMY,
         DecodingEnd::refused, "the picture is cut short"},
        {"a library's assertion", [](std::string&) -> const Pixel* { std::abort(); }, ROOMY, DecodingEnd::crashed,
         "the HEIC decoder crashed on this file (signal 6, SIGABRT)"},
        {"an exit", [](std::string&) -> const Pixel* { _exit(3); }, ROOMY, DecodingEnd::crashed,
         "the HEIC decoder ended without a word (status 3)"},
        // Under an emulator that maps the guest's memory from its own reserve, the limit does not
        // hold, and the clock ends it.
        {"memory",
         take_all_memory,
         {std::int64_t(64) << 20, limited ? 60 : 1, 60},
         limited ? DecodingEnd::over_memory : DecodingEnd::over_time,
         limited ? "the HEIC decoder needed more than the 64 MB it may have"
                 : "the HEIC decoder took longer than the 1 s it may take"},
        {"a spin, by the clock",
         [](std::string&) -> const Pixel* { spin(); },
         {std::int64_t(512) << 20, 1, 60},
         DecodingEnd::over_time,
         "the HEIC decoder took longer than the 1 s it may take"},
        {"a spin, by the processor",
         [](std::string&) -> const Pixel* { spin(); },
         {std::int64_t(512) << 20, 60, 1},
         DecodingEnd::over_time,
         "the HEIC decoder took longer than the 1 s of processor time it may take"},
        // Signalling another process is no part of decoding; where there are no filters it is allowed.
        {"a forbidden call",
         [](std::string& why) -> const Pixel* {
             why = kill(getpid(), 0) == 0 ? "it signalled itself by kill" : "its kill failed";
             return nullptr;
         },
         ROOMY, filtered ? DecodingEnd::forbidden : DecodingEnd::refused,
         filtered ? "the HEIC decoder was stopped asking for what it may not have (kill)"
                  : "it signalled itself by kill"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(decode(c.row, c.limits, why), c.end) << c.what << ": " << why;
        EXPECT_EQ(why, c.line) << c.what;
        EXPECT_EQ(std::count(std::begin(background), std::end(background), POISON), GRID_CELLS) << c.what;
    }
}

TEST(DecodingProcess, APictureDecodedComesBackWhole)
{
    std::string why;
    ASSERT_EQ(decode(filled_row, ROOMY, why), DecodingEnd::shown) << why;
    EXPECT_EQ(std::count(std::begin(background), std::end(background), FILL), GRID_CELLS);
}

// Inside, the decoder has its file and nothing else: the program's other descriptors are gone,
// and neither a file nor a socket can be opened.
TEST(DecodingProcess, TheDecoderReachesNothingButItsFile)
{
    const int file = open(RIPPLES_ASSETS "/background.jpg", O_RDONLY | O_CLOEXEC);
    int other[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(pipe(other), 0); // as the display's connection would be, inherited
    const auto look_around = [&](std::string& why) -> const Pixel* {
        struct stat kept {
        }, inherited{};
        const bool file_kept = fstat(file, &kept) == 0 && S_ISREG(kept.st_mode);
        const bool pipe_kept = fstat(other[1], &inherited) == 0 && S_ISFIFO(inherited.st_mode);
        const int opened = open(RIPPLES_ASSETS "/background.jpg", O_RDONLY);
        const int opened_errno = errno;
        const int socket_made = socket(AF_UNIX, SOCK_STREAM, 0);
        why = std::string(file_kept ? "file kept" : "file lost") + (pipe_kept ? ", pipe kept" : ", pipe gone") +
              (opened >= 0 ? ", opened " : ", not opened ") + std::strerror(opened_errno) +
              (socket_made >= 0 ? ", socket made" : ", no socket");
        return nullptr;
    };
    std::string why;
    EXPECT_EQ(decode(look_around, ROOMY, why, file), DecodingEnd::refused);
    EXPECT_EQ(why.substr(0, why.find(", not opened")), "file kept, pipe gone") << why;
    EXPECT_NE(why.find(", not opened "), std::string::npos) << why;
    EXPECT_NE(why.find(", no socket"), std::string::npos) << why;
    close(file);
    close(other[0]);
    close(other[1]);
}
