#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("ZynPlayer %s\n", ZYN_VERSION_TEXT);
    return 0;
}
