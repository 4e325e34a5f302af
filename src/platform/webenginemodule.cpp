#include "platform/webenginemodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#if QT_CONFIG(opengl)
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// QtGui's own setter of the context every later context shares (exported;
// the web engine sets it the same way).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE
#endif

namespace {

QString& Folder() {
    static QString folder;
    return folder;
}

// The engine draws through GL contexts shared with the windows' ones. Qt
// makes the shared context while the application object is made when asked
// to beforehand, which loads the system's GL (with a software renderer, a
// compiler library too) before the first frame; made here, when the engine
// is first needed, the first frame does without it. It must exist before the
// engine's library loads, which looks for it then. Where no GL context can be
// made (the offscreen platform) the engine draws in software.
void ShareGlContexts() {
#if QT_CONFIG(opengl)
    if (QOpenGLContext::globalShareContext()) return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    auto* context = new QOpenGLContext;  // lives as long as the process
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
#endif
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
        ShareGlContexts();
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
