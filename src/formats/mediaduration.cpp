/*
 * Reads a media file's play length through FFmpeg, opening the container and turning its duration
 * into milliseconds.
 */
#include "formats/mediaduration.h"

#include <QFile>
#include <QFileInfo>

#include "platform/ffmpegapi.h"

uint32_t TKvoMediaDuration::ProbeMs(const QString& fileName) {
    if (!QFileInfo(fileName).isFile() || !FFmpeg().Loaded) return 0;
    AVFormatContext* ctx = nullptr;
    // Only the local file itself: "file:" keeps a name from being taken as
    // another protocol.
    const QByteArray url = "file:" + QFile::encodeName(fileName);
    AVDictionary* opts = nullptr;
    FFmpeg().av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int r = FFmpeg().avformat_open_input(&ctx, url.constData(), nullptr, &opts);
    FFmpeg().av_dict_free(&opts);
    uint32_t ms = 0;
    if (r == 0) {
        // The header may state no length, so FFmpeg then reads some packets to work one out.
        if (ctx->duration <= 0) FFmpeg().avformat_find_stream_info(ctx, nullptr);
        // AV_TIME_BASE is 1,000,000, so dividing by 1000 turns 2,500,000 into 2500 ms.
        if (ctx->duration > 0) ms = uint32_t(ctx->duration / (AV_TIME_BASE / 1000));
        FFmpeg().avformat_close_input(&ctx);
    }
    return ms;
}
