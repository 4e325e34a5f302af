/*
 * Loads four FFmpeg libraries at run time and resolves the listed functions into one process-wide
 * table. Unlike Curl(), a failure leaves the process running with Loaded false.
 */
#include "platform/ffmpegapi.h"

// The second macro level lets a version macro expand to its number before # turns it into text;
// one level would give the macro's name.
#define ZYN_STR2(x) #x
#define ZYN_STR(x) ZYN_STR2(x)

namespace {

FFmpegApi LoadFFmpeg() {
    FFmpegApi api;
    void* handles[4] = {};
    if (!lazylib::OpenAll({"libavutil.so." ZYN_STR(LIBAVUTIL_VERSION_MAJOR),
                           "libswresample.so." ZYN_STR(LIBSWRESAMPLE_VERSION_MAJOR),
                           "libavcodec.so." ZYN_STR(LIBAVCODEC_VERSION_MAJOR),
                           "libavformat.so." ZYN_STR(LIBAVFORMAT_VERSION_MAJOR)},
                          handles, &api.Error))
        return api;
    bool all = true;
#define ZYN_RESOLVE(name)                                                                          \
    api.name = reinterpret_cast<decltype(api.name)>(lazylib::Find(handles, 4, #name, &api.Error)); \
    all = all && api.name;
    ZYN_FFMPEG_FUNCTIONS(ZYN_RESOLVE)
#undef ZYN_RESOLVE
    api.Loaded = all;
    return api;
}

}  // namespace

const FFmpegApi& FFmpeg() {
    static const FFmpegApi api = LoadFFmpeg();
    return api;
}
