/*
 * Splits a range into slices that several threads work off together. Run puts a job up in FJobs
 * and takes slices itself, while threads inside HelpUntil take slices of the same job. FLock
 * guards the list and the job counters but is released while a body runs, and FWake signals new
 * jobs, finished jobs and outside changes.
 */
#include "foundation/ultrasharedwork.h"

#include <algorithm>

void UltraRunSlices(const TUltraParallelFor& For, std::size_t Count, std::size_t Grain,
                    const std::function<void(std::size_t, std::size_t)>& Body) {
    if (For) {
        For(Count, Grain, Body);
        return;
    }
    if (Count > 0) Body(0, Count);
}

// Call with FLock held. Count 10 and Grain 4 give 0-4, 4-8 and 8-10, the end excluded; taking the
// minimum of the rest keeps Begin + Grain from overflowing.
bool TUltraSharedWork::Take(TJob& Job, std::size_t& Begin, std::size_t& End) {
    if (Job.Next >= Job.Count) return false;
    Begin = Job.Next;
    End = Begin + std::min(Job.Grain, Job.Count - Begin);
    Job.Next = End;
    ++Job.Running;
    return true;
}

void TUltraSharedWork::RunSlice(TJob& Job, std::size_t Begin, std::size_t End, std::unique_lock<std::mutex>& Lock) {
    Lock.unlock();
    std::exception_ptr error;
    try {
        (*Job.Body)(Begin, End);
    } catch (...) {
        error = std::current_exception();
    }
    Lock.lock();
    // The first error is kept for Run to rethrow; the remaining slices still run.
    if (error && !Job.Error) Job.Error = error;
    // The job's thread waits for its last slice to end.
    if (--Job.Running == 0 && Job.Next >= Job.Count) FWake.notify_all();
}

void TUltraSharedWork::Run(std::size_t Count, std::size_t Grain,
                           const std::function<void(std::size_t, std::size_t)>& Body) {
    if (Count == 0) return;
    TJob job;
    job.Body = &Body;
    job.Count = Count;
    // A grain of 0 would hand out empty slices forever.
    job.Grain = std::max<std::size_t>(Grain, 1);
    std::unique_lock<std::mutex> lock(FLock);
    // One slice or none left to share: no one is woken for it.
    const bool shared = Count > job.Grain;
    if (shared) {
        FJobs.push_back(&job);
        FWake.notify_all();
    }
    std::size_t begin = 0, end = 0;
    while (Take(job, begin, end)) RunSlice(job, begin, end, lock);
    // The job lives on this stack frame, so it leaves the list before the wait and the frame stays
    // until helpers have finished their slices.
    if (shared) FJobs.erase(std::find(FJobs.begin(), FJobs.end(), &job));
    FWake.wait(lock, [&] { return job.Running == 0; });
    if (job.Error) std::rethrow_exception(job.Error);
}

void TUltraSharedWork::HelpUntil(const std::function<bool()>& Done) {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        // Done runs with FLock held, so it must not call Run or Changed on this object.
        if (Done()) return;
        bool ran = false;
        for (TJob* job : FJobs) {
            std::size_t begin = 0, end = 0;
            if (!Take(*job, begin, end)) continue;
            // The job stays put up until its thread has taken the last
            // slice, and that thread waits for this one to end.
            RunSlice(*job, begin, end, lock);
            // FJobs may have changed while the lock was released, so the walk starts afresh.
            ran = true;
            break;
        }
        if (!ran) FWake.wait(lock);
    }
}

// Change the state Done reads before calling this. Passing through the lock means a helper that
// saw the old state is already waiting and gets the wake-up.
void TUltraSharedWork::Changed() {
    { std::lock_guard<std::mutex> lock(FLock); }
    FWake.notify_all();
}
