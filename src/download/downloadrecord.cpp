#include "download/downloadrecord.h"

#include "foundation/ultraitemobject.h"
#include "foundation/ultrastream.h"
#include "platform/netproxy.h"

void DownloadRecord::WriteSize(TUltraStream* Stream, qint64 Value) {
    Stream->WriteInteger(static_cast<qint32>(std::clamp<qint64>(Value, -MaxStoredSize, MaxStoredSize)));
}

qint64 DownloadRecord::ReadSize(TUltraStream* Stream) {
    const qint32 v = Stream->ReadInteger();
    return v < 0 ? 0 : v;
}

void DownloadRecord::WriteProxyRecord(TUltraStream* Stream) {
    const NetProxySettings p = NetProxy::Current();
    Stream->WriteInteger(1);
    Stream->WriteBoolean(p.Used);
    Stream->WriteString(p.Host);
    Stream->WriteInteger(p.Port);
    Stream->WriteString(p.UserName);
    Stream->WriteString(QString());  // never the password
    TUltraItemObject scratch;
    scratch.SaveToStream(Stream);
}

void DownloadRecord::SkipProxyRecord(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        Stream->ReadBoolean();
        Stream->ReadString();
        Stream->ReadInteger();
        Stream->ReadString();
        Stream->ReadString();
    }
    TUltraItemObject scratch;
    scratch.LoadFromStream(Stream);
}
