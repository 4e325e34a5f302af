#include "foundation/ultracomponent.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <cstdlib>
#include <cxxabi.h>
#include <typeindex>
#include <unordered_map>

QString UltraTypeName(const std::type_info& Type) {
    // A save names the same class item after item: the last answer of this
    // thread comes back without the lock and the lookup.
    thread_local const std::type_info* lastType = nullptr;
    thread_local QString lastName;
    if (lastType && *lastType == Type) return lastName;
    static QMutex lock;
    static std::unordered_map<std::type_index, QString> cache;
    QMutexLocker guard(&lock);
    auto it = cache.find(std::type_index(Type));
    if (it != cache.end()) {
        lastType = &Type;
        lastName = it->second;
        return it->second;
    }
    int status = 0;
    char* name = abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status);
    QString result = QString::fromLatin1(status == 0 && name ? name : Type.name());
    std::free(name);
    // Data files name a class bare, as it declares itself: a class that
    // lives in a namespace (an anonymous one included) still stores and
    // registers under its own name.
    if (!result.contains(QLatin1Char('<'))) {
        const qsizetype colons = result.lastIndexOf(QLatin1String("::"));
        if (colons >= 0) result = result.mid(colons + 2);
    }
    cache.emplace(std::type_index(Type), result);
    return result;
}

QString TUltraComponent::ClassName() const { return UltraTypeName(typeid(*this)); }

void TUltraComponent::LoadWholeFile(const QString& FileName) {
    if (!FileReadable(FileName)) return;
    TUltraStream stream(this);
    if (!stream.OpenRead(FileName, false)) return;
    stream.StrictReads = true;
    try {
        LoadFromStream(&stream);
    } catch (const EUltraStreamError&) {
        throw;
    } catch (const EUltraException& e) {
        throw EUltraStreamError(QStringLiteral("The data file \"%1\" cannot be read: %2").arg(FileName, e.Message()));
    }
}

void TUltraComponent::LoadFromFile(const QString& FileName) { LoadWholeFile(FileName); }

void TUltraComponent::SaveToFile(const QString& FileName) {
    QString name = FileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(name).completeBaseName().isEmpty()) return;
    TUltraStream stream(this);
    // A save that silently does nothing would let the caller believe its data
    // is on disk: say so, naming the file. The temporary file is dropped and
    // the old file is never touched.
    if (!stream.OpenWrite(FileName))
        throw EUltraStreamError(
            QStringLiteral("The data file \"%1\" cannot be opened for writing: %2").arg(FileName, stream.WriteError()));
    try {
        SaveToStream(&stream);
    } catch (...) {
        stream.Cancel();
        throw;
    }
    if (!stream.Commit())
        throw EUltraStreamError(
            QStringLiteral("The data file \"%1\" cannot be written: %2").arg(FileName, stream.WriteError()));
}
