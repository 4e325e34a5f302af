#pragma once
// FFmpeg's functions as this program uses them, opened on first use (see
// lazylibrary.h for why). Callers write `ffmpeg.avformat_open_input(...)`
// after checking `ffmpeg.Loaded`, where `const FFmpegApi& ffmpeg = FFmpeg();`.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/lazylibrary.h"

// The list is laid out by hand, a few names a line; the formatter would
// reflow it into a staircase.
// clang-format off
#define ZYN_FFMPEG_FUNCTIONS(X)                                                                          \
    X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_default)                  \
    X(av_channel_layout_uninit) X(av_dict_free) X(av_dict_set) X(av_frame_alloc) X(av_frame_free)        \
    X(av_frame_unref) X(av_free) X(av_freep) X(av_malloc) X(av_rescale) X(av_rescale_q) X(av_strerror)   \
    X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)                 \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(avcodec_alloc_context3)                    \
    X(avcodec_find_decoder) X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)            \
    X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)                     \
    X(av_find_best_stream) X(av_read_frame) X(av_seek_frame) X(avformat_alloc_context)                   \
    X(avformat_close_input) X(avformat_find_stream_info) X(avformat_index_get_entry_from_timestamp)      \
    X(avformat_open_input) X(avformat_seek_file) X(avio_alloc_context) X(avio_context_free) X(avio_seek)
// clang-format on

struct FFmpegApi {
    ZYN_FFMPEG_FUNCTIONS(ZYN_LAZY_POINTER)
    bool Loaded = false;
    QString Error;  // why the libraries could not be opened
};

// Opens the libraries on the first call (thread-safe); later calls are cheap.
const FFmpegApi& FFmpeg();
