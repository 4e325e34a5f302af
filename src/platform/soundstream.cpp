#include "platform/soundstream.h"

#include <pthread.h>

#include "platform/soundchannel.h"
#include "platform/sounddevice.h"

#include "platform/ffmpegapi.h"
#include "platform/sdlapi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr size_t kRingFrames = 32768;  // about 0.75 s at 44100 Hz
constexpr int kAvioBufferSize = 32768;
constexpr int kMaxBadPacketsBeforeAnyFrame = 200;
const char* const kNetworkProtocols = "http,https,tcp,tls,mmsh,mmst,rtsp,rtp,udp";

enum class Origin { File, Network, User };

int64_t MsToFrames(int64_t ms) { return ms * SoundDevice::kSampleRate / 1000; }
int64_t FramesToMs(int64_t frames) { return (frames * 1000 + SoundDevice::kSampleRate / 2) / SoundDevice::kSampleRate; }

QString AvErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    FFmpeg().av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Streams alive on any thread, by id, so that queued notifications find
// their stream or learn that it is gone.
std::mutex g_registryLock;
QHash<quint64, SoundStream*>& Registry() {
    static QHash<quint64, SoundStream*> registry;
    return registry;
}
std::atomic<quint64> g_nextId{1};

void DeliverEvent(quint64 id, SoundStream::Event event) {
    SoundStream* stream = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        stream = Registry().value(id, nullptr);
    }
    if (!stream || !stream->OnEvent) return;
    try {
        stream->OnEvent(event);
    } catch (...) {
        // A handler's failure must not reach the event loop.
    }
}

}  // namespace

struct SoundStream::Impl {
    Origin origin = Origin::File;
    QString name;
    SoundUserSource user;
    quint64 id = 0;

    std::shared_ptr<SoundChannel> channel = std::make_shared<SoundChannel>(kRingFrames);
    std::thread thread;
    std::atomic<bool> abort{false};
    std::atomic<int> status{static_cast<int>(Status::Opening)};
    std::atomic<bool> faulted{false};
    std::atomic<bool> ioFault{false};
    std::atomic<bool> decodeDone{false};
    std::atomic<bool> ended{false};
    std::atomic<int64_t> estimateFrames{-1};
    std::atomic<int64_t> finalFrame{-1};
    std::atomic<int> sourceRate{0};
    std::atomic<double> volume{1.0};
    std::atomic<double> pan{0.0};
    std::atomic<bool> userClosed{false};

    // Seek requests, under channel->mutex.
    int64_t seekTargetMs = 0;
    uint64_t seekGeneration = 0;

    mutable std::mutex errorLock;
    QString error;

    // FFmpeg state, touched only by whichever thread opens and then only by
    // the decoder thread.
    AVFormatContext* fmt = nullptr;
    AVIOContext* avio = nullptr;
    AVCodecContext* dec = nullptr;
    SwrContext* swr = nullptr;
    int streamIndex = -1;
    int64_t userPos = 0;
    // A seek under way on the program's source, and whether the source
    // refused to move during it (the bytes there are not at hand yet).
    bool seeking = false;
    bool seekRefused = false;
    // Decoding timestamp of the last packet of our stream that was read,
    // and of a packet read again after a failed seek (dropped once more).
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t redoDts = AV_NOPTS_VALUE;
    int64_t writtenFrame = 0;   // device frame the next written frame will be
    int64_t discardUntil = -1;  // drop decoded frames before this frame
    int64_t faultDrainTo = -1;  // reading broke off after this frame
    bool decodedAny = false;
    bool inputDone = false;
    // Where the audio data of the program's source begins (after the tags
    // the demuxer read when it opened).
    int64_t dataOffset = 0;
    int badPackets = 0;
    // Decoding on the opening thread before the decoder thread starts.
    bool priming = false;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    std::vector<float> convertBuffer;
    // Samples ready for the ring when a seek came: dropped when the seek is
    // carried out, written first when it fails.
    std::vector<float> pending;
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;

    ~Impl() {
        if (!FFmpeg().Loaded) return;  // nothing of FFmpeg's was made
        FreeWork();
        FreeFfmpeg();
        FFmpeg().av_channel_layout_uninit(&swrLayout);
    }

    void SetError(const QString& text) {
        std::lock_guard<std::mutex> lock(errorLock);
        error = text;
    }

    void Post(Event event) {
        if (!QCoreApplication::instance()) return;
        const quint64 streamId = id;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [streamId, event] { DeliverEvent(streamId, event); }, Qt::QueuedConnection);
    }

    void FreeFfmpeg() {
        if (swr) FFmpeg().swr_free(&swr);
        if (dec) FFmpeg().avcodec_free_context(&dec);
        if (fmt) FFmpeg().avformat_close_input(&fmt);
        if (avio) {
            FFmpeg().av_freep(&avio->buffer);
            FFmpeg().avio_context_free(&avio);
        }
    }

    // ---- the program's own source behind an AVIOContext -------------------

    static int ReadPacket(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<Impl*>(opaque);
        if (self->abort.load()) return AVERROR_EXIT;
        try {
            // A seek never waits for bytes still to come (FFmpeg may fall
            // back to reading its way to the target): once the source has
            // refused to move, or the next byte is not at hand (the source
            // is asked by moving past it and back), the seek fails and the
            // song goes on where it was.
            if (self->seeking) {
                if (!self->seekRefused &&
                    (!self->user.seek || !self->user.seek(self->userPos + 1) || !self->user.seek(self->userPos)))
                    self->seekRefused = true;
                if (self->seekRefused) return AVERROR_EOF;
            }
            qint64 want = size;
            if (self->user.query) {
                const qint64 avail = self->user.query(size);
                if (avail > 0) want = std::min<qint64>(avail, size);
            }
            if (self->abort.load()) return AVERROR_EXIT;
            if (!self->user.read) return AVERROR(EIO);
            const qint64 n = self->user.read(reinterpret_cast<char*>(buf), want);
            if (self->abort.load()) return AVERROR_EXIT;
            if (n < 0) {
                self->ioFault = true;
                return AVERROR(EIO);
            }
            if (n == 0) {
                // The data stopping short of its declared size is a broken
                // transfer, not the end of the song.
                const qint64 total = self->user.length ? self->user.length() : 0;
                if (total > 0 && self->userPos < total) {
                    self->ioFault = true;
                    return AVERROR(EIO);
                }
                return AVERROR_EOF;
            }
            self->userPos += n;
            return static_cast<int>(n);
        } catch (...) {
            self->ioFault = true;
            return AVERROR(EIO);
        }
    }

    static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        if (self->abort.load()) return AVERROR_EXIT;
        try {
            whence &= ~AVSEEK_FORCE;
            const qint64 total = self->user.length ? self->user.length() : 0;
            if (whence == AVSEEK_SIZE) return total > 0 ? total : AVERROR(ENOSYS);
            int64_t target = offset;
            if (whence == SEEK_CUR) target = self->userPos + offset;
            else if (whence == SEEK_END) {
                if (total <= 0) return AVERROR(ENOSYS);
                target = total + offset;
            } else if (whence != SEEK_SET) {
                return AVERROR(EINVAL);
            }
            if (target < 0 || !self->user.seek || !self->user.seek(target)) {
                if (self->seeking) self->seekRefused = true;
                return AVERROR(EIO);
            }
            self->userPos = target;
            return target;
        } catch (...) {
            return AVERROR(EIO);
        }
    }

    static int Interrupt(void* opaque) { return static_cast<Impl*>(opaque)->abort.load() ? 1 : 0; }

    // ---- opening ----------------------------------------------------------

    bool OpenInput() {
        if (!FFmpeg().Loaded) {
            SetError(QStringLiteral("cannot load FFmpeg: %1").arg(FFmpeg().Error));
            return false;
        }
        fmt = FFmpeg().avformat_alloc_context();
        if (!fmt) {
            SetError(QStringLiteral("out of memory"));
            return false;
        }
        fmt->interrupt_callback.callback = &Impl::Interrupt;
        fmt->interrupt_callback.opaque = this;
        AVDictionary* opts = nullptr;
        QByteArray url;
        switch (origin) {
        case Origin::File:
            // The "file:" prefix keeps a name with a colon from being taken
            // for a protocol.
            url = "file:" + QFileInfo(name).absoluteFilePath().toUtf8();
            FFmpeg().av_dict_set(&opts, "protocol_whitelist", "file", 0);
            break;
        case Origin::Network:
            url = name.toUtf8();
            FFmpeg().av_dict_set(&opts, "protocol_whitelist", kNetworkProtocols, 0);
            FFmpeg().av_dict_set(&opts, "rw_timeout", "15000000", 0);
            break;
        case Origin::User: {
            auto* buffer = static_cast<unsigned char*>(FFmpeg().av_malloc(kAvioBufferSize));
            avio = FFmpeg().avio_alloc_context(buffer, kAvioBufferSize, 0, this, &Impl::ReadPacket, nullptr,
                                               &Impl::SeekPacket);
            if (!avio) {
                FFmpeg().av_free(buffer);
                SetError(QStringLiteral("out of memory"));
                return false;
            }
            // Every seek goes to the source: a short forward seek must not
            // turn into reading (and waiting for) the bytes in between, as
            // when the demuxer looks for a tag at the end of a song that is
            // still downloading.
            avio->direct = 1;
            fmt->pb = avio;
            fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
            // Nothing inside the data may make FFmpeg open anything else.
            FFmpeg().av_dict_set(&opts, "protocol_whitelist", "none", 0);
            break;
        }
        }
        int ret = FFmpeg().avformat_open_input(&fmt, url.constData(), nullptr, &opts);
        FFmpeg().av_dict_free(&opts);
        if (ret < 0) {
            fmt = nullptr;  // freed by FFmpeg on failure
            SetError(AvErrorText(ret));
            return false;
        }
        if (origin == Origin::User && fmt->pb)
            dataOffset = std::max<int64_t>(0, FFmpeg().avio_seek(fmt->pb, 0, SEEK_CUR));
        // Reading ahead to learn about the streams would wait for bytes a
        // download has not brought yet; skip it when the header already
        // named the codec (the decoder learns the rest from the frames).
        if (origin == Origin::File || !HeaderDescribesAudio()) {
            ret = FFmpeg().avformat_find_stream_info(fmt, nullptr);
            if (ret < 0) {
                SetError(AvErrorText(ret));
                return false;
            }
        }
        const AVCodec* codec = nullptr;
        streamIndex = FFmpeg().av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex < 0) {
            // Without reading ahead the sample rate may not be known yet,
            // which the choice above insists on: take the first audio stream.
            for (unsigned i = 0; i < fmt->nb_streams; ++i) {
                const AVCodecParameters* p = fmt->streams[i]->codecpar;
                if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
                codec = FFmpeg().avcodec_find_decoder(p->codec_id);
                if (codec) {
                    streamIndex = static_cast<int>(i);
                    break;
                }
            }
        }
        if (streamIndex < 0 || !codec) {
            SetError(QStringLiteral("no audio stream"));
            return false;
        }
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex) fmt->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = fmt->streams[streamIndex];
        dec = FFmpeg().avcodec_alloc_context3(codec);
        if (!dec || FFmpeg().avcodec_parameters_to_context(dec, st->codecpar) < 0) {
            SetError(QStringLiteral("cannot set up the decoder"));
            return false;
        }
        dec->pkt_timebase = st->time_base;
        ret = FFmpeg().avcodec_open2(dec, codec, nullptr);
        if (ret < 0) {
            SetError(AvErrorText(ret));
            return false;
        }
        sourceRate = dec->sample_rate;
        int64_t estimate = -1;
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            estimate = FFmpeg().av_rescale(fmt->duration, SoundDevice::kSampleRate, AV_TIME_BASE);
        else if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            estimate = FFmpeg().av_rescale_q(st->duration, st->time_base, AVRational{1, SoundDevice::kSampleRate});
        estimateFrames = estimate;
        return true;
    }

    bool HeaderDescribesAudio() const {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVCodecParameters* p = fmt->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->codec_id != AV_CODEC_ID_NONE) return true;
        }
        return false;
    }

    // The resampler is made from the first decoded frame, and again when
    // the frames' format changes.
    bool MakeResampler(const AVFrame* frame) {
        if (swr) FFmpeg().swr_free(&swr);
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            FFmpeg().av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
        else FFmpeg().av_channel_layout_copy(&in, &frame->ch_layout);
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        int ret =
            FFmpeg().swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, SoundDevice::kSampleRate, &in,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        if (ret >= 0) ret = FFmpeg().swr_init(swr);
        if (ret >= 0) {
            FFmpeg().av_channel_layout_uninit(&swrLayout);
            FFmpeg().av_channel_layout_copy(&swrLayout, &in);
            swrFormat = frame->format;
            swrRate = frame->sample_rate;
            sourceRate = frame->sample_rate;
        }
        FFmpeg().av_channel_layout_uninit(&in);
        if (ret < 0) {
            if (swr) FFmpeg().swr_free(&swr);
            return false;
        }
        return true;
    }

    bool ResamplerFits(const AVFrame* frame) const {
        return swr && frame->format == swrFormat && frame->sample_rate == swrRate &&
               (frame->ch_layout.nb_channels == swrLayout.nb_channels) &&
               (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
                FFmpeg().av_channel_layout_compare(&frame->ch_layout, &swrLayout) == 0);
    }

    // ---- decoding ---------------------------------------------------------

    void Fail() {
        status = static_cast<int>(Status::Failed);
        // An open that fails while priming says so by its status at once.
        if (!priming) Post(Event::Failed);
    }

    void Run(bool alreadyOpen) {
        // Named, so its share of the CPU can be told apart (top, perf).
        pthread_setname_np(pthread_self(), "zyn-decoder");
        if (!alreadyOpen) {
            if (!OpenInput()) {
                if (!abort.load()) Fail();
                return;
            }
            status = static_cast<int>(Status::Ready);
            Post(Event::Opened);
        }
        if (AllocateWork())
            while (!abort.load() && Step()) {
            }
        FreeWork();
    }

    bool AllocateWork() {
        if (!packet) packet = FFmpeg().av_packet_alloc();
        if (!decoded) decoded = FFmpeg().av_frame_alloc();
        if (packet && decoded) return true;
        SetError(QStringLiteral("out of memory"));
        Fail();
        return false;
    }

    void FreeWork() {
        if (decoded) FFmpeg().av_frame_free(&decoded);
        if (packet) FFmpeg().av_packet_free(&packet);
    }

    // Nothing is left to decode until a seek: what was decoded is being
    // heard, or reading broke off.
    bool Draining() const { return decodeDone.load() || faulted.load() || faultDrainTo >= 0; }

    // Decodes the first samples on the opening thread, so that Play finds
    // them in the ring and the device's next buffer already carries sound.
    // Never waits for the device: what does not fit is kept for the thread.
    void Prime(int64_t frames) {
        if (!AllocateWork()) return;
        priming = true;
        while (writtenFrame < frames && pending.empty() && !Draining() &&
               status.load() != static_cast<int>(Status::Failed) && Step()) {
        }
        priming = false;
    }

    // One turn of the decoder: a seek asked for, samples kept back, the wait
    // for the end to be heard, or one packet read and its frames written.
    // False when the decoder is done for good (it failed, or was aborted).
    bool Step() {
        if (channel->seekPending.load()) {
            DoSeek();
            inputDone = false;
            return true;
        }
        if (!pending.empty()) {
            std::vector<float> rest;
            rest.swap(pending);
            WriteFrames(rest.data(), rest.size() / 2);
            return true;
        }
        if (Draining()) {
            // Sleeps until the frame that matters next is heard; once the
            // end or the break has been told, until a seek or the close.
            int64_t heardTarget = INT64_MAX;
            const int64_t heard = channel->HeardFrame();
            if (decodeDone.load() && !ended.load()) {
                if (heard >= finalFrame.load()) {
                    ended = true;
                    Post(Event::Ended);
                } else {
                    heardTarget = finalFrame.load();
                }
            }
            // What was decoded before the break is heard first; the fault
            // shows when the position reaches the break.
            if (faultDrainTo >= 0 && !faulted.load()) {
                if (heard >= faultDrainTo) {
                    faulted = true;
                    Post(Event::Fault);
                } else {
                    heardTarget = std::min(heardTarget, faultDrainTo);
                }
            }
            channel->WaitUntilHeard(heardTarget);
            return true;
        }
        if (!inputDone) {
            const int r = FFmpeg().av_read_frame(fmt, packet);
            if (abort.load()) return false;
            if (r < 0) {
                if (ioFault.load()) {
                    faultDrainTo = writtenFrame;
                    channel->inputEnded = true;
                    return true;
                }
                // End of the data (FFmpeg treats other read errors of a
                // source as its end too).
                inputDone = true;
                FFmpeg().avcodec_send_packet(dec, nullptr);
            } else {
                if (packet->stream_index == streamIndex && redoDts != AV_NOPTS_VALUE) {
                    const bool again = packet->dts == redoDts;
                    redoDts = AV_NOPTS_VALUE;
                    if (again) {
                        FFmpeg().av_packet_unref(packet);
                        return true;
                    }
                }
                if (packet->stream_index == streamIndex) {
                    lastDts = packet->dts;
                    if (FFmpeg().avcodec_send_packet(dec, packet) < 0) {
                        ++badPackets;
                        if (!decodedAny && badPackets > kMaxBadPacketsBeforeAnyFrame) {
                            FFmpeg().av_packet_unref(packet);
                            SetError(QStringLiteral("nothing could be decoded"));
                            Fail();
                            return false;
                        }
                    }
                }
                FFmpeg().av_packet_unref(packet);
            }
        }
        // Take every frame the decoder has ready.
        for (;;) {
            const int r = FFmpeg().avcodec_receive_frame(dec, decoded);
            if (r == AVERROR(EAGAIN)) break;
            if (r == AVERROR_EOF) {
                FlushResampler();
                if (!decodedAny) {
                    SetError(QStringLiteral("nothing could be decoded"));
                    Fail();
                    return false;
                }
                finalFrame = writtenFrame;
                decodeDone = true;
                channel->inputEnded = true;
                break;
            }
            if (r < 0) {
                // A broken frame: skip it; the decoder resynchronises.
                if (inputDone) {
                    finalFrame = writtenFrame;
                    decodeDone = decodedAny;
                    channel->inputEnded = true;
                    if (!decodedAny) {
                        SetError(AvErrorText(r));
                        Fail();
                        return false;
                    }
                }
                break;
            }
            decodedAny = true;
            if (estimateFrames.load() < 0) EstimateFromBitRate();
            const bool keep = WriteFrame(decoded);
            FFmpeg().av_frame_unref(decoded);
            if (!keep) break;
        }
        return true;
    }

    // A song read from the program's source whose header tells no length
    // (an MP3 without an Info header, which FFmpeg would measure by reading
    // ahead, past what a download has brought): the length follows from
    // the whole file's size, as the source tells it, and the bit rate of the
    // frames decoded, as FFmpeg estimates the length of such a file.
    void EstimateFromBitRate() {
        if (origin != Origin::User || !user.length) return;
        int64_t bitRate = dec->bit_rate;
        if (bitRate <= 0) bitRate = fmt->streams[streamIndex]->codecpar->bit_rate;
        if (bitRate <= 0) return;
        qint64 total = 0;
        try {
            total = user.length();
        } catch (...) {
            return;
        }
        if (total <= dataOffset) return;
        estimateFrames = FFmpeg().av_rescale(total - dataOffset, 8LL * SoundDevice::kSampleRate, bitRate);
    }

    // Resamples one frame, drops what lies before a seek target and writes
    // the rest. False when a seek or abort cut the write short.
    bool WriteFrame(AVFrame* frame) {
        if (!ResamplerFits(frame)) {
            FlushResampler();
            if (!MakeResampler(frame)) return true;  // an unusable frame is skipped
        }
        const int maxOut = FFmpeg().swr_get_out_samples(swr, frame->nb_samples);
        if (maxOut <= 0) return true;
        convertBuffer.resize(static_cast<size_t>(maxOut) * 2);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(convertBuffer.data())};
        const int got = FFmpeg().swr_convert(swr, outPlanes, maxOut, const_cast<const uint8_t**>(frame->extended_data),
                                             frame->nb_samples);
        if (got <= 0) return true;
        size_t skip = 0;
        if (discardUntil >= 0) {
            const int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) {
                discardUntil = -1;
            } else {
                AVStream* st = fmt->streams[streamIndex];
                const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
                const int64_t at =
                    FFmpeg().av_rescale_q(pts - start, st->time_base, AVRational{1, SoundDevice::kSampleRate});
                if (at + got <= discardUntil) return true;
                if (at < discardUntil) skip = static_cast<size_t>(discardUntil - at);
                discardUntil = -1;
            }
        }
        return WriteFrames(convertBuffer.data() + skip * 2, static_cast<size_t>(got) - skip);
    }

    void FlushResampler() {
        if (!swr) return;
        const int maxOut = FFmpeg().swr_get_out_samples(swr, 0);
        if (maxOut <= 0) return;
        convertBuffer.resize(static_cast<size_t>(maxOut) * 2);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(convertBuffer.data())};
        const int got = FFmpeg().swr_convert(swr, outPlanes, maxOut, nullptr, 0);
        if (got > 0 && discardUntil < 0) WriteFrames(convertBuffer.data(), static_cast<size_t>(got));
    }

    bool WriteFrames(const float* data, size_t frames) {
        while (frames > 0) {
            if (abort.load()) return false;
            if (channel->seekPending.load()) {
                // (Never called with `data` inside `pending`: the loop takes
                // those samples out first.)
                pending.insert(pending.end(), data, data + frames * 2);
                return false;
            }
            // While priming, samples that come after kept ones are kept too.
            const size_t n = priming && !pending.empty() ? 0 : channel->Write(data, frames);
            data += n * 2;
            frames -= n;
            writtenFrame += static_cast<int64_t>(n);
            if (frames == 0) break;
            if (priming) {
                // The opening thread never waits for the device: the rest is
                // written first by the decoder thread.
                pending.insert(pending.end(), data, data + frames * 2);
                break;
            }
            // A full ring: decode on once half of it is free, in one go.
            channel->WaitForRoom();
        }
        return true;
    }

    // After a failed seek: back to the last packet read, found exactly in
    // the demuxer's index of an MP3 stream (the failed attempt threw away
    // what the demuxer held beyond it and left its clock at the target).
    // That packet is dropped when read again. False when this cannot be.
    bool ReturnToLastPacket() {
        if (std::strcmp(fmt->iformat->name, "mp3") != 0 || lastDts == AV_NOPTS_VALUE) return false;
        AVStream* st = fmt->streams[streamIndex];
        const AVIndexEntry* entry = FFmpeg().avformat_index_get_entry_from_timestamp(st, lastDts, AVSEEK_FLAG_BACKWARD);
        if (!entry || entry->timestamp != lastDts) return false;
        const int64_t at = entry->pos;  // the seek may move the index
        seeking = true;
        seekRefused = false;
        const int r = FFmpeg().av_seek_frame(fmt, streamIndex, lastDts, AVSEEK_FLAG_BACKWARD);
        seeking = false;
        if (r < 0 || FFmpeg().avio_seek(fmt->pb, 0, SEEK_CUR) != at) return false;
        redoDts = lastDts;
        return true;
    }

    void DoSeek() {
        int64_t targetMs;
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            targetMs = seekTargetMs;
            generation = seekGeneration;
        }
        AVStream* st = fmt->streams[streamIndex];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const int64_t ts = start + FFmpeg().av_rescale_q(targetMs, AVRational{1, 1000}, st->time_base);
        const int64_t before = fmt->pb ? FFmpeg().avio_seek(fmt->pb, 0, SEEK_CUR) : -1;
        seeking = true;
        seekRefused = false;
        int r = FFmpeg().avformat_seek_file(fmt, streamIndex, INT64_MIN, ts, ts, 0);
        seeking = false;
        // Landing anywhere after the source refused to move is landing
        // somewhere else than asked.
        if (r >= 0 && seekRefused) r = AVERROR(EIO);
        if (r >= 0) {
            FFmpeg().avcodec_flush_buffers(dec);
            if (swr) FFmpeg().swr_free(&swr);  // made again from the next frame
            const int64_t target = MsToFrames(targetMs);
            channel->Reset(target);
            writtenFrame = target;
            discardUntil = target;
            lastDts = redoDts = AV_NOPTS_VALUE;
            pending.clear();
            decodeDone = false;
            ended = false;
            finalFrame = -1;
            if (!faulted.load()) {
                faultDrainTo = -1;
                ioFault = false;
            }
        } else if (!abort.load() && !ReturnToLastPacket() && before >= 0) {
            // The stream stays where it was and goes on playing.
            FFmpeg().avio_seek(fmt->pb, before, SEEK_SET);
        }
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (generation == seekGeneration) channel->seekPending = false;
    }
};

// ---------------------------------------------------------------------------

SoundStream::SoundStream(std::shared_ptr<Impl> impl) : d(std::move(impl)) {
    d->id = g_nextId.fetch_add(1);
    std::lock_guard<std::mutex> lock(g_registryLock);
    Registry().insert(d->id, this);
}

SoundStream::~SoundStream() {
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        Registry().remove(d->id);
    }
    d->abort = true;
    d->channel->Close();
    SoundDevice::Detach(d->channel.get());
    // Closing the program's source first releases a read blocked in it.
    if (d->origin == Origin::User && d->user.close && !d->userClosed.exchange(true)) {
        try {
            d->user.close();
        } catch (...) {
        }
    }
    if (d->thread.joinable()) {
        // A network stream has no callbacks into the program: when it is
        // stuck in a name lookup or a connect, it is left to end by itself
        // (it holds its own state) rather than holding up this thread.
        if (d->origin == Origin::Network) d->thread.detach();
        else d->thread.join();
    }
}

bool SoundStream::IsMetafileName(const QString& name) {
    QString path = name;
    const QUrl url(name);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) path = url.path();
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList metafiles = {"asx", "asxx", "wax",  "wvx", "ram",  "ramx",
                                          "rpm", "smi",  "smil", "m3u", "m3u8", "pls"};
    return metafiles.contains(suffix);
}

bool SoundStream::IsAllowedNetworkUrl(const QString& url) {
    const int colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    const QString scheme = url.left(colon).toLower();
    static const QStringList allowed = QString::fromLatin1(kNetworkProtocols).split(QLatin1Char(','));
    return allowed.contains(scheme);
}

std::unique_ptr<SoundStream> SoundStream::OpenFile(const QString& path) {
    auto impl = std::make_shared<Impl>();
    impl->origin = Origin::File;
    impl->name = path;
    std::unique_ptr<SoundStream> stream(new SoundStream(std::move(impl)));
    std::shared_ptr<Impl> d = stream->d;
    SoundDevice::Attach(d->channel);
    if (IsMetafileName(path)) {
        d->SetError(QStringLiteral("playlist files are not opened as sound"));
        d->status = static_cast<int>(Status::Failed);
        return stream;
    }
    if (!d->OpenInput()) {
        d->FreeFfmpeg();
        d->status = static_cast<int>(Status::Failed);
        return stream;
    }
    // The first sound is decoded before Play: the device's next buffer after
    // Play carries it. Two periods, so the decoder thread has a period's
    // time to follow.
    d->Prime(2 * static_cast<int64_t>(SoundDevice::PeriodFrames()));
    if (d->status.load() == static_cast<int>(Status::Failed)) {
        d->FreeWork();
        d->FreeFfmpeg();
        return stream;
    }
    d->status = static_cast<int>(Status::Ready);
    d->thread = std::thread([d] { d->Run(true); });
    return stream;
}

std::unique_ptr<SoundStream> SoundStream::OpenUrl(const QString& url) {
    auto impl = std::make_shared<Impl>();
    impl->origin = Origin::Network;
    impl->name = url;
    std::unique_ptr<SoundStream> stream(new SoundStream(std::move(impl)));
    std::shared_ptr<Impl> d = stream->d;
    SoundDevice::Attach(d->channel);
    if (!IsAllowedNetworkUrl(url) || IsMetafileName(url)) {
        d->SetError(QStringLiteral("address not allowed"));
        d->status = static_cast<int>(Status::Failed);
        d->Post(Event::Failed);
        return stream;
    }
    d->thread = std::thread([d] { d->Run(false); });
    return stream;
}

std::unique_ptr<SoundStream> SoundStream::OpenUser(SoundUserSource source) {
    auto impl = std::make_shared<Impl>();
    impl->origin = Origin::User;
    impl->user = std::move(source);
    std::unique_ptr<SoundStream> stream(new SoundStream(std::move(impl)));
    std::shared_ptr<Impl> d = stream->d;
    SoundDevice::Attach(d->channel);
    d->thread = std::thread([d] { d->Run(false); });
    return stream;
}

quint64 SoundStream::Id() const { return d->id; }
SoundStream::Status SoundStream::GetStatus() const { return static_cast<Status>(d->status.load()); }
QString SoundStream::ErrorText() const {
    std::lock_guard<std::mutex> lock(d->errorLock);
    return d->error;
}
bool SoundStream::Faulted() const { return d->faulted.load(); }
bool SoundStream::Ended() const { return d->ended.load(); }

bool SoundStream::Play() {
    d->channel->playing = true;
    if (SoundDevice::Wake()) return true;
    // Nothing to be heard on: the stream holds its place for the next try,
    // and no output opened later for another stream carries it meanwhile.
    Pause();
    return false;
}

void SoundStream::Pause() {
    {
        // Under the channel's lock: once this returns, the device takes no
        // more frames, so the position read next is the one held.
        std::lock_guard<std::mutex> lock(d->channel->mutex);
        d->channel->playing = false;
    }
    SoundDevice::Poke();
}
bool SoundStream::IsPlaying() const { return d->channel->playing.load(); }
bool SoundStream::DecoderAsleepForTesting() const { return d->channel->DecoderSleeps(); }

qint64 SoundStream::LengthMs() const {
    if (d->faulted.load()) return -1;
    if (d->decodeDone.load()) return FramesToMs(d->finalFrame.load());
    const int64_t estimate = d->estimateFrames.load();
    if (estimate < 0) return 0;
    return std::max<qint64>(FramesToMs(estimate), PositionMs() + 1);
}

qint64 SoundStream::PositionMs() const {
    if (d->faulted.load()) return -1;
    {
        std::lock_guard<std::mutex> lock(d->channel->mutex);
        if (d->channel->seekPending.load()) return d->seekTargetMs;
    }
    return FramesToMs(d->channel->HeardFrame());
}

bool SoundStream::SetPositionMs(qint64 ms) {
    if (ms < 0) ms = 0;
    {
        std::lock_guard<std::mutex> lock(d->channel->mutex);
        d->seekTargetMs = ms;
        ++d->seekGeneration;
        d->channel->seekPending = true;
    }
    d->channel->changed.notify_all();
    // A song that ran dry at its end let the output rest: the seek brings
    // sound again.
    if (!d->channel->playing.load() || SoundDevice::Wake()) return true;
    Pause();
    return false;
}

bool SoundStream::SeekPending() const { return d->channel->seekPending.load(); }

static void ApplyGains(SoundStream::Impl* d) {
    const double g = d->volume.load();
    const double p = d->pan.load();
    const double left = p > 0 ? g * (1.0 - p) : g;
    const double right = p < 0 ? g * (1.0 + p) : g;
    d->channel->SetGains(static_cast<float>(left), static_cast<float>(right));
}

void SoundStream::SetVolume(double gain) {
    d->volume = std::clamp(gain, 0.0, 1.0);
    ApplyGains(d.get());
}

void SoundStream::SetPan(double pan) {
    d->pan = std::clamp(pan, -1.0, 1.0);
    ApplyGains(d.get());
}

double SoundStream::Volume() const { return d->volume.load(); }
double SoundStream::Pan() const { return d->pan.load(); }
int SoundStream::SourceSampleRate() const { return d->sourceRate.load(); }

void WarmUpPlayback() {
    const FFmpegApi& ffmpeg = FFmpeg();
    Sdl();
    if (!ffmpeg.Loaded) return;
    for (const AVCodecID id : {AV_CODEC_ID_MP3, AV_CODEC_ID_AAC}) {
        const AVCodec* codec = ffmpeg.avcodec_find_decoder(id);
        if (!codec) continue;
        AVCodecContext* context = ffmpeg.avcodec_alloc_context3(codec);
        if (context) ffmpeg.avcodec_open2(context, codec, nullptr);
        ffmpeg.avcodec_free_context(&context);
    }
}
