/*
 * Moves one set of proxy settings between an object, an INI section, a versioned stream record and
 * the network layer. On the INI route the plain fields go to the section, while the password goes
 * to the secret store under a key built from the INI's path and the section name. The stream route
 * writes its fields in a fixed order that loading must repeat exactly. A single static object
 * holds the process-wide set: it is handed out read-only and changes only through
 * ApplyProcessProxy, which also passes its values on.
 */
#include "foundation/ultrawebproxy.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrastream.h"
#include "platform/netproxy.h"
#include "platform/secretstore.h"

#include <QFileInfo>

namespace {

constexpr int32_t kRecordVersion = 1;
constexpr int32_t kDefaultPort = 80;

// A port outside 1 to 65535 becomes the default: 0, -1 and 70000 all give 80.
int32_t ValidPort(int32_t port) { return port >= 1 && port <= 65535 ? port : kDefaultPort; }

}  // namespace

TUltraWebProxy::TUltraWebProxy(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TUltraWebProxy::~TUltraWebProxy() = default;

QString TUltraWebProxy::SecretKey(const QString& IniPath, const QString& Section) {
    // The same file gives the same key whether it exists yet or not and
    // however its folder is reached (links, "."/".."): the folder is made
    // canonical, the name kept.
    const QFileInfo fi(IniPath);
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    // canonicalFilePath answers an empty text for a folder that does not exist, so the plain
    // absolute path stands in for it.
    const QString path = folder.isEmpty() ? fi.absoluteFilePath() : folder + QLatin1Char('/') + fi.fileName();
    // The section name is lowered so that "Proxy" and "PROXY" share one stored password.
    return QStringLiteral("proxy-password:%1[%2]").arg(path, Section.toLower());
}

void TUltraWebProxy::LoadFromIni(TUltraRegIniFile* IniFile, const QString& Section) {
    if (!IniFile) return;
    IniFile->Section = Section;
    Used = IniFile->ReadBool(QStringLiteral("ProxyUsed"), false);
    Address = IniFile->ReadString(QStringLiteral("ProxyAddress"), QString());
    Port = ValidPort(IniFile->ReadInteger(QStringLiteral("ProxyPort"), kDefaultPort));
    UserName = IniFile->ReadString(QStringLiteral("ProxyUserName"), QString());
    // A password found in the file (written by hand or by an older version)
    // is taken, and leaves the file at the next save.
    Password = IniFile->ReadString(QStringLiteral("ProxyPassword"), QString());
    // The store is asked only when the section holds no password, so one typed into the file wins
    // over the stored one.
    if (Password.isEmpty()) {
        IniFile->Open();
        Password = SecretStore::Lookup(SecretKey(IniFile->Path(), Section));
    }
}

void TUltraWebProxy::SaveToIni(TUltraRegIniFile* IniFile, const QString& Section) {
    if (!IniFile) return;
    IniFile->Section = Section;
    IniFile->WriteBool(QStringLiteral("ProxyUsed"), Used);
    IniFile->WriteString(QStringLiteral("ProxyAddress"), Address);
    IniFile->WriteInteger(QStringLiteral("ProxyPort"), Port);
    IniFile->WriteString(QStringLiteral("ProxyUserName"), UserName);
    // Overwrites a clear password in the section; the next load finds the empty text and turns to
    // the store.
    IniFile->WriteString(QStringLiteral("ProxyPassword"), QString());
    IniFile->Open();
    SecretStore::Store(SecretKey(IniFile->Path(), Section), Password);
}

void TUltraWebProxy::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(kRecordVersion);
    Stream->WriteBoolean(Used);
    Stream->WriteString(Address);
    Stream->WriteInteger(Port);
    Stream->WriteString(UserName);
    // The empty text must keep its place, because LoadFromStream reads a string here before the
    // item record.
    Stream->WriteString(QString());  // the password stays out of the file
    TUltraItemObject::SaveToStream(Stream);
}

void TUltraWebProxy::LoadFromStream(TUltraStream* Stream) {
    const int32_t version = Stream->ReadInteger();
    // Checked before a field is assigned, so an unknown record leaves the settings as they were.
    if (version != kRecordVersion) {
        // Without knowing the fields, nothing after them could be read.
        throw EUltraStreamError(
            QStringLiteral("Unknown proxy record version %1 in %2").arg(version).arg(Stream->FileName));
    }
    Used = Stream->ReadBoolean();
    Address = Stream->ReadString();
    Port = Stream->ReadInteger();
    UserName = Stream->ReadString();
    Password = Stream->ReadString();
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraWebProxy::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TUltraWebProxy*>(Target)) {
        t->Used = Used;
        t->Address = Address;
        t->Port = Port;
        t->UserName = UserName;
        t->Password = Password;
    }
}

namespace {
TUltraWebProxy& ProcessProxyRef() {
    static TUltraWebProxy proxy;
    return proxy;
}
}  // namespace

const TUltraWebProxy* ProcessProxy() { return &ProcessProxyRef(); }

void ApplyProcessProxy(const TUltraWebProxy* Source) {
    TUltraWebProxy& p = ProcessProxyRef();
    // Without a Source the set stays as it is, and its present values are handed to the network
    // layer again.
    if (Source) p.Assign(Source);
    NetProxySettings s;
    s.Used = p.Used;
    s.Host = p.Address;
    s.Port = p.Port;
    s.UserName = p.UserName;
    s.Password = p.Password;
    NetProxy::SetCurrent(s);
}
