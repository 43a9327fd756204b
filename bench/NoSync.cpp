// Preloaded into a run by bench_durability: every call that waits for the disk returns at once,
// which gives the run as it was before files were synced.
#include <fcntl.h>
#include <unistd.h>

extern "C" {
int fsync(int) {
    return 0;
}
int fdatasync(int) {
    return 0;
}
int syncfs(int) {
    return 0;
}
int sync_file_range(int, off64_t, off64_t, unsigned int) {
    return 0;
}
}
