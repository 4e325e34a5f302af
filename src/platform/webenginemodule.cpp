#include "platform/webenginemodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

QString& Folder() {
    static QString folder;
    return folder;
}

}  // namespace

namespace WebEngineModule {

QString FileName() { return QStringLiteral("libzyn_webengine.so"); }

void SetFolder(const QString& Value) { Folder() = Value; }

void* Entry(QString* Error) {
    static void* entry = nullptr;
    if (entry) return entry;
    const QString folder = Folder().isEmpty() ? QCoreApplication::applicationDirPath() : Folder();
    const QString path = QDir(folder).filePath(FileName());
    QString why;
    if (!QFileInfo::exists(path)) {
        why = QStringLiteral("%1 not found").arg(path);
    } else {
        // Never unloaded: the engine's threads and objects live until exit.
        // The handle stays reachable to the end as well.
        static QLibrary* library = nullptr;
        if (library && library->fileName() != path) {
            delete library;  // an earlier folder's that gave no entry
            library = nullptr;
        }
        if (!library) {
            library = new QLibrary(path);
            library->setLoadHints(QLibrary::PreventUnloadHint);
        }
        if (!library->load()) {
            why = library->errorString();
        } else if (!(entry = reinterpret_cast<void*>(library->resolve(ZYN_WEBENGINE_ENTRY)))) {
            why = QStringLiteral("%1 has no entry %2").arg(path, QLatin1String(ZYN_WEBENGINE_ENTRY));
        }
    }
    if (!entry && Error) *Error = why;
    return entry;
}

}  // namespace WebEngineModule
