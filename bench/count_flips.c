/* Counts a program's frames from outside it: preloaded, this wraps SDL_Flip and keeps the
 * count in the first 8 bytes of the file named by RIPPLES_FLIP_COUNTER, which a watcher maps
 * and reads while the program runs. */

#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* for RTLD_NEXT */
#endif
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t* counter;
static int (*real_flip)(SDL_Surface*);

__attribute__((constructor)) static void open_counter(void)
{
    const char* path = getenv("RIPPLES_FLIP_COUNTER");
    real_flip = (int (*)(SDL_Surface*))dlsym(RTLD_NEXT, "SDL_Flip");
    if (path == NULL) {
        return;
    }
    const int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0) {
        return;
    }
    void* mapped = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped != MAP_FAILED) {
        counter = mapped;
    }
}

int SDL_Flip(SDL_Surface* screen)
{
    if (counter != NULL) {
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
    }
    return real_flip(screen);
}
