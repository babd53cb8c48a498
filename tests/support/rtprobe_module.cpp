// A library that breaks every real-time rule, loaded by the tests to prove the
// counters see calls made from inside a dlopened module, as a bundle's would be.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" __attribute__((visibility("default"))) void rtProbeMisbehave() {
    void* a = malloc(32);
    free(a);
    void* b = nullptr;
    if (posix_memalign(&b, 64, 128) == 0) free(b);
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    if (FILE* f = fopen("/dev/null", "r")) {
        char byte;
        setvbuf(f, nullptr, _IONBF, 0);  // no stream buffer: only the calls below count
        fseeko(f, 0, SEEK_SET);
        (void)!fread(&byte, 1, 1, f);
        fclose(f);
    }
}
