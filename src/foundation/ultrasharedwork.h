#pragma once
// Work that threads waiting on one another can take a share of. A thread
// with many like pieces of work to do (link these references, check these
// lists) puts them up here and runs them in slices; a thread that would
// otherwise sit waiting for something else helps with the slices meanwhile.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

// Runs Body over slices of [0, Count), each at most Grain long, on this
// thread and maybe others; returns once every slice has run. An empty one
// runs them here in turn (see UltraRunSlices).
using TUltraParallelFor = std::function<void(std::size_t Count, std::size_t Grain,
                                             const std::function<void(std::size_t, std::size_t)>& Body)>;
void UltraRunSlices(const TUltraParallelFor& For, std::size_t Count, std::size_t Grain,
                    const std::function<void(std::size_t, std::size_t)>& Body);

class TUltraSharedWork {
public:
    // Runs Body over slices of [0, Count), each at most Grain long, on this
    // thread and on any thread helping meanwhile; returns once every slice
    // has run. The first exception a slice raises is raised here after the
    // others have ended. Body must be safe to run on several threads at once
    // for different slices.
    void Run(std::size_t Count, std::size_t Grain, const std::function<void(std::size_t, std::size_t)>& Body);

    // Runs slices of the work put up meanwhile until Done() holds, sleeping
    // while there is none. Done is asked under the board's lock: whatever
    // makes it hold calls Changed after.
    void HelpUntil(const std::function<bool()>& Done);

    // Wakes the helpers to ask their Done again.
    void Changed();

private:
    struct TJob {
        const std::function<void(std::size_t, std::size_t)>* Body = nullptr;
        std::size_t Count = 0;
        std::size_t Grain = 1;
        std::size_t Next = 0;     // the first slice not taken
        std::size_t Running = 0;  // slices taken and not ended
        std::exception_ptr Error;
    };
    // Takes the next slice of Job; false when none is left.
    bool Take(TJob& Job, std::size_t& Begin, std::size_t& End);
    // Runs one slice taken from Job, then marks it ended. Holds the lock
    // only to take and to end.
    void RunSlice(TJob& Job, std::size_t Begin, std::size_t End, std::unique_lock<std::mutex>& Lock);

    std::mutex FLock;
    std::condition_variable FWake;
    std::vector<TJob*> FJobs;
};
