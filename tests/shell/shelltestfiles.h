#pragma once
// Files the window tests share: a copy of the program folder, the
// screenshots folder and the text of a settings file once flushed.
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/ultralangtable.h"
#include "platform/inifile.h"
#include "support/copytree.h"
#include "support/screenshots.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

using zyntest::CopyTree;

// The SHA-256 of a file's bytes; empty when it cannot be read.
inline QByteArray FileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

inline QString ScreenshotDir() { return zyntest::ScreenshotFolder(); }

inline QString IniText(const QString& path) {
    IniFile::FlushAll();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).remove('\r');
}

// A program folder of its own with the languages, skins and pictures, and
// the settings under `config`; the previous XDG_CONFIG_HOME goes into
// `oldConfig` for LeaveProgramFolder. The shared resources are made by
// RenewGlobalResources, once the test has put its own files in the folder.
inline void PrepareProgramFolder(const QString& dir, const QString& config, QByteArray& oldConfig) {
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    CopyTree(ZYN_SOURCE_DIR "/resources/Languages", dir + "/Languages");
    CopyTree(ZYN_PROGRAM_DIR "/Skins", dir + "/Skins");
    CopyTree(ZYN_PROGRAM_DIR "/Images", dir + "/Images");
    SetApplicationFile(dir + "/ZynPlayer");
    ResetLanguageSelection();
}

// Fresh shared resources, read from the program folder as it is now.
inline void RenewGlobalResources() {
    FreeUltraGlobalRes();
    CreateUltraGlobalRes();
    FreeGlobalResource();
    CreateGlobalResource();
}

// PrepareProgramFolder, then fresh shared resources.
inline void EnterProgramFolder(const QString& dir, const QString& config, QByteArray& oldConfig) {
    PrepareProgramFolder(dir, config, oldConfig);
    RenewGlobalResources();
}

// Frees the shared resources, writes pending settings and puts the
// language, style sheet and XDG_CONFIG_HOME back.
inline void LeaveProgramFolder(const QByteArray& oldConfig) {
    FreeGlobalResource();
    FreeUltraGlobalRes();
    qApp->setStyleSheet(QString());
    IniFile::FlushAll();
    ResetLanguageSelection();
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldConfig);
}
