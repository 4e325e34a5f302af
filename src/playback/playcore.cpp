/*
 * Plays a song through the back end that SetFileName picks for its name, and passes playback calls
 * on to it. Back ends are created on first use and owned by their slots; Kernel only points at the
 * current one, or is null. Events posted as window messages come back through HandleMessage, which
 * calls the matching handler or replays the song. Volume and pan are also held as fractions of
 * their range, so they carry over to a back end with another scale. SetFileName comes first, then
 * Open, then Play.
 */
#include "playback/playcore.h"

#include "foundation/messagewindow.h"
#include "playback/bassmp3playkernel.h"
#include "playback/mediadetector.h"

#include <QFile>

// Shared by all cores. While a factory is empty, UseKernel can fill no slot from it.
TKvoPlayCore::TKernelFactory TKvoPlayCore::BassWmaKernelFactory;
TKvoPlayCore::TKernelFactory TKvoPlayCore::WmpKernelFactory;
TKvoPlayCore::TKernelFactory TKvoPlayCore::RealKernelFactory;
TKvoPlayCore::TKernelFactory TKvoPlayCore::FlashKernelFactory;

namespace {

// round(Min + Num / Den * (Max - Min)), halves to even, in exact integers.
int32_t RescaleFraction(int64_t Num, int64_t Den, int32_t Min, int32_t Max) {
    // An empty range has no fraction to carry over, so the result falls to Min.
    if (Den == 0) return Min;
    if (Den < 0) {
        Num = -Num;
        Den = -Den;
    }
    const int64_t x = Num * (static_cast<int64_t>(Max) - Min);
    int64_t q = x / Den;
    int64_t r = x % Den;
    // Division truncates toward zero, so a negative remainder is turned into a floor: -5 / 2 gives
    // q -2, r -1, which become -3 and 1.
    if (r < 0) {
        --q;
        r += Den;
    }
    // A tie goes up only from an odd q: 5 / 2 stays at 2, while 7 / 2 becomes 4.
    if (2 * r > Den || (2 * r == Den && (q & 1))) ++q;
    return static_cast<int32_t>(Min + q);
}

// True when the file is an ASF file whose header carries a content
// encryption object (the file is protected by digital rights management).
bool AsfHeaderHasContentEncryption(const QString& FileName) {
    static const QByteArray headerGuid = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    static const QByteArray encryptionGuid = QByteArray::fromHex("FBB3112223BDD211B4B700C04FA3AC26");
    static const QByteArray extendedEncryptionGuid = QByteArray::fromHex("14E68A292226174CB935DAE07EE9289C");
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The fixed part is 30 bytes: a 16-byte GUID, the header's size in 8, the object count in 4,
    // and 2 that are not used here.
    const QByteArray head = f.read(30);
    if (head.size() < 30 || head.left(16) != headerGuid) return false;
    auto le64 = [](const char* p) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
        return v;
    };
    const uint64_t headerSize = le64(head.constData() + 16);
    const uint32_t count = static_cast<uint8_t>(head[24]) | (static_cast<uint8_t>(head[25]) << 8) |
                           (static_cast<uint8_t>(head[26]) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(head[27])) << 24);
    uint64_t pos = 30;
    // Both the count and the header's size bound the walk, and a seek or read that fails ends it
    // as not protected.
    for (uint32_t i = 0; i < count && pos + 24 <= headerSize; ++i) {
        if (!f.seek(static_cast<qint64>(pos))) return false;
        const QByteArray obj = f.read(24);
        if (obj.size() < 24) return false;
        const QByteArray guid = obj.left(16);
        if (guid == encryptionGuid || guid == extendedEncryptionGuid) return true;
        const uint64_t size = le64(obj.constData() + 16);
        // A size below 24 would not even cover the object's own GUID and size; 0 would read the
        // same object over and over.
        if (size < 24) return false;
        pos += size;
    }
    return false;
}

}  // namespace

TKvoPlayCore::TKvoPlayCore(TUltraComponent* Owner)
    : TUltraComponent(Owner), AudioSettings(std::make_unique<TKvoPlayerAudioSettings>(this)) {
    MsgSongSeekChange = RegisterWindowMessage(QStringLiteral("PlayCore_SongSeekChange"));
    MsgSongPlayComplete = RegisterWindowMessage(QStringLiteral("PlayCore_SongPlayComplete"));
    MsgAfterSongPlay = RegisterWindowMessage(QStringLiteral("PlayCore_AfterSongPlay"));
    MsgSongPlaying = RegisterWindowMessage(QStringLiteral("PlayCore_SongPlaying"));
    MsgPlayFailed = RegisterWindowMessage(QStringLiteral("PlayCore_PlayFailed"));
    MsgRePlay = RegisterWindowMessage(QStringLiteral("PlayCore_RePlay"));
}

TKvoPlayCore::~TKvoPlayCore() {
    // Cleared first, so that it never points at a back end already freed below.
    Kernel = nullptr;
    // Kernels go before the message window their timers post to.
    BassKernel.reset();
    BassWmaKernel.reset();
    RealKernel.reset();
    FlashKernel.reset();
    WmpKernel.reset();
    FMessageWindow.reset();
}

TUltraMessageWindow* TKvoPlayCore::MessageWindow() {
    if (!FMessageWindow) {
        FMessageWindow = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoPlayCore"),
                                                               [this](TMessage& m) { HandleMessage(m); });
    }
    return FMessageWindow.get();
}

void TKvoPlayCore::PostCoreMessage(unsigned Msg, quintptr WParam) { MessageWindow()->PostMessage(Msg, WParam, 0); }

void TKvoPlayCore::HandleMessage(TMessage& Message) {
    const int w = static_cast<int>(Message.WParam);
    // The message numbers are obtained at run time, so they are compared one by one; a switch
    // needs constants.
    if (Message.Msg == MsgSongSeekChange) {
        if (OnSeekChange) OnSeekChange(this, w);
    } else if (Message.Msg == MsgSongPlayComplete) {
        if (OnPlayComplete) OnPlayComplete(this, w);
    } else if (Message.Msg == MsgAfterSongPlay) {
        if (OnAfterPlay) OnAfterPlay(this, w);
    } else if (Message.Msg == MsgSongPlaying) {
        if (OnSongPlaying) OnSongPlaying(this, w);
    } else if (Message.Msg == MsgPlayFailed) {
        if (OnPlayFailed) OnPlayFailed(this, w);
    } else if (Message.Msg == MsgRePlay) {
        Replay();
    }
}

uint8_t TKvoPlayCore::DetectKernelType(const QString& Name) {
    TKvoMediaDetector detector;
    detector.SetMediaName(Name);
    return detector.KernelType;
}

// With neither a kernel in the slot nor a factory, Kernel becomes null and the playback calls do
// nothing. The kernel used before stays in its own slot for a later song.
void TKvoPlayCore::UseKernel(std::unique_ptr<TKvoPlayKernelObject>& Slot, const TKernelFactory& Factory) {
    if (!Slot && Factory) Slot = Factory(this);
    Kernel = Slot.get();
}

void TKvoPlayCore::UseBassKernel() {
    if (!BassKernel) BassKernel = std::make_unique<TKvoBassMp3PlayKernel>(this);
    Kernel = BassKernel.get();
}

void TKvoPlayCore::ChooseWindowsMediaKernel(const QString& Name) {
    const bool isProtected = IsContentProtected(Name);
    if (isProtected && OnProtectedContent) OnProtectedContent(this);
    // The BASS kernel is left with names that have no existing media file, and only while
    // DirectSoundUsed is on. An unprotected local file still goes to the WMP one.
    if (isProtected || !DirectSoundUsed || !KvoExistingMediaFile(Name).isEmpty())
        UseKernel(WmpKernel, WmpKernelFactory);
    else UseKernel(BassWmaKernel, BassWmaKernelFactory);
}

void TKvoPlayCore::SetFileName(const QString& Name) {
    switch (DetectKernelType(Name)) {
    case 0: UseBassKernel(); break;
    case 1: ChooseWindowsMediaKernel(Name); break;
    case 2: UseKernel(RealKernel, RealKernelFactory); break;
    case 3: UseKernel(FlashKernel, FlashKernelFactory); break;
    // The current kernel is kept and gets the new name; an unlisted type drops it instead.
    case 5: break;
    default: Kernel = nullptr; break;
    }
    // Each song gets its full number of replays.
    FReplayCount = 0;
    if (!Kernel) return;
    WireKernel(Name);
    RescaleIntoKernel();
}

void TKvoPlayCore::WireKernel(const QString& Name) {
    Kernel->Core = this;
    Kernel->SetTitle(QString());
    Kernel->SetFileName(Name);
    // The core's handler is looked up when the event fires, so one assigned after SetFileName
    // still counts.
    Kernel->OnOpened = [this](TKvoPlayKernelObject* k) {
        if (OnOpened) OnOpened(k);
    };
    Kernel->OnStopped = [this](TKvoPlayKernelObject*) {
        if (OnKernelStop) OnKernelStop(this, 0);
    };
    Kernel->OnClosed = [this](TKvoPlayKernelObject*) {
        if (OnKernelClosed) OnKernelClosed(this, 0);
    };
}

void TKvoPlayCore::RescaleIntoKernel() {
    // A volume of 50 in 0..100 is the fraction 50 / 100; on a kernel with 0..255 that is 127.5,
    // rounded to 128. The kernel is set directly, as this class's SetVolume would replace the
    // fraction by the rounded value and let the error grow with each change of back end.
    const int32_t volume = RescaleFraction(FVolumeNum, FVolumeDen, Kernel->VolumeMin, Kernel->VolumeMax);
    VolumeMax = Kernel->VolumeMax;
    VolumeMin = Kernel->VolumeMin;
    Kernel->SetVolume(volume);
    Volume = volume;
    const int32_t pan = RescaleFraction(FPanNum, FPanDen, Kernel->PanMin, Kernel->PanMax);
    PanMax = Kernel->PanMax;
    PanMin = Kernel->PanMin;
    Kernel->SetPan(pan);
    Pan = pan;
    // Applied once more, as a user's change would be (the fractions stay).
    Kernel->SetVolume(Volume);
    Kernel->SetPan(Pan);
}

bool TKvoPlayCore::Open() {
    FirstPlay = 1;
    if (!Kernel) return false;
    const bool result = Kernel->Open();
    Kernel->SetVolume(Volume);
    return result;
}

void TKvoPlayCore::Play() {
    if (!Kernel) return;
    Kernel->Play();
    Kernel->SetVolume(Volume);
    FirstPlay = 0;
}

void TKvoPlayCore::Pause() {
    if (Kernel) Kernel->Pause();
}

void TKvoPlayCore::Resume() {
    if (Kernel) Kernel->Resume();
}

void TKvoPlayCore::Stop() {
    if (Kernel) Kernel->Stop();
}

void TKvoPlayCore::Close() {
    if (Kernel) Kernel->Close();
    // Called even without a kernel. Replay closes the kernel directly, so a replay does not raise
    // it.
    if (OnClose) OnClose(this);
}

void TKvoPlayCore::SetPosition(uint32_t Position) {
    if (Kernel) Kernel->SetPosition(static_cast<int64_t>(Position));
}

uint32_t TKvoPlayCore::GetLength() { return Kernel ? static_cast<uint32_t>(Kernel->GetLength()) : 0; }

// Reading can have an effect: a media player kernel that lost its stream asks for a replay here
// and gives 0.
uint32_t TKvoPlayCore::GetPosition() { return Kernel ? static_cast<uint32_t>(Kernel->GetPosition()) : 0; }

bool TKvoPlayCore::IsPlaying() { return Kernel && Kernel->Playing; }

bool TKvoPlayCore::IsOpened() const { return Kernel && Kernel->Opened; }

void TKvoPlayCore::SetVolume(int32_t Value) {
    Volume = Value;
    // Value is on the current scale and is not clamped. The fraction is kept even without a
    // kernel, for the next one to take over.
    FVolumeNum = static_cast<int64_t>(Value) - VolumeMin;
    FVolumeDen = static_cast<int64_t>(VolumeMax) - VolumeMin;
    if (Kernel) Kernel->SetVolume(Value);
}

void TKvoPlayCore::SetPan(int32_t Value) {
    Pan = Value;
    FPanNum = static_cast<int64_t>(Value) - PanMin;
    FPanDen = static_cast<int64_t>(PanMax) - PanMin;
    if (Kernel) Kernel->SetPan(Value);
}

void TKvoPlayCore::SetCacheFile(const QString& Name) {
    if (Name.isEmpty() || KvoExistingMediaFile(Name).isEmpty()) return;
    if (Kernel) Kernel->SetCacheFile(Name);
}

void TKvoPlayCore::SetDirectSoundUsed(bool Value) {
    // An unchanged value must not interrupt the song that plays.
    if (static_cast<bool>(DirectSoundUsed) == Value) return;
    DirectSoundUsed = Value ? 1 : 0;
    // The switch chooses between the two Windows Media back ends only: a
    // song of the MP3 family plays on as it was.
    if (BassKernel && Kernel == BassKernel.get()) return;
    // Read before Stop, since only a song that was playing is opened and played again.
    const bool wasPlaying = IsPlaying();
    if (wasPlaying) Stop();
    if (wasPlaying && Open()) Play();
}

void TKvoPlayCore::SetDirectSoundVolumeFixed(bool Value) { DirectSoundVolumeFixed = Value ? 1 : 0; }

bool TKvoPlayCore::IsContentProtected(const QString& Name) {
    const QString file = KvoExistingMediaFile(Name);
    // A name with no existing media file counts as not protected, as there is no header to read.
    return !file.isEmpty() && AsfHeaderHasContentEncryption(file);
}

bool TKvoPlayCore::RequestReplay(int64_t Position) {
    LastGoodPosition = Position;
    // Posted rather than called, because the request can come from inside the kernel's own
    // GetPosition, and Replay closes that kernel. The result says only that a replay was asked
    // for.
    PostCoreMessage(MsgRePlay);
    return true;
}

void TKvoPlayCore::Replay() {
    if (!Kernel) return;
    // A song that keeps breaking off is given up after a few tries (once;
    // faults still queued after that are ignored).
    if (++FReplayCount > MaxReplaysPerSong) {
        if (FReplayCount == MaxReplaysPerSong + 1) {
            Kernel->Close();
            PostCoreMessage(MsgPlayFailed);
        }
        return;
    }
    // The target is fixed before the kernel is closed and applied only after Play, once the song
    // has been opened again.
    const int64_t target = Kernel->ReplayPosition(LastGoodPosition);
    Kernel->Close();
    if (Open()) {
        Play();
        SetPosition(static_cast<uint32_t>(target));
    }
}
