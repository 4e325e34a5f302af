#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // The web engine shares its GL contexts; this must be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication app(argc, argv);
    std::printf("ZynPlayer %s\n", ZYN_VERSION_TEXT);
    return 0;
}
