#include "formats/mediaduration.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

uint32_t TKvoMediaDuration::ProbeMs(const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) return 0;
    AVFormatContext* ctx = nullptr;
    // Only the local file itself: "file:" keeps a name from being taken as
    // another protocol.
    const QByteArray url = "file:" + QFile::encodeName(fileName);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int r = avformat_open_input(&ctx, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    uint32_t ms = 0;
    if (r == 0) {
        if (ctx->duration <= 0) avformat_find_stream_info(ctx, nullptr);
        if (ctx->duration > 0) ms = uint32_t(ctx->duration / (AV_TIME_BASE / 1000));
        avformat_close_input(&ctx);
    }
    return ms;
}
